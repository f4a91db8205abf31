/*
 * The text writer: every node below the root frame as indented entries, one
 * line per slot and two per frame, labels and data quoted and escaped, lines
 * broken with a backslash-newline where the running column passes the width.
 * It only reads the tree (no cursor moves, no allocation, no status) and walks
 * it with core's pre-order walk, so depth costs no stack; every byte reads
 * back as itself.
 */
#include "text.h"

#include <cstdint>
#include <cstring>

namespace vodov32 {
namespace {

/* One byte out without taking the stream's lock: the library never shares
   a stream between threads during a call. */
inline void writeByte(FILE *out, int byte) noexcept {
#ifdef _WIN32
    _putc_nolock(byte, out);
#else
    putc_unlocked(byte, out);
#endif
}

/* A run of bytes out at once, unlocked where the C library offers it. */
inline void writeBytes(FILE *out, const void *bytes, size_t count) noexcept {
#if defined(__GLIBC__) && !defined(_WIN32)
    fwrite_unlocked(bytes, 1, count, out);
#else
    fwrite(bytes, 1, count, out);
#endif
}

/* How each byte goes into a quoted string: as itself (the printable bytes,
   0x20 to 0x7E), the quote and the backslash after a backslash, every other
   byte as "\ddd". */
enum class Escape : unsigned char { Plain, Quote, Backslash, Numeric };

constexpr struct EscapeTable {
    Escape of[256];
    constexpr EscapeTable() noexcept : of() {
        for (unsigned c = 0; c < 256; ++c)
            of[c] = c == '"' ? Escape::Quote
                    : c == '\\' ? Escape::Backslash
                    : (c >= 0x20 && c <= 0x7E) ? Escape::Plain
                                             : Escape::Numeric;
    }
} kEscapes;


/* "\ddd": the form of every byte that is not written as itself, put at to. */
inline void putNumericEscape(unsigned char *to, unsigned value) noexcept {
    to[0] = '\\';
    to[1] = static_cast<unsigned char>('0' + value / 100);
    to[2] = static_cast<unsigned char>('0' + value / 10 % 10);
    to[3] = static_cast<unsigned char>('0' + value % 10);
}

void writeNumericEscape(FILE *out, unsigned value) noexcept {
    unsigned char escape[4];
    putNumericEscape(escape, value);
    writeBytes(out, escape, sizeof escape);
}

void writeIndent(FILE *out, uint32_t depth) noexcept {
    for (uint32_t i = 0; i < depth; ++i) writeByte(out, ' ');
}

/* ":<size>:\"", the size as an unsigned decimal so that no size prints as a
   negative number. */
void writeSizeField(FILE *out, uint32_t size) noexcept {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    writeByte(out, ':');
    while (n > 0) writeByte(out, digits[--n]);
    writeByte(out, ':');
    writeByte(out, '"');
}

void writeEscaped(FILE *out, const unsigned char *bytes, uint32_t count, int64_t *column, int width) noexcept;

void writeLabel(FILE *out, const BlbNode *node, int64_t *column, int width) noexcept {
    writeEscaped(out, reinterpret_cast<const unsigned char *>(node->label), labelLength(node), column, width);
}

/* The frame's last line: its label repeated after ") //", never broken. */
void writeClosingLine(FILE *out, const BlbNode *frame, uint32_t depth) noexcept {
    writeIndent(out, depth);
    writeByte(out, ')');
    writeByte(out, ' ');
    writeByte(out, '/');
    writeByte(out, '/');
    int64_t unused = 0;
    writeLabel(out, frame, &unused, 0);
    writeByte(out, '\n');
}

void writeSlotLine(FILE *out, const BlbNode *slot, int64_t column, int width) noexcept {
    writeByte(out, '"');
    column += 1;
    writeLabel(out, slot, &column, width);
    writeByte(out, '"');
    writeByte(out, ':');
    column += 2;
    /* A space or any other blank data type would be skipped by the reader,
       so only significant bytes stand as themselves. */
    if (isSignificant(slot->dataType)) {
        writeByte(out, slot->dataType);
        column += 1;
    } else {
        writeNumericEscape(out, slot->dataType);
        column += 4;
    }
    writeSizeField(out, slot->size);
    column += 6;
    writeEscaped(out, static_cast<const unsigned char *>(slot->data), slot->size, &column, width);
    writeByte(out, '"');
    writeByte(out, '\n');
}

/* Where the escaped bytes of one string go. A short string goes straight to
   the stream byte by byte, since a call of fwrite costs more than a few
   unlocked byte writes; a longer one is gathered in a local buffer and
   written a buffer at a time. */
struct StreamSink {
    FILE *out;
    void reserve() noexcept {}
    void put(unsigned char b) noexcept { writeByte(out, b); }
    void putEscape(unsigned value) noexcept { writeNumericEscape(out, value); }
    void finish() noexcept {}
};

struct BufferSink {
    explicit BufferSink(FILE *stream) noexcept : out(stream) {}
    FILE *out;
    size_t n = 0;
    unsigned char room[4096];
    /* One source byte gives at most six: an escape and a line break. */
    void reserve() noexcept {
        if (n > sizeof room - 6) {
            writeBytes(out, room, n);
            n = 0;
        }
    }
    void put(unsigned char b) noexcept { room[n++] = b; }
    void putEscape(unsigned value) noexcept {
        putNumericEscape(room + n, value);
        n += 4;
    }
    void finish() noexcept {
        if (n != 0) writeBytes(out, room, n);
    }
};

/* Strings shorter than this go through StreamSink. */
constexpr uint32_t kShortString = 16;

/* Puts byte c in the form kind and yields how far it moves the running
   column: the count by which lines have always been broken, in which an
   escaped backslash counts one. */
template <class Sink>
inline unsigned putEscaped(Sink &sink, unsigned c, Escape kind) noexcept {
    switch (kind) {
        case Escape::Plain:
            sink.put(static_cast<unsigned char>(c));
            return 1;
        case Escape::Quote:
            sink.put('\\');
            sink.put('"');
            return 2;
        case Escape::Backslash:
            sink.put('\\');
            sink.put('\\');
            return 1;
        case Escape::Numeric:
            break;
    }
    sink.putEscape(c);
    return 4;
}

/* The escaping itself, the same for either sink; yields the new column. */
template <class Sink>
int64_t escapeInto(Sink &sink, const unsigned char *bytes, uint32_t count, int64_t col, int width) noexcept {
    bool lineStart = false;
    for (uint32_t i = 0; i < count; ++i) {
        sink.reserve();
        const unsigned c = bytes[i];
        Escape kind = kEscapes.of[c];
        /* The reader drops blank bytes after a break, so a space that would
           begin a continuation line goes as \032. */
        if (c == ' ' && lineStart) kind = Escape::Numeric;
        col += putEscaped(sink, c, kind);
        lineStart = false;
        if (width != 0 && col > width) {
            sink.put('\\');
            sink.put('\n');
            col = 0;
            lineStart = true;
        }
    }
    sink.finish();
    return col;
}

/* escapeInto for a width of 0, where no line is broken: a run of plain bytes
   goes into the buffer in one copy. The same bytes and column. */
int64_t escapeUnbroken(BufferSink &sink, const unsigned char *bytes, uint32_t count, int64_t col) noexcept {
    uint32_t i = 0;
    while (i < count) {
        sink.reserve();
        const unsigned c = bytes[i];
        const Escape kind = kEscapes.of[c];
        if (kind == Escape::Plain) {
            const size_t room = sizeof sink.room - sink.n;
            const uint32_t end = count - i < room ? count : i + static_cast<uint32_t>(room);
            uint32_t j = i + 1;
            while (j < end && kEscapes.of[bytes[j]] == Escape::Plain) j++;
            memcpy(sink.room + sink.n, bytes + i, j - i);
            sink.n += j - i;
            col += j - i;
            i = j;
            continue;
        }
        col += putEscaped(sink, c, kind);
        i++;
    }
    sink.finish();
    return col;
}

/* Writes count bytes as the inside of a quoted string, breaking lines where
   the running column passes width (0: never). *column is carried in and out. */
void writeEscaped(FILE *out, const unsigned char *bytes, uint32_t count, int64_t *column, int width) noexcept {
    /* The column is 64-bit so that a long unbroken line cannot overflow it;
       compared with the width it behaves as the 32-bit column always did. */
    if (count < kShortString) {
        StreamSink sink{out};
        *column = escapeInto(sink, bytes, count, *column, width);
    } else if (width == 0) {
        BufferSink sink(out);
        *column = escapeUnbroken(sink, bytes, count, *column);
    } else {
        BufferSink sink(out);
        *column = escapeInto(sink, bytes, count, *column, width);
    }
}

/* Writes what one event of the walk asks for at depth and yields the depth
   of the next event: a frame's opening line when it is entered, its closing
   line when it is left, one level deeper in between. */
uint32_t writeEntry(FILE *out, const BlbNode *n, Step step, uint32_t depth, int width) noexcept {
    if (step == Step::leave) {
        writeClosingLine(out, n, depth - 1);
        return depth - 1;
    }
    writeIndent(out, depth);
    int64_t column = depth;
    if (!isFrame(n)) {
        writeSlotLine(out, n, column, width);
        return depth;
    }
    writeByte(out, '(');
    writeByte(out, '"');
    writeLabel(out, n, &column, width);
    writeByte(out, '"');
    writeByte(out, '\n');
    return depth + 1;
}

/* Writes node and its following siblings, with their subtrees, as entries
   (core's pre-order walk). */
void writeTextNodes(const BlbNode *node, FILE *out, int width) noexcept {
    uint32_t depth = 0;
    walkTree(node, true, [out, width, &depth](const BlbNode *n, Step step) {
        depth = writeEntry(out, n, step, depth, width);
    });
}

}  // namespace
}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbBlobToFile(BlbBlob *blob, FILE *out, int width) noexcept {
    /* Without a blob or a stream there is nothing to write to or from. */
    if (blob == nullptr || blob->root == nullptr || out == nullptr) return -1;
    if (blob->root->firstChild != nullptr) writeTextNodes(blob->root->firstChild, out, width);
    return 0;
}
