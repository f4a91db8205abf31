// The walk below a node, blbNextInTree: the same nodes in the same order as
// a recursive pre-order walk on random trees, from the root and from inner
// nodes; a chain a million frames deep on a small stack; the ends (a slot,
// an empty frame, the last node); the refused arguments; and a node outside
// the subtree, which the checked build stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

namespace {

using blbtest::BlobGuard;

void recursiveWalk(BlbNode *node, std::vector<BlbNode *> *out) {
    out->push_back(node);
    if (node->type != 'f') return;
    for (BlbNode *c = node->firstChild; c != nullptr; c = c->next) recursiveWalk(c, out);
}

std::vector<BlbNode *> libraryWalk(BlbNode *top) {
    std::vector<BlbNode *> out;
    for (BlbNode *n = top; n != nullptr; n = blbNextInTree(top, n)) {
        out.push_back(n);
        EXPECT_EQ(blbStatus(), BLB_OK);
    }
    return out;
}

// A random tree of about count nodes: each new node goes into a random frame
// met so far, empty frames included.
void growRandomTree(BlbBlob *b, std::mt19937 *random, int count) {
    static unsigned char byte = 'v';
    std::vector<BlbNode *> frames{b->root};
    for (int i = 0; i < count; ++i) {
        BlbNode *parent = frames[(*random)() % frames.size()];
        ASSERT_EQ(blbOpenCurrentFrame(b, &parent), 0);
        const std::string label = "n" + std::to_string(i);
        if ((*random)() % 3 == 0) {
            ASSERT_EQ(blbAddSlot(b, label.c_str(), &byte, 1, 'x', nullptr), 0);
        } else {
            ASSERT_EQ(blbAddFrame(b, label.c_str(), 0), 0);
            frames.push_back(blbFindNode(b, label.c_str()));
        }
        b->current = b->root;
    }
}

TEST(Walk, MatchesARecursiveWalkOnRandomTrees) {
    std::mt19937 random(20270105);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        BlobGuard b;
        growRandomTree(b.get(), &random, round * 7);
        std::vector<BlbNode *> all;
        recursiveWalk(b->root, &all);
        EXPECT_EQ(libraryWalk(b->root), all);
        // Every node as top: its own subtree, and nothing after it.
        for (BlbNode *top : all) {
            std::vector<BlbNode *> expected;
            recursiveWalk(top, &expected);
            ASSERT_EQ(libraryWalk(top), expected);
        }
    }
}

// top alone for a slot and an empty frame; null with BLB_OK after the last.
TEST(Walk, Ends) {
    BlobGuard b;
    unsigned char byte = 'v';
    ASSERT_EQ(blbAddSlot(b.get(), "f/s", &byte, 1, 'x', nullptr), 0);
    ASSERT_EQ(blbAddFrame(b.get(), "f/empty", 0), 0);
    ASSERT_EQ(blbAddFrame(b.get(), "g", 0), 0);
    BlbNode *slot = blbFindNode(b.get(), "/f/s"), *empty = blbFindNode(b.get(), "/f/empty");
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbNextInTree(slot, slot), nullptr);
    EXPECT_EQ(blbStatus(), BLB_OK);
    EXPECT_EQ(blbNextInTree(empty, empty), nullptr);
    // Within /f the walk ends at its last node, not at /g after it.
    BlbNode *f = blbFindNode(b.get(), "/f");
    EXPECT_EQ(blbNextInTree(f, empty), nullptr);
    EXPECT_EQ(blbNextInTree(b->root, empty), blbFindNode(b.get(), "/g"));
    // An empty blob: the root frame alone.
    BlobGuard none;
    EXPECT_EQ(blbNextInTree(none->root, none->root), nullptr);
}

TEST(Walk, RefusedArguments) {
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "f", 0), 0);
    for (const auto &[top, node] :
         {std::pair<BlbNode *, BlbNode *>{nullptr, b->root}, {b->root, nullptr}, {nullptr, nullptr}}) {
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbNextInTree(top, node), nullptr);
        EXPECT_EQ(blbStatus(), BLB_ERR_NO_NODE);
    }
}

// A node outside top's subtree: the walk goes on in pre-order and ends when
// its climb passes the root frame; the checked build stops it there.
TEST(WalkDeathTest, ANodeOutsideTop) {
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "a", 0), 0);
    ASSERT_EQ(blbAddFrame(b.get(), "b", 0), 0);
    BlbNode *a = blbFindNode(b.get(), "/a"), *last = blbFindNode(b.get(), "/b");
#ifdef VODOV32_CHECKED_LIBRARY
    EXPECT_DEATH(blbNextInTree(a, last), "^vodov32: blbNextInTree: the node does not lie below top\n");
#else
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbNextInTree(a, last), nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
#endif
    // A node of another blob is outside too.
    BlobGuard other;
#ifdef VODOV32_CHECKED_LIBRARY
    EXPECT_DEATH(blbNextInTree(a, other->root), "does not lie below top");
#else
    EXPECT_EQ(blbNextInTree(a, other->root), nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
#endif
}

// A chain a million frames deep with a slot at the bottom: down one link a
// step, then one climb to the top, on the test's own stack.
TEST(Walk, AMillionFramesDeep) {
    constexpr uint32_t kDepth = 1000000;
    BlobGuard b;
    for (uint32_t i = 0; i < kDepth; ++i) ASSERT_EQ(blbAddFrame(b.get(), "x", 1), 0);
    unsigned char byte = 'v';
    ASSERT_EQ(blbAddSlot(b.get(), "s", &byte, 1, 'x', nullptr), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "/after", &byte, 1, 'x', nullptr), 0);
    BlbNode *first = b->root->firstChild;
    uint32_t frames = 0, slots = 0;
    BlbNode *last = nullptr;
    for (BlbNode *n = first; n != nullptr; n = blbNextInTree(first, n)) {
        (n->type == 'f' ? frames : slots)++;
        last = n;
    }
    EXPECT_EQ(frames, kDepth);
    EXPECT_EQ(slots, 1u);
    EXPECT_STREQ(last->label, "s");
    // From the root the climb out of the chain finds /after.
    EXPECT_EQ(blbNextInTree(b->root, last), blbFindNode(b.get(), "/after"));
}

}  // namespace
