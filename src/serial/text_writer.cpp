/*
 * The text writer: every node below the root frame as indented entries, one
 * line per slot and two per frame, labels and data quoted and escaped, lines
 * broken with a backslash-newline where the running column passes the width.
 * It only reads the tree (no cursor moves, no allocation, no status) and walks
 * it by parent links, so depth costs no stack; every byte reads back as itself.
 */
#include "text.h"

#include <cstring>

namespace vodov32 {
namespace {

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

void writeLabel(FILE *out, const char *label, int64_t *column, int width) noexcept {
    writeEscaped(out, reinterpret_cast<const unsigned char *>(label), static_cast<uint32_t>(strlen(label)), column,
                 width);
}

/* The frame's last line: its label repeated after ") //", never broken. */
void writeClosingLine(FILE *out, const BlbNode *frame, uint32_t depth) noexcept {
    writeIndent(out, depth);
    writeByte(out, ')');
    writeByte(out, ' ');
    writeByte(out, '/');
    writeByte(out, '/');
    int64_t unused = 0;
    writeLabel(out, frame->label, &unused, 0);
    writeByte(out, '\n');
}

void writeSlotLine(FILE *out, const BlbNode *slot, int64_t column, int width) noexcept {
    writeByte(out, '"');
    column += 1;
    writeLabel(out, slot->label, &column, width);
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

}  // namespace

void writeEscaped(FILE *out, const unsigned char *bytes, uint32_t count, int64_t *column, int width) noexcept {
    /* The column is 64-bit so that a long unbroken line cannot overflow it;
       compared with the width it behaves as the 32-bit column always did. */
    int64_t col = *column;
    bool lineStart = false;
    /* The output is gathered here and written a buffer at a time; one byte
       gives at most six (an escape and a line break). */
    unsigned char room[4096];
    size_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (n > sizeof room - 6) {
            writeBytes(out, room, n);
            n = 0;
        }
        const unsigned c = bytes[i];
        if (c == '"') {
            room[n++] = '\\';
            room[n++] = '"';
            col += 2;
        } else if (isPrintable(static_cast<int>(c)) && !(c == ' ' && lineStart)) {
            if (c == '\\') room[n++] = '\\';
            room[n++] = static_cast<unsigned char>(c);
            col += 1;
        } else {
            /* Includes a space that would begin a continuation line: the
               reader drops blank bytes after a break, so it goes as \032. */
            putNumericEscape(room + n, c);
            n += 4;
            col += 4;
        }
        lineStart = false;
        if (width != 0 && col > width) {
            room[n++] = '\\';
            room[n++] = '\n';
            col = 0;
            lineStart = true;
        }
    }
    if (n != 0) writeBytes(out, room, n);
    *column = col;
}

void writeTextNodes(const BlbNode *node, FILE *out, uint32_t depth, int width) noexcept {
    if (node == nullptr) return;
    /* The walk ends when it climbs back to the frame that holds the list. */
    const BlbNode *const top = node->parent;
    while (node != nullptr) {
        writeIndent(out, depth);
        int64_t column = depth;
        if (node->type == 'f') {
            writeByte(out, '(');
            writeByte(out, '"');
            writeLabel(out, node->label, &column, width);
            writeByte(out, '"');
            writeByte(out, '\n');
            if (node->firstChild != nullptr) {
                node = node->firstChild;
                ++depth;
                continue;
            }
            writeClosingLine(out, node, depth);
        } else {
            writeSlotLine(out, node, column, width);
        }
        while (node->next == nullptr) {
            node = node->parent;
            if (node == top || node == nullptr) return;
            --depth;
            writeClosingLine(out, node, depth);
        }
        node = node->next;
    }
}

}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbBlobToFile(BlbBlob *blob, FILE *out, int width) noexcept {
    /* Without a blob or a stream there is nothing to write to or from. */
    if (blob == nullptr || blob->root == nullptr || out == nullptr) return -1;
    if (blob->root->firstChild != nullptr) writeTextNodes(blob->root->firstChild, out, 0, width);
    return 0;
}
