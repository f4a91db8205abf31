// A plain model of blobs, built from standard containers and sharing nothing
// with the library: nodes with their labels, data and destructor kinds, the
// cursor and the saved frame, the label path lookup and the resolution for
// adding, the counters, what the copy walk and the readers make of a
// subtree, and the stream and text a blob is written as. The model run
// (test_model.cpp) drives it beside the library; the readers' cross-check
// (test_reference_readers.cpp) builds its expected blobs with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "stream_builder.h"
#include "vodov32.h"

namespace blbmodel {

// ---- the model -----------------------------------------------------------

enum class Dtor { None, Tracking, Free };

struct MNode {
    std::string label;
    char type = 'f';
    unsigned char dataType = 0;
    // slot
    std::vector<unsigned char> bytes;
    void *ptr = nullptr;  // the data pointer the library must hold; null until learnt
    Dtor dtor = Dtor::None;
    // frame
    std::vector<std::unique_ptr<MNode>> kids;
    MNode *parent = nullptr;
    BlbNode *lib = nullptr;  // the library's node, as the last comparison paired them
};

struct MBlob {
    std::unique_ptr<MNode> root;
    MNode *current = nullptr;
    MNode *saved = nullptr;
};

inline constexpr char kRoot[] = "___BLOBROOT___";

inline std::unique_ptr<MNode> newFrame(const std::string &label) {
    auto n = std::make_unique<MNode>();
    n->label = label;
    n->type = 'f';
    return n;
}

inline void freshBlob(MBlob &m) {
    m.root = newFrame(kRoot);
    m.current = m.root.get();
    m.saved = nullptr;
}

inline MNode *append(MNode *frame, std::unique_ptr<MNode> n) {
    n->parent = frame;
    frame->kids.push_back(std::move(n));
    return frame->kids.back().get();
}

inline std::unique_ptr<MNode> detach(MNode *n) {
    MNode *p = n->parent;
    auto it = std::find_if(p->kids.begin(), p->kids.end(), [n](const std::unique_ptr<MNode> &k) { return k.get() == n; });
    std::unique_ptr<MNode> owned = std::move(*it);
    p->kids.erase(it);
    owned->parent = nullptr;
    return owned;
}

inline MNode *firstChildLabelled(MNode *frame, const std::string &label) {
    for (auto &k : frame->kids)
        if (k->label == label) return k.get();
    return nullptr;
}

inline MNode *nextSibling(const MNode *n) {
    if (n->parent == nullptr) return nullptr;
    auto &kids = n->parent->kids;
    for (size_t i = 0; i + 1 < kids.size(); i++)
        if (kids[i].get() == n) return kids[i + 1].get();
    return nullptr;
}

// frame is node or lies below it (node null counts as an ancestor of all).
inline bool ancestorOrSelf(const MNode *frame, const MNode *node) {
    const MNode *p = frame;
    while (p != nullptr && p != node) p = p->parent;
    return p == node;
}

// Pre-order list of a subtree, node first.
inline void preorder(MNode *n, std::vector<MNode *> &out) {
    static std::vector<MNode *> stack;  // reused: this runs after every step
    stack.clear();
    stack.push_back(n);
    while (!stack.empty()) {
        MNode *c = stack.back();
        stack.pop_back();
        out.push_back(c);
        for (size_t i = c->kids.size(); i-- > 0;) stack.push_back(c->kids[i].get());
    }
}

struct Figures {
    uint32_t frames = 0, slots = 0, labels = 0, data = 0;
};

inline Figures figuresOf(MNode *n) {
    Figures f;
    std::vector<MNode *> all;
    preorder(n, all);
    for (MNode *m : all) {
        f.labels += static_cast<uint32_t>(m->label.size());
        if (m->type == 'f') {
            f.frames++;
        } else {
            f.slots++;
            f.data += static_cast<uint32_t>(m->bytes.size());
        }
    }
    return f;
}

// Counters of a blob: the root frame not counted.
inline Figures countersOf(const MBlob &m) {
    Figures f = figuresOf(m.root.get());
    f.frames -= 1;
    f.labels -= 14;
    return f;
}

inline bool isText(const std::vector<unsigned char> &v) {
    if (v.empty() || v.back() == 0) return false;
    for (unsigned char c : v)
        if (c >= 0x80) return false;
    return true;
}

// What the copy walk or a reader makes of a subtree: new frames carry data
// type 0, new slots fresh data (pointer learnt later).
enum class CloneKind { Copy, Stream, Text };
inline std::unique_ptr<MNode> cloneTree(const MNode *src, CloneKind kind) {
    auto n = std::make_unique<MNode>();
    n->label = src->label;
    n->type = src->type;
    if (src->type == 's') {
        n->dataType = src->dataType;
        n->bytes = src->bytes;
        n->dtor = kind == CloneKind::Copy ? src->dtor : Dtor::Free;
        if (kind == CloneKind::Text && isText(n->bytes)) n->bytes.push_back(0);
    }
    for (auto &k : src->kids) append(n.get(), cloneTree(k.get(), kind));
    return n;
}

// Model lookup by label path: the node, or null when the path names none.
inline MNode *lookup(const MBlob &m, const std::string &path) {
    if (path == "/") return m.root.get();
    MNode *frame = path[0] == '/' ? m.root.get() : m.current;
    size_t pos = path[0] == '/' ? 1 : 0;
    MNode *matched = nullptr;
    for (;;) {
        size_t slash = path.find('/', pos);
        bool last = slash == std::string::npos;
        std::string comp = path.substr(pos, last ? std::string::npos : slash - pos);
        if (!comp.empty()) {
            MNode *child = firstChildLabelled(frame, comp);
            if (child == nullptr) return nullptr;
            if (child->type == 's') return last ? child : nullptr;
            frame = child;
            matched = child;
        }
        if (last) return matched;
        pos = slash + 1;
    }
}

// Model resolution for adding: the frame the new node goes into, or null when
// the frame part runs into a slot. Frames made on the way stay.
inline MNode *resolve(MBlob &m, const std::string &path, std::string *leaf) {
    MNode *cur = m.current;
    std::string rest = path;
    if (!rest.empty() && rest[0] == '/') {
        cur = m.root.get();
        rest = rest.substr(1);
    }
    size_t last = rest.rfind('/');
    if (last == std::string::npos) {
        *leaf = rest;
        return cur;
    }
    *leaf = rest.substr(last + 1);
    std::string part = rest.substr(0, last);
    size_t pos = 0;
    for (;;) {
        size_t slash = part.find('/', pos);
        std::string comp = part.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!comp.empty()) {
            MNode *child = firstChildLabelled(cur, comp);
            if (child != nullptr && child->type == 's') return nullptr;
            cur = child != nullptr ? child : append(cur, newFrame(comp));
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return cur;
}

// ---- expected serialisations ------------------------------------------------

inline std::string streamOf(const MBlob &m) {
    blbstream::StreamBuilder out;
    std::vector<MNode *> all;
    preorder(m.root.get(), all);
    for (MNode *n : all) {
        if (n == m.root.get()) continue;
        if (n->type == 'f')
            out.frame(n->label, static_cast<uint32_t>(n->kids.size()));
        else
            out.slot(n->label, n->dataType, n->bytes);
    }
    return out.str();
}

inline std::string escape3(unsigned c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03u", c);
    return buf;
}

// The inside of a quoted string with breaks at width; a space that would
// stand first on a continuation line is written as an escape.
inline void writeEscapedModel(std::string &out, const std::string &bytes, int &col, int width) {
    bool broke = false;
    for (unsigned char c : bytes) {
        if (c == '"') {
            out += "\\\"";
            col += 2;
        } else if (c == ' ' && broke) {
            out += "\\032";
            col += 4;
        } else if (c >= 0x20 && c <= 0x7E) {
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
            col += 1;
        } else {
            out += escape3(c);
            col += 4;
        }
        broke = false;
        if (width != 0 && col > width) {
            out += "\\\n";
            col = 0;
            broke = true;
        }
    }
}

inline void textOfNode(std::string &out, const MNode *n, int depth, int width) {
    out.append(static_cast<size_t>(depth), ' ');
    int col = depth;
    if (n->type == 'f') {
        out += "(\"";
        writeEscapedModel(out, n->label, col, width);
        out += "\"\n";
        for (auto &k : n->kids) textOfNode(out, k.get(), depth + 1, width);
        out.append(static_cast<size_t>(depth), ' ');
        out += ") //";
        int ignored = 0;
        writeEscapedModel(out, n->label, ignored, 0);
    } else {
        out += '"';
        col += 1;
        writeEscapedModel(out, n->label, col, width);
        out += "\":";
        col += 2;
        unsigned char t = n->dataType;
        if (t > 0x20 && t <= 0x7E) {
            out += static_cast<char>(t);
            col += 1;
        } else {
            out += escape3(t);
            col += 4;
        }
        out += ":" + std::to_string(n->bytes.size()) + ":\"";
        col += 6;
        writeEscapedModel(out, std::string(n->bytes.begin(), n->bytes.end()), col, width);
        out += '"';
    }
    out += '\n';
}

inline std::string textOf(const MBlob &m, int width) {
    std::string out;
    for (auto &k : m.root->kids) textOfNode(out, k.get(), 0, width);
    return out;
}

}  // namespace blbmodel
