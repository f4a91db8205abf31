/*
 * Byte order and the binary stream: the flat, big-endian form of a whole blob
 * and the reader that rebuilds an equal blob from it.
 *
 *   header   7 words: 1, 0, 1, frames (root included), slots,
 *            label bytes (root's 14 included), data bytes
 *   frame    label bytes, 0x80, 'f', child count word, then the children
 *   slot     label bytes, 0x80, 's', size word, data-type byte, size bytes
 *
 * Records follow in pre-order with no gaps. Invariant of both walks: no byte
 * is written or read outside the buffer's given length, whatever the tree or
 * the stream holds, and neither walk recurses once per level of nesting.
 */
#include "stream.h"

#include "read_appender.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vodov32 {
namespace {

constexpr uint32_t kHeaderBytes = 28;
constexpr unsigned char kLabelEnd = 0x80;
/* Record bytes besides the label (and a slot's data). */
constexpr uint32_t kFrameOverhead = 6;
constexpr uint32_t kSlotOverhead = 7;

/* Shifts and masks: the same bytes on either host byte order, and no
   alignment needed. The exported pair below is these two. */
inline void putWord(unsigned char *at, uint32_t value) noexcept {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}
inline uint32_t getWord(const unsigned char *at) noexcept {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | uint32_t{at[3]};
}

/* True when a field of size bytes at pos lies inside the stream; pos never
   exceeds length, so the subtraction cannot wrap. */
inline bool fits(uint32_t pos, uint32_t length, uint64_t size) noexcept { return size <= length - pos; }

/* ---- the header ------------------------------------------------------------ */

/* The header's four totals, as the stream holds them: frames with the root,
   slots, label bytes with the root's 14, data bytes. Its three version words
   are always 1, 0, 1. */
struct StreamHeader {
    uint32_t frames;
    uint32_t slots;
    uint32_t labelBytes;
    uint32_t dataBytes;
};

/* The length of a stream with these totals, exactly: the writer asks it of
   the blob's counters (plus the root), which cannot wrap here; the reader
   compares it with the given length modulo 2^32, as the header's own
   arithmetic goes. */
inline uint64_t streamLength(uint64_t frames, uint64_t slots, uint64_t labelBytes, uint64_t dataBytes) noexcept {
    return kHeaderBytes + kFrameOverhead * frames + kSlotOverhead * slots + labelBytes + dataBytes;
}

/* The header of a blob's stream: its totals over the tree, root included. */
StreamHeader headerOf(const BlbBlob *blob) noexcept {
    return {blob->frameCount + 1, blob->slotCount, blob->labelBytes + kRootLabelLength, blob->dataBytes};
}

/* Writes the seven words at buffer, which has room for them. */
void writeHeader(unsigned char *buffer, const StreamHeader &header) noexcept {
    putWord(buffer + 0, 1);
    putWord(buffer + 4, 0);
    putWord(buffer + 8, 1);
    putWord(buffer + 12, header.frames);
    putWord(buffer + 16, header.slots);
    putWord(buffer + 20, header.labelBytes);
    putWord(buffer + 24, header.dataBytes);
}

/* Reads the seven words of a stream of length bytes: BLB_OK with the totals
   in *header; 22 for a word that does not lie inside the stream, 23 for
   version words other than 1, 0, 1, tested once the three are read. */
int readHeader(const unsigned char *stream, uint32_t length, StreamHeader *header) noexcept {
    uint32_t words[7];
    for (uint32_t i = 0; i < 7; i++) {
        if (!fits(4 * i, length, 4)) return BLB_ERR_SHORT_STREAM;
        words[i] = getWord(stream + 4 * i);
        if (i == 2 && (words[0] != 1 || words[1] != 0 || words[2] != 1)) return BLB_ERR_STREAM_VERSION;
    }
    *header = {words[3], words[4], words[5], words[6]};
    return BLB_OK;
}

/* ---- writing ------------------------------------------------------------- */

/* Writes the record of node and of everything below it, in pre-order (core's
   walk), from buffer[*position] on. Before each record it checks that the
   record fits in what is left of the buffer, so a tree that holds more than
   its counters say (they wrap at 2^32) stops the walk instead of running
   past the end. A label holding 0x80 stops it too: the reader would end
   that label early. False on either; *position then holds how far the walk
   got. */
bool writeStreamNodes(const BlbNode *top, unsigned char *buffer, uint32_t length, uint32_t *position) noexcept {
    uint32_t pos = *position;
    const bool ok = walkTree(top, false, [&pos, buffer, length](const BlbNode *node, Step step) {
        if (step != Step::enter) return true;
        /* The label is copied in one pass that stops at its terminator; a
           byte 0x80, or a label that would fill what is left of the buffer,
           stops the walk on the way. Bytes copied before a refusal lie inside
           the buffer, which the caller then discards. */
        const auto *label = reinterpret_cast<const unsigned char *>(node->label);
        unsigned char *const to = buffer + pos;
        const uint32_t room = length - pos;
        uint32_t labelLength = 0;
        for (;;) {
            const unsigned char ch = label[labelLength];
            if (ch == '\0') break;
            if (ch == kLabelEnd || labelLength == room) return false;
            to[labelLength++] = ch;
        }
        const bool frame = isFrame(node);
        const uint64_t need =
            uint64_t{labelLength} + (frame ? kFrameOverhead : kSlotOverhead + uint64_t{node->size});
        if (need > room) return false;
        pos += labelLength;
        buffer[pos++] = kLabelEnd;
        buffer[pos++] = static_cast<unsigned char>(node->type);
        if (frame) {
            putWord(buffer + pos, node->childCount);
            pos += 4;
        } else {
            putWord(buffer + pos, node->size);
            pos += 4;
            buffer[pos++] = node->dataType;
            copyBytes(buffer + pos, node->data, node->size);
            pos += node->size;
        }
        return true;
    });
    *position = pos;
    return ok;
}

/* ---- reading ------------------------------------------------------------- */


/* A frame of the read whose children are still coming: the frame open
   around it, and how many children that one still waits for. */
struct OpenFrame {
    BlbNode *outer;
    uint32_t left;
};

/* How many of the room bytes at start come before the first whose low
   seven bits are all zero (0x80 or 0), or room when none does. Most labels
   are short: the first eight bytes are tested one by one. Past them, eight
   bytes a step while eight lie inside the room: adding 0x7F to each byte's
   low seven bits sets its high bit unless they are all zero, and no sum
   carries into the next byte. */
inline uint32_t labelEnd(const unsigned char *start, uint32_t room) noexcept {
    constexpr uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    const uint32_t first = room < 8 ? room : 8;
    uint32_t n = 0;
    for (; n != first; n++)
        if ((start[n] & 0x7F) == 0) return n;
    for (; room - n >= 8; n += 8) {
        uint64_t word;
        memcpy(&word, start + n, sizeof word);
        const uint64_t ends = ~((word & kLowSeven) + kLowSeven) & kHighBits;
        if (ends != 0) {
            /* The first such byte in memory order. */
            if constexpr (std::endian::native == std::endian::little)
                return n + static_cast<uint32_t>(std::countr_zero(ends)) / 8;
            else
                return n + static_cast<uint32_t>(std::countl_zero(ends)) / 8;
        }
    }
    while (n != room && (start[n] & 0x7F) != 0) n++;
    return n;
}

/* Reads the records of the root's rootChildren children, with every record
   nested in them, from *position on, appending each node as last child of
   the innermost open frame. Open frames wait on open, innermost last, each
   with what the frame around it still waits for. Every field is bounded
   before anything is allocated; a record that is malformed, does not lie
   inside the stream or cannot be appended ends the read with false, and
   nothing of that record stays allocated outside the tree. A slot's data is
   copied once, into an allocation of at least one byte, so that a size of
   0 is never mistaken for a memory failure. */
bool readRecords(ReadAppender *to, const unsigned char *stream, uint32_t length, uint32_t pos,
                 uint32_t rootChildren, Array<OpenFrame> *open) noexcept {
    uint32_t left = rootChildren; /* children the open frame still waits for */
    for (;;) {
        while (left == 0) {
            if (open->empty()) return true;
            const OpenFrame done = open->back();
            open->pop();
            to->close(done.outer);
            left = done.left;
        }
        left--;

        /* The label ends at the first 0x80; a zero byte before it, no end
           within the stream, or an empty label refuses the record; labelEnd
           finds the first 0x80 or zero byte. */
        const unsigned char *const start = stream + pos;
        const uint32_t room = length - pos;
        const uint32_t labelLength = labelEnd(start, room);
        if (labelLength == room || start[labelLength] != kLabelEnd || labelLength == 0) return false;
        pos += labelLength + 1;
        if (!fits(pos, length, 1)) return false;
        const unsigned char type = stream[pos++];
        const auto *label = reinterpret_cast<const char *>(start);

        if (type == kFrame) {
            if (!fits(pos, length, 4)) return false;
            const uint32_t count = getWord(stream + pos);
            pos += 4;
            BlbNode *const outer = to->openFrame();
            if (to->frame(label, labelLength, count) == nullptr) return false;
            if (count == 0) {
                to->close(outer);
            } else {
                if (!open->push({outer, left})) return false;
                left = count;
            }
        } else if (type == kSlot) {
            if (!fits(pos, length, 5)) return false;
            const uint32_t size = getWord(stream + pos);
            const unsigned char dataType = stream[pos + 4];
            pos += 5;
            if (!fits(pos, length, size)) return false;
            if (to->slot(label, labelLength, stream + pos, size, dataType) == nullptr) return false;
            pos += size;
        } else {
            return false;
        }
    }
}

/* Gives up on a partly built blob: nothing of it survives. */
BlbBlob *refuseBuilt(BlbBlob *blob) noexcept {
    destroyBlob(blob);
    return failNull<BlbBlob>(BLB_ERR_BAD_STREAM);
}

}  // namespace
}  // namespace vodov32

