// Statistics and moving: what a node holds, and subtrees relinked under
// another frame of the same or another blob with the counters of both blobs
// carried along, the cursors of both blobs kept in their own trees, and every
// refusal leaving both blobs as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;
using blbtest::ChildLabels;
using blbtest::CountersOf;
using blbtest::Totals;

namespace {

// Backing store for the slots added in this file. The lengths passed to blbAddSlot are at most 7,
// so eight bytes are enough. The array has static storage and the slots get a null destructor, so
// there is nothing to free.
unsigned char bytes[8];

// Marks an out-parameter that was not written. It is far above any figure expected here, the
// largest being 1000003, so a real count cannot be taken for it.
constexpr uint32_t kPoison = 0xdeadbeefu;

using Labels = std::vector<std::string>;

// The figures of blbNodeStatistics, or "failed <code>" (figures untouched
// are reported as such).
std::string statsOf(BlbNode *node) {
    // All four start as poison, so a refused call that writes even one of them can be told from
    // one that writes none.
    uint32_t f = kPoison, s = kPoison, l = kPoison, d = kPoison;
    if (blbNodeStatistics(node, &f, &s, &l, &d) != 0) {
        const bool untouched = f == kPoison && s == kPoison && l == kPoison && d == kPoison;
        // The suffix becomes part of the returned string. A test that expects "failed 13"
        // therefore also fails when a refused call has written a figure, without needing a
        // separate check.
        return "failed " + std::to_string(blbLastError) + (untouched ? "" : " (figures written)");
    }
    return std::to_string(f) + "/" + std::to_string(s) + "/" + std::to_string(l) + "/" + std::to_string(d);
}

// Same text as statsOf gives, but through the path form, so that a test can compare both forms
// with one expected string. The path may be null, since some tests pass it that way.
std::string statsByName(BlbBlob *blob, const char *path) {
    uint32_t f = kPoison, s = kPoison, l = kPoison, d = kPoison;
    if (blbNodeStatisticsByName(blob, path, &f, &s, &l, &d) != 0) {
        const bool untouched = f == kPoison && s == kPoison && l == kPoison && d == kPoison;
        return "failed " + std::to_string(blbLastError) + (untouched ? "" : " (figures written)");
    }
    return std::to_string(f) + "/" + std::to_string(s) + "/" + std::to_string(l) + "/" + std::to_string(d);
}

// Tree: a{ x(5), bb{ y(3) } }, ab{}, z(1).
void buildTree(BlbBlob *b) {
    // Frame a is not added beforehand: the path creates it, as "a/bb/y" then creates bb. An ASSERT
    // that fails here leaves only this helper, and the calling test goes on with a partial tree.
    ASSERT_EQ(blbAddSlot(b, "a/x", bytes, 5, 'x', nullptr), 0);
    ASSERT_EQ(blbAddSlot(b, "a/bb/y", bytes, 3, 'x', nullptr), 0);
    // The last argument 0 leaves the cursor where it was, so the following "z" lands beside ab and
    // not inside it. The label a is also the start of ab, so a lookup that matched just a prefix
    // would confuse the two.
    ASSERT_EQ(blbAddFrame(b, "ab", 0), 0);
    ASSERT_EQ(blbAddSlot(b, "z", bytes, 1, 'x', nullptr), 0);
}

// The tree as text: label{children} for frames, label for slots.
std::string shapeOf(const BlbNode *frame) { return blbtest::TreeText(frame); }

// ---- statistics ------------------------------------------------------------

TEST(Statistics, CountTheNodeAndItsSubtreeOnly) {
    BlobGuard b;
    buildTree(b.get());
    const struct {
        const char *path;
        const char *want;
    } cases[] = {
        {"a/x", "0/1/1/5"},  // a slot
        {"ab", "1/0/2/0"},   // an empty frame
        {"a", "2/2/5/8"},    // a frame with a nested frame; its later siblings are not counted
        {"a/bb", "1/1/3/3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Reset before each form of the call, so that a status left by earlier calls cannot pass
        // for one that this call stored.
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(statsOf(blbFindNode(b.get(), c.path)), c.want);
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(statsByName(b.get(), c.path), c.want);
        EXPECT_EQ(blbLastError, BLB_OK);
    }
}

TEST(Statistics, RootFrameAddsItselfToTheBlobCounters) {
    BlobGuard b;
    // An empty blob still has its root frame: one frame, no slot, no data, and the 14 characters
    // of the label ___BLOBROOT___.
    EXPECT_EQ(statsOf(b->root), "1/0/14/0");
    EXPECT_EQ(statsByName(b.get(), "/"), "1/0/14/0");
    buildTree(b.get());
    // The blob's counters leave out the root, so its frame and its 14 label bytes are added here.
    // For this tree that gives 3 + 1 frames, 3 slots, 8 + 14 label bytes and 9 data bytes, or
    // "4/3/22/9".
    const std::string want = std::to_string(b->frameCount + 1) + "/" + std::to_string(b->slotCount) + "/" +
                             std::to_string(b->labelBytes + 14) + "/" + std::to_string(b->dataBytes);
    EXPECT_EQ(statsOf(b->root), want);
    EXPECT_EQ(statsByName(b.get(), "/"), want);
}

TEST(Statistics, RefusalsWriteNoFigure) {
    BlobGuard b;
    buildTree(b.get());
    // The codes are compared as plain numbers. test_null_arguments.cpp expects 13 under the name
    // BLB_ERR_NO_NODE, and the 2 and 15 below under BLB_ERR_NO_BLOB and BLB_ERR_NO_LABEL.
    EXPECT_EQ(statsOf(nullptr), "failed 13");
    EXPECT_EQ(statsByName(nullptr, nullptr), "failed 2");  // the blob before the path
    EXPECT_EQ(statsByName(b.get(), nullptr), "failed 15");
    EXPECT_EQ(statsByName(b.get(), ""), "failed 15");
    EXPECT_EQ(statsByName(b.get(), "a/nothing"), "failed 7");
    // x exists but is a slot. The trailing slash asks for a frame, so the path names nothing.
    EXPECT_EQ(statsByName(b.get(), "a/x/"), "failed 7");
}

TEST(Statistics, AMillionNestedFramesAreCountedWithoutRecursion) {
    BlobGuard b;
    constexpr uint32_t kDepth = 1000000;
    ASSERT_EQ(blbAddFrame(b.get(), "top", 1), 0);
    // The last argument 1 makes each new frame current, so the next f goes inside it and the tree
    // becomes a chain. The loop starts at 1 because top is already the first of the million
    // frames.
    for (uint32_t i = 1; i < kDepth; ++i) ASSERT_EQ(blbAddFrame(b.get(), "f", 1), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "s", bytes, 7, 'x', nullptr), 0);
    // Label bytes are 3 for top, 999999 for the f frames and 1 for s, together kDepth + 3. The
    // path needs its leading slash because the cursor is now at the deepest frame.
    EXPECT_EQ(statsByName(b.get(), "/top"), std::to_string(kDepth) + "/1/" + std::to_string(kDepth + 3) + "/7");
}

// ---- moving ----------------------------------------------------------------

TEST(Moving, BetweenBlobsCarriesTheCountersAndKeepsTheNodes) {
    BlobGuard src, dst;
    buildTree(src.get());
    ASSERT_EQ(blbAddFrame(dst.get(), "t", 0), 0);
    ASSERT_EQ(blbAddSlot(dst.get(), "t/old", bytes, 2, 'x', nullptr), 0);
    BlbNode *a = blbFindNode(src.get(), "a");
    BlbNode *y = blbFindNode(src.get(), "a/bb/y");
    std::string fault;
    // Counted from the subtree itself before the move: 2 frames, 2 slots, 5 label bytes and 8 data
    // bytes, a included. These are the amounts that must leave one blob and arrive in the other.
    const Totals share = blbtest::Recount(a, &fault);
    const Totals srcBefore = CountersOf(src.get()), dstBefore = CountersOf(dst.get());

    blbLastError = blbtest::kNoStatus;
    ASSERT_EQ(blbMoveNodeByName(src.get(), "a", dst.get(), "t"), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    // With the figures of this tree, src goes from 3/3/8/9 to 1/1/3/1 and dst from 1/1/4/2 to
    // 3/3/9/10.
    EXPECT_EQ(CountersOf(src.get()), srcBefore - share);
    EXPECT_EQ(CountersOf(dst.get()), dstBefore + share);

    EXPECT_EQ(blbFindNode(src.get(), "a"), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_FOUND);
    EXPECT_EQ(blbFindNode(dst.get(), "t/a"), a);  // the same records, now under t
    EXPECT_EQ(blbFindNode(dst.get(), "t/a/bb/y"), y);
    EXPECT_EQ(shapeOf(dst->root), "t{old,a{x,bb{y}}}");
    EXPECT_EQ(shapeOf(src->root), "ab{},z");
    EXPECT_TRUE(BlobIsConsistent(src.get()));
    EXPECT_TRUE(BlobIsConsistent(dst.get()));

    // And back again, by node pointer.
    ASSERT_EQ(blbMoveNode(dst.get(), a, src.get(), src->root), 0);
    // The counters return to their first values although the order of the children does not: a was
    // the first child of the root and is now the last, because a move appends.
    EXPECT_EQ(CountersOf(src.get()), srcBefore);
    EXPECT_EQ(CountersOf(dst.get()), dstBefore);
    EXPECT_EQ(shapeOf(src->root), "ab{},z,a{x,bb{y}}");
    EXPECT_TRUE(BlobIsConsistent(src.get()));
    EXPECT_TRUE(BlobIsConsistent(dst.get()));
}

TEST(Moving, WithinOneBlobOnlyReorders) {
    const struct {
        const char *node;
        const char *target;
        const char *shape;
    } cases[] = {
        {"a", "/", "ab{},z,a{x,bb{y}}"},        // into its own parent: last child
        {"z", "/", "a{x,bb{y}},ab{},z"},        // already last: nothing changes
        {"a/bb", "ab", "a{x},ab{bb{y}},z"},     // into an empty frame
        {"a/bb/y", "a", "a{x,bb{},y},ab{},z"},  // only child: its frame is left empty
        {"ab", "a/bb", "a{x,bb{y,ab{}}},z"},    // into a frame of another branch
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        BlobGuard b;
        buildTree(b.get());
        const Totals before = CountersOf(b.get());
        BlbNode *node = blbFindNode(b.get(), c.node);
        // Taken before the move, since node->parent names the new frame afterwards and the old one
        // must still be checked.
        BlbNode *oldParent = node->parent;
        const uint32_t oldCount = oldParent->childCount;
        blbLastError = blbtest::kNoStatus;
        ASSERT_EQ(blbMoveNodeByName(b.get(), c.node, b.get(), c.target), 0);
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(shapeOf(b->root), c.shape);
        // Whatever its old position, the moved node ends as the last child of its target, with no
        // sibling after it. For z, which was last already, this held before the move too.
        EXPECT_EQ(node->parent->lastChild, node);
        EXPECT_EQ(node->next, nullptr);
        // In the two rows with target "/" the node leaves and rejoins the same frame, so the child
        // count stays as it was. In the others the old frame loses exactly one.
        if (node->parent != oldParent) {
            EXPECT_EQ(oldParent->childCount, oldCount - 1);
        }
        // Reached when y leaves bb, whose count drops from 1 to 0. Both end pointers must then be
        // null, or the empty frame would still lead to y in its new place.
        if (oldParent->childCount == 0) {
            EXPECT_EQ(oldParent->firstChild, nullptr);
            EXPECT_EQ(oldParent->lastChild, nullptr);
        }
        EXPECT_EQ(CountersOf(b.get()), before);
        EXPECT_TRUE(BlobIsConsistent(b.get()));
    }
}

TEST(Moving, NodeFormRefusalsChangeNothing) {
    BlobGuard src, dst;
    buildTree(src.get());
    buildTree(dst.get());
    ASSERT_EQ(blbOpenFrameByName(src.get(), "a/bb"), 0);  // source cursor inside a
    BlbNode *a = blbFindNode(src.get(), "/a");
    BlbNode *bb = blbFindNode(src.get(), "/a/bb");
    BlbNode *ab = blbFindNode(src.get(), "/ab");
    BlbNode *x = blbFindNode(src.get(), "/a/x");
    BlbNode *dstFrame = blbFindNode(dst.get(), "ab");
    std::vector<blbtest::NodeRefusal> cases = {
        {"no source blob", nullptr, nullptr, nullptr, nullptr, BLB_ERR_NO_SOURCE_BLOB},
        {"no target blob", src.get(), nullptr, nullptr, nullptr, BLB_ERR_NO_TARGET_BLOB},
        {"no node", src.get(), nullptr, dst.get(), nullptr, BLB_ERR_NO_SOURCE_NODE},
        {"source root", src.get(), src->root, dst.get(), nullptr, BLB_ERR_IS_ROOT},
        {"no target frame", src.get(), ab, dst.get(), nullptr, BLB_ERR_NO_TARGET_NODE},
        {"target is a slot", src.get(), ab, src.get(), x, BLB_ERR_NOT_FRAME},
        {"into itself", src.get(), a, src.get(), a, BLB_ERR_MOVE_INTO_SELF},
        {"below itself", src.get(), a, src.get(), bb, BLB_ERR_MOVE_INTO_SELF},
        {"holds the source cursor", src.get(), a, dst.get(), dstFrame, BLB_ERR_IN_USE},
        {"is the source cursor", src.get(), bb, dst.get(), dstFrame, BLB_ERR_IN_USE},
    };
    // Nodes handed in with the wrong blob: refused by the tests that come
    // first, also in the checked build (test_checked.cpp).
    cases.push_back({"another blob's root", src.get(), dst->root, dst.get(), dstFrame, BLB_ERR_IS_ROOT});
    cases.push_back({"into itself before in use", src.get(), a, dst.get(), bb, BLB_ERR_MOVE_INTO_SELF});
    blbtest::ExpectNodeRefusals(blbMoveNode, cases, {src.get(), dst.get()});
}

TEST(Moving, ByNameRefusalsChangeNothing) {
    BlobGuard src, dst;
    buildTree(src.get());
    buildTree(dst.get());
    // The cursor inside /a is what makes the last row fail with BLB_ERR_IN_USE. The rows that move
    // /a into itself or below itself must still report BLB_ERR_MOVE_INTO_SELF.
    ASSERT_EQ(blbOpenFrameByName(src.get(), "a/bb"), 0);
    blbtest::ExpectNameRefusals(blbMoveNodeByName, src.get(), dst.get(), {
        {"no source blob", true, true, nullptr, nullptr, false, BLB_ERR_NO_SOURCE_BLOB},
        {"no target blob", false, true, nullptr, nullptr, false, BLB_ERR_NO_TARGET_BLOB},
        {"both paths empty", false, false, "", "", false, BLB_ERR_NO_SOURCE_LABEL},
        {"null source path", false, false, nullptr, "ab", false, BLB_ERR_NO_SOURCE_LABEL},
        {"root path before target path", false, false, "/", nullptr, false, BLB_ERR_IS_ROOT},
        {"null target path", false, false, "/ab", nullptr, false, BLB_ERR_NO_TARGET_LABEL},
        {"empty target path", false, false, "/ab", "", false, BLB_ERR_NO_TARGET_LABEL},
        {"source names nothing", false, false, "/nothing", "nothing", false, BLB_ERR_SOURCE_NOT_FOUND},
        {"root label is ordinary", false, false, "___BLOBROOT___", "ab", false, BLB_ERR_SOURCE_NOT_FOUND},
        {"slashes only name nothing", false, false, "//", "ab", false, BLB_ERR_SOURCE_NOT_FOUND},
        {"target names nothing", false, false, "/ab", "nothing", false, BLB_ERR_TARGET_NOT_FOUND},
        {"target is a slot", false, false, "/ab", "z", false, BLB_ERR_NOT_FRAME},
        {"into itself", false, false, "/a", "/a", true, BLB_ERR_MOVE_INTO_SELF},
        {"below itself", false, false, "/a", "/a/bb", true, BLB_ERR_MOVE_INTO_SELF},
        {"holds the source cursor", false, false, "/a", "ab", false, BLB_ERR_IN_USE},
    });
}

TEST(Moving, PathsStartAtEachBlobsOwnCursor) {
    BlobGuard src, dst;
    buildTree(src.get());
    buildTree(dst.get());
    ASSERT_EQ(blbOpenFrameByName(src.get(), "a"), 0);
    ASSERT_EQ(blbOpenFrameByName(dst.get(), "a/bb"), 0);
    BlbNode *const srcCurrent = src->current, *const dstCurrent = dst->current;
    // Relative paths are resolved per blob: x from a in src, y from a/bb in dst. The trailing
    // slash turns a slot as target into "not found", whereas a slot named without it gives
    // BLB_ERR_NOT_FRAME.
    ASSERT_EQ(blbMoveNodeByName(src.get(), "x", dst.get(), "y/"), -1);  // y is a slot in dst's bb
    EXPECT_EQ(blbLastError, BLB_ERR_TARGET_NOT_FOUND);
    ASSERT_EQ(blbAddFrame(dst.get(), "in", 0), 0);
    ASSERT_EQ(blbMoveNodeByName(src.get(), "x", dst.get(), "in"), 0);
    EXPECT_EQ(shapeOf(src->root), "a{bb{y}},ab{},z");
    // dst now has two slots labelled x, its own under a and the moved one under in. A path
    // resolved from the wrong cursor would give another shape.
    EXPECT_EQ(shapeOf(dst->root), "a{x,bb{y,in{x}}},ab{},z");
    EXPECT_EQ(src->current, srcCurrent);
    EXPECT_EQ(dst->current, dstCurrent);
    EXPECT_TRUE(BlobIsConsistent(src.get()));
    EXPECT_TRUE(BlobIsConsistent(dst.get()));
}

// Within one blob the cursor may move with its subtree; it stays in the tree.
TEST(Moving, WithinOneBlobTheCursorAndSavedFrameMoveAlong) {
    BlobGuard b;
    buildTree(b.get());
    ASSERT_EQ(blbOpenFrameByName(b.get(), "a/bb"), 0);
    ASSERT_EQ(blbPushFrame(b.get()), 0);
    BlbNode *const bb = b->current;
    // The same move to another blob would be refused with BLB_ERR_IN_USE, because the cursor is
    // inside a. Within one blob it is allowed, since the cursor cannot end up in a foreign tree.
    ASSERT_EQ(blbMoveNodeByName(b.get(), "/a", b.get(), "/ab"), 0);
    EXPECT_EQ(b->current, bb);
    EXPECT_EQ(b->saved, bb);
    char *where = blbCurrentLocationByName(b.get());
    ASSERT_NE(where, nullptr);
    EXPECT_STREQ(where, "/ab/a/bb/");
    // The location string belongs to the caller, who must free it.
    free(where);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Moving, ToAnotherBlobClearsTheSourceSavedFrameItTakesAlong) {
    const struct {
        const char *saved;
        const char *moved;
        bool cleared;
    } cases[] = {
        {"a/bb", "/a", true},
        {"a", "/a", true},
        {"ab", "/a", false},
        {"/", "/a", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.saved) + " / " + c.moved);
        BlobGuard src, dst;
        buildTree(src.get());
        ASSERT_EQ(blbOpenFrameByName(src.get(), c.saved), 0);
        ASSERT_EQ(blbPushFrame(src.get()), 0);
        BlbNode *const saved = src->saved;
        // The cursor has to leave the subtree first, or the move to dst would be refused as in
        // use. The saved frame alone does not block a move.
        ASSERT_EQ(blbOpenFrameByName(src.get(), "/"), 0);
        ASSERT_EQ(blbMoveNodeByName(src.get(), c.moved, dst.get(), "/"), 0);
        // A saved frame that is the moved node or lies below it is cleared, as keeping it would
        // leave src pointing into the tree of dst. It is not handed on to dst either.
        EXPECT_EQ(src->saved, c.cleared ? nullptr : saved);
        EXPECT_EQ(dst->saved, nullptr);
        EXPECT_TRUE(BlobIsConsistent(src.get()));  // saved is null or in its own tree
        EXPECT_TRUE(BlobIsConsistent(dst.get()));
    }
}

TEST(Moving, AMillionNestedFramesMoveBetweenBlobsWithoutRecursion) {
    BlobGuard src, dst;
    constexpr uint32_t kDepth = 1000000;
    ASSERT_EQ(blbAddFrame(src.get(), "top", 1), 0);
    for (uint32_t i = 1; i < kDepth; ++i) ASSERT_EQ(blbAddFrame(src.get(), "f", 1), 0);
    ASSERT_EQ(blbAddSlot(src.get(), "s", bytes, 7, 'x', nullptr), 0);
    // Building left the cursor at the deepest frame, inside the subtree to be moved. Without going
    // back to the root the move would be refused.
    ASSERT_EQ(blbOpenFrameByName(src.get(), "/"), 0);
    ASSERT_EQ(blbMoveNodeByName(src.get(), "top", dst.get(), "/"), 0);
    EXPECT_EQ(CountersOf(src.get()), Totals{});
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(CountersOf(dst.get()), (Totals{kDepth, 1, kDepth + 3, 7}));
    EXPECT_EQ(src->root->childCount, 0u);
    EXPECT_EQ(dst->root->childCount, 1u);
}

}  // namespace
