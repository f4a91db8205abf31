/*
 * Fuzz target: the input is decoded into a sequence of calls on two blobs
 * (adds by path, cursor moves, traversal, attribute setters, updates,
 * deletions, moves and copies within and between the blobs, both conversions,
 * statistics). After every call both blobs must be consistent: counters equal
 * a recount, every child list is sound, current is a frame of the blob's own
 * tree and saved is null or one; an int result of 0 must mean status 0.
 *
 * Slot data is always heap memory released by its destructor (free or a
 * counting free), so that nothing the harness does leaks by itself.
 */
#include "fuzz_support.h"
#include "stream_builder.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace fuzzsupport;

namespace {

size_t countingCalls = 0;
void countingFree(void *data) {
    countingCalls++;
    std::free(data);
}

const char *const kLabels[] = {"a", "b", "c", "ab", "x", "___BLOBROOT___", "\x80", "q\"\\", " s", "\x01\x7f"};

/* Labels that only the stream reader lets into a tree. */
const char *const kStreamLabels[] = {"a", "b", "/a", "/a/b", "a/b", "/", "b/", "//x", "___BLOBROOT___", "x y"};

/* The pieces of the label paths that streams bring in: few, so that a path
   often names a frame of the tree it stands in, the source of a copy
   included. */
const char *const kPathPieces[] = {"a", "b", "y"};

/* Whether some node under top (top included) matches. */
template <class Test>
bool anyBelow(const BlbNode *top, Test test) {
    for (const BlbNode *n = top; n != nullptr; n = nextInTree(n, top))
        if (test(n)) return true;
    return false;
}

/* A copy of x: the same shape, labels, types, sizes, data types, destructors
   and data bytes, in buffers of its own. */
bool isCopyOf(const BlbNode *x, const BlbNode *y) {
    const BlbNode *a = x, *b = y;
    while (a != nullptr && b != nullptr) {
        if (a->type != b->type || std::strcmp(a->label, b->label) != 0) return false;
        if (a->type == 'f' && a->childCount != b->childCount) return false;
        if (a->type == 's' && (a->size != b->size || a->dataType != b->dataType || a->destructor != b->destructor ||
                               a->data == b->data || std::memcmp(a->data, b->data, a->size) != 0))
            return false;
        a = nextInTree(a, x);
        b = nextInTree(b, y);
    }
    return a == nullptr && b == nullptr;
}

/* What a copy of a subtree must add: its slots and data bytes exactly, its
   frames at least, plus at most one frame for every further piece of a label
   path (frames on the way that did not exist yet). */
struct Share {
    uint32_t frames = 0, slots = 0, data = 0, morePieces = 0;
};

uint32_t piecesOf(const char *label) {
    uint32_t pieces = 0;
    for (const char *p = label; *p != '\0'; p++)
        if (*p != '/' && (p == label || p[-1] == '/')) pieces++;
    return pieces;
}

/* The share of top's subtree, top included unless children is set. */
Share shareOf(const BlbNode *top, bool children) {
    Share share;
    for (const BlbNode *n = children ? nextInTree(top, top) : top; n != nullptr; n = nextInTree(n, top)) {
        const uint32_t pieces = piecesOf(n->label);
        if (n->type == 'f') {
            share.frames++;
            share.morePieces += pieces > 1 ? pieces - 1 : 0;
        } else {
            share.slots++;
            share.data += n->size;
            share.morePieces += pieces > 0 ? pieces - 1 : 0;
        }
    }
    return share;
}


struct Game {
    FuzzedDataProvider &in;
    BlbBlob *blobs[2] = {nullptr, nullptr};
    BlbNode *walker = nullptr; /* the caller's node pointer variable */
    std::string pathTexts[2]; /* two paths may be alive in one call */
    int pathTurn = 0;

