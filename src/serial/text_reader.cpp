/*
 * The text reader: a text file of frame and slot entries back into a new
 * blob, through the adding and closing operations an application uses. One
 * pass through a block of the reader's own; nested frames are counted, not
 * recursed into. The blob built so far always goes to the caller. Every
 * string read is followed by an uncounted zero, so a label is its own bytes,
 * never older buffer bytes.
 */
#include "text.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vodov32 {
namespace {

inline bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }


/* The reader's file, read through a block of its own: fread fills the block
   and bytes are then taken by pointer, in the order the file holds them. A
   fill that yields nothing (end of file or a read error) gives EOF, as a
   byte read from the stream itself would. The reader opens the file and
   closes it, so nobody sees how far ahead the block has read. */
struct TextSource {
    explicit TextSource(FILE *stream) noexcept : file(stream) {}
    TextSource(const TextSource &) = delete;
    TextSource &operator=(const TextSource &) = delete;

    FILE *file;
    const unsigned char *next = nullptr;
    const unsigned char *end = nullptr;
    bool failed = false;
    int readErrno = 0;
    unsigned char block[16384];  // lives on the caller's stack: kept small for small thread stacks
};

/* Refills an exhausted block: its first byte, or EOF. */
int refillSource(TextSource *in) noexcept;

inline int readByte(TextSource *in) noexcept {
    if (in->next != in->end) return *in->next++;
    return refillSource(in);
}

/* A string buffer that serves several quoted strings and only grows. */
using TextBuffer = Array<unsigned char>;

/* Gives the next significant character: 0, or BLB_PARSE_EOF. */
int nextSignificantChar(TextSource *in, int *c) noexcept;

/* Reads a value whose opening quote is consumed: 0, 32, 34 or 35. The bytes
   are always followed by a zero byte that the count leaves out. */
int readQuotedString(TextSource *in, TextBuffer *buffer, uint32_t *count) noexcept;

/* Reads what follows a backslash: 0 with a value, -1 for a line
   continuation, 32 or 35. */
int readEscape(TextSource *in, int *value) noexcept;

/* After a frame's ")": gives the next significant character past an
   optional comment. 0 or 32. */
int skipFrameComment(TextSource *in, int *c) noexcept;

/* A frame entry whose "(" is consumed, with everything inside it. shared
   takes labels of frames and data; label takes the labels of slots. */
int readFrameEntry(TextSource *in, BlbBlob *blob, TextBuffer *shared, TextBuffer *label) noexcept;

/* A slot entry whose label's opening quote is consumed. label is the read's
   buffer for slot labels, made here when still null. */
int readSlotEntry(TextSource *in, BlbBlob *blob, TextBuffer *shared, TextBuffer *label) noexcept;


constexpr uint32_t kStartCapacity = 1024;

/* A value may not outgrow a slot's 32-bit size, the zero of a text included. */
constexpr size_t kMaxCount = UINT32_MAX - 1u;

