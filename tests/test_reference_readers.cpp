// The readers' cross-check: the plain re-readings of the two file forms
// (reference_readers.h), building a model blob (blob_model.h), compared with
// the library on generated and mutated inputs: the result, the status cell,
// the tree, the counters and the current frame must agree.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "blob_check.h"
#include "blob_model.h"
#include "reference_readers.h"
#include "vodov32.h"

namespace {

using namespace blbmodel;

void quietHandler(const char *, int, const char *) {}

// Lockstep comparison of a model blob and a library blob read by a reader.
std::string differences(const MBlob &m, const BlbBlob *b) {
    if (!blbtest::BlobIsConsistent(b)) return "the blob is not consistent";
    std::vector<MNode *> all;
    preorder(m.root.get(), all);
    const BlbNode *n = b->root;
    for (MNode *mn : all) {
        if (n == nullptr) return "the library tree is shorter";
        std::string where = "'" + mn->label + "'";
        if (mn->label != n->label) return "label " + where + " read as '" + n->label + "'";
        if (mn->type != n->type) return "type of " + where;
        if (mn->type == 'f' && mn->kids.size() != n->childCount) return "child count of " + where;
        if (mn->type == 's') {
            if (mn->dataType != n->dataType) return "data type of " + where;
            if (mn->bytes.size() != n->size) return "size of " + where;
            if (!mn->bytes.empty() && std::memcmp(mn->bytes.data(), n->data, n->size) != 0) return "data of " + where;
            if (n->destructor != &std::free) return "destructor of " + where;
        }
        if (mn == m.current && b->current != n) return "current frame (model: " + where + ")";
        if (n->type == 'f' && n->firstChild != nullptr) {
            n = n->firstChild;
        } else {
            while (n != b->root && n->next == nullptr) n = n->parent;
            n = n == b->root ? nullptr : n->next;
        }
    }
    if (n != nullptr) return "the library tree is longer";
    Figures c = countersOf(m);
    if (b->frameCount != c.frames || b->slotCount != c.slots || b->labelBytes != c.labels || b->dataBytes != c.data)
        return "counters";
    if (b->saved != nullptr) return "a saved frame";
    return "";
}

// A name in the test folder that no other run uses, for a text file.
std::string freshTextPath(const char *stem) {
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    return ::testing::TempDir() + stem + std::to_string(now ^ std::random_device{}()) + ".txt";
}

// Random small trees whose labels and data hold the bytes the forms find hard.
const char *const kReaderLabels[] = {"a", "b", "a/b", "/a", "/", "x/", "//c", "s p", "q\"", "\\", "\x01", "\xff\xfe",
                                     "___BLOBROOT___", "\x7f"};

std::unique_ptr<MNode> randomTree(std::mt19937 &rng, int depth, int *budget) {
    auto n = std::make_unique<MNode>();
    n->label = kReaderLabels[rng() % 14];
    if (depth < 4 && rng() % 2 == 0) {
        n->type = 'f';
        int kids = static_cast<int>(rng() % 4);
        for (int i = 0; i < kids && *budget > 0; i++) {
            --*budget;
            append(n.get(), randomTree(rng, depth + 1, budget));
        }
    } else {
        n->type = 's';
        n->dataType = static_cast<unsigned char>(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 26);
        size_t size = rng() % 5;
        for (size_t i = 0; i < size; i++)
            n->bytes.push_back(static_cast<unsigned char>(rng() % 3 == 0 ? rng() % 256 : "ab \"\\\n:"[rng() % 7]));
    }
    return n;
}

void mutate(std::mt19937 &rng, std::string &s, const char *alphabet, size_t alphabetSize) {
    int edits = static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !s.empty(); e++) {
        size_t at = rng() % s.size();
        char c = rng() % 2 == 0 ? alphabet[rng() % alphabetSize] : static_cast<char>(rng() % 256);
        switch (rng() % 4) {
            case 0: s[at] = c; break;
            case 1: s.insert(s.begin() + static_cast<long>(at), c); break;
            case 2: s.erase(at, 1); break;
            default: s.resize(at); break;
        }
    }
}

TEST(ReferenceReaders, StreamReaderAgreesOnGeneratedAndMutatedStreams) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; round++) {
        MBlob source;
        freshBlob(source);
        int budget = 12;
        int top = static_cast<int>(rng() % 4);
        for (int i = 0; i < top; i++) append(source.root.get(), randomTree(rng, 0, &budget));
        std::string stream = streamOf(source);
        if (round % 4 != 0) mutate(rng, stream, "\x80\x00\x01" "fs", 5);
        if (round % 7 == 0 && stream.size() >= 28) stream[12 + 4 * (rng() % 4)] ^= static_cast<char>(1u << (rng() % 8));
        MBlob want;
        int status = 0;
        bool ok = referenceStream(stream, &status, want);
        const unsigned char *bytes = stream.empty() ? reinterpret_cast<const unsigned char *>("")
                                                    : reinterpret_cast<const unsigned char *>(stream.data());
        BlbBlob *got = blbConvertFromStream(bytes, static_cast<uint32_t>(stream.size()), quietHandler);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(stream.size()) + " bytes");
        EXPECT_EQ(blbLastError, status);
        ASSERT_EQ(got != nullptr, ok);
        if (got != nullptr) {
            EXPECT_EQ(differences(want, got), "");
            blbDestroy(got);
        }
        if (::testing::Test::HasFailure()) return;
    }
}

