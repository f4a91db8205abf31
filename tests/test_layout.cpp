// The memory layout under the interface: the lookup index of wide frames keeps
// first-match semantics through every operation that links or unlinks a child,
// and a blob holds about what it holds live: deleting most of a read blob gives
// most of its memory back, and adding and deleting for long does not grow it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "blob_check.h"
#include "vodov32.h"

using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;

namespace {

// Wide enough for an index (which is built from 8 children on), with the
// labels l0..l9 each carried by several children and frames among them.
constexpr int kWidth = 60;
constexpr int kLabels = 10;

std::string labelOf(int i) { return "l" + std::to_string(i % kLabels); }

void addSlot(BlbBlob *b, const std::string &path, uint32_t tag) {
    void *data = malloc(sizeof tag);
    ASSERT_NE(data, nullptr);
    memcpy(data, &tag, sizeof tag);
    ASSERT_EQ(blbAddSlot(b, path.c_str(), data, sizeof tag, 'u', free), 0) << path;
}

// /w holding kWidth children labelled l0, l1, ..., l9, l0, ...; every third
// a frame, the others slots tagged with their position.
void buildWide(BlbBlob *b) {
    for (int i = 0; i < kWidth; i++) {
        if (i % 3 == 0)
            ASSERT_EQ(blbAddFrame(b, ("/w/" + labelOf(i)).c_str(), 0), 0);
        else
            addSlot(b, "/w/" + labelOf(i), static_cast<uint32_t>(i));
    }
}

// The first child of frame labelled label, by walking the list.
const BlbNode *firstByScan(const BlbNode *frame, const std::string &label) {
    for (const BlbNode *c = frame->firstChild; c != nullptr; c = c->next)
        if (label == c->label) return c;
    return nullptr;
}

// Every label of the frame, and a few it does not hold, is found as the
// first child in order that carries it.
::testing::AssertionResult FirstMatchHolds(BlbBlob *b, const char *framePath) {
    const BlbNode *frame = blbFindNode(b, framePath);
    if (frame == nullptr) return ::testing::AssertionFailure() << framePath << " not found";
    std::vector<std::string> labels = {"absent", "l", "l00", "moved", "copied"};
    for (int i = 0; i < kLabels; i++) labels.push_back(labelOf(i));
    for (const std::string &label : labels) {
        const std::string path = std::string(framePath) + "/" + label;
        const BlbNode *found = blbFindNode(b, path.c_str());
        const BlbNode *expected = firstByScan(frame, label);
        if (found != expected)
            return ::testing::AssertionFailure() << path << ": found " << static_cast<const void *>(found)
                                                 << ", first in order " << static_cast<const void *>(expected);
    }
    return BlobIsConsistent(b);
}

// Deletes the child of /w at position pos by pointer.
void deleteAt(BlbBlob *b, int pos) {
    BlbNode *node = blbFindNode(b, "/w")->firstChild;
    for (int i = 0; i < pos; i++) node = node->next;
    ASSERT_EQ(blbDeleteCurrentNode(b, &node), 0);
}

struct IndexCase {
    const char *name;
    std::function<void(BlbBlob *b, BlbBlob *other)> step;
};

TEST(WideFrameIndex, FirstMatchSurvivesEveryLinkAndUnlink) {
    const std::vector<IndexCase> cases = {
        {"adding a duplicate of every label", [](BlbBlob *b, BlbBlob *) {
             for (int i = 0; i < kLabels; i++) addSlot(b, "/w/" + labelOf(i), 100);
         }},
        {"adding by path through the frame", [](BlbBlob *b, BlbBlob *) {
             addSlot(b, "/w/l3/inner", 1);  // l3's first child is a frame: it goes there
             addSlot(b, "/w/new/inner", 2); // a new frame at the end
         }},
        {"growing the index", [](BlbBlob *b, BlbBlob *) {
             for (int i = 0; i < 500; i++) addSlot(b, "/w/x" + std::to_string(i), 3);
         }},
        {"deleting the first of a label by name", [](BlbBlob *b, BlbBlob *) {
             ASSERT_EQ(blbDeleteNodeByName(b, "/w/l1"), 0);
             ASSERT_EQ(blbDeleteNodeByName(b, "/w/l1"), 0);
         }},
        {"deleting by pointer: first, middle, last child", [](BlbBlob *b, BlbBlob *) {
             deleteAt(b, 0);
             deleteAt(b, 17);
             deleteAt(b, static_cast<int>(blbFindNode(b, "/w")->childCount) - 1);
         }},
        {"deleting every child of a label", [](BlbBlob *b, BlbBlob *) {
             while (blbFindNode(b, "/w/l2") != nullptr) ASSERT_EQ(blbDeleteNodeByName(b, "/w/l2"), 0);
         }},
        {"moving the first of a label to the end of its own frame", [](BlbBlob *b, BlbBlob *) {
             ASSERT_EQ(blbMoveNodeByName(b, "/w/l4", b, "/w"), 0);
         }},
        {"moving into the frame from elsewhere in the blob", [](BlbBlob *b, BlbBlob *) {
             ASSERT_EQ(blbAddFrame(b, "/elsewhere/l5", 0), 0);
             ASSERT_EQ(blbMoveNodeByName(b, "/elsewhere/l5", b, "/w"), 0);
             ASSERT_EQ(blbMoveNodeByName(b, "/w/l6", b, "/elsewhere"), 0);
         }},
        {"moving out to another blob and back", [](BlbBlob *b, BlbBlob *other) {
             ASSERT_EQ(blbAddFrame(other, "/o", 0), 0);
             ASSERT_EQ(blbMoveNodeByName(b, "/w/l7", other, "/o"), 0);
             ASSERT_EQ(blbAddFrame(other, "/o/moved", 0), 0);
             ASSERT_EQ(blbMoveNodeByName(other, "/o/moved", b, "/w"), 0);
             ASSERT_EQ(blbMoveNodeByName(other, "/o/l7", b, "/w"), 0);
         }},
        {"copying children in, duplicates included", [](BlbBlob *b, BlbBlob *other) {
             ASSERT_EQ(blbAddFrame(other, "/c/copied", 0), 0);
             addSlot(other, "/c/l8", 9);
             ASSERT_EQ(blbCopyNodeByName(other, "/c/copied", b, "/w"), 0);
             ASSERT_EQ(blbCopyNodeByName(other, "/c/l8", b, "/w"), 0);
             ASSERT_EQ(blbCopyNodeByName(b, "/w/l9", b, "/w"), 0);
         }},
        {"emptying the blob by its root name and building again", [](BlbBlob *b, BlbBlob *) {
             ASSERT_EQ(blbDeleteNodeByName(b, "/"), 0);
             buildWide(b);
         }},
    };
    for (const IndexCase &c : cases) {
        SCOPED_TRACE(c.name);
        BlobGuard b, other;
        buildWide(b.get());
        ASSERT_TRUE(FirstMatchHolds(b.get(), "/w"));  // builds the index
        c.step(b.get(), other.get());
        EXPECT_TRUE(FirstMatchHolds(b.get(), "/w"));
        EXPECT_TRUE(BlobIsConsistent(other.get()));
    }
}

// Both readers make wide frames whose lookups find the first match, and a
// blob read back holds its duplicates in order.
TEST(WideFrameIndex, FirstMatchInWhatTheReadersMake) {
    BlobGuard b;
    buildWide(b.get());
    unsigned char *stream = nullptr;
    const uint32_t length = blbConvertToStream(b.get(), &stream);
    ASSERT_NE(stream, nullptr);
    BlobGuard fromStream(blbConvertFromStream(stream, length, blbtest::RecordingHandler));
    free(stream);
    ASSERT_NE(fromStream.get(), nullptr);
    EXPECT_TRUE(FirstMatchHolds(fromStream.get(), "/w"));
    for (int i = 0; i < kLabels; i++) addSlot(fromStream.get(), "/w/" + labelOf(i), 7);
    EXPECT_TRUE(FirstMatchHolds(fromStream.get(), "/w"));

    const std::string path = ::testing::TempDir() + "vodov32_layout_" +
                             std::to_string(reinterpret_cast<uintptr_t>(&path)) + ".txt";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(blbBlobToFile(b.get(), f, 0), 0);
    fclose(f);
    BlbBlob *read = nullptr;
    EXPECT_EQ(blbFileToBlob(path.c_str(), &read, blbtest::RecordingHandler), BLB_PARSE_EOF);
    remove(path.c_str());
    BlobGuard fromText(read);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(FirstMatchHolds(fromText.get(), "/w"));
}

// Ninety children with labels of their own fill most of a 128-slot table
// (built for the first forty, grown only past three quarters), so probes run
// past the entries of other labels. Each label in turn leaves (its entry is
// marked removed, not freed) and comes back at the end: every other label
// must still be found past the removed entry, the one that left must not be,
// and it must be found again once back.
TEST(WideFrameIndex, ProbesRunPastARemovedEntry) {
    BlobGuard b;
    constexpr int kChildren = 90;
    auto label = [](int i) { return "/w/c" + std::to_string(i); };
    for (int i = 0; i < kChildren; i++) {
        addSlot(b.get(), label(i), static_cast<uint32_t>(i));
        if (i == 39) {
            ASSERT_NE(blbFindNode(b.get(), label(0).c_str()), nullptr);  // builds the index
        }
    }
    for (int gone = 0; gone < kChildren; gone++) {
        SCOPED_TRACE(label(gone));
        BlbNode *node = blbFindNode(b.get(), label(gone).c_str());
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(blbDeleteCurrentNode(b.get(), &node), 0);
        EXPECT_EQ(blbFindNode(b.get(), label(gone).c_str()), nullptr);
        for (int i = 0; i < kChildren; i++) {
            if (i == gone) continue;
            const BlbNode *found = blbFindNode(b.get(), label(i).c_str());
            ASSERT_NE(found, nullptr) << label(i);
            EXPECT_EQ(*static_cast<const uint32_t *>(found->data), static_cast<uint32_t>(i));
        }
        addSlot(b.get(), label(gone), static_cast<uint32_t>(gone));
        EXPECT_NE(blbFindNode(b.get(), label(gone).c_str()), nullptr);
    }
    EXPECT_TRUE(FirstMatchHolds(b.get(), "/w"));
}

// Every label of the frame at framePath is found, through the index, as the
// first child in order that carries it; by one pass over the children, for
// wide frames.
::testing::AssertionResult EveryLabelFindsItsFirst(BlbBlob *b, const std::string &framePath) {
    const BlbNode *frame = blbFindNode(b, framePath.c_str());
    if (frame == nullptr) return ::testing::AssertionFailure() << framePath << " not found";
    std::unordered_map<std::string, const BlbNode *> first;
    for (const BlbNode *c = frame->firstChild; c != nullptr; c = c->next) first.emplace(c->label, c);
    first.emplace("absent", nullptr);
    for (const auto &[label, expected] : first) {
        const BlbNode *found = blbFindNode(b, (framePath + "/" + label).c_str());
        if (found != expected)
            return ::testing::AssertionFailure() << label << ": found " << static_cast<const void *>(found)
                                                 << ", first in order " << static_cast<const void *>(expected);
    }
    return BlobIsConsistent(b);
}

// A frame of k0..k99999 twice, in that order, looked up once: its first
// child is taken off 10^5 times, by a delete or by a move to the frame's own
// end (a rotation). Each unlink hands the label's entry to the next child
// with that label, 10^5 children further on; after each step that child is
// what the lookup finds, and at the end every label finds its first.
TEST(WideFrameIndex, UnlinkingTheFirstOfARepeatedLabel) {
    constexpr int kLabelsHeld = 100000;
    static uint32_t payload = 0x5eed;
    for (const bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "moved to the frame's own end" : "deleted");
        BlobGuard b;
        ASSERT_EQ(blbAddFrame(b.get(), "/w", 1), 0);
        std::vector<BlbNode *> nodes;
        for (int round = 0; round < 2; round++) {
            for (int i = 0; i < kLabelsHeld; i++) {
                ASSERT_EQ(blbAddSlot(b.get(), ("k" + std::to_string(i)).c_str(), &payload, sizeof payload, 'u', nullptr), 0);
                nodes.push_back(b->current->lastChild);
            }
        }
        BlbNode *const w = b->current;
        ASSERT_EQ(blbFindNode(b.get(), "k0"), nodes[0]);  // builds the index
        for (int i = 0; i < kLabelsHeld; i++) {
            BlbNode *first = w->firstChild;
            ASSERT_EQ(first, nodes[static_cast<size_t>(i)]);
            if (rotate)
                ASSERT_EQ(blbMoveNode(b.get(), first, b.get(), w), 0);
            else
                ASSERT_EQ(blbDeleteCurrentNode(b.get(), &first), 0);
            const std::string label = "k" + std::to_string(i);
            ASSERT_EQ(blbFindNode(b.get(), label.c_str()), nodes[static_cast<size_t>(i + kLabelsHeld)]) << label;
        }
        EXPECT_TRUE(EveryLabelFindsItsFirst(b.get(), "/w"));
        // A second lap of the rotation brings the first copies first again;
        // deleting what the first lap left empties the frame.
        for (int i = 0; i < kLabelsHeld; i++) {
            BlbNode *first = w->firstChild;
            if (rotate)
                ASSERT_EQ(blbMoveNode(b.get(), first, b.get(), w), 0);
            else
                ASSERT_EQ(blbDeleteCurrentNode(b.get(), &first), 0);
        }
        if (rotate) {
            EXPECT_EQ(blbFindNode(b.get(), "k7"), nodes[7]);
            EXPECT_TRUE(EveryLabelFindsItsFirst(b.get(), "/w"));
        } else {
            EXPECT_EQ(w->childCount, 0u);
            EXPECT_EQ(blbFindNode(b.get(), "k7"), nullptr);
        }
    }
}

