/*
 * The text writer: every node below the root frame as indented entries, one
 * line per slot and two per frame, labels and data quoted and escaped, lines
 * broken with a backslash-newline where the running column passes the width.
 * It only reads the tree (no cursor moves, no status from blbBlobToFile) and
 * walks it with core's pre-order walk, so depth costs no stack; every byte
 * reads back as itself.
 *
 * One writer, two outputs: the writer is written once over an output type
 * with put (one byte) and write (a run of bytes). FileOut hands the bytes to
 * the caller's stream (blbBlobToFile); MemoryOut gathers them in one growing
 * allocation that becomes the caller's buffer (blbWriteText). The bytes are
 * the same either way; only MemoryOut allocates, and it is the one that can
 * fail (memory ran out), after which it takes nothing more.
 */
#include "decimal.h"
#include "text.h"

#include <cstdint>
#include <cstring>

namespace vodov32 {
namespace {

/* The caller's stream, written without taking its lock: the library never
   shares a stream between threads during a call. Write errors are the
   stream's to keep, for the caller to find with ferror as after any write
   of its own. */
struct FileOut {
    FILE *out;
    void put(int byte) noexcept {
#ifdef _WIN32
        _putc_nolock(byte, out);
#else
        putc_unlocked(byte, out);
#endif
    }
    void write(const void *bytes, size_t count) noexcept {
#if defined(__GLIBC__) && !defined(_WIN32)
        fwrite_unlocked(bytes, 1, count, out);
#else
        fwrite(bytes, 1, count, out);
#endif
    }
    bool ok() const noexcept { return true; }
};

/* One buffer of the library's allocation route, doubled as it fills, with
   room kept for a zero byte after the text. */
struct MemoryOut {
    MemoryOut() noexcept = default;
    MemoryOut(const MemoryOut &) = delete;
    MemoryOut &operator=(const MemoryOut &) = delete;
    ~MemoryOut() { deallocate(bytes); }

    unsigned char *bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool failed = false;

