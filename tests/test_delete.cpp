// Deleting nodes: unlinking and releasing a subtree by node pointer or by
// path, the order of slot destructors, the guard on the current frame and its
// ancestors, the root names that empty a blob, and the saved frame, which is
// cleared when its frame is released.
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

namespace {

// Payload shared by the slots of several tests. The sizes passed with it stay within 1 to 4 bytes,
// and it has static storage, so it outlives each blob that points at it. None of its slots carries
// a destructor that frees it.
unsigned char bytes[8];

using Labels = std::vector<std::string>;

// Tree: a{ s1, b{ s3 }, s2 }, c{ d{} }, t.
void buildTree(BlbBlob *b) {
    // A failed ASSERT here returns from buildTree only; the calling test carries on with a partial
    // tree.
    ASSERT_EQ(blbAddSlot(b, "a/s1", bytes, 1, 'x', nullptr), 0);
    // No separate call makes b: adding a slot creates the frames missing on its path. Coming
    // between s1 and s2, this call fixes the child order of a as s1, b, s2, which the tests below
    // rely on.
    ASSERT_EQ(blbAddSlot(b, "a/b/s3", bytes, 3, 'x', nullptr), 0);
    ASSERT_EQ(blbAddSlot(b, "a/s2", bytes, 2, 'x', nullptr), 0);
    // With 0 as the last argument the cursor stays at the root, so the relative path "t" on the
    // next line lands beside a and c and not inside d.
    ASSERT_EQ(blbAddFrame(b, "c/d", 0), 0);
    ASSERT_EQ(blbAddSlot(b, "t", bytes, 4, 'x', nullptr), 0);
}

// The victims are the first, the middle and the last child, each taken from a freshly built tree,
// so both ends and an inner link are exercised.
TEST(Deletion, OneOfThreeChildrenLeavesTheOtherTwoLinkedInOrder) {
    const struct {
        const char *victim;
        Labels left;
    } cases[] = {{"s1", {"b", "s2"}}, {"b", {"s1", "s2"}}, {"s2", {"s1", "b"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.victim);
        BlobGuard b;
        buildTree(b.get());
        BlbNode *a = blbFindNode(b.get(), "a");
        BlbNode *node = blbFindNode(b.get(), (std::string("a/") + c.victim).c_str());
        // Read before the delete, because the node is released by it and its links can't be
        // followed afterwards. For s2 this is null.
        BlbNode *const next = node->next;
        // Preset after the lookups, so that the BLB_OK expected below has to come from the delete
        // itself.
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbDeleteCurrentNode(b.get(), &node), 0);
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(node, next);  // moved on to the next sibling, null after the last
        EXPECT_EQ(ChildLabels(a), c.left);
        EXPECT_EQ(a->childCount, 2u);
        // The outer links matter when an end child goes: without s1, b becomes first and must lose
        // its prev; without s2, b becomes last and must lose its next.
        EXPECT_EQ(a->firstChild->prev, nullptr);
        EXPECT_EQ(a->lastChild->next, nullptr);
        EXPECT_TRUE(BlobIsConsistent(b.get()));
    }
}

TEST(Deletion, OnlyChildLeavesAProperEmptyFrameThatTakesNewChildren) {
    BlobGuard b;
    buildTree(b.get());
    BlbNode *c = blbFindNode(b.get(), "c");
    // A local copy of the link: the delete advances the pointer it is given, while the frame's own
    // firstChild has to be cleared by the unlinking.
    BlbNode *d = c->firstChild;
    ASSERT_EQ(blbDeleteCurrentNode(b.get(), &d), 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(c->firstChild, nullptr);
    EXPECT_EQ(c->lastChild, nullptr);
    EXPECT_EQ(c->childCount, 0u);
    // A stale lastChild would show here, since the new child would be linked behind a released
    // node instead of becoming both first and last.
    ASSERT_EQ(blbAddSlot(b.get(), "c/n", bytes, 1, 'x', nullptr), 0);
    EXPECT_EQ(c->firstChild, c->lastChild);
    EXPECT_EQ(c->firstChild->prev, nullptr);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Deletion, LoopFromFirstNodeEmptiesTheCurrentFrame) {
    BlobGuard b;
    buildTree(b.get());
    ASSERT_EQ(blbOpenFrameByName(b.get(), "a"), 0);
    int steps = 0;
    // The loop has no advance of its own: each delete moves node to the next sibling, and null
    // ends it. Three steps suffice for a, because b takes s3 with it. The children of the current
    // frame may go; only the frame itself and its ancestors are guarded.
    for (BlbNode *node = blbGetFirstNode(b.get()); node != nullptr; ++steps) {
        ASSERT_EQ(blbDeleteCurrentNode(b.get(), &node), 0);
        ASSERT_TRUE(BlobIsConsistent(b.get()));
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(b->current->childCount, 0u);
    EXPECT_EQ(b->current->firstChild, nullptr);
    EXPECT_EQ(blbtest::Location(b.get()), "/a/");
}

TEST(Deletion, DestructorsRunOnceEachInTreeOrder) {
    BlobGuard b;
    // Only the addresses matter: the recorder notes the data pointer of each slot, so each element
    // identifies one slot.
    unsigned char d[4];
    // a{ s1, b{ s3, plain }, s2 }: plain has no destructor.
    ASSERT_EQ(blbAddSlot(b.get(), "a/s1", &d[0], 1, 'x', blbtest::RecordingDestructor), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "a/b/s3", &d[1], 1, 'x', blbtest::RecordingDestructor), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "a/b/plain", &d[2], 1, 'x', nullptr), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "a/s2", &d[3], 1, 'x', blbtest::RecordingDestructor), 0);
    // Shares its pointer with s1, so if deleting a wrongly reached this slot, &d[0] would be
    // recorded twice.
    ASSERT_EQ(blbAddSlot(b.get(), "keep", &d[0], 1, 'x', blbtest::RecordingDestructor), 0);
    // The record is shared by all tests and blobs, so earlier entries have to go before the delete
    // is measured.
    blbtest::destroyed.clear();
    ASSERT_EQ(blbDeleteNodeByName(b.get(), "a"), 0);
    // Depth first in child order: s1, then s3 inside b, then s2. &d[2] is absent because plain has
    // nothing to run.
    EXPECT_EQ(blbtest::destroyed, (std::vector<void *>{&d[0], &d[1], &d[3]}));

