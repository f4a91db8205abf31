// Model-based random test: a plain reference model of two blobs, built from
// standard containers and sharing nothing with the library, is driven side by
// side with the library by a seeded random sequence of calls. After every
// call the results, status codes, out-parameters, destructor calls, both
// trees, the counters, both cursors and the caller's node pointer must agree.
//
// Slot data is always heap memory. Slots with a destructor release it through
// that destructor; for slots without one the model knows when they are
// released and the test frees their data, so the run leaks nothing.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "vodov32.h"

namespace {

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

const char kRoot[] = "___BLOBROOT___";

std::unique_ptr<MNode> newFrame(const std::string &label) {
    auto n = std::make_unique<MNode>();
    n->label = label;
    n->type = 'f';
    return n;
}

void freshBlob(MBlob &m) {
    m.root = newFrame(kRoot);
    m.current = m.root.get();
    m.saved = nullptr;
}

MNode *append(MNode *frame, std::unique_ptr<MNode> n) {
    n->parent = frame;
    frame->kids.push_back(std::move(n));
    return frame->kids.back().get();
}

std::unique_ptr<MNode> detach(MNode *n) {
    MNode *p = n->parent;
    auto it = std::find_if(p->kids.begin(), p->kids.end(), [n](const std::unique_ptr<MNode> &k) { return k.get() == n; });
    std::unique_ptr<MNode> owned = std::move(*it);
    p->kids.erase(it);
    owned->parent = nullptr;
    return owned;
}

MNode *firstChildLabelled(MNode *frame, const std::string &label) {
    for (auto &k : frame->kids)
        if (k->label == label) return k.get();
    return nullptr;
}

MNode *nextSibling(const MNode *n) {
    if (n->parent == nullptr) return nullptr;
    auto &kids = n->parent->kids;
    for (size_t i = 0; i + 1 < kids.size(); i++)
        if (kids[i].get() == n) return kids[i + 1].get();
    return nullptr;
}

// frame is node or lies below it (node null counts as an ancestor of all).
bool ancestorOrSelf(const MNode *frame, const MNode *node) {
    const MNode *p = frame;
    while (p != nullptr && p != node) p = p->parent;
    return p == node;
}

// Pre-order list of a subtree, node first.
void preorder(MNode *n, std::vector<MNode *> &out) {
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

Figures figuresOf(MNode *n) {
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
Figures countersOf(const MBlob &m) {
    Figures f = figuresOf(m.root.get());
    f.frames -= 1;
    f.labels -= 14;
    return f;
}

bool isText(const std::vector<unsigned char> &v) {
    if (v.empty() || v.back() == 0) return false;
    for (unsigned char c : v)
        if (c >= 0x80) return false;
    return true;
}

// What the copy walk or a reader makes of a subtree: new frames carry data
// type 0, new slots fresh data (pointer learnt later).
enum class CloneKind { Copy, Stream, Text };
std::unique_ptr<MNode> cloneTree(const MNode *src, CloneKind kind) {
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
MNode *lookup(const MBlob &m, const std::string &path) {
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
MNode *resolve(MBlob &m, const std::string &path, std::string *leaf) {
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

void putWord(std::string &out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

std::string streamOf(const MBlob &m) {
    Figures c = countersOf(m);
    std::string out;
    for (uint32_t w : {1u, 0u, 1u, c.frames + 1, c.slots, c.labels + 14, c.data}) putWord(out, w);
    std::vector<MNode *> all;
    preorder(m.root.get(), all);
    for (MNode *n : all) {
        out += n->label;
        out += '\x80';
        out += n->type;
        if (n->type == 'f') {
            putWord(out, static_cast<uint32_t>(n->kids.size()));
        } else {
            putWord(out, static_cast<uint32_t>(n->bytes.size()));
            out += static_cast<char>(n->dataType);
            out.append(reinterpret_cast<const char *>(n->bytes.data()), n->bytes.size());
        }
    }
    return out;
}

std::string escape3(unsigned c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03u", c);
    return buf;
}

// The inside of a quoted string with breaks at width; a space that would
// stand first on a continuation line is written as an escape.
void writeEscapedModel(std::string &out, const std::string &bytes, int &col, int width) {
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

void textOfNode(std::string &out, const MNode *n, int depth, int width) {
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

std::string textOf(const MBlob &m, int width) {
    std::string out;
    for (auto &k : m.root->kids) textOfNode(out, k.get(), 0, width);
    return out;
}

// ---- the library side helpers ---------------------------------------------

std::vector<void *> trackedCalls;
void TrackingFree(void *data) {
    trackedCalls.push_back(data);
    std::free(data);
}

BlbDestructor functionOf(Dtor d) {
    switch (d) {
        case Dtor::None: return nullptr;
        case Dtor::Tracking: return &TrackingFree;
        case Dtor::Free: return &std::free;
    }
    return nullptr;
}

void quietHandler(const char *, int, const char *) {}

void *heapCopy(const std::vector<unsigned char> &bytes) {
    void *p = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// ---- the run -----------------------------------------------------------------

const char *const kCommonLabels[] = {"a", "b", "c", "d"};
const char *const kRareLabels[] = {"ab", "x y", "q\"", "\\", " s", "t\x01", "\xc3\xa9", "___BLOBROOT___", "\x7f"};

class ModelRun {
public:
    explicit ModelRun(uint32_t seed) : rng_(seed), seed_(seed) {
        for (int i = 0; i < 2; i++) {
            freshBlob(m_[i]);
            b_[i] = blbInitialize(quietHandler);
        }
        // Other builds of this suite may run at the same moment: a name of this run's own.
        unsigned long long unique = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        unique ^= static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)) << 16;
        unique ^= std::random_device{}();
        textPath_ = ::testing::TempDir() + "vodov32_model_" + std::to_string(seed) + "_" + std::to_string(unique) + ".txt";
    }

    ~ModelRun() {
        if (failed_) {
            // The sides disagree: release without trusting the model's data pointers.
            for (int i = 0; i < 2; i++) {
                blbDestroy(b_[i]);
                b_[i] = nullptr;
            }
            trackedCalls.clear();
        }
        for (int i = 0; i < 2; i++) destroyBlob(i);
        std::remove(textPath_.c_str());
    }

    void run(int steps) {
        ASSERT_TRUE(b_[0] != nullptr && b_[1] != nullptr);
        sync();
        for (step_ = 0; step_ < steps && !failed_; step_++) {
            oneStep();
            if (!failed_) sync();
        }
    }

    int stepsRun() const { return step_; }

private:
    std::mt19937 rng_;
    uint32_t seed_;
    MBlob m_[2];
    BlbBlob *b_[2] = {nullptr, nullptr};
    // the caller's node pointer variable, on both sides
    MNode *walker_ = nullptr;
    BlbNode *libWalker_ = nullptr;
    // the nodes of each tree in pre-order, as the last comparison paired them
    std::vector<MNode *> nodes_[2];
    std::string textPath_;
    std::string op_;
    int step_ = 0;
    bool failed_ = false;

    // -- randomness
    int rnd(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    bool chance(int inN) { return rnd(inN) == 0; }

    // -- reporting
    // The message is only turned into a string when the check fails.
    template <class What>
    bool check(bool ok, const What &what) {
        if (!ok && !failed_) {
            failed_ = true;
            ADD_FAILURE() << "seed " << seed_ << ", step " << step_ << ", " << op_ << ": " << what;
        }
        return ok;
    }
    void expectCall(int result, int wantResult, int wantStatus) {
        if (result != wantResult)
            check(false, "result " + std::to_string(result) + ", expected " + std::to_string(wantResult));
        if (blbLastError != wantStatus)
            check(false, "status " + std::to_string(blbLastError) + ", expected " + std::to_string(wantStatus));
    }
    // An int-status call: -1 with code, or 0 with BLB_OK.
    void expectStatus(int result, int code) { expectCall(result, code == BLB_OK ? 0 : -1, code); }

    // The call under test, for messages: the function and its paths, written
    // into one reused string.
    void name(const char *function, const std::string &first = std::string(), const std::string &second = std::string()) {
        op_.assign(function).append("('").append(first);
        if (!second.empty()) op_.append("', '").append(second);
        op_.append("')");
    }

    // -- mapping between the two sides
    static BlbNode *lib(const MNode *n) { return n == nullptr ? nullptr : n->lib; }
    int blobOf(const MNode *n) const {
        if (n == nullptr) return -1;
        while (n->parent != nullptr) n = n->parent;
        for (int i = 0; i < 2; i++)
            if (m_[i].root.get() == n) return i;
        return -1;
    }

    // One model node against one library node, then their children in
    // lockstep: labels, types, data, destructors, and the library's own links
    // (parent, prev, last child, child count). Adds to the figures and to the
    // list of nodes; the message of the first difference, or null.
    const char *visit(MNode *mn, BlbNode *n, Figures &c, std::vector<MNode *> &nodes) {
        nodes.push_back(mn);
        mn->lib = n;
        c.labels += static_cast<uint32_t>(mn->label.size());
        if (std::strcmp(mn->label.c_str(), n->label) != 0) return "label";
        if (mn->type != n->type) return "type";
        if (mn->dataType != n->dataType) return "data type";
        if (mn->type == 's') {
            c.slots++;
            c.data += static_cast<uint32_t>(mn->bytes.size());
            if (mn->bytes.size() != n->size) return "size";
            if (!mn->bytes.empty() && std::memcmp(mn->bytes.data(), n->data, n->size) != 0) return "data";
            if (mn->ptr == nullptr) mn->ptr = n->data;
            if (mn->ptr != n->data) return "data pointer";
            if (functionOf(mn->dtor) != n->destructor) return "destructor";
            return nullptr;
        }
        c.frames++;
        if (mn->kids.size() != n->childCount) return "child count";
        BlbNode *child = n->firstChild, *prev = nullptr;
        for (auto &k : mn->kids) {
            if (child == nullptr) return "child list shorter than its count";
            if (child->parent != n || child->prev != prev) return "parent or prev link";
            if (const char *bad = visit(k.get(), child, c, nodes)) return bad;
            prev = child;
            child = child->next;
        }
        if (child != nullptr || n->lastChild != prev) return "child list or last child";
        return nullptr;
    }

    // Compares both sides completely and refreshes the mapping.
    void sync() {
        for (int i = 0; i < 2; i++) {
            // The shared recount now and then; every step checks the links in visit().
            if (step_ % 64 == 0 &&
                !check(blbtest::BlobIsConsistent(b_[i]), "blob " + std::to_string(i) + " is not consistent"))
                return;
            nodes_[i].clear();
            Figures c;
            if (b_[i]->root->parent != nullptr) {
                check(false, "the root frame has a parent");
                return;
            }
            if (const char *bad = visit(m_[i].root.get(), b_[i]->root, c, nodes_[i])) {
                MNode *mn = nodes_[i].back();
                check(false, std::string(bad) + " of '" + mn->label + "' (library '" + mn->lib->label + "')");
                return;
            }
            c.frames -= 1;  // the root frame is not counted
            c.labels -= 14;
            check(b_[i]->frameCount == c.frames && b_[i]->slotCount == c.slots && b_[i]->labelBytes == c.labels &&
                      b_[i]->dataBytes == c.data,
                  i == 0 ? "counters of blob 0" : "counters of blob 1");
        }
        for (int i = 0; i < 2 && !failed_; i++) {
            check(b_[i]->current == lib(m_[i].current), i == 0 ? "current frame of blob 0" : "current frame of blob 1");
            check(b_[i]->saved == lib(m_[i].saved), i == 0 ? "saved frame of blob 0" : "saved frame of blob 1");
        }
        if (!failed_) check(libWalker_ == lib(walker_), "the caller's node pointer");
    }

    // -- picking arguments

    // A node of blob i as the last comparison saw it (the lists are fresh:
    // every pick happens before the step changes the model).
    MNode *pickNode(int i) { return nodes_[i][static_cast<size_t>(rnd(static_cast<int>(nodes_[i].size())))]; }

    std::string label() {
        if (chance(300)) return "\x80k";  // a label the stream cannot carry
        if (chance(12)) return kRareLabels[rnd(9)];
        return kCommonLabels[rnd(4)];
    }

    std::string pathTo(const MNode *n) {
        std::string p;
        for (; n->parent != nullptr; n = n->parent) p = "/" + n->label + p;
        return p.empty() ? "/" : p;
    }

    // A label path; *isNull is set for the null path.
    std::string path(int i, bool *isNull) {
        *isNull = false;
        int k = rnd(40);
        if (k == 0) {
            *isNull = true;
            return "";
        }
        if (k == 1) return "";
        if (k == 2) return "/";
        if (k == 3) return kRoot;
        if (k < 20) {
            MNode *n = pickNode(i);
            std::string p = pathTo(n);
            if (p != "/" && chance(5)) p += '/';
            if (p != "/" && chance(5)) p = "/" + p;  // a leading "//"
            // relative to the current frame when the node lies below it
            if (n != m_[i].current && ancestorOrSelf(n, m_[i].current) && chance(2)) {
                std::string rel;
                for (const MNode *x = n; x != m_[i].current; x = x->parent) rel = x->label + (rel.empty() ? "" : "/") + rel;
                return rel;
            }
            return p;
        }
        std::string p = chance(3) ? "/" : "";
        int parts = 1 + rnd(3);
        for (int j = 0; j < parts; j++) {
            if (j > 0) p += chance(8) ? "//" : "/";
            p += label();
        }
        if (chance(8)) p += '/';
        return p;
    }

    std::vector<unsigned char> bytes() {
        std::vector<unsigned char> v(static_cast<size_t>(1 + rnd(7)));
        int style = rnd(4);
        for (auto &c : v) {
            if (style == 0)
                c = static_cast<unsigned char>(rnd(256));
            else
                c = static_cast<unsigned char>("ab cd\"\\\n\t"[rnd(9)]);
        }
        if (style == 1) v.back() = 0;
        return v;
    }

    Dtor pickDtor() {
        int k = rnd(5);
        return k == 0 ? Dtor::None : k == 1 ? Dtor::Free : Dtor::Tracking;
    }

    size_t sizeOf(int i) {
        std::vector<MNode *> all;
        preorder(m_[i].root.get(), all);
        return all.size();
    }

    // -- releasing, on the model side, with the library's expected effects

    struct Release {
        std::vector<void *> tracked;  // destructor calls expected, in order
        std::vector<void *> orphans;  // data of slots without destructor: the test frees it
    };

    void planRelease(MNode *n, Release &r) {
        std::vector<MNode *> all;
        preorder(n, all);
        for (MNode *m : all) {
            if (m->type != 's') continue;
            if (m->dtor == Dtor::Tracking) r.tracked.push_back(m->ptr);
            if (m->dtor == Dtor::None) r.orphans.push_back(m->ptr);
        }
        for (MNode *m : all) {
            if (walker_ == m) {
                walker_ = nullptr;
                libWalker_ = nullptr;
            }
        }
    }

    void finishRelease(const Release &r) {
        check(trackedCalls == r.tracked, "destructor calls differ from the model");
        for (void *p : r.orphans) std::free(p);
        trackedCalls.clear();
    }

    void destroyBlob(int i) {
        if (b_[i] == nullptr) return;
        Release r;
        planRelease(m_[i].root.get(), r);
        trackedCalls.clear();
        int result = blbDestroy(b_[i]);
        op_ = "blbDestroy";
        expectStatus(result, BLB_OK);
        finishRelease(r);
        b_[i] = nullptr;
        if (walker_ != nullptr && blobOf(walker_) == i) {
            walker_ = nullptr;
            libWalker_ = nullptr;
        }
    }

    // Takes blob i out of both sides and puts fresh ones in (reader results).
    void replace(int i, BlbBlob *fresh, std::unique_ptr<MNode> root) {
        if (walker_ != nullptr && blobOf(walker_) == i) {
            walker_ = nullptr;
            libWalker_ = nullptr;
        }
        destroyBlob(i);
        b_[i] = fresh;
        m_[i].root = std::move(root);
        m_[i].current = m_[i].root.get();
        m_[i].saved = nullptr;
    }

    // -- one step

    void oneStep() {
        trackedCalls.clear();
        int i = rnd(2);
        // Keep the trees small: a big blob loses a top-level subtree.
        if (nodes_[i].size() > 32 && !m_[i].root->kids.empty()) {
            size_t k = static_cast<size_t>(rnd(static_cast<int>(m_[i].root->kids.size())));
            std::string top = "/" + m_[i].root->kids[k]->label;
            deleteByName(i, top.c_str());
            if (sizeOf(i) > 32) deleteByName(i, "/");
            return;
        }
        int op = rnd(100);
        if (op < 12) addFrame(i);
        else if (op < 26) addSlot(i);
        else if (op < 29) findNode(i);
        else if (op < 33) openFrameByName(i);
        else if (op < 36) openCurrentFrame(i);
        else if (op < 40) closeFrame(i);
        else if (op < 42) closeCurrentFrame(i);
        else if (op < 45) pushPop(i);
        else if (op < 48) firstNext(i);
        else if (op < 50) location(i);
        else if (op < 55) getters(i);
        else if (op < 58) gettersByName(i);
        else if (op < 61) setters(i);
        else if (op < 64) updateData(i);
        else if (op < 67) deleteCurrent(i);
        else if (op < 71) {
            bool isNull = false;
            std::string p = path(i, &isNull);
            deleteByName(i, isNull ? nullptr : p.c_str());
        } else if (op < 74) statistics(i);
        else if (op < 80) move(i);
        else if (op < 86) copy(i);
        else if (op < 88) stream(i);
        else if (op < 89) text(i);
        else if (op < 95) walkerFrom(i);
        else nullProbes();
    }

    BlbBlob *maybeNull(int i) { return chance(25) ? nullptr : b_[i]; }

    void addFrame(int i) {
        BlbBlob *b = maybeNull(i);
        bool isNull = false;
        std::string p = path(i, &isNull);
        int flag = chance(15) ? 2 : rnd(2);
        name("blbAddFrame", p, flag == 0 ? "0" : flag == 1 ? "1" : "2");
        int code = BLB_OK;
        MNode *made = nullptr;
        if (b == nullptr) code = BLB_ERR_NO_BLOB;
        else if (isNull || p.empty()) code = BLB_ERR_NO_LABEL;
        else if (flag != 0 && flag != 1) code = BLB_ERR_BAD_ARGUMENT;
        else {
            std::string leaf;
            MNode *frame = resolve(m_[i], p, &leaf);
            if (frame == nullptr || leaf.empty()) code = BLB_ERR_FAILED;
            else made = append(frame, newFrame(leaf));
        }
        int r = blbAddFrame(b, isNull ? nullptr : p.c_str(), flag);
        expectStatus(r, code);
        if (made != nullptr && flag == 1) m_[i].current = made;
    }

    void addSlot(int i) {
        BlbBlob *b = maybeNull(i);
        bool isNull = false;
        std::string p = path(i, &isNull);
        std::vector<unsigned char> v = bytes();
        bool nullData = chance(25);
        uint32_t size = chance(25) ? 0 : static_cast<uint32_t>(v.size());
        void *data = nullData ? nullptr : heapCopy(v);
        unsigned char type = static_cast<unsigned char>(rnd(256));
        Dtor d = pickDtor();
        name("blbAddSlot", p);
        int code = BLB_OK;
        if (b == nullptr) code = BLB_ERR_NO_BLOB;
        else if (isNull || p.empty()) code = BLB_ERR_NO_LABEL;
        else if (data == nullptr) code = BLB_ERR_NULL_DATA;
        else if (size == 0) code = BLB_ERR_ZERO_SIZE;
        else {
            std::string leaf;
            MNode *frame = resolve(m_[i], p, &leaf);
            if (frame == nullptr || leaf.empty()) {
                code = BLB_ERR_FAILED;
            } else {
                auto n = std::make_unique<MNode>();
                n->label = leaf;
                n->type = 's';
                n->bytes = v;
                n->ptr = data;
                n->dataType = type;
                n->dtor = d;
                append(frame, std::move(n));
            }
        }
        int r = blbAddSlot(b, isNull ? nullptr : p.c_str(), data, size, type, functionOf(d));
        expectStatus(r, code);
        if (code != BLB_OK) std::free(data);  // not adopted
    }

    // The shared first checks of the one-blob ByName forms; the node, or
    // null with *code set.
    MNode *named(BlbBlob *b, int i, bool isNull, const std::string &p, int *code) {
        if (b == nullptr) *code = BLB_ERR_NO_BLOB;
        else if (isNull || p.empty()) *code = BLB_ERR_NO_LABEL;
        else {
            MNode *n = lookup(m_[i], p);
            if (n == nullptr) *code = BLB_ERR_NOT_FOUND;
            return n;
        }
        return nullptr;
    }

    void findNode(int i) {
        BlbBlob *b = maybeNull(i);
        bool isNull = false;
        std::string p = path(i, &isNull);
        name("blbFindNode", p);
        int code = BLB_OK;
        MNode *n = named(b, i, isNull, p, &code);
        BlbNode *got = blbFindNode(b, isNull ? nullptr : p.c_str());
        check(got == lib(n), "found another node");
        check(blbLastError == code, "status " + std::to_string(blbLastError));
    }

    void openFrameByName(int i) {
        BlbBlob *b = maybeNull(i);
        bool isNull = false;
        std::string p = path(i, &isNull);
        name("blbOpenFrameByName", p);
        int code = BLB_OK;
        MNode *n = named(b, i, isNull, p, &code);
        if (n != nullptr && n->type != 'f') code = BLB_ERR_NOT_FRAME;
        expectStatus(blbOpenFrameByName(b, isNull ? nullptr : p.c_str()), code);
        if (code == BLB_OK) m_[i].current = n;
    }

    void openCurrentFrame(int i) {
        // A frame of the other blob would put this blob's cursor into a foreign
        // tree; a slot of it is refused (6) before anything looks further.
        if (walker_ != nullptr && walker_->type == 'f' && blobOf(walker_) != i) return;
        BlbBlob *b = maybeNull(i);
        op_ = "blbOpenCurrentFrame";
        int code = b == nullptr ? BLB_ERR_NO_BLOB
                   : walker_ == nullptr ? BLB_ERR_NO_CURRENT_NODE
                   : walker_->type != 'f' ? BLB_ERR_NOT_FRAME
                                          : BLB_OK;
        expectStatus(blbOpenCurrentFrame(b, &libWalker_), code);
        if (code == BLB_OK) {
            m_[i].current = walker_;
            walker_ = walker_->kids.empty() ? nullptr : walker_->kids[0].get();
        }
    }

    void closeFrame(int i) {
        BlbBlob *b = maybeNull(i);
        op_ = "blbCloseFrame";
        int code = b == nullptr ? BLB_ERR_NO_BLOB : m_[i].current->parent == nullptr ? BLB_ERR_AT_ROOT : BLB_OK;
        expectStatus(blbCloseFrame(b), code);
        if (code == BLB_OK) m_[i].current = m_[i].current->parent;
    }

    void closeCurrentFrame(int i) {
        BlbBlob *b = maybeNull(i);
        op_ = "blbCloseCurrentFrame";
        bool ok = b != nullptr && m_[i].current->parent != nullptr;
        expectStatus(blbCloseCurrentFrame(b, &libWalker_), ok ? BLB_OK : BLB_ERR_AT_ROOT);
        if (ok) {
            m_[i].current = m_[i].current->parent;
            walker_ = walker_ != nullptr ? walker_->parent : m_[i].current;
        }
    }

    void pushPop(int i) {
        BlbBlob *b = maybeNull(i);
        if (chance(2)) {
            op_ = "blbPushFrame";
            expectStatus(blbPushFrame(b), b == nullptr ? BLB_ERR_NO_BLOB : BLB_OK);
            if (b != nullptr) m_[i].saved = m_[i].current;
        } else {
            op_ = "blbPopFrame";
            expectStatus(blbPopFrame(b), b == nullptr ? BLB_ERR_NO_BLOB : BLB_OK);
            if (b != nullptr && m_[i].saved != nullptr) m_[i].current = m_[i].saved;
        }
    }

    void firstNext(int i) {
        if (chance(2)) {
            BlbBlob *b = maybeNull(i);
            op_ = "blbGetFirstNode";
            BlbNode *got = blbGetFirstNode(b);
            if (b == nullptr) {
                check(got == nullptr && blbLastError == BLB_ERR_NO_BLOB, "null blob");
                return;
            }
            MNode *want = m_[i].current->kids.empty() ? nullptr : m_[i].current->kids[0].get();
            check(got == lib(want) && blbLastError == BLB_OK, "first node");
            walker_ = want;
            libWalker_ = got;
        } else {
            op_ = "blbGetNextNode";
            MNode *next = walker_ != nullptr ? nextSibling(walker_) : nullptr;
            expectStatus(blbGetNextNode(&libWalker_), next != nullptr ? BLB_OK : BLB_ERR_END_OF_LIST);
            if (next != nullptr) walker_ = next;
        }
    }

    void walkerFrom(int i) {
        walker_ = chance(10) ? nullptr : pickNode(i);
        libWalker_ = lib(walker_);
    }

    void location(int i) {
        BlbBlob *b = maybeNull(i);
        op_ = "blbCurrentLocation";
        BlbNode *got = blbCurrentLocation(b);
        check(b == nullptr ? got == nullptr && blbLastError == BLB_ERR_NO_BLOB
                           : got == lib(m_[i].current) && blbLastError == BLB_OK,
              "current location");
        op_ = "blbCurrentLocationByName";
        char *s = blbCurrentLocationByName(b);
        if (b == nullptr) {
            check(s == nullptr && blbLastError == BLB_ERR_NO_BLOB, "null blob");
            return;
        }
        std::string want = "/";
        std::vector<const MNode *> chain;
        for (const MNode *f = m_[i].current; f->parent != nullptr; f = f->parent) chain.push_back(f);
        for (size_t k = chain.size(); k-- > 0;) want += chain[k]->label + "/";
        check(s != nullptr && blbLastError == BLB_OK && want == s, "location string");
        std::free(s);
    }

    void getters(int i) {
        MNode *n = chance(12) ? nullptr : pickNode(rnd(2) == 0 ? i : 1 - i);
        BlbNode *ln = lib(n);
        op_ = "blbGetLabel";
        const char *l = blbGetLabel(ln);
        check(n == nullptr ? l == nullptr && blbLastError == BLB_ERR_NO_NODE
                           : ln != nullptr && l == ln->label && blbLastError == BLB_OK,
              "label");
        op_ = "blbGetNodeType";
        char t = blbGetNodeType(ln);
        check(t == (n == nullptr ? 0 : n->type) && blbLastError == (n == nullptr ? BLB_ERR_NO_NODE : BLB_OK), "type");
        op_ = "blbGetSize";
        uint32_t size = blbGetSize(ln);
        uint32_t wantSize = n == nullptr ? 0 : static_cast<uint32_t>(n->type == 'f' ? n->kids.size() : n->bytes.size());
        check(size == wantSize && blbLastError == (n == nullptr ? BLB_ERR_NO_NODE : BLB_OK), "size");
        int code = n == nullptr ? BLB_ERR_NO_NODE : n->type != 's' ? BLB_ERR_NOT_SLOT : BLB_OK;
        op_ = "blbGetDataType";
        unsigned char dt = blbGetDataType(ln);
        check(dt == (code == BLB_OK ? n->dataType : 0) && blbLastError == code, "data type");
        dataOut(code, n, [&](void **d, unsigned char *t2, int copy) { return blbGetData(ln, d, t2, copy); });
    }

    template <class Call>
    void dataOut(int code, MNode *n, Call call) {
        op_ += " / blbGetData";
        void *data = reinterpret_cast<void *>(0x5a5a);
        unsigned char dt = 0xA5;
        int copy = rnd(3);
        uint32_t size = call(&data, &dt, copy);
        if (code != BLB_OK) {
            check(size == 0 && blbLastError == code, "failing getter");
            check(data == reinterpret_cast<void *>(0x5a5a) && dt == 0xA5, "out-parameters written on failure");
            return;
        }
        check(size == n->bytes.size() && blbLastError == BLB_OK && dt == n->dataType, "data getter");
        if (copy == 1) {
            check(data != nullptr && data != n->ptr && std::memcmp(data, n->bytes.data(), n->bytes.size()) == 0,
                  "data copy");
            std::free(data);
        } else {
            check(data == n->ptr, "own data pointer");
        }
    }

    void gettersByName(int i) {
        BlbBlob *b = maybeNull(i);
        bool isNull = false;
        std::string p = path(i, &isNull);
        const char *cp = isNull ? nullptr : p.c_str();
        int code = BLB_OK;
        MNode *n = named(b, i, isNull, p, &code);
        name("blbGetNodeTypeByName", p);
        char t = blbGetNodeTypeByName(b, cp);
        check(t == (n ? n->type : 0) && blbLastError == code, "type by name");
        name("blbGetSizeByName", p);
        uint32_t size = blbGetSizeByName(b, cp);
        uint32_t wantSize = n == nullptr ? 0 : static_cast<uint32_t>(n->type == 'f' ? n->kids.size() : n->bytes.size());
        check(size == wantSize && blbLastError == code, "size by name");
        if (code == BLB_OK && n->type != 's') code = BLB_ERR_NOT_SLOT;
        name("blbGetDataTypeByName", p);
        unsigned char dt = blbGetDataTypeByName(b, cp);
        check(dt == (code == BLB_OK ? n->dataType : 0) && blbLastError == code, "data type by name");
        name("blbGetDataByName", p);
        dataOut(code, n, [&](void **d, unsigned char *t2, int copy) { return blbGetDataByName(b, cp, d, t2, copy); });
    }

    void setters(int i) {
        BlbBlob *b = maybeNull(i);
        unsigned char t = static_cast<unsigned char>(rnd(256));
        Dtor d = pickDtor();
        int which = rnd(4);
        if (which < 2) {
            /* A node of either blob: these only test the blob for null. */
            MNode *n = chance(12) ? nullptr : pickNode(rnd(2) == 0 ? i : 1 - i);
            if (which == 0) {
                op_ = "blbSetDataType";
                int code = b == nullptr ? BLB_ERR_NO_BLOB : n == nullptr ? BLB_ERR_NO_NODE : BLB_OK;
                expectStatus(blbSetDataType(b, lib(n), t), code);
                if (code == BLB_OK) n->dataType = t;
            } else {
                op_ = "blbSetDestructor";
                int code = b == nullptr ? BLB_ERR_NO_BLOB
                           : n == nullptr ? BLB_ERR_NO_NODE
                           : n->type != 's' ? BLB_ERR_NOT_SLOT
                                            : BLB_OK;
                expectStatus(blbSetDestructor(b, lib(n), functionOf(d)), code);
                if (code == BLB_OK) n->dtor = d;
            }
            return;
        }
        bool isNull = false;
        std::string p = path(i, &isNull);
        int code = BLB_OK;
        MNode *n = named(b, i, isNull, p, &code);
        if (code == BLB_OK && n->type != 's') code = BLB_ERR_NOT_SLOT;
        if (which == 2) {
            name("blbSetDataTypeByName", p);
            expectStatus(blbSetDataTypeByName(b, isNull ? nullptr : p.c_str(), t), code);
            if (code == BLB_OK) n->dataType = t;
        } else {
            name("blbSetDestructorByName", p);
            expectStatus(blbSetDestructorByName(b, isNull ? nullptr : p.c_str(), functionOf(d)), code);
            if (code == BLB_OK) n->dtor = d;
        }
    }

    void updateData(int i) {
        BlbBlob *b = maybeNull(i);
        std::vector<unsigned char> v = bytes();
        bool nullData = chance(20);
        uint32_t size = chance(20) ? 0 : static_cast<uint32_t>(v.size());
        void *data = nullData ? nullptr : heapCopy(v);
        unsigned char t = static_cast<unsigned char>(rnd(256));
        int code = BLB_OK;
        MNode *n = nullptr;
        int r;
        if (chance(2)) {
            n = chance(12) ? nullptr : pickNode(i);  // the node must belong to the blob passed
            op_ = "blbUpdateData";
            code = b == nullptr ? BLB_ERR_NO_BLOB
                   : n == nullptr ? BLB_ERR_NO_NODE
                   : (data == nullptr || size == 0) ? BLB_ERR_NO_DATA
                   : n->type != 's' ? BLB_ERR_NOT_SLOT
                                    : BLB_OK;
            r = blbUpdateData(b, lib(n), data, size, t);
        } else {
            bool isNull = false;
            std::string p = path(i, &isNull);
            name("blbUpdateDataByName", p);
            if (b == nullptr) code = BLB_ERR_NO_BLOB;
            else if (isNull || p.empty()) code = BLB_ERR_NO_LABEL;
            else if (data == nullptr || size == 0) code = BLB_ERR_NO_DATA;
            else if ((n = lookup(m_[i], p)) == nullptr) code = BLB_ERR_NOT_FOUND;
            else if (n->type != 's') code = BLB_ERR_NOT_SLOT;
            r = blbUpdateDataByName(b, isNull ? nullptr : p.c_str(), data, size, t);
        }
        expectStatus(r, code);
        if (code != BLB_OK) {
            std::free(data);
            return;
        }
        std::free(n->ptr);  // the old data is the caller's again
        n->ptr = data;
        n->bytes = v;
        n->dataType = t;
    }

    void deleteCurrent(int i) {
        // A node of the other blob (not its root) would lower the wrong counters;
        // its root is refused (13).
        if (walker_ != nullptr && walker_->parent != nullptr && blobOf(walker_) != i) return;
        BlbBlob *b = maybeNull(i);
        op_ = "blbDeleteCurrentNode";
        int code = b == nullptr ? BLB_ERR_NO_BLOB
                   : walker_ == nullptr || walker_->parent == nullptr ? BLB_ERR_NO_NODE
                   : ancestorOrSelf(m_[i].current, walker_) ? BLB_ERR_IN_USE
                                                            : BLB_OK;
        if (code != BLB_OK) {
            expectStatus(blbDeleteCurrentNode(b, &libWalker_), code);
            return;
        }
        MNode *gone = walker_;
        MNode *next = nextSibling(gone);
        Release rel;
        planRelease(gone, rel);
        if (m_[i].saved != nullptr && ancestorOrSelf(m_[i].saved, gone)) m_[i].saved = nullptr;
        BlbNode *libGone = lib(gone);
        libWalker_ = libGone;
        expectStatus(blbDeleteCurrentNode(b, &libWalker_), BLB_OK);
        detach(gone);
        walker_ = next;
        check(libWalker_ == lib(next), "node pointer after deletion");
        libWalker_ = lib(next);
        finishRelease(rel);
    }

    void deleteByName(int i, const char *cpath) {
        BlbBlob *b = chance(40) ? nullptr : b_[i];
        std::string p = cpath != nullptr ? cpath : "";
        name("blbDeleteNodeByName", p);
        if (b == nullptr || cpath == nullptr || p.empty()) {
            expectStatus(blbDeleteNodeByName(b, cpath), b == nullptr ? BLB_ERR_NO_BLOB : BLB_ERR_NO_LABEL);
            return;
        }
        MBlob &m = m_[i];
        Release rel;
        if (p == "/" || p == kRoot) {
            m.current = m.root.get();
            if (m.saved != m.root.get()) m.saved = nullptr;
            for (auto &k : m.root->kids) planRelease(k.get(), rel);
            expectStatus(blbDeleteNodeByName(b, cpath), BLB_OK);
            m.root->kids.clear();
            finishRelease(rel);
            return;
        }
        MNode *n = lookup(m, p);
        int code = n == nullptr ? BLB_ERR_NOT_FOUND : ancestorOrSelf(m.current, n) ? BLB_ERR_IN_USE : BLB_OK;
        if (code != BLB_OK) {
            expectStatus(blbDeleteNodeByName(b, cpath), code);
            return;
        }
        planRelease(n, rel);
        if (m.saved != nullptr && ancestorOrSelf(m.saved, n)) m.saved = nullptr;
        expectStatus(blbDeleteNodeByName(b, cpath), BLB_OK);
        detach(n);
        finishRelease(rel);
    }

    void statistics(int i) {
        uint32_t f = 77, s = 77, l = 77, d = 77;
        MNode *n = nullptr;
        int code = BLB_OK;
        if (chance(2)) {
            n = chance(12) ? nullptr : pickNode(rnd(2) == 0 ? i : 1 - i);
            op_ = "blbNodeStatistics";
            if (n == nullptr) code = BLB_ERR_NO_NODE;
            expectStatus(blbNodeStatistics(lib(n), &f, &s, &l, &d), code);
        } else {
            BlbBlob *b = maybeNull(i);
            bool isNull = false;
            std::string p = path(i, &isNull);
            name("blbNodeStatisticsByName", p);
            n = named(b, i, isNull, p, &code);
            expectStatus(blbNodeStatisticsByName(b, isNull ? nullptr : p.c_str(), &f, &s, &l, &d), code);
        }
        if (code != BLB_OK) {
            check(f == 77 && s == 77 && l == 77 && d == 77, "figures written on failure");
            return;
        }
        Figures want = figuresOf(n);
        check(f == want.frames && s == want.slots && l == want.labels && d == want.data, "figures");
    }

    // Applies a move on the model side (the checks have passed).
    void modelMove(int s, int t, MNode *node, MNode *frame) {
        if (s != t && m_[s].saved != nullptr && ancestorOrSelf(m_[s].saved, node)) m_[s].saved = nullptr;
        append(frame, detach(node));
    }

    int moveCode(int s, int t, MNode *node, MNode *frame) {
        if (frame->type != 'f') return BLB_ERR_NOT_FRAME;
        if (ancestorOrSelf(frame, node)) return BLB_ERR_MOVE_INTO_SELF;
        if (s != t && ancestorOrSelf(m_[s].current, node)) return BLB_ERR_IN_USE;
        return BLB_OK;
    }

    void move(int s) {
        int t = rnd(2);
        BlbBlob *sb = chance(30) ? nullptr : b_[s];
        BlbBlob *tb = chance(30) ? nullptr : b_[t];
        int code = BLB_OK;
        MNode *node = nullptr, *frame = nullptr;
        int r;
        if (chance(2)) {
            node = chance(15) ? nullptr : chance(15) ? m_[1 - s].root.get() : pickNode(s);
            frame = chance(15) ? nullptr : pickNode(t);
            op_ = "blbMoveNode";
            if (sb == nullptr) code = BLB_ERR_NO_SOURCE_BLOB;
            else if (tb == nullptr) code = BLB_ERR_NO_TARGET_BLOB;
            else if (node == nullptr) code = BLB_ERR_NO_SOURCE_NODE;
            else if (node->parent == nullptr) code = BLB_ERR_IS_ROOT;
            else if (frame == nullptr) code = BLB_ERR_NO_TARGET_NODE;
            else code = moveCode(s, t, node, frame);
            r = blbMoveNode(sb, lib(node), tb, lib(frame));
        } else {
            bool sNull = false, tNull = false;
            std::string sp = path(s, &sNull), tp = path(t, &tNull);
            name("blbMoveNodeByName", sp, tp);
            if (sb == nullptr) code = BLB_ERR_NO_SOURCE_BLOB;
            else if (tb == nullptr) code = BLB_ERR_NO_TARGET_BLOB;
            else if (sNull || sp.empty()) code = BLB_ERR_NO_SOURCE_LABEL;
            else if (sp == "/") code = BLB_ERR_IS_ROOT;
            else if (tNull || tp.empty()) code = BLB_ERR_NO_TARGET_LABEL;
            else if ((node = lookup(m_[s], sp)) == nullptr) code = BLB_ERR_SOURCE_NOT_FOUND;
            else if ((frame = lookup(m_[t], tp)) == nullptr) code = BLB_ERR_TARGET_NOT_FOUND;
            else code = moveCode(s, t, node, frame);
            r = blbMoveNodeByName(sb, sNull ? nullptr : sp.c_str(), tb, tNull ? nullptr : tp.c_str());
        }
        expectStatus(r, code);
        if (code == BLB_OK) modelMove(s, t, node, frame);
    }

    int copyCode(int s, MNode *node, MNode *frame) {
        if (frame->type != 'f') return BLB_ERR_NOT_FRAME;
        if (node == m_[s].root.get()) {
            if (node->kids.empty() || ancestorOrSelf(frame, node)) return BLB_ERR_COPY_INTO_SELF;
        } else if (ancestorOrSelf(frame, node)) {
            return BLB_ERR_COPY_INTO_SELF;
        }
        return BLB_OK;
    }

    void copy(int s) {
        int t = rnd(2);
        BlbBlob *sb = chance(30) ? nullptr : b_[s];
        BlbBlob *tb = chance(30) ? nullptr : b_[t];
        int code = BLB_OK;
        MNode *node = nullptr, *frame = nullptr;
        bool byName = chance(2);
        bool sNull = false, tNull = false;
        std::string sp, tp;
        if (!byName) {
            // The source node need not belong to the source blob.
            node = chance(15) ? nullptr : pickNode(chance(6) ? 1 - s : s);
            frame = chance(15) ? nullptr : pickNode(t);
            if (sb == nullptr) code = BLB_ERR_NO_SOURCE_BLOB;
            else if (tb == nullptr) code = BLB_ERR_NO_TARGET_BLOB;
            else if (node == nullptr) code = BLB_ERR_NO_SOURCE_NODE;
            else if (frame == nullptr) code = BLB_ERR_NO_TARGET_NODE;
            else code = copyCode(s, node, frame);
            op_ = "blbCopyNode";
        } else {
            sp = path(s, &sNull);
            tp = path(t, &tNull);
            name("blbCopyNodeByName", sp, tp);
            if (sb == nullptr) code = BLB_ERR_NO_SOURCE_BLOB;
            else if (tb == nullptr) code = BLB_ERR_NO_TARGET_BLOB;
            else if (sNull || sp.empty()) code = BLB_ERR_NO_SOURCE_LABEL;
            else if (tNull || tp.empty()) code = BLB_ERR_NO_TARGET_LABEL;
            else if ((node = lookup(m_[s], sp)) == nullptr) code = BLB_ERR_SOURCE_NOT_FOUND;
            else if ((frame = lookup(m_[t], tp)) == nullptr) code = BLB_ERR_TARGET_NOT_FOUND;
            else code = copyCode(s, node, frame);
        }
        if (code == BLB_OK && nodes_[t].size() + figuresOf(node).frames + figuresOf(node).slots > 80) return;
        int r = byName ? blbCopyNodeByName(sb, sNull ? nullptr : sp.c_str(), tb, tNull ? nullptr : tp.c_str())
                       : blbCopyNode(sb, lib(node), tb, lib(frame));
        expectStatus(r, code);
        if (code != BLB_OK) return;
        if (node == m_[s].root.get()) {
            std::vector<std::unique_ptr<MNode>> copies;
            for (auto &k : node->kids) copies.push_back(cloneTree(k.get(), CloneKind::Copy));
            for (auto &c : copies) append(frame, std::move(c));
        } else {
            append(frame, cloneTree(node, CloneKind::Copy));
        }
    }

    bool highLabel(int i) {
        std::vector<MNode *> all;
        preorder(m_[i].root.get(), all);
        for (MNode *n : all)
            if (n->label.find('\x80') != std::string::npos) return true;
        return false;
    }

    void stream(int i) {
        op_ = "blbConvertToStream";
        BlbBlob *b = maybeNull(i);
        unsigned char *buf = reinterpret_cast<unsigned char *>(0x5a5a);
        uint32_t length = blbConvertToStream(b, &buf);
        if (b == nullptr) {
            check(length == 0 && blbLastError == BLB_ERR_NO_BLOB && buf == reinterpret_cast<unsigned char *>(0x5a5a),
                  "null blob");
            return;
        }
        if (highLabel(i)) {
            check(length == 0 && buf == nullptr && blbLastError == BLB_ERR_FAILED, "a label with 0x80 is refused");
            return;
        }
        std::string want = streamOf(m_[i]);
        if (!check(length == want.size() && blbLastError == BLB_OK && buf != nullptr, "stream length")) return;
        check(std::memcmp(buf, want.data(), want.size()) == 0 && buf[length] == 0, "stream bytes");
        op_ = "blbConvertFromStream";
        if (chance(4)) {
            BlbBlob *none = blbConvertFromStream(buf, length + 1, quietHandler);
            check(none == nullptr && blbLastError == BLB_ERR_BAD_STREAM, "a stream one byte longer is refused");
        } else {
            BlbBlob *fresh = blbConvertFromStream(buf, length, quietHandler);
            if (check(fresh != nullptr && blbLastError == BLB_OK, "stream read back"))
                replace(i, fresh, cloneTree(m_[i].root.get(), CloneKind::Stream));
        }
        std::free(buf);
    }

    void text(int i) {
        static const int widths[] = {0, 0, 1, 5, 8, 12, 20, -1};
        int width = widths[rnd(8)];
        op_ = "blbBlobToFile(" + std::to_string(width) + ")";
        FILE *f = std::fopen(textPath_.c_str(), "wb");
        if (!check(f != nullptr, "cannot open the scratch file")) return;
        blbLastError = 12345;
        int r = blbBlobToFile(b_[i], f, width);
        check(r == 0 && blbLastError == 12345, "the writer returns 0 and stores nothing");
        std::fclose(f);
        std::string want = textOf(m_[i], width);
        f = std::fopen(textPath_.c_str(), "rb");
        std::string got;
        int c;
        while ((c = std::fgetc(f)) != EOF) got += static_cast<char>(c);
        std::fclose(f);
        if (!check(got == want, "text differs:\n" + got + "\nexpected:\n" + want)) return;
        op_ = "blbFileToBlob";
        BlbBlob *fresh = reinterpret_cast<BlbBlob *>(0x5a5a);
        r = blbFileToBlob(textPath_.c_str(), &fresh, quietHandler);
        if (!check(r == BLB_PARSE_EOF && fresh != nullptr && fresh != reinterpret_cast<BlbBlob *>(0x5a5a),
                   "reading our own text gives " + std::to_string(r)))
            return;
        replace(i, fresh, cloneTree(m_[i].root.get(), CloneKind::Text));
    }

    // Calls with null handles or pointers that every operation refuses first.
    void nullProbes() {
        op_ = "null probes";
        BlbNode *none = nullptr;
        expectStatus(blbDestroy(nullptr), BLB_ERR_NO_BLOB);
        expectStatus(blbGetNextNode(&none), BLB_ERR_END_OF_LIST);
        check(blbInitialize(nullptr) == nullptr && blbLastError == BLB_ERR_BAD_ARGUMENT, "null handler");
        expectStatus(blbCloseCurrentFrame(nullptr, &none), BLB_ERR_AT_ROOT);
        check(blbConvertFromStream(nullptr, 10, quietHandler) == nullptr && blbLastError == BLB_ERR_BAD_STREAM,
              "null stream");
    }
};

class ModelTest : public ::testing::TestWithParam<uint32_t> {};

// The steps of each seed's run: 100000 in the suite; a long run sets
// VODOV32_MODEL_STEPS (scripts/fuzz.sh --model-steps does).
int modelSteps() {
    const char *text = std::getenv("VODOV32_MODEL_STEPS");
    if (text == nullptr || *text == '\0') return 100000;
    char *end = nullptr;
    const long steps = std::strtol(text, &end, 10);
    if (*end != '\0' || steps <= 0 || steps > 2000000000L) return -1;
    return static_cast<int>(steps);
}

TEST_P(ModelTest, LibraryFollowsTheModel) {
    const int steps = modelSteps();
    ASSERT_GT(steps, 0) << "VODOV32_MODEL_STEPS is not a number of steps: " << std::getenv("VODOV32_MODEL_STEPS");
    trackedCalls.clear();
    ModelRun run(GetParam());
    run.run(steps);
    EXPECT_EQ(run.stepsRun(), steps);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelTest, ::testing::Values(1u, 2u, 20261222u));


// ---- reference readers ------------------------------------------------------
//
// Plain re-readings of the two file forms over a byte string, building a model
// blob, compared with the library on generated and mutated inputs: the result,
// the status cell, the tree, the counters and the current frame must agree.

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