    explicit Game(FuzzedDataProvider &provider) : in(provider) {
        blobs[0] = blbInitialize(quietHandler);
        blobs[1] = blbInitialize(quietHandler);
        FUZZ_CHECK(blobs[0] != nullptr && blobs[1] != nullptr);
    }
    ~Game() {
        blbDestroy(blobs[0]);
        blbDestroy(blobs[1]);
    }

    int pickIndex() { return in.ConsumeBool() ? 1 : 0; }

    /* A blob handle, now and then null. */
    BlbBlob *pickBlob() { return in.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : blobs[pickIndex()]; }

    /* All nodes of one tree in pre-order, root first. */
    static std::vector<BlbNode *> nodesOf(BlbBlob *blob) {
        std::vector<BlbNode *> all{blob->root};
        for (const BlbNode *n = nextInTree(blob->root, blob->root); n != nullptr; n = nextInTree(n, blob->root))
            all.push_back(const_cast<BlbNode *>(n));
        return all;
    }

    /* A node of the given blob's tree, now and then null. */
    BlbNode *pickNode(BlbBlob *blob) {
        if (blob == nullptr || in.ConsumeIntegralInRange(0, 15) == 0) return nullptr;
        std::vector<BlbNode *> all = nodesOf(blob);
        return all[in.ConsumeIntegralInRange<size_t>(0, all.size() - 1)];
    }

    static BlbBlob *owner(BlbBlob *const blobs[2], const BlbNode *node) {
        if (node == nullptr) return nullptr;
        while (node->parent != nullptr) node = node->parent;
        for (int i = 0; i < 2; i++)
            if (blobs[i]->root == node) return blobs[i];
        return nullptr;
    }

    /* A label path, now and then null, empty or one of the special forms. */
    const char *pickPath() {
        std::string &pathText = pathTexts[pathTurn ^= 1];
        int kind = in.ConsumeIntegralInRange(0, 19);
        if (kind == 0) return nullptr;
        if (kind == 1) return "";
        if (kind == 2) return "/";
        if (kind == 3) return "___BLOBROOT___";
        if (kind == 4) {
            pathText = in.ConsumeRandomLengthString(12);
            return pathText.c_str();
        }
        pathText.clear();
        if (in.ConsumeIntegralInRange(0, 3) == 0) pathText += '/';
        int parts = in.ConsumeIntegralInRange(1, 4);
        for (int i = 0; i < parts; i++) {
            if (i > 0) pathText += in.ConsumeIntegralInRange(0, 7) == 0 ? "//" : "/";
            pathText += kLabels[in.ConsumeIntegralInRange<size_t>(0, kind < 12 ? 4 : 9)];
        }
        if (in.ConsumeIntegralInRange(0, 5) == 0) pathText += '/';
        return pathText.c_str();
    }

    /* Fresh heap data for a slot; *size may be 0 and the pointer null. */
    void *pickData(uint32_t *size) {
        std::string bytes = in.ConsumeRandomLengthString(10);
        *size = static_cast<uint32_t>(bytes.size());
        if (in.ConsumeIntegralInRange(0, 15) == 0) return nullptr;
        void *p = std::malloc(bytes.size() + 1);
        FUZZ_CHECK(p != nullptr);
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }

    BlbDestructor pickDestructor() { return in.ConsumeBool() ? &std::free : &countingFree; }

    static void statusAgrees(int result) { FUZZ_CHECK((result == 0) == (blbLastError == BLB_OK)); }

    void checkBoth() {
        checkBlob(blobs[0]);
        checkBlob(blobs[1]);
    }

    /* Replaces blob i by a blob read from a stream or a text, when one was made. */
    void replace(int i, BlbBlob *fresh) {
        if (fresh == nullptr) return;
        blbDestroy(blobs[i]);
        blobs[i] = fresh;
        walker = nullptr;
    }

