// The readers' cross-check: plain re-readings of the two file forms over a
// byte string, building a model blob (blob_model.h), compared with the
// library on generated and mutated inputs: the result, the status cell, the
// tree, the counters and the current frame must agree.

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

uint32_t wordAt(const std::string &s, size_t pos) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[pos + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The stream reader: true with the tree in out, or false with *status.
bool referenceStream(const std::string &s, int *status, MBlob &out) {
    const size_t len = s.size();
    *status = BLB_ERR_BAD_STREAM;
    if (len == 0) return false;
    uint32_t w[7];
    for (int i = 0; i < 7; i++) {
        if (i == 3 && (w[0] != 1 || w[1] != 0 || w[2] != 1)) {
            *status = BLB_ERR_STREAM_VERSION;
            return false;
        }
        if (len < 4u * (i + 1)) {
            *status = BLB_ERR_SHORT_STREAM;
            return false;
        }
        w[i] = wordAt(s, 4u * i);
    }
    if (static_cast<uint32_t>(28u + 6u * w[3] + 7u * w[4] + w[5] + w[6]) != len) return false;
    if (len < 48 || static_cast<unsigned char>(s[42]) != 0x80 || s[43] != 'f') return false;
    freshBlob(out);
    std::vector<uint32_t> remaining{wordAt(s, 44)};
    MNode *cur = out.root.get();
    size_t pos = 48;
    while (!remaining.empty()) {
        if (remaining.back() == 0) {
            remaining.pop_back();
            if (!remaining.empty()) cur = cur->parent;
            continue;
        }
        remaining.back()--;
        size_t end = s.find('\x80', pos);
        if (end == std::string::npos || s.find('\0', pos) < end || end == pos) return false;
        auto n = std::make_unique<MNode>();
        n->label = s.substr(pos, end - pos);
        pos = end + 1;
        if (pos >= len || (s[pos] != 's' && s[pos] != 'f')) return false;
        n->type = s[pos++];
        if (n->type == 's') {
            if (len - pos < 5) return false;
            uint32_t size = wordAt(s, pos);
            n->dataType = static_cast<unsigned char>(s[pos + 4]);
            pos += 5;
            if (len - pos < size) return false;
            n->bytes.assign(s.begin() + static_cast<long>(pos), s.begin() + static_cast<long>(pos + size));
            n->dtor = Dtor::Free;
            pos += size;
            append(cur, std::move(n));
        } else {
            if (len - pos < 4) return false;
            remaining.push_back(wordAt(s, pos));
            pos += 4;
            cur = append(cur, std::move(n));
        }
    }
    Figures c = countersOf(out);
    if (c.frames != w[3] - 1 || c.slots != w[4] || c.labels != w[5] - 14 || c.data != w[6]) return false;
    *status = BLB_OK;
    return true;
}

// The text reader, read recursively (only the library must not recurse).
class ReferenceText {
public:
    ReferenceText(const std::string &text, MBlob &m) : s_(text), m_(m) {}

    // The result of blbFileToBlob; status() is what the cell must hold then.
    int read() {
        freshBlob(m_);
        status_ = BLB_OK;  // from blbInitialize
        bool pending = false;
        int c = 0;
        for (;;) {
            if (!pending && nextSig(&c) != 0) return BLB_PARSE_EOF;
            pending = false;
            if (c == '(') {
                int r = frameEntry();
                if (r != 0) return r;
                if (skipComment(&c) != 0) return BLB_PARSE_EOF;
                pending = true;
            } else if (c == '"') {
                int r = slotEntry();
                if (r != 0) return r;
            } else {
                return 0;
            }
        }
    }
    int status() const { return status_; }

private:
    static constexpr int kEnd = -1000;
    const std::string &s_;
    MBlob &m_;
    size_t pos_ = 0;
    int status_ = BLB_OK;

    int byte() { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_++]) : kEnd; }
    int nextSig(int *c) {
        for (;;) {
            int b = byte();
            if (b == kEnd) return BLB_PARSE_EOF;
            if (b >= 0x21 && b <= 0x7E) {
                *c = b;
                return 0;
            }
        }
    }
    int escape(int *v) {
        int c = byte();
        if (c == kEnd) return BLB_PARSE_EOF;
        if (c >= '0' && c <= '9') {
            int c2 = byte();
            if (c2 == kEnd) return BLB_PARSE_EOF;
            int c3 = byte();
            if (c3 == kEnd) return BLB_PARSE_EOF;
            *v = 100 * (c - '0') + 10 * (c2 - '0') + (c3 - '0');
            return 0;
        }
        int u = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        static const char letters[] = "TNRBAFV";
        static const int values[] = {9, 10, 13, 8, 7, 12, 11};
        for (int i = 0; i < 7; i++)
            if (u == letters[i]) {
                *v = values[i];
                return 0;
            }
        if (c == '"' || c == '\\') {
            *v = c;
            return 0;
        }
        return c == '\n' ? -1 : BLB_PARSE_BAD_ESCAPE;
    }
    int quoted(std::string *out) {
        out->clear();
        bool text = true, have = false;
        int c = 0;
        for (;;) {
            if (!have) c = byte();
            have = false;
            if (c == kEnd) return BLB_PARSE_EOF;
            if (c == '"') {
                if (!out->empty() && out->back() != '\0' && text) out->push_back('\0');
                return 0;
            }
            if (c == '\\') {
                int v = 0;
                int r = escape(&v);
                if (r == -1) {
                    if (nextSig(&c) != 0) return BLB_PARSE_EOF;
                    have = true;
                    continue;
                }
                if (r != 0) return r;
                if (v < 0 || v > 127) text = false;
                out->push_back(static_cast<char>(v & 0xFF));
                continue;
            }
            if (c >= 0x80) text = false;
            out->push_back(static_cast<char>(c));
        }
    }
    static std::string asLabel(const std::string &value) { return value.substr(0, value.find('\0')); }

    int addFrame(const std::string &label) {
        std::string leaf;
        MNode *frame = nullptr;
        if (label.empty()) status_ = BLB_ERR_NO_LABEL;
        else if ((frame = resolve(m_, label, &leaf)) == nullptr || leaf.empty()) status_ = BLB_ERR_FAILED;
        else {
            m_.current = append(frame, newFrame(leaf));
            status_ = BLB_OK;
        }
        return status_ == BLB_OK ? 0 : -1;
    }
    int addSlot(const std::string &label, const std::string &data, unsigned char type) {
        std::string leaf;
        MNode *frame = nullptr;
        if (label.empty()) status_ = BLB_ERR_NO_LABEL;
        else if (data.empty()) status_ = BLB_ERR_ZERO_SIZE;
        else if ((frame = resolve(m_, label, &leaf)) == nullptr || leaf.empty()) status_ = BLB_ERR_FAILED;
        else {
            auto n = std::make_unique<MNode>();
            n->label = leaf;
            n->type = 's';
            n->bytes.assign(data.begin(), data.end());
            n->dataType = type;
            n->dtor = Dtor::Free;
            append(frame, std::move(n));
            status_ = BLB_OK;
        }
        return status_ == BLB_OK ? 0 : -1;
    }
    int closeFrame() {
        if (m_.current->parent == nullptr) {
            status_ = BLB_ERR_AT_ROOT;
            return -1;
        }
        m_.current = m_.current->parent;
        status_ = BLB_OK;
        return 0;
    }
    int skipComment(int *c) {
        if (nextSig(c) != 0) return BLB_PARSE_EOF;
        if (*c != '/') return 0;
        for (int b = byte(); b != kEnd && b != '\n'; b = byte()) {
        }
        return nextSig(c) != 0 ? BLB_PARSE_EOF : 0;
    }
    int frameEntry() {
        int c = 0;
        if (nextSig(&c) != 0) return BLB_PARSE_EOF;
        if (c != '"') return BLB_PARSE_NO_FRAME_LABEL;
        std::string value;
        int r = quoted(&value);
        if (r != 0) return r;
        if (addFrame(asLabel(value)) != 0) return -1;
        bool pending = false;
        for (;;) {
            if (!pending && nextSig(&c) != 0) return BLB_PARSE_EOF;
            pending = false;
            if (c == ')') return closeFrame();
            if (c == '(') {
                r = frameEntry();
                if (r != 0) return r;
                if (skipComment(&c) != 0) return BLB_PARSE_EOF;
                pending = true;
            } else if (c == '"') {
                r = slotEntry();
                if (r != 0) return r;
            } else {
                return BLB_PARSE_BAD_TOKEN;
            }
        }
    }
    int slotEntry() {
        std::string label, data;
        int r = quoted(&label);
        if (r != 0) return r;
        int c = 0;
        if (nextSig(&c) != 0) return BLB_PARSE_EOF;
        if (c != ':') return BLB_PARSE_NO_LABEL_COLON;
        if (nextSig(&c) != 0) return BLB_PARSE_EOF;
        unsigned char type = static_cast<unsigned char>(c);
        if (c == '\\' && !(pos_ < s_.size() && s_[pos_] == ':')) {
            // an escaped data type; a backslash right before its colon is the type itself
            int v = 0;
            r = escape(&v);
            if (r == BLB_PARSE_EOF) return r;
            if (r != 0) return BLB_PARSE_BAD_ESCAPE;
            type = static_cast<unsigned char>(v & 0xFF);
        }
        if (nextSig(&c) != 0) return BLB_PARSE_EOF;
        if (c != ':') return BLB_PARSE_NO_TYPE_COLON;
        if (nextSig(&c) != 0) return BLB_PARSE_EOF;
        while (c >= '0' && c <= '9') c = byte();
        if (c != ':') {
            if (nextSig(&c) != 0) return BLB_PARSE_EOF;
            if (c != ':') return BLB_PARSE_NO_SIZE_COLON;
        }
        if (nextSig(&c) != 0) return BLB_PARSE_EOF;  // taken as the opening quote
        r = quoted(&data);
        if (r != 0) return r;
        return addSlot(asLabel(label), data, type);
    }
};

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
    unsigned long long unique = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                std::random_device{}();
    const std::string path = ::testing::TempDir() + "vodov32_reader_" + std::to_string(unique) + ".txt";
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

}  // namespace
