/*
 * The text reader's two sources, and nothing else of the reader: a text in
 * memory, read in place, and a file, read block by block into a buffer of the
 * caller's. Both hand the reader the same bytes in the same order through
 * TextSource (text.h), so the grammar never knows which one it reads.
 *
 * The file is opened in binary mode, so that bytes arrive as they were
 * written, and shared, so that other openers may read and write it
 * meanwhile: the one place a platform build changes. The reader opens and
 * closes it, so nobody sees how far ahead a block has read.
 *
 * Lines and columns cost nothing while a text is read: a tracking source
 * counts the LF bytes of a block only when it leaves it, and of the last
 * block only up to where reading stopped, once.
 */
/* Files past 2 GiB open and read on 32-bit hosts too. */
#define _FILE_OFFSET_BITS 64
#include "text.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <share.h>
#endif

namespace vodov32 {

FILE *openShared(const char *path) noexcept {
#ifdef _WIN32
    return _fsopen(path, "rb", _SH_DENYNO);
#else
    return fopen(path, "rb");
#endif
}

namespace {

/* Counts the LF bytes in [from, to) into *lines and moves *lineStart past
   the last of them; base is the offset of from. */
void countLines(const unsigned char *from, const unsigned char *to, uint64_t base, uint64_t *lines,
                uint64_t *lineStart) noexcept {
    const unsigned char *at = from;
    while (at != to) {
        const void *lf = memchr(at, '\n', static_cast<size_t>(to - at));
        if (lf == nullptr) break;
        at = static_cast<const unsigned char *>(lf) + 1;
        ++*lines;
        *lineStart = base + static_cast<uint64_t>(at - from);
    }
}

}  // namespace

void memorySource(TextSource *in, const void *text, size_t size, bool track) noexcept {
    *in = TextSource{};
    in->start = in->next = static_cast<const unsigned char *>(text);
    in->end = in->start + size;
    in->track = track;
}

bool openFileSource(TextSource *in, const char *path, unsigned char *block, size_t blockSize, bool track) noexcept {
    *in = TextSource{};
    in->track = track;
    if (path == nullptr) return false;
    in->file = openShared(path);
    if (in->file == nullptr) return false;
    /* The source's own block does the buffering: the stream needs none. */
    setvbuf(in->file, nullptr, _IONBF, 0);
    in->block = block;
    in->blockSize = blockSize;
    in->start = in->next = in->end = block;
    return true;
}

void fileSource(TextSource *in, FILE *file, unsigned char *block, size_t blockSize, size_t given, bool track) noexcept {
    *in = TextSource{};
    in->track = track;
    in->file = file;
    in->block = block;
    in->blockSize = blockSize;
    in->start = in->next = block;
    in->end = block + given;
}

void closeSource(TextSource *in) noexcept {
    if (in->file != nullptr) fclose(in->file);
    in->file = nullptr;
}

int refillSource(TextSource *in) noexcept {
    /* A text in memory is one block: its end is the end of the text. */
    if (in->file == nullptr || in->failed) return EOF;
    if (in->track) countLines(in->start, in->end, in->startOffset, &in->linesBefore, &in->lineStartBefore);
    in->startOffset += static_cast<uint64_t>(in->end - in->start);
    in->start = in->next = in->end = in->block;
    const size_t got = fread(in->block, 1, in->blockSize, in->file);
    if (got == 0) {
        if (ferror(in->file) != 0) {
            in->failed = true;
            in->readErrno = errno;
        }
        return EOF;
    }
    in->end = in->block + got;
    return *in->next++;
}

TextPosition sourcePosition(const TextSource *in, bool lastGiven) noexcept {
    const unsigned char *at = in->next;
    if (lastGiven && at != in->start) --at;
    uint64_t lines = in->linesBefore;
    uint64_t lineStart = in->lineStartBefore;
    countLines(in->start, at, in->startOffset, &lines, &lineStart);
    const uint64_t offset = in->startOffset + static_cast<uint64_t>(at - in->start);
    return {offset, lines + 1, offset - lineStart + 1};
}

}  // namespace vodov32