    void step() {
        BlbNode *const currents[2] = {blobs[0]->current, blobs[1]->current};
        int op = in.ConsumeIntegralInRange(0, 29);
        switch (op) {
            case 0: {
                int flag = in.ConsumeIntegralInRange(0, 8) == 0 ? 2 : in.ConsumeIntegralInRange(0, 1);
                BlbBlob *b = pickBlob();
                statusAgrees(blbAddFrame(b, pickPath(), flag));
                break;
            }
            case 1:
            case 2: {
                BlbBlob *b = pickBlob();
                const char *path = pickPath();
                uint32_t size = 0;
                void *data = pickData(&size);
                int r = blbAddSlot(b, path, data, size, in.ConsumeIntegral<unsigned char>(), pickDestructor());
                statusAgrees(r);
                if (r != 0) std::free(data);
                if (b != nullptr) FUZZ_CHECK(b->current == currents[b == blobs[1]]);
                break;
            }
            case 3: {
                BlbBlob *b = pickBlob();
                BlbNode *n = blbFindNode(b, pickPath());
                FUZZ_CHECK((n != nullptr) == (blbLastError == BLB_OK));
                if (b != nullptr) FUZZ_CHECK(b->current == currents[b == blobs[1]]);
                break;
            }
            case 4: statusAgrees(blbOpenFrameByName(pickBlob(), pickPath())); break;
            case 5: {
                BlbBlob *b = pickBlob();
                if (owner(blobs, walker) != b && walker != nullptr && walker->type == 'f') break;
                statusAgrees(blbOpenCurrentFrame(b, &walker));
                break;
            }
            case 6: statusAgrees(blbCloseFrame(pickBlob())); break;
            case 7: {
                BlbBlob *b = pickBlob();
                int r = blbCloseCurrentFrame(b, &walker);
                statusAgrees(r);
                if (r != 0) FUZZ_CHECK(blbLastError == BLB_ERR_AT_ROOT);
                break;
            }
            case 8: statusAgrees(in.ConsumeBool() ? blbPushFrame(pickBlob()) : blbPopFrame(pickBlob())); break;
            case 9: {
                BlbBlob *b = pickBlob();
                BlbNode *first = blbGetFirstNode(b);
                if (b != nullptr) {
                    FUZZ_CHECK(first == b->current->firstChild && blbLastError == BLB_OK);
                    walker = first;
                }
                break;
            }
            case 10: {
                BlbNode *before = walker;
                int r = blbGetNextNode(&walker);
                statusAgrees(r);
                if (r != 0) FUZZ_CHECK(walker == before && blbLastError == BLB_ERR_END_OF_LIST);
                break;
            }
            case 11: walker = pickNode(blobs[pickIndex()]); break;
            case 12: checkLocation(pickBlob()); break;
            case 13: readAttributes(pickNode(blobs[pickIndex()])); break;
            case 14: readAttributesByName(pickBlob(), pickPath()); break;
            case 15: {
                unsigned char t = in.ConsumeIntegral<unsigned char>();
                if (in.ConsumeBool())
                    statusAgrees(blbSetDataType(pickBlob(), pickNode(blobs[pickIndex()]), t));
                else
                    statusAgrees(blbSetDataTypeByName(pickBlob(), pickPath(), t));
                break;
            }
            case 16:
                if (in.ConsumeBool())
                    statusAgrees(blbSetDestructor(pickBlob(), pickNode(blobs[pickIndex()]), pickDestructor()));
                else
                    statusAgrees(blbSetDestructorByName(pickBlob(), pickPath(), pickDestructor()));
                break;
            case 17: updateData(); break;
            case 18: {
                BlbBlob *b = pickBlob();
                if (owner(blobs, walker) != b && walker != nullptr && walker->parent != nullptr) break;
                statusAgrees(blbDeleteCurrentNode(b, &walker));
                break;
            }
            case 19:
                statusAgrees(blbDeleteNodeByName(pickBlob(), pickPath()));
                walker = nullptr;
                break;
            case 20: statistics(); break;
            case 21: {
                int s = pickIndex(), t = pickIndex();
                BlbBlob *sb = in.ConsumeIntegralInRange(0, 20) == 0 ? nullptr : blobs[s];
                BlbBlob *tb = in.ConsumeIntegralInRange(0, 20) == 0 ? nullptr : blobs[t];
                BlbNode *node = in.ConsumeIntegralInRange(0, 10) == 0 ? blobs[1 - s]->root : pickNode(blobs[s]);
                BlbNode *frame = pickNode(blobs[t]);
                int r = blbMoveNode(sb, node, tb, frame);
                statusAgrees(r);
                if (r == 0) FUZZ_CHECK(node->parent == frame && frame->lastChild == node);
                break;
            }
            case 22: {
                BlbBlob *sb = pickBlob(), *tb = pickBlob();
                const char *picked = pickPath();
                std::string sourcePath = picked != nullptr ? picked : "";
                const char *sp = picked != nullptr ? sourcePath.c_str() : nullptr;
                const char *tp = pickPath();
                BlbNode *node = sb != nullptr && sp != nullptr && *sp != '\0' ? blbFindNode(sb, sp) : nullptr;
                BlbNode *frame = tb != nullptr && tp != nullptr && *tp != '\0' ? blbFindNode(tb, tp) : nullptr;
                int r = blbMoveNodeByName(sb, sp, tb, tp);
                statusAgrees(r);
                if (r == 0) FUZZ_CHECK(node->parent == frame && frame->lastChild == node);
                break;
            }
            case 23:
            case 24: copy(op == 24); break;
            case 25: {
                int i = pickIndex();
                TreeFacts facts = checkBlob(blobs[i]);
                if (facts.nodes > 3000) break;
                checkStreamRoundTrip(blobs[i], facts);
                break;
            }
            case 26: {
                int i = pickIndex();
                TreeFacts facts = checkBlob(blobs[i]);
                if (facts.nodes > 3000) break;
                int width = in.ConsumeIntegralInRange(-2, 24);
                if (!facts.slashLabel && !facts.zeroSlot) checkTextRoundTrip(blobs[i], width);
                int result = 0;
                BlbBlob *fresh = readText(textOf(blobs[i], width), &result);
                if (in.ConsumeBool()) replace(i, fresh); else blbDestroy(fresh);
                break;
            }
            case 27: {
                /* A stream from the input: labels holding "/" and slots of size 0 come in this way. */
                std::string bytes = in.ConsumeBool() ? in.ConsumeRandomLengthString(200) : structuredStream();
                BlbBlob *fresh = blbConvertFromStream(reinterpret_cast<const unsigned char *>(bytes.data()),
                                                      static_cast<uint32_t>(bytes.size()), quietHandler);
                replace(pickIndex(), fresh);
                break;
            }
            case 28: {
                int result = 0;
                BlbBlob *fresh = readText(in.ConsumeRandomLengthString(200), &result);
                if (fresh != nullptr) replace(pickIndex(), fresh);
                break;
            }
            default: {
                unsigned char *stream = reinterpret_cast<unsigned char *>(1);
                FUZZ_CHECK(blbConvertToStream(nullptr, &stream) == 0 && blbLastError == BLB_ERR_NO_BLOB);
                FUZZ_CHECK(stream == reinterpret_cast<unsigned char *>(1));
                break;
            }
        }
        checkBoth();
    }

