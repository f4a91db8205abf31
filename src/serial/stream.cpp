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
#include "core.h"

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
            /* Most slots hold a few bytes: copied in place, without a call. */
            const auto *data = static_cast<const unsigned char *>(node->data);
            if (node->size <= 16)
                for (uint32_t i = 0; i < node->size; i++) buffer[pos + i] = data[i];
            else
                memcpy(buffer + pos, data, node->size);
            pos += node->size;
        }
        return true;
    });
    *position = pos;
    return ok;
}

/* ---- reading ------------------------------------------------------------- */

/* True when a field of size bytes at pos lies inside the stream; pos never
   exceeds length, so the subtraction cannot wrap. */
inline bool fits(uint32_t pos, uint32_t length, uint64_t size) noexcept { return size <= length - pos; }

/* Reads the label, type and fixed fields of one record and links its node as
   last child of the current frame; a frame also becomes current and its child
   count goes to *children. A slot's data is copied once, into an allocation
   of at least one byte so that a size of 0 is never mistaken for a memory
   failure. On failure nothing of this record stays allocated outside the
   tree. */
bool readRecord(BlbBlob *blob, const unsigned char *stream, uint32_t length, uint32_t *position, bool *isFrame,
                uint32_t *children) noexcept {
    uint32_t pos = *position;
    const unsigned char *start = stream + pos;
    /* One scan for the label's end: a zero byte before it, no end within
       the stream, or an empty label refuses the record. */
    const uint32_t left = length - pos;
    uint32_t labelLength = 0;
    while (labelLength != left && start[labelLength] != kLabelEnd) {
        if (start[labelLength] == '\0') return false;
        labelLength++;
    }
    if (labelLength == left || labelLength == 0) return false;
    pos += labelLength + 1;
    if (!fits(pos, length, 1)) return false;
    const unsigned char type = stream[pos++];
    if (type != kSlot && type != kFrame) return false;

    /* Every field is bounded before anything is allocated. */
    uint32_t count = 0, size = 0;
    unsigned char dataType = 0;
    if (type == kFrame) {
        if (!fits(pos, length, 4)) return false;
        count = getWord(stream + pos);
        pos += 4;
    } else {
        if (!fits(pos, length, 5)) return false;
        size = getWord(stream + pos);
        dataType = stream[pos + 4];
        pos += 5;
        if (!fits(pos, length, size)) return false;
    }

    const auto *label = reinterpret_cast<const char *>(start);
    if (type == kFrame) {
        if (linkNewNode(blob, label, labelLength, kFrame, nullptr, 0, 0, nullptr) == nullptr) return false;
        blob->current = blob->current->lastChild;
        *children = count;
        *isFrame = true;
        *position = pos;
        return true;
    }

    void *data = copyData(stream + pos, size);
    if (data == nullptr) return false;
    if (linkNewNode(blob, label, labelLength, kSlot, data, size, dataType, standardRelease()) == nullptr) {
        deallocate(data);
        return false;
    }
    *isFrame = false;
    *position = pos + size;
    return true;
}

/* Reads one record with every record nested in it and appends it to the
   current frame, leaving the current frame where it was. Open frames wait on
   pending (shared between calls, left as found on success); each frame is
   closed, its parent made current again, once its last child is in. */
bool readStreamNode(BlbBlob *blob, const unsigned char *stream, uint32_t length, uint32_t *position,
                    Array<uint32_t> *pending) noexcept {
    const size_t base = pending->size();
    do {
        bool isFrame = false;
        uint32_t children = 0;
        if (!readRecord(blob, stream, length, position, &isFrame, &children)) return false;
        if (isFrame) {
            if (children != 0) {
                if (!pending->push(children)) return false;
                continue;
            }
            blob->current = blob->current->parent;
        }
        /* One record is complete: count it against the innermost open frame
           and close every frame that it completes in turn. */
        while (pending->size() > base) {
            if (--pending->back() != 0) break;
            pending->pop();
            blob->current = blob->current->parent;
        }
    } while (pending->size() > base);
    return true;
}

