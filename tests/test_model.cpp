// Model-based random test: the plain model of two blobs (blob_model.h),
// sharing nothing with the library, is driven side by side with the library
// by a seeded random sequence of calls. After every call the results, status
// codes, out-parameters, destructor calls, both trees, the counters, both
// cursors and the caller's node pointer must agree.
//
// Slot data is always heap memory. Slots with a destructor release it through
// that destructor; for slots without one the model knows when they are
// released and the test frees their data, so the run leaks nothing.

#include <gtest/gtest.h>

#include <algorithm>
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

// ---- the library side helpers ---------------------------------------------

std::vector<void *> trackedCalls;
// The library takes a bare function pointer, so the record has to go into a global list. The
// addresses stored there are only compared later and never followed, as the memory is gone.
void TrackingFree(void *data) {
    trackedCalls.push_back(data);
    std::free(data);
}

// visit() compares this result with the function stored in the library's node, so None must map to
// null and Free to std::free itself, not to a wrapper.
BlbDestructor functionOf(Dtor d) {
    switch (d) {
        case Dtor::None: return nullptr;
        case Dtor::Tracking: return &TrackingFree;
        case Dtor::Free: return &std::free;
    }
    return nullptr;
}

// Does nothing, but must exist: nullProbes() expects blbInitialize() to refuse a null handler.
void quietHandler(const char *, int, const char *) {}

// malloc is required because the data is later released with std::free, by the library or by the
// test. Empty input still asks for one byte, since a null pointer is what the tests use for
// missing data.
void *heapCopy(const std::vector<unsigned char> &bytes) {
    void *p = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// ---- the run -----------------------------------------------------------------

const char *const kCommonLabels[] = {"a", "b", "c", "d"};
// label() draws an index below 9, the number of entries here; the two must be changed together.
const char *const kRareLabels[] = {"ab", "x y", "q\"", "\\", " s", "t\x01", "\xc3\xa9", "___BLOBROOT___", "\x7f"};

class ModelRun {
public:
    // The seed alone fixes the sequence of operations. Either handle may come back null; run()
    // checks that before it uses them.
    explicit ModelRun(uint32_t seed) : rng_(seed), seed_(seed) {
        for (int i = 0; i < 2; i++) {
            freshBlob(m_[i]);
            b_[i] = blbInitialize(quietHandler);
        }
        // Other builds of this suite may run at the same moment: a name of this run's own.
        unsigned long long unique = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        unique ^= static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)) << 16;
        // Clock, address and random device go only into the scratch file's name and not into rng_,
        // so a seed still replays the same steps.
        unique ^= std::random_device{}();
        textPath_ = ::testing::TempDir() + "vodov32_model_" + std::to_string(seed) + "_" + std::to_string(unique) + ".txt";
    }

    ~ModelRun() {
        if (failed_) {
            // The sides disagree: release without trusting the model's data pointers.
            for (int i = 0; i < 2; i++) {
                // On this path nothing is expected of the status or the destructor calls. Setting
                // the handle to null makes the loop below pass over it.
                blbDestroy(b_[i]);
                b_[i] = nullptr;
            }
            trackedCalls.clear();
        }
        // After a clean run this is a last test: the destructor calls of both whole trees are
        // compared with the model, and data without a destructor is freed.
        for (int i = 0; i < 2; i++) destroyBlob(i);
        std::remove(textPath_.c_str());
    }

    void run(int steps) {
        ASSERT_TRUE(b_[0] != nullptr && b_[1] != nullptr);
        // The first comparison fills nodes_ and the lib pointers; oneStep() draws from them and
        // could not pick a node without it.
        sync();
        for (step_ = 0; step_ < steps && !failed_; step_++) {
            oneStep();
            if (!failed_) sync();
        }
    }

    // A failing step is counted too. The test compares this with the number asked for, so a run
    // that ended early shows up.
    int stepsRun() const { return step_; }