    /* A well-formed stream of a small random tree whose labels may hold "/"
       and whose slots may be empty: raw bytes seldom make a stream whose
       header adds up. */
    std::string structuredStream() {
        blbstream::StreamBuilder out;
        std::vector<std::string> above; /* the labels of the frames on the way */
        /* pre-order: each frame record is followed by its children */
        auto node = [&](auto &&self, int depth) -> void {
            const std::string label = streamLabel(above);
            if (depth < 4 && in.ConsumeBool()) {
                uint32_t children = in.ConsumeIntegralInRange<uint32_t>(0, 3);
                out.frame(label, children);
                above.push_back(label);
                for (uint32_t i = 0; i < children; i++) self(self, depth + 1);
                above.pop_back();
            } else {
                std::string bytes = in.ConsumeRandomLengthString(6);
                out.slot(label, in.ConsumeIntegral<unsigned char>(), bytes);
            }
        };
        uint32_t top = in.ConsumeIntegralInRange<uint32_t>(0, 4);
        for (uint32_t i = 0; i < top; i++) node(node, 0);
        return out.str();
    }

    /* A label for a stream record below the frames labelled above: one of
       the fixed ones, a label path of one to three pieces, relative ("y/m")
       or absolute ("/a/b"), or an absolute path through some of the frames
       above ("/a/y" inside a), which the adding operations of a copy take as
       a path: it can lead back into the source, even into a frame the copy
       has not reached yet. */
    std::string streamLabel(const std::vector<std::string> &above) {
        int kind = in.ConsumeIntegralInRange(0, 7);
        if (kind == 0) return kStreamLabels[in.ConsumeIntegralInRange<size_t>(0, 9)];
        std::string label;
        int pieces = 1;
        if (kind == 4) {
            pieces = in.ConsumeIntegralInRange(2, 3);
        } else if (kind == 5) {
            label = "/";
            pieces = in.ConsumeIntegralInRange(1, 3);
        } else if (kind >= 6 && !above.empty()) {
            size_t through = in.ConsumeIntegralInRange<size_t>(1, above.size());
            for (size_t i = 0; i < through; i++) label += "/" + above[i];
        }
        for (int i = 0; i < pieces; i++) {
            if (!label.empty() && label.back() != '/') label += '/';
            label += kPathPieces[in.ConsumeIntegralInRange<size_t>(0, 2)];
        }
        return label;
    }