// A node moved into another blob stays in a block of the blob that made it.
// That blob goes first; the moved nodes are then read, written, moved within
// their new blob, copied, added to and released. (The sanitizer runs see any
// byte read after it went.) Both a blob of the adding operations and one of
// a reader, which cuts its nodes from smaller blocks.
TEST(MovedNodes, OutliveTheBlobThatMadeThem) {
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "made by a reader" : "made by adding");
        BlobGuard maker;
        for (int i = 0; i < 30; i++) addSlot(maker.get(), "/m/s" + std::to_string(i), static_cast<uint32_t>(i));
        for (int i = 0; i < 5; i++) addSlot(maker.get(), "/m/f/t" + std::to_string(i), static_cast<uint32_t>(i));
        BlbBlob *from = maker.get();
        BlobGuard readBlob(nullptr);
        if (read) {
            unsigned char *bytes = nullptr;
            const uint32_t length = blbConvertToStream(maker.get(), &bytes);
            ASSERT_NE(bytes, nullptr);
            readBlob.blob = blbConvertFromStream(bytes, length, blbtest::RecordingHandler);
            free(bytes);
            ASSERT_NE(readBlob.get(), nullptr);
            from = readBlob.get();
        }
        BlobGuard keeper;
        addSlot(keeper.get(), "/k/own", 1);
        ASSERT_EQ(blbMoveNodeByName(from, "/m", keeper.get(), "/k"), 0);
        ASSERT_EQ(blbDestroy(from), 0);
        if (read) readBlob.release(); else maker.release();

        BlbBlob *k = keeper.get();
        const BlbNode *s7 = blbFindNode(k, "/k/m/s7");
        ASSERT_NE(s7, nullptr);
        EXPECT_EQ(*static_cast<const uint32_t *>(s7->data), 7u);
        EXPECT_STREQ(s7->label, "s7");
        ASSERT_EQ(blbMoveNodeByName(k, "/k/m/f", k, "/k"), 0);
        ASSERT_EQ(blbCopyNodeByName(k, "/k/m", k, "/"), 0);
        addSlot(k, "/k/m/added", 99);
        unsigned char *bytes = nullptr;
        EXPECT_NE(blbConvertToStream(k, &bytes), 0u);
        free(bytes);
        for (int i = 0; i < 30; i += 2) ASSERT_EQ(blbDeleteNodeByName(k, ("/k/m/s" + std::to_string(i)).c_str()), 0);
        ASSERT_TRUE(BlobIsConsistent(k));
        ASSERT_EQ(blbDeleteNodeByName(k, "/k/f"), 0);
        EXPECT_EQ(k->slotCount, 1u + 15u + 1u + 30u);  // own, the odd s, added, and the copy's 30 s
    }  // the rest goes with the keeper
}

