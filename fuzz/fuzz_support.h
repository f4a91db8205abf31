/*
 * What the three fuzz targets share: the test suite's checker (it recounts a
 * blob's tree and tests every child link and both cursors), a lockstep
 * comparison of two trees, and the memory-backed files the text reader and
 * writer go through (the reader reads by path).
 * Any broken invariant aborts with a message, which libFuzzer reports as a
 * crash and keeps the input. Everything here walks iteratively, so deep inputs
 * exercise the library's depth handling rather than this checker's stack.
 */
#ifndef VODOV32_FUZZ_SUPPORT_H
#define VODOV32_FUZZ_SUPPORT_H

#include "tree_check.h"
#include "vodov32.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzsupport {

[[noreturn]] inline void fault(const char *what, const char *file, int line) {
    std::fprintf(stderr, "vodov32 fuzz: invariant broken: %s (%s:%d)\n", what, file, line);
    std::abort();
}

#define FUZZ_CHECK(cond)                                               \
    do {                                                               \
        if (!(cond)) ::fuzzsupport::fault(#cond, __FILE__, __LINE__);  \
    } while (0)

inline void quietHandler(const char *, int, const char *) {}

/* Pre-order successor of node inside the tree under top (top excluded). */
inline const BlbNode *nextInTree(const BlbNode *node, const BlbNode *top) {
    if (node->type == 'f' && node->firstChild != nullptr) return node->firstChild;
    while (node != top && node->next == nullptr) node = node->parent;
    return node == top ? nullptr : node->next;
}

/* What the round-trip properties need to know about a tree. */
struct TreeFacts {
    bool slashLabel = false;  /* some label holds "/" */
    bool zeroSlot = false;    /* some slot has size 0 */
    bool highLabel = false;   /* some label holds 0x80 */
    size_t nodes = 0;
};

/* Checks everything a blob promises between two calls (the check the test
   suite makes too) and returns what the round-trip properties need to know
   about its tree. */
inline TreeFacts checkBlob(const BlbBlob *blob) {
    const std::string broken = blbtest::BlobFault(blob);
    if (!broken.empty()) fault(broken.c_str(), __FILE__, __LINE__);
    TreeFacts facts;
    for (const BlbNode *n = nextInTree(blob->root, blob->root); n != nullptr; n = nextInTree(n, blob->root)) {
        size_t len = std::strlen(n->label);
        facts.nodes++;
        if (std::memchr(n->label, '/', len) != nullptr) facts.slashLabel = true;
        if (std::memchr(n->label, 0x80, len) != nullptr) facts.highLabel = true;
        if (n->type == 's' && n->size == 0) facts.zeroSlot = true;
    }
    return facts;
}

/* A value read back from text gains one zero byte when it is text: not empty,
   every byte below 0x80, last byte not zero. */
inline bool isTextValue(const unsigned char *p, uint32_t n) {
    if (n == 0 || p[n - 1] == 0) return false;
    for (uint32_t i = 0; i < n; i++)
        if (p[i] >= 0x80) return false;
    return true;
}

enum class DataRule { Same, TextGainsZero };

/* Lockstep pre-order comparison of two trees: shape, labels, types, data
   types and data. With TextGainsZero, b's text values carry one more zero. */
inline bool sameTree(const BlbBlob *a, const BlbBlob *b, DataRule rule) {
    const BlbNode *x = nextInTree(a->root, a->root);
    const BlbNode *y = nextInTree(b->root, b->root);
    if (a->root->childCount != b->root->childCount) return false;
    while (x != nullptr && y != nullptr) {
        if (x->type != y->type || std::strcmp(x->label, y->label) != 0) return false;
        if (x->type == 'f') {
            if (x->childCount != y->childCount) return false;
        } else {
            if (x->dataType != y->dataType) return false;
            const auto *dx = static_cast<const unsigned char *>(x->data);
            const auto *dy = static_cast<const unsigned char *>(y->data);
            uint32_t want = x->size;
            if (rule == DataRule::TextGainsZero && isTextValue(dx, x->size)) {
                want = x->size + 1;
                if (y->size != want || dy[x->size] != 0) return false;
            } else if (y->size != want) {
                return false;
            }
            if (x->size != 0 && std::memcmp(dx, dy, x->size) != 0) return false;
        }
        if ((x->next == nullptr) != (y->next == nullptr)) return false;
        x = nextInTree(x, a->root);
        y = nextInTree(y, b->root);
    }
    return x == nullptr && y == nullptr;
}

/* The two files a fuzzing process reads and writes text through, both kept
   in memory so that an input costs no disk work: one that the reader opens by
   name (a memfd, named through /proc/self/fd, or a file in TMPDIR where there
   is none), rewritten in place with pwrite and ftruncate for every input, and
   one stream that the writer writes into, rewound for every text. The reader
   still opens, reads and closes a real file by its path each time. */
class TextFiles {
public:
    static TextFiles &get() {
        static TextFiles files;
        return files;
    }
    const std::string &readPath() const { return readPath_; }

    /* Makes the file at readPath() hold exactly size bytes of data. */
    void setReadFile(const void *data, size_t size) {
        size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(readFd_, static_cast<const char *>(data) + done, size - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<size_t>(n);
        }
        FUZZ_CHECK(ftruncate(readFd_, static_cast<off_t>(size)) == 0);
    }

    /* The writer's stream, empty and at its start. */
    FILE *writeStream() {
        FUZZ_CHECK(std::fseek(write_, 0, SEEK_SET) == 0);
        std::clearerr(write_);
        return write_;
    }

    /* What was written to writeStream() since it was handed out. */
    std::string written() {
        FUZZ_CHECK(std::fflush(write_) == 0);
        long n = std::ftell(write_);
        FUZZ_CHECK(n >= 0);
        std::string text(static_cast<size_t>(n), '\0');
        size_t done = 0;
        while (done < text.size()) {
            ssize_t got = pread(fileno(write_), &text[done], text.size() - done, static_cast<off_t>(done));
            FUZZ_CHECK(got > 0);
            done += static_cast<size_t>(got);
        }
        return text;
    }

private:
    TextFiles() {
        readFd_ = memoryFile("vodov32-fuzz-read");
        if (readFd_ >= 0) {
            readPath_ = "/proc/self/fd/" + std::to_string(readFd_);
        } else {
            const char *dir = std::getenv("TMPDIR");
            readPath_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vodov32-fuzz-" +
                        std::to_string(static_cast<long>(getpid())) + ".txt";
            readFd_ = open(readPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            FUZZ_CHECK(readFd_ >= 0);
            std::atexit([] { unlink(get().readPath_.c_str()); });
        }
        int writeFd = memoryFile("vodov32-fuzz-write");
        write_ = writeFd >= 0 ? fdopen(writeFd, "w+b") : std::tmpfile();
        FUZZ_CHECK(write_ != nullptr);
    }
    static int memoryFile(const char *name) {
#ifdef MFD_CLOEXEC
        return memfd_create(name, MFD_CLOEXEC);
#else
        (void)name;
        return -1;
#endif
    }
    int readFd_ = -1;
    std::string readPath_;
    FILE *write_ = nullptr;
};

/* The text that blbBlobToFile writes for blob at width. */
inline std::string textOf(BlbBlob *blob, int width) {
    TextFiles &files = TextFiles::get();
    FILE *f = files.writeStream();
    int before = blbLastError;
    FUZZ_CHECK(blbBlobToFile(blob, f, width) == 0);
    FUZZ_CHECK(blbLastError == before);
    return files.written();
}

/* Reads text through blbFileToBlob; the result goes to *result. */
inline BlbBlob *readText(const std::string &text, int *result) {
    TextFiles &files = TextFiles::get();
    files.setReadFile(text.data(), text.size());
    BlbBlob *blob = reinterpret_cast<BlbBlob *>(1);
    *result = blbFileToBlob(files.readPath().c_str(), &blob, quietHandler);
    FUZZ_CHECK(blob != reinterpret_cast<BlbBlob *>(1));
    return blob;
}

/* Text round trip of a blob that meets the conditions (no "/" in a label, no
   slot of size 0): the text reads back with every result 32, to the same
   tree with text values one zero longer, and a second trip changes nothing. */
inline void checkTextRoundTrip(BlbBlob *blob, int width) {
    std::string first = textOf(blob, width);
    int result = 0;
    BlbBlob *second = readText(first, &result);
    FUZZ_CHECK(result == BLB_PARSE_EOF);
    FUZZ_CHECK(second != nullptr);
    checkBlob(second);
    FUZZ_CHECK(second->current == second->root && second->saved == nullptr);
    FUZZ_CHECK(sameTree(blob, second, DataRule::TextGainsZero));
    std::string again = textOf(second, width);
    BlbBlob *third = readText(again, &result);
    FUZZ_CHECK(result == BLB_PARSE_EOF && third != nullptr);
    checkBlob(third);
    FUZZ_CHECK(sameTree(second, third, DataRule::Same));
    FUZZ_CHECK(textOf(third, width) == again);
    blbDestroy(third);
    blbDestroy(second);
}

/* Stream round trip of a blob the writer accepts: the stream reads back to
   the same tree, and the new blob writes the same bytes. */
inline void checkStreamRoundTrip(BlbBlob *blob, const TreeFacts &facts) {
    unsigned char *stream = reinterpret_cast<unsigned char *>(1);
    uint32_t length = blbConvertToStream(blob, &stream);
    if (facts.highLabel) {
        FUZZ_CHECK(length == 0 && stream == nullptr && blbLastError == BLB_ERR_FAILED);
        return;
    }
    FUZZ_CHECK(blbLastError == BLB_OK);
    FUZZ_CHECK(stream != nullptr);
    FUZZ_CHECK(length == 48 + 6 * blob->frameCount + 7 * blob->slotCount + blob->labelBytes + blob->dataBytes);
    FUZZ_CHECK(stream[length] == 0);
    BlbBlob *copy = blbConvertFromStream(stream, length, quietHandler);
    FUZZ_CHECK(copy != nullptr && blbLastError == BLB_OK);
    checkBlob(copy);
    FUZZ_CHECK(sameTree(blob, copy, DataRule::Same));
    unsigned char *again = nullptr;
    FUZZ_CHECK(blbConvertToStream(copy, &again) == length);
    FUZZ_CHECK(std::memcmp(stream, again, length + 1) == 0);
    std::free(again);
    std::free(stream);
    blbDestroy(copy);
}

}  // namespace fuzzsupport

#endif