    blbtest::destroyed.clear();
    ASSERT_EQ(blbDeleteNodeByName(b.get(), "keep"), 0);  // a slot: only its own destructor
    EXPECT_EQ(blbtest::destroyed, (std::vector<void *>{&d[0]}));
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Deletion, CountersFallByTheSubtreeAndItsPathIsGone) {
    BlobGuard b;
    buildTree(b.get());
    std::string fault;
    // The share has to be counted while a still exists. It covers a itself, b and the slots s1, s3
    // and s2, leaving c, d and t in the expected totals.
    const blbtest::Totals share = blbtest::Recount(blbFindNode(b.get(), "a"), &fault);
    ASSERT_TRUE(fault.empty());
    const blbtest::Totals want = CountersOf(b.get()) - share;
    ASSERT_EQ(blbDeleteNodeByName(b.get(), "/a"), 0);
    EXPECT_EQ(CountersOf(b.get()), want);
    EXPECT_EQ(blbFindNode(b.get(), "a/b/s3"), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_FOUND);
    EXPECT_EQ(ChildLabels(b->root), (Labels{"c", "t"}));
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Deletion, CurrentNodeRefusalsChangeNothing) {
    BlobGuard b;
    buildTree(b.get());
    ASSERT_EQ(blbOpenFrameByName(b.get(), "a/b"), 0);
    BlbNode *const current = b->current;
    const struct {
        const char *name;
        bool nullBlob;
        BlbNode *node;
        int code;
    } cases[] = {
        {"null blob", true, current, BLB_ERR_NO_BLOB},
        {"null node", false, nullptr, BLB_ERR_NO_NODE},
        {"root frame", false, b->root, BLB_ERR_NO_NODE},
        {"current frame", false, current, BLB_ERR_IN_USE},
        {"parent of current", false, current->parent, BLB_ERR_IN_USE},
    };
    const blbtest::Totals before = CountersOf(b.get());
    // All cases run on one blob, which works only because each refusal leaves the tree and the
    // cursor as they were.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, so that the check below can tell whether a refused delete moved the caller's
        // pointer.
        BlbNode *node = c.node;
        // Neighbouring cases expect the same code, so a value left over from the previous one
        // could pass for a fresh error.
        blbLastError = 0;
        EXPECT_EQ(blbDeleteCurrentNode(c.nullBlob ? nullptr : b.get(), &node), -1);
        EXPECT_EQ(blbLastError, c.code);
        EXPECT_EQ(node, c.node);
        EXPECT_EQ(b->current, current);
        EXPECT_EQ(CountersOf(b.get()), before);
    }
    EXPECT_TRUE(BlobIsConsistent(b.get()));

    // A sibling of the current frame, and a frame in another branch, go normally.
    BlbNode *sibling = blbFindNode(b.get(), "/a/s2");
    EXPECT_EQ(blbDeleteCurrentNode(b.get(), &sibling), 0);
    BlbNode *other = blbFindNode(b.get(), "/c");
    EXPECT_EQ(blbDeleteCurrentNode(b.get(), &other), 0);
    // The pointer moved on from c to its next sibling, t.
    EXPECT_EQ(other, blbFindNode(b.get(), "/t"));
    EXPECT_EQ(b->current, current);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Deletion, ByNameRefusalsChangeNothing) {
    BlobGuard b;
    buildTree(b.get());
    ASSERT_EQ(blbOpenFrameByName(b.get(), "a/b"), 0);
    BlbNode *const current = b->current;
    const struct {
        const char *name;
        bool nullBlob;
        // Paths with a leading slash start at the root; the cursor is in a/b here. The root names
        // must match exactly: a doubled slash, a suffix or another case makes an ordinary path
        // that finds nothing.
        const char *path;
        int code;
    } cases[] = {
        {"null blob, root name", true, "/", BLB_ERR_NO_BLOB},
        {"null path", false, nullptr, BLB_ERR_NO_LABEL},
        {"empty path", false, "", BLB_ERR_NO_LABEL},
        {"names nothing", false, "/nothing", BLB_ERR_NOT_FOUND},
        {"slashes only", false, "//", BLB_ERR_NOT_FOUND},
        {"longer than a root name", false, "___BLOBROOT___x", BLB_ERR_NOT_FOUND},
        {"root name in another case", false, "___blobroot___", BLB_ERR_NOT_FOUND},
        {"current frame", false, "/a/b", BLB_ERR_IN_USE},
        {"ancestor of current", false, "/a", BLB_ERR_IN_USE},
    };
    const blbtest::Totals before = CountersOf(b.get());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = 0;
        EXPECT_EQ(blbDeleteNodeByName(c.nullBlob ? nullptr : b.get(), c.path), -1);
        EXPECT_EQ(blbLastError, c.code);
        EXPECT_EQ(b->current, current);
        EXPECT_EQ(CountersOf(b.get()), before);
    }
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Deletion, RootNamesEmptyTheBlobAndMoveTheCursorToTheRoot) {
    for (const char *name : {"/", "___BLOBROOT___"}) {
        SCOPED_TRACE(name);
        BlobGuard b;
        buildTree(b.get());
        // Deleting a or a/b by path would be refused from here. A root name is not refused: it
        // takes the cursor back to the root and releases everything below.
        ASSERT_EQ(blbOpenFrameByName(b.get(), "a/b"), 0);
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbDeleteNodeByName(b.get(), name), 0);
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(b->current, b->root);
        EXPECT_EQ(blbtest::Location(b.get()), "/");
        EXPECT_EQ(b->root->firstChild, nullptr);
        EXPECT_EQ(b->root->lastChild, nullptr);
        EXPECT_EQ(b->root->childCount, 0u);
        // The root itself is not counted, so an emptied blob has totals of zero.
        EXPECT_EQ(CountersOf(b.get()), blbtest::Totals{});
        EXPECT_TRUE(BlobIsConsistent(b.get()));

        // Again, on the now empty blob: succeeds and changes nothing.
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbDeleteNodeByName(b.get(), name), 0);
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(b->current, b->root);
        EXPECT_TRUE(BlobIsConsistent(b.get()));
    }
}