// ---- memory held ------------------------------------------------------------

#if defined(__GLIBC__)
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// How far the heap is above base now (0 when below).
size_t heapAbove(size_t base) {
    const size_t now = heapInUse();
    return now > base ? now - base : 0;
}
#endif

// A read blob of 100 frames of 200 slots each. 99 % of its slots are deleted
// in random order: a block of nodes stays only while one of its nodes lives,
// so well under half of what the read took stays held; deleting the rest
// gives everything back.
TEST(MemoryHeld, DeletingMostOfAReadBlob) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "needs the C library's heap figures";
#else
    constexpr int kFrames = 100, kSlots = 200;
    std::vector<unsigned char> stream;
    {
        BlobGuard b;
        for (int f = 0; f < kFrames; f++) {
            const std::string frame = "/f" + std::to_string(f) + "/s";
            for (int s = 0; s < kSlots; s++) addSlot(b.get(), frame + std::to_string(s), static_cast<uint32_t>(s));
        }
        unsigned char *bytes = nullptr;
        const uint32_t length = blbConvertToStream(b.get(), &bytes);
        ASSERT_NE(bytes, nullptr);
        stream.assign(bytes, bytes + length);
        free(bytes);
    }
    std::vector<BlbNode *> slots;
    slots.reserve(size_t{kFrames} * kSlots);  // before the heap is measured
    const size_t empty = heapInUse();
    BlobGuard read(blbConvertFromStream(stream.data(), static_cast<uint32_t>(stream.size()), blbtest::RecordingHandler));
    ASSERT_NE(read.get(), nullptr);
    const size_t full = heapInUse() - empty;
    const bool figures = full != 0;  // a sanitizer's allocator keeps none: the walk still runs

    for (BlbNode *f = read->root->firstChild; f != nullptr; f = f->next)
        for (BlbNode *s = f->firstChild; s != nullptr; s = s->next) slots.push_back(s);
    ASSERT_EQ(slots.size(), size_t{kFrames} * kSlots);
    std::mt19937 rng(14);
    std::shuffle(slots.begin(), slots.end(), rng);
    const size_t survivors = slots.size() / 100;
    for (size_t i = survivors; i < slots.size(); i++) ASSERT_EQ(blbDeleteCurrentNode(read.get(), &slots[i]), 0);
    ASSERT_TRUE(BlobIsConsistent(read.get()));
    const size_t held = heapInUse() - empty;
    if (figures) {
        printf("read blob of %zu slots: %zu bytes; after deleting 99 %% in random order: %zu bytes (%.1f %%)\n",
               slots.size(), full, held, 100.0 * static_cast<double>(held) / static_cast<double>(full));
        EXPECT_LT(held, full / 2);
    }

    for (size_t i = 0; i < survivors; i++) ASSERT_EQ(blbDeleteCurrentNode(read.get(), &slots[i]), 0);
    // Each of the 100 frames left keeps the block it stands in.
    const size_t frames = heapInUse() - empty;
    if (!figures) GTEST_SKIP() << "the C library's heap figures are not kept (a sanitizer's allocator)";
    printf("after deleting every slot: %zu bytes\n", frames);
    EXPECT_LT(frames, full / 4);