    void checkLocation(BlbBlob *b) {
        char *loc = blbCurrentLocationByName(b);
        if (b == nullptr) {
            FUZZ_CHECK(loc == nullptr && blbLastError == BLB_ERR_NO_BLOB);
            FUZZ_CHECK(blbCurrentLocation(b) == nullptr);
            return;
        }
        FUZZ_CHECK(loc != nullptr && blbLastError == BLB_OK);
        std::string want;
        for (const BlbNode *f = b->current; f->parent != nullptr; f = f->parent)
            want = std::string(f->label) + "/" + want;
        want = "/" + want;
        FUZZ_CHECK(want == loc);
        std::free(loc);
        FUZZ_CHECK(blbCurrentLocation(b) == b->current);
    }

    void readAttributes(BlbNode *n) {
        const char *label = blbGetLabel(n);
        FUZZ_CHECK(n == nullptr ? label == nullptr : label == n->label);
        char type = blbGetNodeType(n);
        FUZZ_CHECK(n == nullptr ? type == 0 : type == n->type);
        uint32_t size = blbGetSize(n);
        FUZZ_CHECK(n == nullptr ? size == 0 : size == n->size);
        void *data = reinterpret_cast<void *>(1);
        unsigned char dataType = 0xA5;
        int copy = in.ConsumeIntegralInRange(0, 2);
        size = blbGetData(n, &data, &dataType, copy);
        if (n == nullptr || n->type != 's') {
            FUZZ_CHECK(size == 0 && data == reinterpret_cast<void *>(1) && dataType == 0xA5);
            FUZZ_CHECK(blbLastError == (n == nullptr ? BLB_ERR_NO_NODE : BLB_ERR_NOT_SLOT));
            return;
        }
        FUZZ_CHECK(blbLastError == BLB_OK && size == n->size && dataType == n->dataType);
        if (copy == 1) {
            FUZZ_CHECK(data != nullptr && data != n->data);
            FUZZ_CHECK(n->size == 0 || std::memcmp(data, n->data, n->size) == 0);
            std::free(data);
        } else {
            FUZZ_CHECK(data == n->data);
        }
        FUZZ_CHECK(blbGetDataType(n) == n->dataType && blbLastError == BLB_OK);
    }

