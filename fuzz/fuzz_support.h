/*
 * What the three fuzz targets share: the test suite's checker (it recounts a
 * blob's tree and tests every child link and both cursors), a lockstep
 * comparison of two trees, and the text both ways in memory: written by
 * blbWriteText, read by blbReadText with its report checked. No input
 * touches a file.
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

/* The text that blbWriteText writes for blob at width; it stores 0 and
   nothing else changes. */
inline std::string textOf(BlbBlob *blob, int width) {
    char *bytes = reinterpret_cast<char *>(1);
    size_t size = 0;
    FUZZ_CHECK(blbWriteText(blob, width, &bytes, &size) == 0);
    FUZZ_CHECK(blbStatus() == BLB_OK && blbLastError == BLB_OK);
    FUZZ_CHECK(bytes != nullptr && bytes[size] == '\0');
    std::string text(bytes, size);
    blbFree(bytes);
    return text;
}

/* The same text through blbBlobToFile, into a stream in memory: the two
   outputs of the one writer must agree byte for byte, and the stream's
   writer stores nothing. */
inline void checkStreamWriterAgrees(BlbBlob *blob, int width, const std::string &text) {
    char *bytes = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&bytes, &size);
    FUZZ_CHECK(out != nullptr);
    const int before = blbLastError;
    FUZZ_CHECK(blbBlobToFile(blob, out, width) == 0);
    FUZZ_CHECK(blbLastError == before);
    FUZZ_CHECK(std::fclose(out) == 0);
    FUZZ_CHECK(size == text.size() && std::memcmp(bytes, text.data(), size) == 0);
    std::free(bytes);
}

/* Checks a report against the text it came from: the result as returned,
   complete only for a whole text, the end of the text for 32, and line and
   column that count the LF bytes before the offset. */
inline void checkReport(const std::string &text, int result, const BlbTextReport &report) {
    FUZZ_CHECK(report.result == result);
    FUZZ_CHECK(report.complete == 0 || report.complete == 1);
    FUZZ_CHECK(report.complete == 0 || result == BLB_PARSE_EOF);
    FUZZ_CHECK(report.offset <= text.size());
    FUZZ_CHECK(result != BLB_PARSE_EOF || report.offset == text.size());
    FUZZ_CHECK(result == BLB_PARSE_EOF || result == -1 || report.offset < text.size());
    uint64_t line = 1, lineStart = 0;
    for (size_t i = 0; i < report.offset; i++)
        if (text[i] == '\n') line++, lineStart = i + 1;
    FUZZ_CHECK(report.line == line);
    FUZZ_CHECK(report.column == report.offset - lineStart + 1);
}

/* Reads text from memory through blbReadText, checking its report; the
   result goes to *result. */
inline BlbBlob *readText(const std::string &text, int *result) {
    BlbBlob *blob = reinterpret_cast<BlbBlob *>(1);
    BlbTextReport report;
    std::memset(&report, 0xA5, sizeof report);
    report.size = sizeof report;
    *result = blbReadText(text.data(), text.size(), &blob, quietHandler, &report);
    FUZZ_CHECK(blob != reinterpret_cast<BlbBlob *>(1));
    checkReport(text, *result, report);
    return blob;
}

/* Text round trip of a blob that meets the conditions (no "/" in a label, no
   slot of size 0): the text reads back with every result 32, to the same
   tree with text values one zero longer, and a second trip changes nothing. */
inline void checkTextRoundTrip(BlbBlob *blob, int width) {
    std::string first = textOf(blob, width);
    checkStreamWriterAgrees(blob, width, first);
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