#endif
}

// 10^6 pairs of one add and one delete, at random places and with labels of
// random lengths, on a blob of 1,000 slots: the heap stays within twice what
// a fresh build of the same blob takes.
TEST(MemoryHeld, AddingAndDeletingForLong) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "needs the C library's heap figures";
#else
    constexpr int kFrames = 10, kSlots = 100;
    static uint32_t payload = 0x5eed;  // slots refer to it, nothing to release
    std::mt19937 rng(1014);
    auto randomLabel = [&rng] { return std::string(1 + rng() % 12, static_cast<char>('a' + rng() % 26)); };
    std::vector<std::string> frames;
    for (int f = 0; f < kFrames; f++) frames.push_back("/f" + std::to_string(f));

    std::vector<BlbNode *> live;
    live.reserve(size_t{kFrames} * kSlots + 1);  // before the heap is measured
    const size_t empty = heapInUse();
    BlobGuard b;
    auto add = [&](const std::string &frame) {
        ASSERT_EQ(blbAddSlot(b.get(), (frame + "/" + randomLabel()).c_str(), &payload, sizeof payload, 'u', nullptr), 0);
        live.push_back(blbFindNode(b.get(), frame.c_str())->lastChild);
    };
    for (int f = 0; f < kFrames; f++)
        for (int s = 0; s < kSlots; s++) add(frames[f]);
    const size_t fresh = heapInUse() - empty;

    size_t most = fresh;
    for (int i = 0; i < 1000000; i++) {
        add(frames[rng() % kFrames]);
        const size_t k = rng() % live.size();
        ASSERT_EQ(blbDeleteCurrentNode(b.get(), &live[k]), 0);
        live[k] = live.back();
        live.pop_back();
        if (i % 1000 == 0) most = std::max(most, heapInUse() - empty);
    }
    ASSERT_TRUE(BlobIsConsistent(b.get()));
    EXPECT_EQ(b->slotCount, static_cast<uint32_t>(kFrames * kSlots));
    if (fresh == 0) GTEST_SKIP() << "the C library's heap figures are not kept (a sanitizer's allocator)";
    printf("blob of 1,000 slots: %zu bytes fresh, at most %zu bytes over 10^6 add/delete pairs (%.2fx)\n", fresh,
           most, static_cast<double>(most) / static_cast<double>(fresh));
    EXPECT_LE(most, 2 * fresh);