// The saved frame never names a released frame: it is cleared when its frame
// goes, and kept when it survives.
TEST(Deletion, SavedFrameIsClearedOnlyWhenItsFrameIsReleased) {
    const struct {
        const char *name;
        const char *saved;  // frame to push, "/" for the root
        const char *path;   // what is deleted
        bool cleared;
    } cases[] = {
        {"saved frame itself", "a/b", "a/b", true},
        {"ancestor of saved", "a/b", "a", true},
        {"other branch", "a/b", "c", false},
        {"slot beside saved", "a/b", "a/s1", false},
        {"root names, saved below root", "c/d", "/", true},
        {"root names, saved is root", "/", "___BLOBROOT___", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BlobGuard b;
        buildTree(b.get());
        ASSERT_EQ(blbOpenFrameByName(b.get(), c.saved), 0);
        ASSERT_EQ(blbPushFrame(b.get()), 0);
        // Kept for comparison only; once its frame is released, this pointer must not be followed.
        BlbNode *const saved = b->saved;
        // The cursor still stands in the saved frame, so without this step the first two cases
        // would be refused as in use.
        ASSERT_EQ(blbOpenFrameByName(b.get(), "/"), 0);
        ASSERT_EQ(blbDeleteNodeByName(b.get(), c.path), 0);
        EXPECT_EQ(b->saved, c.cleared ? nullptr : saved);
        EXPECT_TRUE(BlobIsConsistent(b.get()));  // also: saved is null or a frame of the tree
        // Popping succeeds even when the saved frame was cleared; the cursor is then at the root.
        ASSERT_EQ(blbPopFrame(b.get()), 0);
        EXPECT_EQ(b->current, c.cleared ? b->root : saved);
    }

    // By node pointer as well.
    BlobGuard b;
    buildTree(b.get());
    ASSERT_EQ(blbOpenFrameByName(b.get(), "c/d"), 0);
    ASSERT_EQ(blbPushFrame(b.get()), 0);
    ASSERT_EQ(blbOpenFrameByName(b.get(), "/"), 0);
    BlbNode *c = blbFindNode(b.get(), "c");
    // The saved frame is d, one level below the deleted node, so the whole subtree has to be
    // checked against it, not just the node passed in.
    ASSERT_EQ(blbDeleteCurrentNode(b.get(), &c), 0);
    EXPECT_EQ(b->saved, nullptr);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Deletion, AMillionNestedFramesGoWithoutRecursion) {
    BlobGuard b;
    // Deep enough that a release calling itself once per level would be likely to exhaust the
    // stack.
    constexpr int kDepth = 1000000;
    // The last argument 1 opens the new frame, so each following add nests one level deeper. This
    // is level one, which is why the loop starts at 1.
    ASSERT_EQ(blbAddFrame(b.get(), "top", 1), 0);
    for (int i = 1; i < kDepth; ++i) ASSERT_EQ(blbAddFrame(b.get(), "f", 1), 0);
    // Sits in the deepest frame, so its destructor running once shows that the release reached the
    // bottom.
    ASSERT_EQ(blbAddSlot(b.get(), "s", bytes, 2, 'x', blbtest::RecordingDestructor), 0);
    blbtest::destroyed.clear();
    // The cursor is in the deepest frame, which makes top an ancestor of it; the delete would be
    // refused without this.
    ASSERT_EQ(blbOpenFrameByName(b.get(), "/"), 0);
    ASSERT_EQ(blbDeleteNodeByName(b.get(), "top"), 0);
    EXPECT_EQ(blbtest::destroyed, (std::vector<void *>{bytes}));
    EXPECT_EQ(CountersOf(b.get()), blbtest::Totals{});
    EXPECT_EQ(b->root->childCount, 0u);
}

}  // namespace
