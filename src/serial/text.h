/*
 * The text form as its writer and reader share it: the byte helpers, the
 * character classes, and the internal steps of both directions.
 *
 * The reader takes the file a byte at a time from a block of its own, so a
 * byte costs a few instructions; the writer gathers a longer string's escaped
 * bytes in a local buffer and writes them in one go. Neither side recurses
 * once per level of frames (the writer climbs parent links, the reader
 * counts depth).
 */
#ifndef VODOV32_SERIAL_TEXT_H
#define VODOV32_SERIAL_TEXT_H

#include "core.h"

#include <cstdint>
#include <cstdio>

namespace vodov32 {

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

/* 0x21 to 0x7E: the bytes that make tokens; every other byte is blank. */
inline bool isSignificant(int c) noexcept { return c >= 0x21 && c <= 0x7E; }

/* 0x20 to 0x7E: the bytes a quoted string may hold as themselves. */
inline bool isPrintable(int c) noexcept { return c >= 0x20 && c <= 0x7E; }

inline bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }

/* Opens the reader's file in binary mode, shared with other openers; the one
   place that differs between platforms. Null when it cannot be opened. */
FILE *openTextFile(const char *path) noexcept;

/* ---- writer ------------------------------------------------------------- */

/* Writes node and its following siblings, with their subtrees, as entries at
   the given depth. */
void writeTextNodes(const BlbNode *node, FILE *out, uint32_t depth, int width) noexcept;

/* Writes count bytes as the inside of a quoted string, breaking lines where
   the running column passes width (0: never). *column is carried in and out. */
void writeEscaped(FILE *out, const unsigned char *bytes, uint32_t count, int64_t *column, int width) noexcept;

/* ---- reader ------------------------------------------------------------- */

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
    unsigned char block[16384];  // lives on the caller's stack: kept small for small thread stacks
};

/* Refills an exhausted block: its first byte, or EOF. */
int refillSource(TextSource *in) noexcept;

inline int readByte(TextSource *in) noexcept {
    if (in->next != in->end) return *in->next++;
    return refillSource(in);
}

/* A string buffer that serves several quoted strings and only grows. */
struct TextBuffer {
    unsigned char *bytes;
    size_t capacity;
};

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

}  // namespace vodov32

#endif