#endif
}

// A slot added in a, moved into b and deleted there, 10^6 times: nothing
// lives, so nothing may stay. Every block of a's that a node moved out of is
// given back by whichever blob releases its last node. Then a frame of 10^4
// slots moved out of a whole, released in b by a delete or by b's end.
TEST(MemoryHeld, NodesMovedAwayAndReleasedElsewhere) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "needs the C library's heap figures";
#else
    static uint32_t payload = 0x5eed;  // slots refer to it, nothing to release
    BlobGuard a;
    BlobGuard b;
    ASSERT_EQ(blbAddSlot(a.get(), "warm", &payload, sizeof payload, 'u', nullptr), 0);
    const size_t start = heapInUse();
    // Without the heap figures (a sanitizer's allocator) the loop still runs,
    // shorter, for what the sanitizer sees.
    const int rounds = start != 0 ? 1000000 : 10000;
    size_t most = 0;
    for (int i = 0; i < rounds; i++) {
        ASSERT_EQ(blbAddSlot(a.get(), "moved", &payload, sizeof payload, 'u', nullptr), 0);
        ASSERT_EQ(blbMoveNodeByName(a.get(), "/moved", b.get(), "/"), 0);
        ASSERT_EQ(blbDeleteNodeByName(b.get(), "/moved"), 0);
        if (i % 997 == 0) most = std::max(most, heapAbove(start));
    }
    ASSERT_TRUE(BlobIsConsistent(a.get()));
    ASSERT_TRUE(BlobIsConsistent(b.get()));
    EXPECT_EQ(b->slotCount, 0u);
    if (start != 0) {
        printf("add in a, move into b, delete from b, 10^6 times: at most %zu bytes more\n", most);
        EXPECT_LT(most, size_t{64} << 10);
    }

    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "released by b's end" : "released by a delete in b");
        BlobGuard c;
        const size_t before = heapInUse();
        for (int i = 0; i < 10000; i++)
            ASSERT_EQ(blbAddSlot(a.get(), ("/big/s" + std::to_string(i)).c_str(), &payload, sizeof payload, 'u', nullptr), 0);
        const size_t full = heapInUse() - before;
        ASSERT_EQ(blbMoveNodeByName(a.get(), "/big", c.get(), "/"), 0);
        if (destroy)
            ASSERT_EQ(blbDestroy(c.release()), 0);
        else
            ASSERT_EQ(blbDeleteNodeByName(c.get(), "/big"), 0);
        if (before == 0) continue;
        const size_t held = heapAbove(before);
        printf("frame of 10^4 slots moved away: %zu bytes; after its release elsewhere: %zu bytes\n", full, held);
        EXPECT_LT(held, size_t{64} << 10);
    }