int upperCase(int c) noexcept { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

/* The value of a numeric escape "\ddd" whose first byte is a digit. The two
   further bytes are not tested: non-digits give whatever the sum comes to,
   and the caller keeps its low eight bits. */
inline int numericEscape(unsigned first, unsigned second, unsigned third) noexcept {
    return static_cast<int>(100 * (first - '0') + 10 * (second - '0') + (third - '0'));
}

/* readEscape with the byte after the backslash already read. */
int decodeEscape(TextSource *in, int first, int *value) noexcept {
    if (isDigit(first)) {
        const int second = readByte(in);
        if (second == EOF) return BLB_PARSE_EOF;
        const int third = readByte(in);
        if (third == EOF) return BLB_PARSE_EOF;
        *value = numericEscape(static_cast<unsigned>(first), static_cast<unsigned>(second),
                               static_cast<unsigned>(third));
        return 0;
    }
    switch (upperCase(first)) {
        case 'T': *value = '\t'; return 0;
        case 'N': *value = '\n'; return 0;
        case 'R': *value = '\r'; return 0;
        case 'B': *value = '\b'; return 0;
        case 'A': *value = '\a'; return 0;
        case 'F': *value = '\f'; return 0;
        case 'V': *value = '\v'; return 0;
        case '"': *value = '"'; return 0;
        case '\\': *value = '\\'; return 0;
        case '\n': return -1;
        default: return BLB_PARSE_BAD_ESCAPE;
    }
}

/* The data type: one significant character, or an escape for a byte that
   would not stand as itself. A backslash directly followed by a colon is the
   backslash data type, and that colon is the one after it. */
int readDataType(TextSource *in, unsigned char *dataType, bool *colonRead) noexcept {
    int c = 0;
    if (nextSignificantChar(in, &c) != 0) return BLB_PARSE_EOF;
    *colonRead = false;
    if (c != '\\') {
        *dataType = static_cast<unsigned char>(c);
        return 0;
    }
    const int after = readByte(in);
    if (after == EOF) return BLB_PARSE_EOF;
    if (after == ':') {
        *dataType = '\\';
        *colonRead = true;
        return 0;
    }
    int value = 0;
    const int r = decodeEscape(in, after, &value);
    if (r == BLB_PARSE_EOF) return r;
    if (r != 0) return BLB_PARSE_BAD_ESCAPE;
    *dataType = static_cast<unsigned char>(value);
    return 0;
}

/* The colon after the size digits, which are skipped unread; blank bytes may
   stand before the colon but not between digits. */
int skipSizeField(TextSource *in) noexcept {
    int c = 0;
    if (nextSignificantChar(in, &c) != 0) return BLB_PARSE_EOF;
    while (isDigit(c)) c = readByte(in);
    if (c != ':') {
        if (nextSignificantChar(in, &c) != 0) return BLB_PARSE_EOF;
        if (c != ':') return BLB_PARSE_NO_SIZE_COLON;
    }
    return 0;
}

int expectColon(TextSource *in, int code) noexcept {
    int c = 0;
    if (nextSignificantChar(in, &c) != 0) return BLB_PARSE_EOF;
    return c == ':' ? 0 : code;
}

const char *asLabel(TextBuffer *buffer) noexcept { return reinterpret_cast<const char *>(buffer->data()); }

int refillSource(TextSource *in) noexcept {
    in->next = in->end = in->block;
    if (in->failed) return EOF;
    const size_t got = fread(in->block, 1, sizeof in->block, in->file);
    if (got == 0) {
        if (ferror(in->file) != 0) {
            in->failed = true;
            in->readErrno = errno;
        }
        return EOF;
    }
    in->next = in->block + 1;
    in->end = in->block + got;
    return in->block[0];
}

int nextSignificantChar(TextSource *in, int *c) noexcept {
    for (;;) {
        const int b = readByte(in);
        if (b == EOF) {
            *c = EOF;
            return BLB_PARSE_EOF;
        }
        if (isSignificant(b)) {
            *c = b;
            return 0;
        }
    }
}

int readEscape(TextSource *in, int *value) noexcept {
    const int first = readByte(in);
    if (first == EOF) return BLB_PARSE_EOF;
    return decodeEscape(in, first, value);
}

int readQuotedString(TextSource *in, TextBuffer *buffer, uint32_t *count) noexcept {
    if (buffer->capacity() == 0 && !buffer->reserve(kStartCapacity)) return BLB_PARSE_NO_MEMORY;
    size_t n = 0;
    bool text = true;
    int pending = EOF;
    bool hasPending = false;
    for (;;) {
        int c = pending;
        if (!hasPending) {
            /* Bytes that stand as themselves are taken straight from the
               block while the buffer has room; the loop below takes every
               other byte, in the same order, exactly as one read alone. */
            const size_t limit = buffer->capacity() < kMaxCount ? buffer->capacity() : kMaxCount;
            const unsigned char *at = in->next;
            const unsigned char *const end = in->end;
            unsigned char *const to = buffer->data();
            while (at != end && n != limit) {
                unsigned b = *at;
                if (b == '"') break;
                if (b == '\\') {
                    /* A three-digit escape, or an escaped quote or backslash,
                       wholly inside the block is decoded here, as
                       decodeEscape would; any other escape, or one that the
                       block cuts, is left to the loop below. */
                    if (end - at < 4) break;
                    if (isDigit(at[1]) && isDigit(at[2]) && isDigit(at[3])) {
                        b = static_cast<unsigned>(numericEscape(at[1], at[2], at[3]));
                        at += 4;
                    } else if (at[1] == '"' || at[1] == '\\') {
                        b = at[1];
                        at += 2;
                    } else {
                        break;
                    }
                } else {
                    ++at;
                }
                if (b > 127) text = false;
                to[n++] = static_cast<unsigned char>(b);
            }
            in->next = at;
            c = readByte(in);
        }
        hasPending = false;
        if (c == EOF) return BLB_PARSE_EOF;
        if (c == '"') break;
        int value = c;
        if (c == '\\') {
            const int r = readEscape(in, &value);
            if (r == -1) {
                /* A line continuation: blank bytes after it are dropped and
                   the next significant character is taken as it stands. */
                if (nextSignificantChar(in, &pending) != 0) return BLB_PARSE_EOF;
                hasPending = true;
                continue;
            }
            if (r != 0) return r;
        }
        if (value < 0 || value > 127) text = false;
        if (n == buffer->capacity() && !buffer->grow(kStartCapacity)) return BLB_PARSE_NO_MEMORY;
        if (n == kMaxCount) return BLB_PARSE_NO_MEMORY;
        (*buffer)[n++] = static_cast<unsigned char>(value);
    }
    /* A text value gains one counted zero byte; every value is followed by an
       uncounted zero, so that it can be taken as a label. */
    const bool addZero = text && n != 0 && (*buffer)[n - 1] != 0;
    const size_t needed = n + (addZero ? 2 : 1);
    if (!buffer->reserve(needed)) return BLB_PARSE_NO_MEMORY;
    if (addZero) (*buffer)[n++] = 0;
    (*buffer)[n] = 0;
    *count = static_cast<uint32_t>(n);
    return 0;
}

int skipFrameComment(TextSource *in, int *c) noexcept {
    if (nextSignificantChar(in, c) != 0) return BLB_PARSE_EOF;
    if (*c != '/') return 0;
    for (int b = readByte(in); b != EOF && b != '\n'; b = readByte(in)) {
    }
    return nextSignificantChar(in, c);
}

int readSlotEntry(TextSource *in, BlbBlob *blob, TextBuffer *shared, TextBuffer *label) noexcept {
    /* The label needs a buffer apart from the shared one, which takes the
       data; it serves every slot entry of the read, since the label is copied
       when its slot is added. */
    uint32_t labelCount = 0;
    uint32_t count = 0;
    unsigned char dataType = 0;
    bool typeColonRead = false;
    int c = 0;
    int r = readQuotedString(in, label, &labelCount);
    if (r == 0) r = expectColon(in, BLB_PARSE_NO_LABEL_COLON);
    if (r == 0) r = readDataType(in, &dataType, &typeColonRead);
    if (r == 0 && !typeColonRead) r = expectColon(in, BLB_PARSE_NO_TYPE_COLON);
    if (r == 0) r = skipSizeField(in);
    /* Any significant character stands for the data's opening quote. */
    if (r == 0 && nextSignificantChar(in, &c) != 0) r = BLB_PARSE_EOF;
    if (r == 0) r = readQuotedString(in, shared, &count);
    if (r == 0) {
        void *copy = copyData(shared->data(), count);
        if (copy == nullptr) {
            r = BLB_PARSE_NO_MEMORY;
        } else {
            r = addSlot(blob, asLabel(label), copy, count, dataType, standardRelease());
            if (r != 0) deallocate(copy);
        }
    }
    return r;
}

int readFrameEntry(TextSource *in, BlbBlob *blob, TextBuffer *shared, TextBuffer *label) noexcept {
    /* Frames of this entry still open; a nested "(" adds one, a ")" takes one
       away, and the entry is done when none is left. */
    size_t open = 0;
    int c = 0;
    bool pending = false;
    for (;;) {
        /* A frame whose "(" has just been consumed. */
        int r = nextSignificantChar(in, &c);
        if (r != 0) return r;
        if (c != '"') return BLB_PARSE_NO_FRAME_LABEL;
        uint32_t count = 0;
        r = readQuotedString(in, shared, &count);
        if (r != 0) return r;
        if (addFrame(blob, asLabel(shared), 1) != 0) return -1;
        ++open;
        for (;;) {
            if (!pending && nextSignificantChar(in, &c) != 0) return BLB_PARSE_EOF;
            pending = false;
            if (c == ')') {
                r = closeFrame(blob);
                if (r != 0 || --open == 0) return r;
                if (skipFrameComment(in, &c) != 0) return BLB_PARSE_EOF;
                pending = true;
            } else if (c == '(') {
                break;
            } else if (c == '"') {
                r = readSlotEntry(in, blob, shared, label);
                if (r != 0) return r;
            } else {
                return BLB_PARSE_BAD_TOKEN;
            }
        }
    }
}

}  // namespace
}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbFileToBlob(const char *path, BlbBlob **blob, BlbErrorHandler handler) noexcept {
    /* Without a place for the blob it could only be lost. */
    if (blob == nullptr) return fail(BLB_ERR_BAD_ARGUMENT);
    /* A read error leaves the status cell as the caller saw it. */
    const StatusMark statusBefore = markStatus();
    FILE *file = openTextFile(path);
    if (file == nullptr) {
        *blob = nullptr;
        return -1;
    }
    /* The reader's own block does the buffering: the stream needs none. */
    setvbuf(file, nullptr, _IONBF, 0);
    TextSource source(file);
    TextSource *const in = &source;
    BlbBlob *made = blbInitialize(handler);
    if (made != nullptr) smallBlocks(made, true);
    /* Both string buffers are made by the first string read into each, which
       reports a failure to make one. */
    TextBuffer shared;
    TextBuffer label;

    int result = 0;
    int c = 0;
    bool pending = false;
    for (;;) {
        if (!pending && nextSignificantChar(in, &c) != 0) {
            result = BLB_PARSE_EOF;
            break;
        }
        pending = false;
        if (c == '(') {
            result = readFrameEntry(in, made, &shared, &label);
            if (result != 0) break;
            if (skipFrameComment(in, &c) != 0) {
                result = BLB_PARSE_EOF;
                break;
            }
            pending = true;
        } else if (c == '"') {
            result = readSlotEntry(in, made, &shared, &label);
            if (result != 0) break;
        } else {
            result = 0;
            break;
        }
    }
    fclose(file);
    if (made != nullptr) smallBlocks(made, false);
    if (source.failed) {
        /* A text cut short by a read error is no text: nothing read is handed
           out, as when the file cannot be opened. */
        if (made != nullptr) blbDestroy(made);
        *blob = nullptr;
        restoreStatus(statusBefore);
        errno = source.readErrno;
        return -1;
    }
    *blob = made;
    return result;
}