private:
    // One generator serves the choice of operation and its arguments. Adding, dropping or
    // reordering a draw changes everything that follows, so seeds noted from earlier failures no
    // longer lead to the same step.
    std::mt19937 rng_;
    uint32_t seed_;
    MBlob m_[2];
    BlbBlob *b_[2] = {nullptr, nullptr};
    // the caller's node pointer variable, on both sides
    MNode *walker_ = nullptr;
    // Passed by address to the calls that move the caller's pointer, so the library changes this
    // variable itself; walker_ is updated by hand to match.
    BlbNode *libWalker_ = nullptr;
    // the nodes of each tree in pre-order, as the last comparison paired them
    std::vector<MNode *> nodes_[2];
    std::string textPath_;
    // Set before most calls, since check() puts it into the failure message together with the seed
    // and the step.
    std::string op_;
    int step_ = 0;
    bool failed_ = false;

    // -- randomness
    int rnd(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    // True once in inN draws on average; chance(2) is a coin toss.
    bool chance(int inN) { return rnd(inN) == 0; }

    // -- reporting
    // The message is only turned into a string when the check fails.
    template <class What>
    bool check(bool ok, const What &what) {
        // Only the first failure is reported. Once the sides differ, later mismatches would just
        // be consequences, and run() stops after this step.
        if (!ok && !failed_) {
            failed_ = true;
            ADD_FAILURE() << "seed " << seed_ << ", step " << step_ << ", " << op_ << ": " << what;
        }
        return ok;
    }
    // blbLastError must still hold what the call under test stored, so no other library call may
    // come between the call and this check. Both values are tested, each with its own message,
    // although check() prints just the first.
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
    // Climbs to the root and compares it with both blobs. The result is -1 for null and for a node
    // that hangs in neither tree.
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
        // The node is entered in the list before anything is compared, so that when a check fails,
        // sync() finds the place at the end of the list.
        nodes.push_back(mn);
        // Must precede the comparisons: the failure message in sync() reads the library's label
        // through this pointer.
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
            // A slot made by a copy or a reader shows its data pointer here for the first time.
            // Later comparisons then fail if the library swaps the buffer without being told to.
            if (mn->ptr == nullptr) mn->ptr = n->data;
            if (mn->ptr != n->data) return "data pointer";
            if (functionOf(mn->dtor) != n->destructor) return "destructor";
            return nullptr;
        }
        c.frames++;
        // The count is compared before the children are walked, so a wrong counter is reported as
        // such and not as a list of the wrong length.
        if (mn->kids.size() != n->childCount) return "child count";
        BlbNode *child = n->firstChild, *prev = nullptr;
        for (auto &k : mn->kids) {
            if (child == nullptr) return "child list shorter than its count";
            if (child->parent != n || child->prev != prev) return "parent or prev link";
            // The recursion is as deep as the tree; the first message found is handed straight up
            // and ends the walk on each level.
            if (const char *bad = visit(k.get(), child, c, nodes)) return bad;
            prev = child;
            child = child->next;
        }
        // Catches a list that is longer than the model's and a wrong last child. For an empty
        // frame prev is still null, so both firstChild and lastChild have to be null.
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
            // The list must start empty, for visit() only appends and pickNode() takes any entry
            // as a live node of this blob.
            nodes_[i].clear();
            Figures c;
            if (b_[i]->root->parent != nullptr) {
                check(false, "the root frame has a parent");
                return;
            }
            if (const char *bad = visit(m_[i].root.get(), b_[i]->root, c, nodes_[i])) {
                // The last node entered. For a wrong value this is the node itself; for a broken
                // link found between or after children it is the node visited just before.
                MNode *mn = nodes_[i].back();
                check(false, std::string(bad) + " of '" + mn->label + "' (library '" + mn->lib->label + "')");
                return;
            }
            c.frames -= 1;  // the root frame is not counted
            c.labels -= 14;
            // The figures were gathered from the model during visit(), so this compares the
            // library's running counters with a fresh count.
            check(b_[i]->frameCount == c.frames && b_[i]->slotCount == c.slots && b_[i]->labelBytes == c.labels &&
                      b_[i]->dataBytes == c.data,
                  i == 0 ? "counters of blob 0" : "counters of blob 1");
        }
        // The cursors come second because lib() gives current pointers only when both trees have
        // been paired, and the walker may stand in either blob.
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

    // The usual labels come from a pool of four, so that generated paths often meet existing nodes
    // and siblings often share a label. Rare ones turn up about once in twelve draws.
    std::string label() {
        if (chance(300)) return "\x80k";  // a label the stream cannot carry
        if (chance(12)) return kRareLabels[rnd(9)];
        return kCommonLabels[rnd(4)];
    }

    // The path may name another node than n: if an earlier sibling carries the same label, a
    // lookup ends there. That is wanted, as callers look the path up again in the model and do not
    // assume n.
    std::string pathTo(const MNode *n) {
        std::string p;
        for (; n->parent != nullptr; n = n->parent) p = "/" + n->label + p;
        return p.empty() ? "/" : p;
    }

    // A label path; *isNull is set for the null path.
    std::string path(int i, bool *isNull) {
        *isNull = false;
        // Of forty values, 0 to 3 give the null path, the empty path, "/" and the bare root label.
        // 4 to 19 name a node that exists, and the remaining twenty build a path from random
        // labels.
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
            // The extra slash still finds a frame but makes a slot's path fail, and in an adding
            // call it gives an empty leaf.
            if (p != "/" && chance(5)) p += '/';
            if (p != "/" && chance(5)) p = "/" + p;  // a leading "//"
            // relative to the current frame when the node lies below it
            if (n != m_[i].current && ancestorOrSelf(n, m_[i].current) && chance(2)) {
                // Built from the node upwards, stopping before the current frame. With the current
                // frame at /a and n at /a/b/c, rel is first "c" and then "b/c".
                std::string rel;
                for (const MNode *x = n; x != m_[i].current; x = x->parent) rel = x->label + (rel.empty() ? "" : "/") + rel;
                return rel;
            }
            return p;
        }
        // One to three labels, absolute once in three draws. Doubled slashes give empty
        // components, which both the lookup and the resolution skip.
        std::string p = chance(3) ? "/" : "";
        int parts = 1 + rnd(3);
        for (int j = 0; j < parts; j++) {
            if (j > 0) p += chance(8) ? "//" : "/";
            p += label();
        }
        if (chance(8)) p += '/';
        return p;
    }

    // One to seven bytes, never none, so an empty size arises only where a caller chooses it.
    std::vector<unsigned char> bytes() {
        std::vector<unsigned char> v(static_cast<size_t>(1 + rnd(7)));
        int style = rnd(4);
        for (auto &c : v) {
            if (style == 0)
                c = static_cast<unsigned char>(rnd(256));
            else
                c = static_cast<unsigned char>("ab cd\"\\\n\t"[rnd(9)]);
        }
        // Data that already ends in zero is the case in which the text reader must not add
        // another.
        if (style == 1) v.back() = 0;
        return v;
    }

    // Tracking gets three draws in five, because its calls are the ones the test can observe; None
    // and Free get one each.
    Dtor pickDtor() {
        int k = rnd(5);
        return k == 0 ? Dtor::None : k == 1 ? Dtor::Free : Dtor::Tracking;
    }

    // Counts the model as it is now. nodes_ still shows the state before the step and would be too
    // large after a deletion within it.
    size_t sizeOf(int i) {
        std::vector<MNode *> all;
        preorder(m_[i].root.get(), all);
        return all.size();
    }

    // -- releasing, on the model side, with the library's expected effects

    struct Release {
        // Compared as a whole, so a missing, an extra or a misplaced call each counts as a
        // failure.
        std::vector<void *> tracked;  // destructor calls expected, in order
        std::vector<void *> orphans;  // data of slots without destructor: the test frees it
    };

    // Must run while the model nodes still exist, since it copies their data pointers out. The
    // expected order of destructor calls is pre-order. Slots with Free go into neither list: the
    // library releases them and the test cannot see it.
    void planRelease(MNode *n, Release &r) {
        std::vector<MNode *> all;
        preorder(n, all);
        for (MNode *m : all) {
            if (m->type != 's') continue;
            if (m->dtor == Dtor::Tracking) r.tracked.push_back(m->ptr);
            if (m->dtor == Dtor::None) r.orphans.push_back(m->ptr);
        }
        // The walker would dangle if it stood on a node about to be released, so both of its sides
        // are cleared here, before the library call. deleteCurrent() needs the library's pointer
        // for its call and restores it.
        for (MNode *m : all) {
            if (walker_ == m) {
                walker_ = nullptr;
                libWalker_ = nullptr;
            }
        }
    }

    // Works on copied pointers alone and may therefore run after the model nodes are gone. It must
    // follow the library call, as the destructor calls are recorded there.
    void finishRelease(const Release &r) {
        check(trackedCalls == r.tracked, "destructor calls differ from the model");
        for (void *p : r.orphans) std::free(p);
        trackedCalls.clear();
    }

    // A null handle is passed over, which lets the destructor of the run call this for both blobs
    // in any state. The model tree itself stays until it is replaced or the run ends.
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
        // The caller clones the old tree while building the arguments, before this body runs;
        // afterwards that tree is destroyed along with the library's blob.
        if (walker_ != nullptr && blobOf(walker_) == i) {
            walker_ = nullptr;
            libWalker_ = nullptr;
        }
        // Has to come before the new root is put in, because the expected releases are worked out
        // from the old tree.
        destroyBlob(i);
        b_[i] = fresh;
        m_[i].root = std::move(root);
        // A blob fresh from a reader stands at its root with no saved frame. This holds for the
        // text reader too, since the writer closes each frame it opens.
        m_[i].current = m_[i].root.get();
        m_[i].saved = nullptr;
    }

    // -- one step

    void oneStep() {
        // Some steps free tracked data without comparing the list; clearing it here keeps such
        // leftovers out of this step's check.
        trackedCalls.clear();
        int i = rnd(2);
        // Keep the trees small: a big blob loses a top-level subtree.
        if (nodes_[i].size() > 32 && !m_[i].root->kids.empty()) {
            // Runs instead of a random operation once a blob has more than 32 nodes. The label
            // picked may belong to several top-level nodes, in which case the first goes.
            size_t k = static_cast<size_t>(rnd(static_cast<int>(m_[i].root->kids.size())));
            std::string top = "/" + m_[i].root->kids[k]->label;
            deleteByName(i, top.c_str());
            // The first deletion may be refused because the current frame lies in that subtree, or
            // may remove too little. Deleting "/" moves the cursor to the root and cannot be
            // refused for that reason.
            if (sizeOf(i) > 32) deleteByName(i, "/");
            return;
        }
        // The bounds are running totals out of 100: addFrame() gets 12 in a hundred, addSlot() 14,
        // and nullProbes() what is left above 94. The text round trip gets a single one, as it
        // writes and reads a file.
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

    // One call in 25 gets a null handle. The operation must then report it and leave the model as
    // it was.
    BlbBlob *maybeNull(int i) { return chance(25) ? nullptr : b_[i]; }

    // The refusals are tested in the order blob, label, flag, and the first that applies gives the
    // status. The model's frames are made before the library is called, so both start from the
    // same tree.
    void addFrame(int i) {
        BlbBlob *b = maybeNull(i);
        bool isNull = false;
        std::string p = path(i, &isNull);
        // 0 adds without opening, 1 adds and opens, and 2 stands for a value outside the permitted
        // ones.
        int flag = chance(15) ? 2 : rnd(2);
        name("blbAddFrame", p, flag == 0 ? "0" : flag == 1 ? "1" : "2");
        int code = BLB_OK;
        MNode *made = nullptr;
        if (b == nullptr) code = BLB_ERR_NO_BLOB;
        else if (isNull || p.empty()) code = BLB_ERR_NO_LABEL;
        else if (flag != 0 && flag != 1) code = BLB_ERR_BAD_ARGUMENT;
        else {
            std::string leaf;
            // Even when the outcome is a failure, resolve() may have created frames on the way.
            // They are kept, because the library is expected to keep them too.
            MNode *frame = resolve(m_[i], p, &leaf);
            if (frame == nullptr || leaf.empty()) code = BLB_ERR_FAILED;
            else made = append(frame, newFrame(leaf));
        }
        int r = blbAddFrame(b, isNull ? nullptr : p.c_str(), flag);
        expectStatus(r, code);
        // made is set only on success, so a refused call never moves the cursor.
        if (made != nullptr && flag == 1) m_[i].current = made;
    }

    // Refusals are ranked blob, label, data, size; only then is the path resolved. A call refused
    // for its data or size therefore creates no frames.
    void addSlot(int i) {
        BlbBlob *b = maybeNull(i);
        bool isNull = false;
        std::string p = path(i, &isNull);
        std::vector<unsigned char> v = bytes();
        bool nullData = chance(25);
        // A size of zero goes together with a real pointer here, so the two refusals can be told
        // apart.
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
                // The library is to adopt this very buffer and not a copy, so the pointer is known
                // beforehand and visit() checks it at once.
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
        // *code is left alone on success, so callers must start it with BLB_OK. A caller that also
        // wants a frame or a slot adds its own check afterwards, since both kinds are returned
        // here.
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
        // lib() turns a node that was not found into null, so a single comparison covers success
        // and failure.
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
        // This verdict comes after the lookup, so a path that names nothing is reported as not
        // found and not as a wrong kind.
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
        // The root has no parent to go to, so closing it is an error and the cursor stays.
        int code = b == nullptr ? BLB_ERR_NO_BLOB : m_[i].current->parent == nullptr ? BLB_ERR_AT_ROOT : BLB_OK;
        expectStatus(blbCloseFrame(b), code);
        if (code == BLB_OK) m_[i].current = m_[i].current->parent;
    }

    void closeCurrentFrame(int i) {
        BlbBlob *b = maybeNull(i);
        op_ = "blbCloseCurrentFrame";
        // Here a null blob and a blob already at its root share one status, unlike in
        // closeFrame(), which tells them apart.
        bool ok = b != nullptr && m_[i].current->parent != nullptr;
        expectStatus(blbCloseCurrentFrame(b, &libWalker_), ok ? BLB_OK : BLB_ERR_AT_ROOT);
        if (ok) {
            // The cursor must move first: a null walker becomes the new current frame, not the old
            // one. Any other walker goes to its own parent, which need not be the current frame
            // and is null for a root.
            m_[i].current = m_[i].current->parent;
            walker_ = walker_ != nullptr ? walker_->parent : m_[i].current;
        }
    }

    void pushPop(int i) {
        BlbBlob *b = maybeNull(i);
        if (chance(2)) {
            op_ = "blbPushFrame";
            expectStatus(blbPushFrame(b), b == nullptr ? BLB_ERR_NO_BLOB : BLB_OK);
            // There is one place to save a frame, not a stack; a second push overwrites the first.
            if (b != nullptr) m_[i].saved = m_[i].current;
        } else {
            op_ = "blbPopFrame";
            expectStatus(blbPopFrame(b), b == nullptr ? BLB_ERR_NO_BLOB : BLB_OK);
            // Popping does not clear the saved frame, so a repeated pop returns to it again. With
            // nothing saved the call still succeeds and changes nothing.
            if (b != nullptr && m_[i].saved != nullptr) m_[i].current = m_[i].saved;
        }
    }

    void firstNext(int i) {
        if (chance(2)) {
            BlbBlob *b = maybeNull(i);
            op_ = "blbGetFirstNode";
            // A null blob leaves the walker where it was. For an empty current frame the call
            // succeeds and the walker becomes null.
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
            // A null walker, a root and a last child all end the list. The pointer then stays on
            // its node, so walker_ is moved only when there is a next one.
            MNode *next = walker_ != nullptr ? nextSibling(walker_) : nullptr;
            expectStatus(blbGetNextNode(&libWalker_), next != nullptr ? BLB_OK : BLB_ERR_END_OF_LIST);
            if (next != nullptr) walker_ = next;
        }
    }

    void walkerFrom(int i) {
        // Makes no library call; it just sets both pointers to the same node so that later steps
        // can delete, open or step from anywhere in either tree.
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
        // The chain is gathered from the current frame upwards and read backwards below. For frame
        // b in frame a the string is "/a/b/", with a closing slash; for the root it is "/".
        for (const MNode *f = m_[i].current; f->parent != nullptr; f = f->parent) chain.push_back(f);
        for (size_t k = chain.size(); k-- > 0;) want += chain[k]->label + "/";
        check(s != nullptr && blbLastError == BLB_OK && want == s, "location string");
        // The string belongs to the caller and comes from the C heap.
        std::free(s);
    }

    void getters(int i) {
        // These getters take no blob handle, so a node of either blob must do.
        MNode *n = chance(12) ? nullptr : pickNode(rnd(2) == 0 ? i : 1 - i);
        BlbNode *ln = lib(n);
        op_ = "blbGetLabel";
        // Compared by address: the getter must hand out the node's own label and not a copy.
        const char *l = blbGetLabel(ln);
        check(n == nullptr ? l == nullptr && blbLastError == BLB_ERR_NO_NODE
                           : ln != nullptr && l == ln->label && blbLastError == BLB_OK,
              "label");
        op_ = "blbGetNodeType";
        char t = blbGetNodeType(ln);
        check(t == (n == nullptr ? 0 : n->type) && blbLastError == (n == nullptr ? BLB_ERR_NO_NODE : BLB_OK), "type");
        op_ = "blbGetSize";
        uint32_t size = blbGetSize(ln);
        // For a frame the size is the number of its children, for a slot the number of data bytes.
        uint32_t wantSize = n == nullptr ? 0 : static_cast<uint32_t>(n->type == 'f' ? n->kids.size() : n->bytes.size());
        check(size == wantSize && blbLastError == (n == nullptr ? BLB_ERR_NO_NODE : BLB_OK), "size");
        // From here on a frame is refused too; the label, type and size above are defined for both
        // kinds.
        int code = n == nullptr ? BLB_ERR_NO_NODE : n->type != 's' ? BLB_ERR_NOT_SLOT : BLB_OK;
        op_ = "blbGetDataType";
        unsigned char dt = blbGetDataType(ln);
        check(dt == (code == BLB_OK ? n->dataType : 0) && blbLastError == code, "data type");
        dataOut(code, n, [&](void **d, unsigned char *t2, int copy) { return blbGetData(ln, d, t2, copy); });
    }

    // Shared by the two data getters. The caller supplies the expected status and the call; n may
    // be null when that status is an error, and it is not touched before that case has returned.
    template <class Call>
    void dataOut(int code, MNode *n, Call call) {
        op_ += " / blbGetData";
        // Markers that no successful call would leave in place. If the getter fails, both must
        // still be there, which shows that the out-parameters were not written.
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
        // Just the value 1 asks for a copy. It must lie at another address and hold the same
        // bytes, and the caller frees it. 0 and 2 both return the slot's own pointer, which must
        // not be freed.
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
        // One lookup serves the four calls below, because none of them changes the tree or the
        // cursor.
        MNode *n = named(b, i, isNull, p, &code);
        name("blbGetNodeTypeByName", p);
        char t = blbGetNodeTypeByName(b, cp);
        check(t == (n ? n->type : 0) && blbLastError == code, "type by name");
        name("blbGetSizeByName", p);
        uint32_t size = blbGetSizeByName(b, cp);
        uint32_t wantSize = n == nullptr ? 0 : static_cast<uint32_t>(n->type == 'f' ? n->kids.size() : n->bytes.size());
        check(size == wantSize && blbLastError == code, "size by name");
        // Placed after the type and size checks, which accept frames; only the two data getters
        // below refuse them.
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
        // Null data and size zero are drawn separately, and both lead to the same status here,
        // unlike in addSlot().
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
            // By path, the data is judged before the path is looked up: missing data with an
            // unknown path gives BLB_ERR_NO_DATA and not BLB_ERR_NOT_FOUND.
            if (b == nullptr) code = BLB_ERR_NO_BLOB;
            else if (isNull || p.empty()) code = BLB_ERR_NO_LABEL;
            else if (data == nullptr || size == 0) code = BLB_ERR_NO_DATA;
            else if ((n = lookup(m_[i], p)) == nullptr) code = BLB_ERR_NOT_FOUND;
            else if (n->type != 's') code = BLB_ERR_NOT_SLOT;
            r = blbUpdateDataByName(b, isNull ? nullptr : p.c_str(), data, size, t);
        }
        expectStatus(r, code);
        // A refused buffer was not adopted and is freed here, and the slot keeps its old data.
        if (code != BLB_OK) {
            std::free(data);
            return;
        }
        // Freed here whatever destructor the slot has. That destructor stays in place and applies
        // to the new buffer.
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
        // Has its own, rarer null draw, because the trimming in oneStep() also comes through here
        // and should mostly succeed.
        BlbBlob *b = chance(40) ? nullptr : b_[i];
        std::string p = cpath != nullptr ? cpath : "";
        name("blbDeleteNodeByName", p);
        if (b == nullptr || cpath == nullptr || p.empty()) {
            expectStatus(blbDeleteNodeByName(b, cpath), b == nullptr ? BLB_ERR_NO_BLOB : BLB_ERR_NO_LABEL);
            return;
        }
        MBlob &m = m_[i];
        Release rel;
        // "/" and the bare root label empty the blob and never remove the root. The text is
        // compared before any lookup, so a child that carries the root's label can be reached only
        // by another spelling, such as an absolute path.
        if (p == "/" || p == kRoot) {
            // Moving the cursor to the root first means that this form never ends in
            // BLB_ERR_IN_USE. A saved frame survives only if it is the root itself.
            m.current = m.root.get();
            if (m.saved != m.root.get()) m.saved = nullptr;
            for (auto &k : m.root->kids) planRelease(k.get(), rel);
            expectStatus(blbDeleteNodeByName(b, cpath), BLB_OK);
            // After the library call, like detach() in the other branch, so that both sides were
            // equal when it started.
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
        // A marker in each out-parameter: if the call fails, all four must be unchanged.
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
        // The node is part of its own figures. For the root they include the root frame and its
        // label, which the blob's counters leave out.
        Figures want = figuresOf(n);
        check(f == want.frames && s == want.slots && l == want.labels && d == want.data, "figures");
    }

    // Applies a move on the model side (the checks have passed).
    void modelMove(int s, int t, MNode *node, MNode *frame) {
        // Within one blob the saved frame moves along with its subtree and stays valid; across
        // blobs it would point into a foreign tree and is dropped. The walker may stay, because no
        // node is destroyed.
        if (s != t && m_[s].saved != nullptr && ancestorOrSelf(m_[s].saved, node)) m_[s].saved = nullptr;
        append(frame, detach(node));
    }

    // The order fixes which status wins when several apply: a target that is a slot, then a target
    // at or below the node, then a source in use.
    int moveCode(int s, int t, MNode *node, MNode *frame) {
        if (frame->type != 'f') return BLB_ERR_NOT_FRAME;
        if (ancestorOrSelf(frame, node)) return BLB_ERR_MOVE_INTO_SELF;
        // Only a move to another blob is refused for this reason. Inside one blob the current
        // frame may move along with its subtree.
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
        // Copying the blob's own root means copying its children, so an empty root is refused with
        // the same status as a target inside the source. The other blob's root does not match here
        // and is treated as an ordinary frame, copied with its label.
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

    // Looks through the whole tree, since a single such label makes the stream form impossible.
    bool highLabel(int i) {
        std::vector<MNode *> all;
        preorder(m_[i].root.get(), all);
        for (MNode *n : all)
            if (n->label.find('\x80') != std::string::npos) return true;
        return false;
    }

    // Two refusals differ in what they leave behind: a null blob keeps the caller's pointer as it
    // was, while a label that cannot be carried sets it to null.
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
        // One zero byte follows the stream and is not part of its length.
        check(std::memcmp(buf, want.data(), want.size()) == 0 && buf[length] == 0, "stream bytes");
        op_ = "blbConvertFromStream";
        if (chance(4)) {
            // The extra byte is that zero, so the read stays inside the buffer. The length then no
            // longer fits the totals in the header.
            BlbBlob *none = blbConvertFromStream(buf, length + 1, quietHandler);
            check(none == nullptr && blbLastError == BLB_ERR_BAD_STREAM, "a stream one byte longer is refused");
        } else {
            // The blob read back takes the place of the original, so the following steps run on
            // what the reader built.
            BlbBlob *fresh = blbConvertFromStream(buf, length, quietHandler);
            if (check(fresh != nullptr && blbLastError == BLB_OK, "stream read back"))
                replace(i, fresh, cloneTree(m_[i].root.get(), CloneKind::Stream));
        }
        // The new blob lives on after this, so its labels and data must not point into the buffer.
        std::free(buf);
    }

    void text(int i) {
        // 0 stands twice to make unbroken text more frequent, and -1 breaks after each character.
        static const int widths[] = {0, 0, 1, 5, 8, 12, 20, -1};
        int width = widths[rnd(8)];
        op_ = "blbBlobToFile(" + std::to_string(width) + ")";
        FILE *f = std::fopen(textPath_.c_str(), "wb");
        if (!check(f != nullptr, "cannot open the scratch file")) return;
        // A value no call stores: if it is still there afterwards, the writer did not touch the
        // status cell.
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
        // BLB_PARSE_EOF is the good outcome for a complete text: the reader looks for a further
        // entry and meets the end. The marker in fresh shows whether the pointer was written at
        // all.
        if (!check(r == BLB_PARSE_EOF && fresh != nullptr && fresh != reinterpret_cast<BlbBlob *>(0x5a5a),
                   "reading our own text gives " + std::to_string(r)))
            return;
        replace(i, fresh, cloneTree(m_[i].root.get(), CloneKind::Text));
    }

    // Calls with null handles or pointers that every operation refuses first.
    void nullProbes() {
        // None of these calls has a blob or a node to work on, so the model needs no change.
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

// The parameter is the seed, so each value becomes a test of its own with fresh blobs.
class ModelTest : public ::testing::TestWithParam<uint32_t> {};

// The steps of each seed's run: 100000 in the suite; a long run sets
// VODOV32_MODEL_STEPS (scripts/fuzz.sh --model-steps does).
int modelSteps() {
    // Unset or empty gives the normal number. Anything that is not a plain positive number within
    // the limit gives -1, so that a typing error fails the test and does not quietly run a
    // different length.
    const char *text = std::getenv("VODOV32_MODEL_STEPS");
    if (text == nullptr || *text == '\0') return 100000;
    char *end = nullptr;
    const long steps = std::strtol(text, &end, 10);
    // "500x" stops at the x and is refused. The upper limit fits an int, and a number too large
    // for long comes back as the largest long, which is above the limit as well.
    if (*end != '\0' || steps <= 0 || steps > 2000000000L) return -1;
    return static_cast<int>(steps);
}

TEST_P(ModelTest, LibraryFollowsTheModel) {
    const int steps = modelSteps();
    ASSERT_GT(steps, 0) << "VODOV32_MODEL_STEPS is not a number of steps: " << std::getenv("VODOV32_MODEL_STEPS");
    // The list is global and may still hold calls from a test that ran earlier in the same
    // process.
    trackedCalls.clear();
    ModelRun run(GetParam());
    run.run(steps);
    // A guard against a run that stopped early without finishing its steps.
    EXPECT_EQ(run.stepsRun(), steps);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelTest, ::testing::Values(1u, 2u, 20261222u));

}  // namespace