using namespace vodov32;

/* A null pointer names no word: nothing is written, and 0 is read. */
extern "C" BLB_API void blbHostToNetOrder(unsigned char *dest, uint32_t value) noexcept {
    if (dest != nullptr) putWord(dest, value);
}

extern "C" BLB_API uint32_t blbNetToHostOrder(const unsigned char *src) noexcept {
    return src != nullptr ? getWord(src) : 0;
}

/* The length is taken from the counters without wrap-around; a stream that
   with its trailing zero byte would not fit a 32-bit length, a tree that
   does not fill exactly the length its counters promise, or a label that the
   reader could not give back, is refused with BLB_ERR_FAILED and no buffer. */
namespace vodov32 {

uint32_t convertToStream(BlbBlob *blob, unsigned char **stream) noexcept {
    if (stream == nullptr) return failZero(BLB_ERR_BAD_ARGUMENT); /* no place for the buffer */
    const uint64_t total = streamLength(uint64_t{blob->frameCount} + 1, blob->slotCount,
                                        uint64_t{blob->labelBytes} + kRootLabelLength, blob->dataBytes);
    if (total + 1 > UINT32_MAX) {
        *stream = nullptr;
        return failZero(BLB_ERR_FAILED);
    }
    const auto length = static_cast<uint32_t>(total);
    /* Every byte below length is written by the header and the walk (the walk
       must end exactly at length), so only the trailing zero is set here. */
    auto *buffer = static_cast<unsigned char *>(allocate(size_t{length} + 1));
    if (buffer == nullptr) {
        *stream = nullptr;
        return failZero(BLB_ERR_FAILED);
    }

    buffer[length] = 0;
    writeHeader(buffer, headerOf(blob));
    uint32_t position = kHeaderBytes;
    if (!writeStreamNodes(blob->root, buffer, length, &position) || position != length) {
        deallocate(buffer);
        *stream = nullptr;
        return failZero(BLB_ERR_FAILED);
    }
    *stream = buffer;
    setStatus(BLB_OK);
    return length;
}

}  // namespace vodov32