// Texts: what the writer makes of random trees at random widths, and text
// written by hand: both mutated with the grammar's own characters.
std::string handText(std::mt19937 &rng, int depth) {
    static const char *const pieces[] = {"\"a\"", "\"b/c\"", "\"/r\"", "\"\"", "\"x\\000y\"", "\"e\\q\"", "\"\\t\\N\\\"\"",
                                         "\"l\\\n   m\"", "\"\\300\"", "\"\\0ab\"", "\"hi\"", "\"\\200\""};
    static const char *const types[] = {"x", ":", "\\", "\\t", "\\032", "\\300", "\\q", "\\\n", "\"", " "};
    static const char *const sizes[] = {"", "2", "99", " 1 ", "1 2", "12"};
    static const char *const blanks[] = {"", " ", "\n", "\r\n", "\t", "\x80", "  "};
    std::string out;
    int entries = static_cast<int>(rng() % 4);
    for (int i = 0; i < entries; i++) {
        out += blanks[rng() % 7];
        if (depth < 3 && rng() % 3 == 0) {
            out += "(";
            out += blanks[rng() % 7];
            out += pieces[rng() % 12];
            out += handText(rng, depth + 1);
            out += blanks[rng() % 7];
            out += ")";
            switch (rng() % 4) {
                case 0: out += " //label\n"; break;
                case 1: out += "\n / comment\n"; break;
                case 2: out += "/"; break;
                default: break;
            }
        } else {
            out += pieces[rng() % 12];
            out += blanks[rng() % 7];
            out += ":";
            out += types[rng() % 10];
            out += ":";
            out += sizes[rng() % 6];
            out += ":";
            out += rng() % 8 == 0 ? "'" : "\"";
            const char *data = pieces[rng() % 12];
            out += data + 1;  // the opening quote was just written
        }
    }
    return out;
}

TEST(ReferenceReaders, TextReaderAgreesOnWrittenHandmadeAndMutatedTexts) {
    std::mt19937 rng(11);
    const std::string path = freshTextPath("vodov32_reader_");
    static const char alphabet[] = "()\":/\\ \n0123abt";
    for (int round = 0; round < 6000; round++) {
        std::string text;
        if (round % 2 == 0) {
            MBlob source;
            freshBlob(source);
            int budget = 10;
            int top = static_cast<int>(rng() % 4);
            for (int i = 0; i < top; i++) append(source.root.get(), randomTree(rng, 0, &budget));
            static const int widths[] = {0, 1, 4, 9, -1};
            text = textOf(source, widths[rng() % 5]);
        } else {
            text = handText(rng, 0);
        }
        if (round % 3 != 0) mutate(rng, text, alphabet, sizeof alphabet - 1);
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        MBlob want;
        ReferenceText reference(text, want);
        int result = reference.read();
        BlbBlob *got = nullptr;
        blbLastError = 12345;
        int gotResult = blbFileToBlob(path.c_str(), &got, quietHandler);
        SCOPED_TRACE("round " + std::to_string(round) + ", text:\n" + text);
        EXPECT_EQ(gotResult, result);
        EXPECT_EQ(blbLastError, reference.status());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(differences(want, got), "");
        blbDestroy(got);
        if (::testing::Test::HasFailure()) break;
    }
    std::remove(path.c_str());
}


// A file is read in blocks of 16 KiB: every kind of escape, placed across
// the end of the first block at each offset, reads as the reference reads it,
// from the file as from the same text in memory; so does a bad escape after
// them.
TEST(ReferenceReaders, EscapesAcrossTheFileBlockReadAsTheReferenceReadsThem) {
    constexpr size_t kBlock = 16384;
    const std::string escapes = "\\t\\N\\\"\\\\\\065\\0ab\\300\\\n   x";
    const std::string head = "(\"f\"\"k\":x::\"";
    const std::string path = freshTextPath("vodov32_escapes_");
    for (size_t pad = kBlock - head.size() - escapes.size(); pad <= kBlock - head.size(); pad++) {
        for (const char *tail : {"\")", "\\q\")"}) {
            const std::string text = head + std::string(pad, 'a') + escapes + tail;
            SCOPED_TRACE("the escapes begin at " + std::to_string(head.size() + pad) + ", tail " + tail);
            MBlob want;
            ReferenceText reference(text, want);
            const int result = reference.read();
            FILE *f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
            BlbBlob *fromFile = nullptr;
            EXPECT_EQ(blbFileToBlob(path.c_str(), &fromFile, quietHandler), result);
            EXPECT_EQ(blbLastError, reference.status());
            ASSERT_NE(fromFile, nullptr);
            EXPECT_EQ(differences(want, fromFile), "");
            blbDestroy(fromFile);
            BlbBlob *fromMemory = nullptr;
            EXPECT_EQ(blbReadText(text.data(), text.size(), &fromMemory, quietHandler, nullptr), result);
            ASSERT_NE(fromMemory, nullptr);
            EXPECT_EQ(differences(want, fromMemory), "");
            blbDestroy(fromMemory);
            if (::testing::Test::HasFailure()) break;
        }
        if (::testing::Test::HasFailure()) break;
    }
    std::remove(path.c_str());
}

}  // namespace