/* Gives up on a partly built blob: nothing of it survives. */
BlbBlob *refuseBuilt(BlbBlob *blob) noexcept {
    blbDestroy(blob);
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
   reader could not give back, is refused with 12 and no buffer. */
extern "C" BLB_API uint32_t blbConvertToStream(BlbBlob *blob, unsigned char **stream) noexcept {
    if (blob == nullptr) return failZero(BLB_ERR_NO_BLOB);
    if (stream == nullptr) return failZero(BLB_ERR_BAD_ARGUMENT); /* no place for the buffer */
    const uint64_t total = kHeaderBytes + kRootLabelLength + kFrameOverhead +
                           kFrameOverhead * uint64_t{blob->frameCount} + kSlotOverhead * uint64_t{blob->slotCount} +
                           uint64_t{blob->labelBytes} + uint64_t{blob->dataBytes};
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
    putWord(buffer + 0, 1);
    putWord(buffer + 4, 0);
    putWord(buffer + 8, 1);
    putWord(buffer + 12, blob->frameCount + 1);
    putWord(buffer + 16, blob->slotCount);
    putWord(buffer + 20, blob->labelBytes + kRootLabelLength);
    putWord(buffer + 24, blob->dataBytes);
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

extern "C" BLB_API BlbBlob *blbConvertFromStream(const unsigned char *stream, uint32_t length,
                                                 BlbErrorHandler handler) noexcept {
    if (stream == nullptr || length == 0) return failNull<BlbBlob>(BLB_ERR_BAD_STREAM);
    uint32_t words[7];
    for (uint32_t i = 0; i < 3; i++) {
        if (!fits(4 * i, length, 4)) return failNull<BlbBlob>(BLB_ERR_SHORT_STREAM);
        words[i] = getWord(stream + 4 * i);
    }
    if (words[0] != 1 || words[1] != 0 || words[2] != 1) return failNull<BlbBlob>(BLB_ERR_STREAM_VERSION);
    for (uint32_t i = 3; i < 7; i++) {
        if (!fits(4 * i, length, 4)) return failNull<BlbBlob>(BLB_ERR_SHORT_STREAM);
        words[i] = getWord(stream + 4 * i);
    }
    const uint32_t frames = words[3], slots = words[4], labels = words[5], data = words[6];
    /* Modulo 2^32, as the header's own arithmetic; the counter comparison at
       the end makes the records fill the stream exactly all the same. */
    if (kHeaderBytes + kFrameOverhead * frames + kSlotOverhead * slots + labels + data != length)
        return failNull<BlbBlob>(BLB_ERR_BAD_STREAM);

    /* The root record: its 14 label bytes are stepped over unread. */
    const uint32_t rootEnd = kHeaderBytes + kRootLabelLength;
    if (!fits(kHeaderBytes, length, kRootLabelLength + kFrameOverhead) || stream[rootEnd] != kLabelEnd ||
        stream[rootEnd + 1] != kFrame)
        return failNull<BlbBlob>(BLB_ERR_BAD_STREAM);
    const uint32_t rootChildren = getWord(stream + rootEnd + 2);

    BlbBlob *blob = blbInitialize(handler);
    if (blob == nullptr) {
        /* A null handler leaves the 20 that blbInitialize stored; running out
           of memory there stores nothing, so it is reported like any other
           memory failure of the reader. */
        if (handler != nullptr) setStatus(BLB_ERR_BAD_STREAM);
        return nullptr;
    }

    /* How many children each open frame still waits for, innermost last. */
    Array<uint32_t> pending;
    smallBlocks(blob, true);
    uint32_t position = rootEnd + kFrameOverhead;
    for (uint32_t i = 0; i < rootChildren; i++)
        if (!readStreamNode(blob, stream, length, &position, &pending)) return refuseBuilt(blob);

    if (blob->frameCount != frames - 1 || blob->slotCount != slots || blob->labelBytes != labels - kRootLabelLength ||
        blob->dataBytes != data)
        return refuseBuilt(blob);
    smallBlocks(blob, false);
    blob->current = blob->root;
    setStatus(BLB_OK);
    return blob;
}