extern "C" BLB_API uint32_t blbConvertToStream(BlbBlob *blob, unsigned char **stream) noexcept {
    if (blob == nullptr) return failZero(BLB_ERR_NO_BLOB);
    return convertToStream(blob, stream);
}

BlbBlob *vodov32::convertFromStream(const unsigned char *stream, uint32_t length,
                                    BlbErrorHandler handler) noexcept {
    if (stream == nullptr || length == 0) return failNull<BlbBlob>(BLB_ERR_BAD_STREAM);
    StreamHeader header{};
    if (const int status = readHeader(stream, length, &header); status != BLB_OK) return failNull<BlbBlob>(status);
    const uint32_t frames = header.frames, slots = header.slots, labels = header.labelBytes, data = header.dataBytes;
    /* Modulo 2^32, as the header's own arithmetic; the counter comparison at
       the end makes the records fill the stream exactly all the same. */
    if (static_cast<uint32_t>(streamLength(frames, slots, labels, data)) != length)
        return failNull<BlbBlob>(BLB_ERR_BAD_STREAM);

    /* The root record: its 14 label bytes are stepped over unread. */
    const uint32_t rootEnd = kHeaderBytes + kRootLabelLength;
    if (!fits(kHeaderBytes, length, kRootLabelLength + kFrameOverhead) || stream[rootEnd] != kLabelEnd ||
        stream[rootEnd + 1] != kFrame)
        return failNull<BlbBlob>(BLB_ERR_BAD_STREAM);
    const uint32_t rootChildren = getWord(stream + rootEnd + 2);

    BlbBlob *blob = initializeBlob(handler);
    if (blob == nullptr) {
        /* A null handler leaves the BLB_ERR_BAD_ARGUMENT that blbInitialize
           stored; running out of memory there stores nothing, so it is
           reported like any other memory failure of the reader. */
        if (handler != nullptr) setStatus(BLB_ERR_BAD_STREAM);
        return nullptr;
    }

    /* Large blocks from the start for a large tree; the totals are bounded by
       what a stream of this length can hold (a record takes at least 8 bytes),
       as the header's sum is only known modulo 2^32. */
    const uint32_t most = length / 8;
    readerBlocks(blob, readerBlocksFor(frames - 1 < most ? frames - 1 : most, slots < most ? slots : most,
                                       labels < length ? labels : length));
    ReadAppender to(blob, rootChildren);
    Array<OpenFrame> open;
    if (!readRecords(&to, stream, length, rootEnd + kFrameOverhead, rootChildren, &open)) return refuseBuilt(blob);
    /* Once the totals agree with the header, the records filled the stream
       exactly. */
    if (to.frames() != frames - 1 || to.slots() != slots || to.labelBytes() != labels - kRootLabelLength ||
        to.dataBytes() != data)
        return refuseBuilt(blob);
    to.commit();
    readerBlocks(blob, ReadBlocks::off);
    blob->current = blob->root;
    setStatus(BLB_OK);
    return blob;
}

extern "C" BLB_API BlbBlob *blbConvertFromStream(const unsigned char *stream, uint32_t length,
                                                 BlbErrorHandler handler) noexcept {
    return convertFromStream(stream, length, handler);
}