#endif
}

// 40 slots added in a, the first moved into b, the rest deleted in a, 10^5
// times: b keeps a node in each block of a's it took one from, and a cuts its
// next 40 from the places its deleted nodes left in those blocks, so the heap
// grows by about what b's own slots would take: here at most twice what 10^5
// slots made by b itself take.
TEST(MemoryHeld, DeletedBesideANodeThatMovedAway) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "needs the C library's heap figures";
#else
    static uint32_t payload = 0x5eed;
    const bool figures = heapInUse() != 0;
    const int rounds = figures ? 100000 : 5000;  // the loop still runs for what a sanitizer sees
    BlobGuard a, b;
    const size_t start = heapInUse();
    for (int i = 0; i < rounds; i++) {
        for (int k = 0; k < 40; k++) ASSERT_EQ(blbAddSlot(a.get(), "n", &payload, sizeof payload, 'u', nullptr), 0);
        ASSERT_EQ(blbMoveNodeByName(a.get(), "/n", b.get(), "/"), 0);
        ASSERT_EQ(blbDeleteNodeByName(a.get(), "/"), 0);
    }
    const size_t grown = heapAbove(start);
    ASSERT_TRUE(BlobIsConsistent(a.get()));
    ASSERT_TRUE(BlobIsConsistent(b.get()));
    EXPECT_EQ(b->slotCount, static_cast<uint32_t>(rounds));
    BlobGuard own;
    const size_t before = heapInUse();
    for (int i = 0; i < rounds; i++) ASSERT_EQ(blbAddSlot(own.get(), "n", &payload, sizeof payload, 'u', nullptr), 0);
    const size_t ownBytes = heapAbove(before);
    // Both ends release everything, whichever goes first.
    ASSERT_EQ(blbDestroy(a.release()), 0);
    ASSERT_EQ(blbDeleteNodeByName(b.get(), "/"), 0);
    if (!figures) GTEST_SKIP() << "the C library's heap figures are not kept (a sanitizer's allocator)";
    printf("40 added, 1 moved away, 39 deleted, 10^5 times: the heap grew by %zu bytes; 10^5 slots made by b "
           "itself: %zu bytes (%.2fx)\n",
           grown, ownBytes, static_cast<double>(grown) / static_cast<double>(ownBytes));
    EXPECT_LE(grown, 2 * ownBytes);
