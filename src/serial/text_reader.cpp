/*
 * The text reader: a text of frame and slot entries back into a new blob,
 * through the adding and closing operations an application uses. The one
 * grammar of the text form, whatever the bytes come from: it takes them from
 * a TextSource (text.h, text_source.cpp), a block of bytes taken by pointer,
 * which is the text itself for a text in memory and a buffer refilled by
 * fread for a file; the bytes and their order are the same either way, so
 * are the result and the blob. One pass; nested frames are counted, not
 * recursed into. The blob built so far always goes to the caller. Every
 * string read is followed by an uncounted zero, so a label is its own bytes,
 * never older buffer bytes.
 *
 * Where reading stopped, for the report: for BLB_PARSE_EOF the end of the
 * text; for a read error of a file the byte that could not be read; for
 * every other result the last byte read, which is the one that decided it
 * (the byte that begins no entry for 0, the offending byte for
 * BLB_PARSE_BAD_ESCAPE to BLB_PARSE_BAD_TOKEN, the byte that ended the entry
 * whose add failed for -1).
 */
#include "text.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vodov32 {
namespace {

inline bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }


/* A string buffer that serves several quoted strings and only grows. */
using TextBuffer = Array<unsigned char>;

/* Gives the next significant character: 0, or BLB_PARSE_EOF. */
int nextSignificantChar(TextSource *in, int *c) noexcept;

/* Reads a value whose opening quote is consumed: 0, BLB_PARSE_EOF,
   BLB_PARSE_NO_MEMORY or BLB_PARSE_BAD_ESCAPE. The bytes are followed by a
   zero byte that the count leaves out, so that a label read is a string. */
int readQuotedString(TextSource *in, TextBuffer *buffer, uint32_t *count) noexcept;

/* Reads what follows a backslash: 0 with a value, -1 for a line
   continuation, BLB_PARSE_EOF or BLB_PARSE_BAD_ESCAPE. */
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

/* The one escape decoder: what follows a backslash whose next byte, first,
   is already read, taking any further byte from next() (a byte, or EOF).
   0 with the value, -1 for a line continuation, BLB_PARSE_EOF or
   BLB_PARSE_BAD_ESCAPE. */