    void readAttributesByName(BlbBlob *b, const char *path) {
        BlbNode *found = blbFindNode(b, path);
        int findStatus = blbLastError;
        char type = blbGetNodeTypeByName(b, path);
        if (found == nullptr) {
            FUZZ_CHECK(type == 0);
            FUZZ_CHECK(blbLastError == findStatus || (findStatus == BLB_OK && blbLastError == BLB_ERR_NOT_FOUND));
        } else {
            FUZZ_CHECK(type == found->type && blbLastError == BLB_OK);
            FUZZ_CHECK(blbGetSizeByName(b, path) == found->size);
        }
        void *data = reinterpret_cast<void *>(1);
        unsigned char dataType = 0xA5;
        int copy = in.ConsumeIntegralInRange(0, 1);
        uint32_t size = blbGetDataByName(b, path, &data, &dataType, copy);
        if (found == nullptr || found->type != 's') {
            FUZZ_CHECK(size == 0 && data == reinterpret_cast<void *>(1) && dataType == 0xA5);
            return;
        }
        FUZZ_CHECK(size == found->size && dataType == found->dataType);
        if (copy == 1) std::free(data);
        FUZZ_CHECK(blbGetDataTypeByName(b, path) == found->dataType);
    }

    void updateData() {
        bool byName = in.ConsumeBool();
        int i = pickIndex();
        BlbBlob *b = in.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : blobs[i];
        BlbNode *n = nullptr;
        const char *path = nullptr;
        if (byName) {
            path = pickPath();
            n = b != nullptr && path != nullptr && *path != '\0' ? blbFindNode(b, path) : nullptr;
        } else {
            n = pickNode(blobs[i]);
        }
        void *old = n != nullptr && n->type == 's' ? n->data : nullptr;
        uint32_t size = 0;
        void *data = pickData(&size);
        int r = byName ? blbUpdateDataByName(b, path, data, size, in.ConsumeIntegral<unsigned char>())
                       : blbUpdateData(b, n, data, size, in.ConsumeIntegral<unsigned char>());
        statusAgrees(r);
        if (r == 0) {
            FUZZ_CHECK(n->data == data && n->size == size);
            std::free(old); /* replaced data is the caller's again */
        } else {
            std::free(data);
        }
    }

    void statistics() {
        uint32_t f = 7, s = 7, l = 7, d = 7;
        BlbNode *n = nullptr;
        int r;
        if (in.ConsumeBool()) {
            n = pickNode(blobs[pickIndex()]);
            r = blbNodeStatistics(n, &f, &s, &l, &d);
        } else {
            BlbBlob *b = pickBlob();
            const char *path = pickPath();
            n = blbFindNode(b, path);
            r = blbNodeStatisticsByName(b, path, &f, &s, &l, &d);
        }
        statusAgrees(r);
        if (n == nullptr) {
            FUZZ_CHECK(r == -1 && f == 7 && s == 7 && l == 7 && d == 7);
            return;
        }
        FUZZ_CHECK(r == 0);
        uint32_t frames = 0, slots = 0, labels = 0, data = 0;
        labels = static_cast<uint32_t>(std::strlen(n->label));
        if (n->type == 'f') {
            frames = 1;
            for (const BlbNode *m = nextInTree(n, n); m != nullptr; m = nextInTree(m, n)) {
                labels += static_cast<uint32_t>(std::strlen(m->label));
                if (m->type == 'f') {
                    frames++;
                } else {
                    slots++;
                    data += m->size;
                }
            }
        } else {
            slots = 1;
            data = n->size;
        }
        FUZZ_CHECK(f == frames && s == slots && l == labels && d == data);
    }