#endif
}

// A frame of 10^5 children, looked up in (which builds its index), then
// emptied child by child: the index shrinks with it and goes, so that the
// frame holds about what it holds live.
TEST(MemoryHeld, AnEmptiedWideFrameKeepsNoIndex) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "needs the C library's heap figures";
#else
    static uint32_t payload = 0x5eed;
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "/w", 0), 0);
    const size_t empty = heapInUse();
    constexpr int kChildren = 100000;
    for (int i = 0; i < kChildren; i++)
        ASSERT_EQ(blbAddSlot(b.get(), ("/w/c" + std::to_string(i)).c_str(), &payload, sizeof payload, 'u', nullptr), 0);
    const size_t unindexed = heapInUse() - empty;
    ASSERT_NE(blbFindNode(b.get(), "/w/c99999"), nullptr);
    const size_t full = heapInUse() - empty;
    BlbNode *const w = blbFindNode(b.get(), "/w");
    while (w->childCount > 1000) {
        BlbNode *first = w->firstChild;
        ASSERT_EQ(blbDeleteCurrentNode(b.get(), &first), 0);
    }
    ASSERT_NE(blbFindNode(b.get(), "/w/c99999"), nullptr);  // still through the index
    const size_t thousand = heapInUse() - empty;
    while (w->firstChild != nullptr) {
        BlbNode *first = w->firstChild;
        ASSERT_EQ(blbDeleteCurrentNode(b.get(), &first), 0);
    }
    ASSERT_TRUE(BlobIsConsistent(b.get()));
    if (empty == 0) GTEST_SKIP() << "the C library's heap figures are not kept (a sanitizer's allocator)";
    const size_t held = heapAbove(empty);
    printf("frame of 10^5 children: %zu bytes, %zu with its index; 1,000 children left: %zu; none: %zu\n",
           unindexed, full, thousand, held);
    EXPECT_GT(full - unindexed, size_t{1} << 20);  // the index was there
    EXPECT_LT(thousand, size_t{256} << 10);
    EXPECT_LT(held, size_t{16} << 10);
#endif
}

}  // namespace