template <class Next>
inline int decodeEscape(int first, Next next, int *value) noexcept {
    if (isDigit(first)) {
        const int second = next();
        if (second == EOF) return BLB_PARSE_EOF;
        const int third = next();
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

/* decodeEscape taking its further bytes from the source. */
int decodeEscape(TextSource *in, int first, int *value) noexcept {
    auto next = [in]() noexcept { return readByte(in); };
    return decodeEscape(first, next, value);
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

int nextSignificantChar(TextSource *in, int *c) noexcept {
    for (;;) {
        /* Blank bytes are passed over inside the block, then the block is
           refilled as readByte would. */
        const unsigned char *at = in->next;
        const unsigned char *const end = in->end;
        while (at != end && !isSignificant(*at)) ++at;
        if (at != end) {
            in->next = at + 1;
            *c = *at;
            return 0;
        }
        in->next = end;
        const int b = refillSource(in);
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

/* 0x80 in each byte of x that is zero, 0 in every other byte: exact in
   every byte, whatever the bytes around it. */
inline uint64_t zeroBytes(uint64_t x) noexcept {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

/* How many bytes from at on, before end, come before the first '"' or
   backslash; a byte above 127 among them clears *text. Eight bytes a step
   while a whole word lies before end; the word that holds the first stop
   gives its place by its lowest-addressed marked byte. */
size_t plainRun(const unsigned char *at, const unsigned char *end, bool *text) noexcept {
    constexpr uint64_t kQuotes = 0x2222222222222222u, kBackslashes = 0x5C5C5C5C5C5C5C5Cu;
    constexpr bool kLittle = std::endian::native == std::endian::little;
    const unsigned char *p = at;
    uint64_t high = 0;
    bool stopped = false;
    while (end - p >= 8) {
        uint64_t word;
        memcpy(&word, p, sizeof word);
        const uint64_t stop = zeroBytes(word ^ kQuotes) | zeroBytes(word ^ kBackslashes);
        if (stop != 0) {
            const int k = (kLittle ? std::countr_zero(stop) : std::countl_zero(stop)) / 8;
            const uint64_t before = k == 0 ? 0 : kLittle ? ~uint64_t{0} >> (64 - 8 * k) : ~uint64_t{0} << (64 - 8 * k);
            high |= word & before;
            p += k;
            stopped = true;
            break;
        }
        high |= word;
        p += 8;
    }
    if ((high & 0x8080808080808080u) != 0) *text = false;
    if (!stopped)
        while (p != end && *p != '"' && *p != '\\') {
            if (*p > 127) *text = false;
            ++p;
        }
    return static_cast<size_t>(p - at);
}

/* Whether the n bytes of a value read gain one counted zero byte: a text
   value (text: every byte below 0x80) that is not empty and does not end
   with a zero already. */
inline bool gainsZero(bool text, const unsigned char *bytes, size_t n) noexcept {
    return text && n != 0 && bytes[n - 1] != 0;
}

/* A slot's data when it stands in the source's block as it is: no escape
   before its closing quote. Copied straight into its own allocation, of
   exactly the size readQuotedString and copyData would give it, and the
   quote consumed. 1 when the data is not so (nothing read then), 0 with
   the copy and its count, or BLB_PARSE_NO_MEMORY. */
int readPlainData(TextSource *in, void **copy, uint32_t *count) noexcept {
    const unsigned char *const at = in->next;
    bool text = true;
    const size_t n = plainRun(at, in->end, &text);
    if (at + n == in->end || at[n] != '"' || n > kMaxCount - 1) return 1;
    const bool addZero = gainsZero(text, at, n);
    const size_t size = n + (addZero ? 1 : 0);
    auto *bytes = static_cast<unsigned char *>(allocate(size != 0 ? size : 1));
    if (bytes == nullptr) return BLB_PARSE_NO_MEMORY;
    memcpy(bytes, at, n);
    if (size == 0 || addZero) bytes[n] = 0;
    in->next = at + n + 1;
    *copy = bytes;
    *count = static_cast<uint32_t>(size);
    return 0;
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
            /* The run up to the next quote or backslash, eight bytes at a
               time, then the rest byte by byte. */
            {
                const size_t room = limit - n;
                const size_t run = plainRun(at, static_cast<size_t>(end - at) < room ? end : at + room, &text);
                memcpy(to + n, at, run);
                n += run;
                at += run;
            }
            while (at != end && n != limit) {
                unsigned b = *at;
                if (b == '"') break;
                if (b == '\\') {
                    /* An escape wholly inside the block that stands for a
                       byte is decoded here, by the one decoder taking its
                       bytes straight from the block; a line continuation, a
                       bad escape, or one that the block may cut, is left to
                       the loop below, which reads it again. */
                    if (end - at < 4) break;
                    const unsigned char *from = at + 2;
                    auto next = [&from]() noexcept { return static_cast<int>(*from++); };
                    int value = 0;
                    if (decodeEscape(at[1], next, &value) != 0) break;
                    b = static_cast<unsigned>(value);
                    at = from;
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
    const bool addZero = gainsZero(text, buffer->data(), n);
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
    /* The comment runs to the end of its line: found in the block, else the
       block is refilled as readByte would. */
    for (;;) {
        const auto *lf = in->next == in->end ? nullptr
                                             : static_cast<const unsigned char *>(memchr(
                                                   in->next, '\n', static_cast<size_t>(in->end - in->next)));
        if (lf != nullptr) {
            in->next = lf + 1;
            break;
        }
        in->next = in->end;
        const int b = refillSource(in);
        if (b == EOF || b == '\n') break;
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
    if (r != 0) return r;
    void *copy = nullptr;
    r = readPlainData(in, &copy, &count);
    if (r == 1) {
        r = readQuotedString(in, shared, &count);
        if (r != 0) return r;
        copy = copyData(shared->data(), count);
        if (copy == nullptr) return BLB_PARSE_NO_MEMORY;
    } else if (r != 0) {
        return r;
    }
    r = addSlot(blob, asLabel(label), copy, count, dataType, standardRelease());
    if (r != 0) deallocate(copy);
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

/* Reads the whole text from in into a blob made with handler (none when
   the handler is null): the result, and in *complete whether the text ended
   between top-level entries. */
int readEntries(TextSource *in, BlbBlob *made, bool *complete) noexcept {
    /* Both string buffers are made by the first string read into each, which
       reports a failure to make one. */
    TextBuffer shared;
    TextBuffer label;
    int c = 0;
    bool pending = false;
    *complete = false;
    for (;;) {
        if (!pending && nextSignificantChar(in, &c) != 0) {
            *complete = true;
            return BLB_PARSE_EOF;
        }
        pending = false;
        if (c == '(') {
            const int r = readFrameEntry(in, made, &shared, &label);
            if (r != 0) return r;
            if (skipFrameComment(in, &c) != 0) {
                *complete = true;
                return BLB_PARSE_EOF;
            }
            pending = true;
        } else if (c == '"') {
            const int r = readSlotEntry(in, made, &shared, &label);
            if (r != 0) return r;
        } else {
            return 0;
        }
    }
}

/* The smallest report a caller may hand in: this release's. Later releases
   keep accepting it and fill only the fields that lie within its size. */
constexpr size_t kReportSizeMin = sizeof(BlbTextReport);

bool reportTooSmall(const BlbTextReport *report) noexcept {
    return report != nullptr && report->size < kReportSizeMin;
}

void fillReport(BlbTextReport *report, int result, bool complete, TextPosition at) noexcept {
    if (report == nullptr) return;
    report->result = result;
    report->complete = complete ? 1 : 0;
    report->offset = at.offset;
    report->line = at.line;
    report->column = at.column;
}

constexpr TextPosition kTextStart = {0, 1, 1};

/* One read from a source that is open: makes the blob, reads, and hands out
   the blob or, after a read error, nothing, with the status cells as the
   caller left them and errno as the failed read left it. */
int readSource(TextSource *in, BlbBlob **blob, BlbErrorHandler handler, BlbTextReport *report) noexcept {
    const StatusMark statusBefore = markStatus();
    BlbBlob *made = initializeBlob(handler);
    if (made != nullptr) smallBlocks(made, true);
    bool complete = false;
    const int result = readEntries(in, made, &complete);
    closeSource(in);
    if (made != nullptr) smallBlocks(made, false);
    if (in->failed) {
        /* A text cut short by a read error is no text: nothing read is handed
           out, as when the file cannot be opened. */
        if (made != nullptr) destroyBlob(made);
        *blob = nullptr;
        restoreStatus(statusBefore);
        if (report != nullptr) fillReport(report, -1, false, sourcePosition(in, false));
        errno = in->readErrno;
        return -1;
    }
    *blob = made;
    if (report != nullptr) fillReport(report, result, complete, sourcePosition(in, result != BLB_PARSE_EOF));
    return result;
}

/* The checks both entries make first: a report too small (left untouched)
   and a null blob address. -1 with BLB_ERR_BAD_ARGUMENT for either, else
   0. */
int checkReadArguments(BlbBlob **blob, BlbTextReport *report) noexcept {
    if (reportTooSmall(report)) {
        if (blob != nullptr) *blob = nullptr;
        return fail(BLB_ERR_BAD_ARGUMENT);
    }
    /* Without a place for the blob it could only be lost. */
    if (blob == nullptr) {
        fillReport(report, -1, false, kTextStart);
        return fail(BLB_ERR_BAD_ARGUMENT);
    }
    return 0;
}

/* The file's block lives on the caller's stack: kept small for small thread
   stacks. */
constexpr size_t kFileBlock = 16384;

}  // namespace
}  // namespace vodov32

int vodov32::readText(const void *text, size_t size, BlbBlob **blob, BlbErrorHandler handler,
                      BlbTextReport *report) noexcept {
    if (checkReadArguments(blob, report) != 0) return -1;
    if (text == nullptr && size != 0) {
        *blob = nullptr;
        fillReport(report, -1, false, kTextStart);
        return fail(BLB_ERR_BAD_ARGUMENT);
    }
    TextSource source;
    memorySource(&source, text, size, report != nullptr);
    return readSource(&source, blob, handler, report);
}

using namespace vodov32;

extern "C" BLB_API int blbReadText(const void *text, size_t size, BlbBlob **blob, BlbErrorHandler handler,
                                   BlbTextReport *report) noexcept {
    return readText(text, size, blob, handler, report);
}

namespace {

/* blbReadTextFile's work, which blbFileToBlob shares without a call through
   the export. */
int readTextFile(const char *path, BlbBlob **blob, BlbErrorHandler handler, BlbTextReport *report) noexcept {
    if (checkReadArguments(blob, report) != 0) return -1;
    unsigned char block[kFileBlock];
    TextSource source;
    if (!openFileSource(&source, path, block, sizeof block, report != nullptr)) {
        /* Nothing was read and no blob made: no status, errno as the open
           left it. */
        *blob = nullptr;
        fillReport(report, -1, false, kTextStart);
        return -1;
    }
    return readSource(&source, blob, handler, report);
}

}  // namespace

int vodov32::readFromSource(TextSource *in, BlbBlob **blob, BlbErrorHandler handler,
                            BlbTextReport *report) noexcept {
    return readSource(in, blob, handler, report);
}

extern "C" BLB_API int blbReadTextFile(const char *path, BlbBlob **blob, BlbErrorHandler handler,
                                       BlbTextReport *report) noexcept {
    return readTextFile(path, blob, handler, report);
}

extern "C" BLB_API int blbFileToBlob(const char *path, BlbBlob **blob, BlbErrorHandler handler) noexcept {
    return readTextFile(path, blob, handler, nullptr);
}

