// The readers' plain re-readings: the two file forms read again over a byte
// string, straight from their grammar and sharing nothing with the library,
// into a model blob (blob_model.h). The stream reader gives the tree or the
// status of its refusal; the text reader, the result, the status and the
// blob built so far, entry by entry, through the model's adding operations.
// The text reader recurses where the grammar nests: the inputs it checks
// are small. The readers' cross-check (test_reference_readers.cpp) compares
// the library with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blob_model.h"
#include "vodov32.h"

namespace blbmodel {

inline uint32_t wordAt(const std::string &s, size_t pos) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[pos + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The stream reader: true with the tree in out, or false with *status.
inline bool referenceStream(const std::string &s, int *status, MBlob &out) {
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

}  // namespace blbmodel