    /* Room for count more bytes; false (and failed from then on) when
       memory runs out or the size would not fit. */
    bool room(size_t count) noexcept {
        if (failed) return false;
        if (capacity - size >= count) return true;
        if (count > SIZE_MAX / 2 - size) return fails();
        size_t grown = capacity < 4096 ? 4096 : capacity;
        while (grown - size < count) grown *= 2;
        void *moved = reallocate(bytes, grown);
        if (moved == nullptr) return fails();
        bytes = static_cast<unsigned char *>(moved);
        capacity = grown;
        return true;
    }
    bool ok() const noexcept { return !failed; }
    bool fails() noexcept {
        failed = true;
        return false;
    }
    void put(int byte) noexcept {
        if (size == capacity && !room(1)) return;
        bytes[size++] = static_cast<unsigned char>(byte);
    }
    void write(const void *from, size_t count) noexcept {
        if (!room(count)) return;
        memcpy(bytes + size, from, count);
        size += count;
    }
    /* Ends the text with its zero byte and hands the buffer over: null when
       memory ran out, the buffer then released. */
    unsigned char *take() noexcept {
        put(0);
        if (failed) return nullptr;
        size--;
        unsigned char *text = bytes;
        bytes = nullptr;
        return text;
    }
};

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

template <class Out>
void writeNumericEscape(Out &out, unsigned value) noexcept {
    unsigned char escape[4];
    putNumericEscape(escape, value);
    out.write(escape, sizeof escape);
}

template <class Out>
void writeIndent(Out &out, uint32_t depth) noexcept {
    for (uint32_t i = 0; i < depth; ++i) out.put(' ');
}

/* ":<size>:\"", the size as an unsigned decimal so that no size prints as a
   negative number. */
template <class Out>
void writeSizeField(Out &out, uint32_t size) noexcept {
    unsigned char field[kDecimalRoom + 3];
    field[0] = ':';
    unsigned char *end = putDecimal(field + 1, size);
    *end++ = ':';
    *end++ = '"';
    out.write(field, static_cast<size_t>(end - field));
}

template <class Out>
void writeEscaped(Out &out, const unsigned char *bytes, uint32_t count, int64_t *column, int width) noexcept;

template <class Out>
void writeLabel(Out &out, const BlbNode *node, int64_t *column, int width) noexcept {
    writeEscaped(out, reinterpret_cast<const unsigned char *>(node->label), labelLength(node), column, width);
}

/* The frame's last line: its label repeated after ") //", never broken. */
template <class Out>
void writeClosingLine(Out &out, const BlbNode *frame, uint32_t depth) noexcept {
    writeIndent(out, depth);
    out.put(')');
    out.put(' ');
    out.put('/');
    out.put('/');
    int64_t unused = 0;
    writeLabel(out, frame, &unused, 0);
    out.put('\n');
}

template <class Out>
void writeSlotLine(Out &out, const BlbNode *slot, int64_t column, int width) noexcept {
    out.put('"');
    column += 1;
    writeLabel(out, slot, &column, width);
    out.put('"');
    out.put(':');
    column += 2;
    /* A space or any other blank data type would be skipped by the reader,
       so only significant bytes stand as themselves. */
    if (isSignificant(slot->dataType)) {
        out.put(slot->dataType);
        column += 1;
    } else {
        writeNumericEscape(out, slot->dataType);
        column += 4;
    }
    writeSizeField(out, slot->size);
    column += 6;
    writeEscaped(out, static_cast<const unsigned char *>(slot->data), slot->size, &column, width);
    out.put('"');
    out.put('\n');
}

/* Where the escaped bytes of one string go. A short string goes straight to
   the output byte by byte, since a call of fwrite costs more than a few
   unlocked byte writes; a longer one is gathered in a local buffer and
   written a buffer at a time. */
template <class Out>
struct StreamSink {
    Out &out;
    void reserve() noexcept {}
    void put(unsigned char b) noexcept { out.put(b); }
    void putEscape(unsigned value) noexcept { writeNumericEscape(out, value); }
    void finish() noexcept {}
};

template <class Out>
struct BufferSink {
    explicit BufferSink(Out &output) noexcept : out(output) {}
    Out &out;
    size_t n = 0;
    unsigned char room[4096];
    /* One source byte gives at most six: an escape and a line break. */
    void reserve() noexcept {
        if (n > sizeof room - 6) {
            out.write(room, n);
            n = 0;
        }
    }
    void put(unsigned char b) noexcept { room[n++] = b; }
    void putEscape(unsigned value) noexcept {
        putNumericEscape(room + n, value);
        n += 4;
    }
    void finish() noexcept {
        if (n != 0) out.write(room, n);
    }
};

/* Strings shorter than this go through StreamSink. */
constexpr uint32_t kShortString = 16;

/* Puts byte c in the form kind and yields how far it moves the running
   column: the count by which lines are broken, in which an escaped
   backslash counts one, so that a text written again breaks where the
   texts already written do. */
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
template <class Sink>
int64_t escapeUnbroken(Sink &sink, const unsigned char *bytes, uint32_t count, int64_t col) noexcept {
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
template <class Out>
void writeEscaped(Out &out, const unsigned char *bytes, uint32_t count, int64_t *column, int width) noexcept {
    /* The column is 64-bit so that a long unbroken line cannot overflow it. */
    if (count < kShortString) {
        StreamSink<Out> sink{out};
        *column = escapeInto(sink, bytes, count, *column, width);
    } else if (width == 0) {
        BufferSink<Out> sink(out);
        *column = escapeUnbroken(sink, bytes, count, *column);
    } else {
        BufferSink<Out> sink(out);
        *column = escapeInto(sink, bytes, count, *column, width);
    }
}

/* Writes what one event of the walk asks for at depth and yields the depth
   of the next event: a frame's opening line when it is entered, its closing
   line when it is left, one level deeper in between. */
template <class Out>
uint32_t writeEntry(Out &out, const BlbNode *n, Step step, uint32_t depth, int width) noexcept {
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
    out.put('(');
    out.put('"');
    writeLabel(out, n, &column, width);
    out.put('"');
    out.put('\n');
    return depth + 1;
}

/* Writes node and its following siblings, with their subtrees, as entries
   (core's pre-order walk); the walk ends early once the output has failed. */
template <class Out>
void writeTextNodes(const BlbNode *node, Out &out, int width) noexcept {
    uint32_t depth = 0;
    walkTree(node, true, [&out, width, &depth](const BlbNode *n, Step step) {
        depth = writeEntry(out, n, step, depth, width);
        return out.ok();
    });
}

}  // namespace

void writeText(const BlbBlob *blob, FILE *stream, int width) noexcept {
    FileOut out{stream};
    if (blob->root->firstChild != nullptr) writeTextNodes(blob->root->firstChild, out, width);
}

unsigned char *writeTextToMemory(const BlbBlob *blob, int width, size_t *size) noexcept {
    MemoryOut out;
    if (blob->root->firstChild != nullptr) writeTextNodes(blob->root->firstChild, out, width);
    *size = out.size;
    unsigned char *text = out.take();
    if (text == nullptr) *size = 0;
    return text;
}

}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbBlobToFile(BlbBlob *blob, FILE *out, int width) noexcept {
    /* Without a blob or a stream there is nothing to write to or from. */
    if (blob == nullptr || blob->root == nullptr || out == nullptr) return -1;
    writeText(blob, out, width);
    return 0;
}

extern "C" BLB_API int blbWriteText(const BlbBlob *blob, int width, char **text, size_t *size) noexcept {
    if (text != nullptr) *text = nullptr;
    if (size != nullptr) *size = 0;
    if (blob == nullptr || blob->root == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (text == nullptr || size == nullptr) return fail(BLB_ERR_BAD_ARGUMENT);
    size_t length = 0;
    unsigned char *bytes = writeTextToMemory(blob, width, &length);
    if (bytes == nullptr) return fail(BLB_ERR_FAILED);
    *text = reinterpret_cast<char *>(bytes);
    *size = length;
    return succeed();
}
