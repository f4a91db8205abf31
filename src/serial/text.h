/*
 * The text form as its writer and its reader share it: the character class
 * that makes tokens, and the source the reader takes its bytes from. The
 * grammar is the reader's own (text_reader.cpp); the two sources, a file and
 * a text in memory, are text_source.cpp's.
 */
#ifndef VODOV32_SERIAL_TEXT_H
#define VODOV32_SERIAL_TEXT_H

#include "core.h"

#include <cstdint>
#include <cstdio>

namespace vodov32 {

/* 0x21 to 0x7E: the bytes that make tokens; every other byte is blank. */
inline bool isSignificant(int c) noexcept { return c >= 0x21 && c <= 0x7E; }

/* The text writer's whole text of blob (every node below its root frame) to
   stream at width, as blbBlobToFile writes it. Stream errors are the
   stream's to keep. */
void writeText(const BlbBlob *blob, FILE *stream, int width) noexcept;

/* The same text in one new buffer of the allocation route, followed by a
   zero byte that *size leaves out; null (and *size 0) when memory ran out. */
unsigned char *writeTextToMemory(const BlbBlob *blob, int width, size_t *size) noexcept;

/* Where the reader takes its bytes from: always a block of bytes in memory,
   taken by pointer from next to end. For a text in memory the block is the
   text itself, whole and never copied; for a file it is a buffer of the
   caller's that each refill fills by fread. A refill that yields nothing
   (the end of the text, or a read error of the file) gives EOF, as a byte
   read from a stream would, and every later one gives EOF again.

   With track on, the source also counts the LF bytes of every block it
   leaves, so that the position where reading stopped can be told in lines
   and columns afterwards; with it off a read pays nothing for that. */
struct TextSource {
    const unsigned char *next = nullptr;   /* the next byte to take */
    const unsigned char *end = nullptr;    /* past the block's last byte */
    const unsigned char *start = nullptr;  /* the block's first byte */
    uint64_t startOffset = 0;              /* offset of start in the text */
    /* LF bytes before start, and the offset just past the last of them
       (0 when none). Kept only with track. */
    uint64_t linesBefore = 0;
    uint64_t lineStartBefore = 0;
    bool track = false;
    /* A file source only. */
    FILE *file = nullptr;
    unsigned char *block = nullptr;
    size_t blockSize = 0;
    bool failed = false; /* a read error ended the text */
    int readErrno = 0;   /* errno as the failed read left it */
};

/* Refills an exhausted block: its first byte, or EOF. */
int refillSource(TextSource *in) noexcept;

inline int readByte(TextSource *in) noexcept {
    if (in->next != in->end) return *in->next++;
    return refillSource(in);
}

/* A source over size bytes at text, read in place. */
void memorySource(TextSource *in, const void *text, size_t size, bool track) noexcept;

/* A source over the file at path, opened in binary mode and shared with
   other openers, read through block (blockSize bytes). False, with errno as
   the open left it, when the path is null or the file cannot be opened. */
bool openFileSource(TextSource *in, const char *path, unsigned char *block, size_t blockSize, bool track) noexcept;

/* Opens the file at path for reading in binary mode, shared with other
   openers (the one place a platform build changes); null with errno as the
   open left it. */
FILE *openShared(const char *path) noexcept;

/* A source over file, already open and unbuffered, whose first given bytes
   were read into block (blockSize bytes) already; the source reads on from
   where the file stands, and closes it. */
void fileSource(TextSource *in, FILE *file, unsigned char *block, size_t blockSize, size_t given,
                bool track) noexcept;

/* Closes a file source's file; nothing for a memory source. */
void closeSource(TextSource *in) noexcept;

/* A place in the text: offset from 0, line from 1 (counted by LF bytes) and
   column from 1, in bytes. */
struct TextPosition {
    uint64_t offset;
    uint64_t line;
    uint64_t column;
};

/* The position of the next byte the source would give, or with lastGiven
   of the last byte it gave (the start of the text when it gave none).
   Needs track. */
TextPosition sourcePosition(const TextSource *in, bool lastGiven) noexcept;

/* blbReadTextFile's read of a source that is open, once its arguments have
   passed (blob not null, report null or large enough): the results, blob,
   status, report and errno it gives. Closes the source. */
int readFromSource(TextSource *in, BlbBlob **blob, BlbErrorHandler handler, BlbTextReport *report) noexcept;

/* blbReadText's work, which the reader of either form in memory shares
   without a call through the export. */
int readText(const void *text, size_t size, BlbBlob **blob, BlbErrorHandler handler, BlbTextReport *report) noexcept;

}  // namespace vodov32

#endif