    void copy(bool byName) {
        int s = pickIndex(), t = pickIndex();
        if (nodesOf(blobs[0]).size() + nodesOf(blobs[1]).size() > 3000) return;
        BlbNode *const currents[2] = {blobs[0]->current, blobs[1]->current};
        int r;
        BlbBlob *sb = in.ConsumeIntegralInRange(0, 20) == 0 ? nullptr : blobs[s];
        BlbBlob *tb = in.ConsumeIntegralInRange(0, 20) == 0 ? nullptr : blobs[t];
        BlbNode *node = nullptr, *frame = nullptr;
        std::string sourcePath, targetPath;
        const char *sp = nullptr, *tp = nullptr;
        if (byName) {
            const char *picked = pickPath();
            sourcePath = picked != nullptr ? picked : "";
            sp = picked != nullptr ? sourcePath.c_str() : nullptr;
            picked = pickPath();
            targetPath = picked != nullptr ? picked : "";
            tp = picked != nullptr ? targetPath.c_str() : nullptr;
            node = sb != nullptr && sp != nullptr && *sp != '\0' ? blbFindNode(sb, sp) : nullptr;
            frame = tb != nullptr && tp != nullptr && *tp != '\0' ? blbFindNode(tb, tp) : nullptr;
        } else {
            node = pickNode(blobs[in.ConsumeIntegralInRange(0, 5) == 0 ? 1 - s : s]);
            frame = pickNode(blobs[t]);
        }
        /* Where no label holds "/", every node lands where the copy began: the
           target frame gains one equal subtree (or one per child of a root
           frame), unless a slot of size 0 stops the copy with 12. */
        const uint32_t before = frame != nullptr && frame->type == 'f' ? frame->childCount : 0;
        const bool whole = sb != nullptr && node == sb->root;
        const bool plain =
            node != nullptr && !anyBelow(node, [](const BlbNode *n) { return std::strchr(n->label, '/') != nullptr; });
        const bool zero = node != nullptr && anyBelow(node, [](const BlbNode *n) { return n->type == 's' && n->size == 0; });
        /* Taken before the copy: labels holding "/" can lead its additions
           back into the source. */
        const Share share = node != nullptr ? shareOf(node, whole) : Share{};
        const Share targetBefore = tb != nullptr ? Share{tb->frameCount, tb->slotCount, tb->dataBytes, 0} : Share{};
        r = byName ? blbCopyNodeByName(sb, sp, tb, tp) : blbCopyNode(sb, node, tb, frame);
        statusAgrees(r);
        FUZZ_CHECK(blobs[0]->current == currents[0] && blobs[1]->current == currents[1]);
        if (r != 0) {
            if (blbLastError == BLB_ERR_FAILED && plain) FUZZ_CHECK(zero);
            return;
        }
        FUZZ_CHECK(!zero);
        /* Whatever the labels, exactly the nodes that existed when the copy
           began are copied, each once. */
        FUZZ_CHECK(tb->slotCount - targetBefore.slots == share.slots);
        FUZZ_CHECK(tb->dataBytes - targetBefore.data == share.data);
        const uint32_t framesMade = tb->frameCount - targetBefore.frames;
        FUZZ_CHECK(framesMade >= share.frames && framesMade <= share.frames + share.morePieces);
        if (!plain) return;
        const uint32_t added = whole ? node->childCount : 1;
        FUZZ_CHECK(frame->childCount == before + added);
        const BlbNode *copy = frame->lastChild;
        for (uint32_t k = 1; k < added; k++) copy = copy->prev;
        const BlbNode *original = whole ? node->firstChild : node;
        for (uint32_t k = 0; k < added; k++, original = original->next, copy = copy->next)
            FUZZ_CHECK(isCopyOf(original, copy));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    Game game(in);
    int steps = 0;
    while (in.remaining_bytes() > 0 && steps++ < 400) game.step();
    return 0;
}
