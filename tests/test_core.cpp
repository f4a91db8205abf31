// The blob core: lifecycle, status codes, label-path lookup and adding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;
using blbtest::ChildLabels;

namespace {

// Drives the C interface on fresh blobs and checks three things after a call: its result, the
// status it leaves in blbLastError, and the tree and counters. Many tests first set blbLastError
// to kNoStatus, so a call that forgets to write its status cannot pass on an older value. Tests
// build trees by adding label paths, which resolve from b->current unless they begin with a slash,
// so the order of adds and cursor moves matters. The shared array supplies slot data; only its
// address and the sizes given with it are compared, not its contents.
unsigned char bytes[64];


// ---- lifecycle -----------------------------------------------------------

TEST(Lifecycle, FreshBlobHasOnlyItsRootFrame) {
    blbLastError = blbtest::kNoStatus;
    BlobGuard b;
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(blbLastError, BLB_OK);
    const BlbNode *root = b->root;
    EXPECT_EQ(b->current, root);
    EXPECT_EQ(b->saved, nullptr);
    // The four totals are frames, slots, label characters and data bytes. The root frame and its
    // label are not counted, so a fresh blob gives four zeros.
    EXPECT_EQ(blbtest::CountersOf(b.get()), (blbtest::Totals{0, 0, 0, 0}));
    EXPECT_STREQ(root->label, "___BLOBROOT___");
    EXPECT_EQ(root->type, 'f');
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(root->lastChild, nullptr);
    EXPECT_EQ(root->childCount, 0u);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Lifecycle, InitializeWithoutHandlerIsRefused) {
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbInitialize(nullptr), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_BAD_ARGUMENT);
}

TEST(Lifecycle, DestroyNullBlob) {
    blbLastError = blbtest::kNoStatus;
    // Destroying null is reported as an error with its own status, not ignored as free() would do.
    EXPECT_EQ(blbDestroy(nullptr), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NO_BLOB);
}

TEST(Lifecycle, DestroyCallsEachDestructorOnceInTreeOrder) {
    // A plain pointer is used here because the test itself must destroy the blob and then look at
    // what was recorded.
    BlbBlob *b = blbInitialize(blbtest::RecordingHandler);
    ASSERT_NE(b, nullptr);
    // Each slot gets its own byte, so the recorded address tells which slot was released.
    unsigned char d[6];
    // Tree: a{ s1, b{ s2, plain }, s3 }, c{ s4 }, s5 (plain: no destructor)
    ASSERT_EQ(blbAddSlot(b, "a/s1", &d[0], 1, 'x', blbtest::RecordingDestructor), 0);
    ASSERT_EQ(blbAddSlot(b, "a/b/s2", &d[1], 1, 'x', blbtest::RecordingDestructor), 0);
    ASSERT_EQ(blbAddSlot(b, "a/b/plain", &d[2], 1, 'x', nullptr), 0);
    ASSERT_EQ(blbAddSlot(b, "a/s3", &d[3], 1, 'x', blbtest::RecordingDestructor), 0);
    ASSERT_EQ(blbAddSlot(b, "c/s4", &d[4], 1, 'x', blbtest::RecordingDestructor), 0);
    ASSERT_EQ(blbAddSlot(b, "s5", &d[5], 1, 'x', blbtest::RecordingDestructor), 0);
    // The record is shared between tests, so entries left by earlier blobs must go before this one
    // is destroyed.
    blbtest::destroyed.clear();
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbDestroy(b), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    // Depth first, in child order: s1, then s2 inside b, then s3 after b is finished, then s4 and
    // s5. The address &d[2] is absent because that slot was added with a null destructor.
    const std::vector<void *> want = {&d[0], &d[1], &d[3], &d[4], &d[5]};
    EXPECT_EQ(blbtest::destroyed, want);
}

TEST(Lifecycle, DestroyReleasesAMillionNestedFramesWithoutRecursion) {
    BlbBlob *b = blbInitialize(blbtest::RecordingHandler);
    ASSERT_NE(b, nullptr);
    // Flag 1 makes each new frame current, so the next relative "n" lands inside it and the chain
    // grows one level per pass. A destroy that called itself per level would need a million nested
    // calls and could exhaust the stack.
    for (int i = 0; i < 1000000; i++) ASSERT_EQ(blbAddFrame(b, "n", 1), 0);
    // The slot hangs under the deepest frame, so its recorded destructor shows that the release
    // got to the bottom.
    ASSERT_EQ(blbAddSlot(b, "leaf", bytes, 3, 'x', blbtest::RecordingDestructor), 0);
    EXPECT_EQ(blbtest::CountersOf(b).frames, 1000000u);
    blbtest::destroyed.clear();
    EXPECT_EQ(blbDestroy(b), 0);
    EXPECT_EQ(blbtest::destroyed, std::vector<void *>{bytes});
}

TEST(Lifecycle, CountersFollowAdds) {
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "a", 0), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "a/x", bytes, 5, 'x', nullptr), 0);
    // One frame "a", one slot "x", two label characters in total, and the slot's 5 data bytes.
    EXPECT_EQ(blbtest::CountersOf(b.get()), (blbtest::Totals{1, 1, 2, 5}));
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

// ---- lookup --------------------------------------------------------------

// root{ a{ b{ s }, t }, x }, current frame a.
struct LookupFixture : ::testing::Test {
    BlobGuard b;
    BlbNode *a = nullptr, *bb = nullptr, *s = nullptr, *t = nullptr, *x = nullptr;
    // The pointers are taken by position, so the order of adds matters: "a/t" reuses frame a and
    // becomes its last child, and "x" becomes the root's last child. The cursor moves to a only at
    // the end; moved earlier, the relative "x" would be made inside a.
    void SetUp() override {
        ASSERT_EQ(blbAddSlot(b.get(), "a/b/s", bytes, 1, 'x', nullptr), 0);
        ASSERT_EQ(blbAddSlot(b.get(), "a/t", bytes, 2, 'x', nullptr), 0);
        ASSERT_EQ(blbAddFrame(b.get(), "x", 0), 0);
        a = b->root->firstChild;
        bb = a->firstChild;
        s = bb->firstChild;
        t = a->lastChild;
        x = b->root->lastChild;
        b->current = a;
    }
};

// Relative paths start in frame a and do not climb, so "x" and "a" fail while "/x" and "/a"
// succeed. A trailing slash is accepted after a frame ("b/") but not after a slot ("b/s/"). Labels
// are case-sensitive, and paths of two or more slashes alone name nothing, nor does the root's own
// label.
TEST_F(LookupFixture, PathsAndTheirNodes) {
    struct Case {
        const char *path;
        BlbNode *LookupFixture::*want;  // null member: the path names nothing
    } cases[] = {
        {"b", &LookupFixture::bb},      {"b/s", &LookupFixture::s},    {"b//s", &LookupFixture::s},
        {"b/", &LookupFixture::bb},     {"t", &LookupFixture::t},      {"/a", &LookupFixture::a},
        {"/a/b/s", &LookupFixture::s},  {"//a///b", &LookupFixture::bb}, {"/x", &LookupFixture::x},
        {"x", nullptr},                 {"b/s/", nullptr},             {"b/s/y", nullptr},
        {"t/", nullptr},                {"B", nullptr},                {"/a/b/q", nullptr},
        {"//", nullptr},                {"///", nullptr},              {"/___BLOBROOT___", nullptr},
        {"a", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        blbLastError = blbtest::kNoStatus;
        BlbNode *got = blbFindNode(b.get(), c.path);
        if (c.want == nullptr) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(blbLastError, BLB_ERR_NOT_FOUND);
        } else {
            EXPECT_EQ(got, this->*c.want);
            EXPECT_EQ(blbLastError, BLB_OK);
        }
        // Neither a successful nor a failed lookup may move the cursor, even when the path is
        // absolute.
        EXPECT_EQ(b->current, a);
    }
}

TEST_F(LookupFixture, RootPathAndArgumentChecks) {
    // A single slash is the one path here that names the root. The last row passes two bad
    // arguments and expects BLB_ERR_NO_BLOB, which fixes the order: blob first, then path.
    const struct {
        BlbBlob *blob;
        const char *path;
        BlbNode *want;
        int status;
    } cases[] = {
        {b.get(), "/", b->root, BLB_OK},
        {nullptr, "/", nullptr, BLB_ERR_NO_BLOB},
        {b.get(), nullptr, nullptr, BLB_ERR_NO_LABEL},
        {b.get(), "", nullptr, BLB_ERR_NO_LABEL},
        {nullptr, nullptr, nullptr, BLB_ERR_NO_BLOB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbFindNode(c.blob, c.path), c.want);
        EXPECT_EQ(blbLastError, c.status);
    }
}

TEST(Lookup, FirstEqualLabelWinsEvenWhenItIsASlot) {
    BlobGuard b;
    ASSERT_EQ(blbAddSlot(b.get(), "x", bytes, 1, 'x', nullptr), 0);
    // Flag 1 is needed so that "y" goes into this second "x", the frame, and not beside it.
    ASSERT_EQ(blbAddFrame(b.get(), "x", 1), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "y", bytes, 1, 'x', nullptr), 0);
    b->current = b->root;
    blbLastError = blbtest::kNoStatus;
    // The search settles on the first "x", a slot, and does not go back to try the frame of the
    // same name, so "y" stays out of reach by this path.
    EXPECT_EQ(blbFindNode(b.get(), "x/y"), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_FOUND);
    EXPECT_EQ(blbFindNode(b.get(), "x"), b->root->firstChild);
}

TEST(Lookup, CallerPathIsNotModified) {
    BlobGuard b;
    ASSERT_EQ(blbAddSlot(b.get(), "a/b/c", bytes, 1, 'x', nullptr), 0);
    // A writable array, so a lookup that split the path in place would show up in the comparison
    // below.
    char path[] = "/a/b/c";
    ASSERT_NE(blbFindNode(b.get(), path), nullptr);
    EXPECT_STREQ(path, "/a/b/c");
}

// ---- adding --------------------------------------------------------------

TEST(Adding, ChecksInOrderChangeNothing) {
    BlobGuard b;
    struct Case {
        const char *name;
        int result, status;
        int (*call)(BlbBlob *);
    } cases[] = {
        {"frame: null blob", -1, BLB_ERR_NO_BLOB, [](BlbBlob *) { return blbAddFrame(nullptr, nullptr, 5); }},
        {"frame: null path", -1, BLB_ERR_NO_LABEL, [](BlbBlob *x) { return blbAddFrame(x, nullptr, 1); }},
        {"frame: empty path before flag", -1, BLB_ERR_NO_LABEL, [](BlbBlob *x) { return blbAddFrame(x, "", 2); }},
        {"frame: flag 2", -1, BLB_ERR_BAD_ARGUMENT, [](BlbBlob *x) { return blbAddFrame(x, "a/b", 2); }},
        {"frame: flag -1", -1, BLB_ERR_BAD_ARGUMENT, [](BlbBlob *x) { return blbAddFrame(x, "a", -1); }},
        {"slot: null blob", -1, BLB_ERR_NO_BLOB, [](BlbBlob *) { return blbAddSlot(nullptr, "", nullptr, 0, 0, nullptr); }},
        {"slot: null path", -1, BLB_ERR_NO_LABEL, [](BlbBlob *x) { return blbAddSlot(x, nullptr, nullptr, 0, 0, nullptr); }},
        {"slot: empty path", -1, BLB_ERR_NO_LABEL, [](BlbBlob *x) { return blbAddSlot(x, "", bytes, 1, 0, nullptr); }},
        {"slot: null data", -1, BLB_ERR_NULL_DATA, [](BlbBlob *x) { return blbAddSlot(x, "a/s", nullptr, 0, 0, nullptr); }},
        {"slot: size 0", -1, BLB_ERR_ZERO_SIZE, [](BlbBlob *x) { return blbAddSlot(x, "a/s", bytes, 0, 0, nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(c.call(b.get()), c.result);
        EXPECT_EQ(blbLastError, c.status);
        // The path "a/b" with flag 2 must be refused before frame a is made. All rows share one
        // blob, so anything left behind by one row would also fail the following ones.
        EXPECT_EQ(b->root->firstChild, nullptr);
        EXPECT_EQ(blbtest::CountersOf(b.get()), (blbtest::Totals{0, 0, 0, 0}));
        EXPECT_EQ(b->current, b->root);
    }
}

TEST(Adding, MakeCurrentFlagMovesTheCursorOnlyWhenOne) {
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "a", 1), 0);
    BlbNode *a = b->current;
    EXPECT_STREQ(a->label, "a");
    ASSERT_EQ(blbAddFrame(b.get(), "b", 1), 0);
    EXPECT_STREQ(b->current->label, "b");
    EXPECT_EQ(b->current->parent, a);
    // With flag 0 the new frame still goes into the current frame b, but b stays current, so c is
    // reached below as its first child.
    ASSERT_EQ(blbAddFrame(b.get(), "c", 0), 0);
    EXPECT_STREQ(b->current->label, "b");
    EXPECT_EQ(b->current->firstChild->type, 'f');
    EXPECT_EQ(b->current->firstChild->childCount, 0u);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Adding, SlotMakesMissingFramesAndKeepsTheCursor) {
    BlobGuard b;
    blbLastError = blbtest::kNoStatus;
    ASSERT_EQ(blbAddSlot(b.get(), "a/b/s", bytes, 7, 'q', blbtest::RecordingDestructor), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(b->current, b->root);
    // Frames a and b, slot s, three label characters, 7 data bytes.
    EXPECT_EQ(blbtest::CountersOf(b.get()), (blbtest::Totals{2, 1, 3, 7}));
    BlbNode *s = blbFindNode(b.get(), "a/b/s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data, static_cast<void *>(bytes));  // stored, never copied
    EXPECT_EQ(s->size, 7u);
    EXPECT_EQ(s->dataType, 'q');
    EXPECT_EQ(s->destructor, blbtest::RecordingDestructor);
    // Frames of the path are reused, the leaf always makes a new node.
    ASSERT_EQ(blbAddSlot(b.get(), "a/b/d", bytes, 1, 'q', nullptr), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "a/b/d", bytes, 1, 'q', nullptr), 0);
    EXPECT_EQ(ChildLabels(b->root), std::vector<std::string>{"a"});
    EXPECT_EQ(ChildLabels(s->parent), (std::vector<std::string>{"s", "d", "d"}));
    // The children are s, d, d, so s->next is the earlier of the two equal labels, and that is the
    // one a lookup returns.
    EXPECT_EQ(blbFindNode(b.get(), "a/b/d"), s->next);
    // Two more slots add 2 label characters (3 to 5) and 2 data bytes (7 to 9); the frame count
    // stays at 2 because a and b were reused.
    EXPECT_EQ(blbtest::CountersOf(b.get()), (blbtest::Totals{2, 3, 5, 9}));
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Adding, DuplicateFramesAndPathsIntoTheFirst) {
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "a", 0), 0);
    // A leaf is not matched against existing labels, so this makes a second "a". Only the
    // components before the leaf are looked up, which is why "a/x" below goes into the first one.
    ASSERT_EQ(blbAddFrame(b.get(), "a", 0), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "a/x", bytes, 1, 0, nullptr), 0);
    EXPECT_EQ(b->root->childCount, 2u);
    EXPECT_EQ(b->root->firstChild->childCount, 1u);
    EXPECT_EQ(b->root->lastChild->childCount, 0u);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Adding, AbsolutePathGoesToRootFromAnywhere) {
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "deep/er", 1), 0);
    // This is the frame "er", since flag 1 selects the leaf of the path and not its first
    // component.
    BlbNode *deep = b->current;
    ASSERT_EQ(blbAddSlot(b.get(), "/x", bytes, 1, 0, nullptr), 0);
    ASSERT_EQ(blbAddFrame(b.get(), "/y/z", 0), 0);
    EXPECT_EQ(b->current, deep);
    EXPECT_EQ(ChildLabels(b->root), (std::vector<std::string>{"deep", "x", "y"}));
    // A relative add after the absolute ones shows that they left the cursor on "er" in practice,
    // not just in the pointer.
    ASSERT_EQ(blbAddSlot(b.get(), "rel", bytes, 1, 0, nullptr), 0);
    EXPECT_EQ(ChildLabels(deep), std::vector<std::string>{"rel"});
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Adding, EmptyLeafFailsButKeepsTheFramesMadeOnTheWay) {
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "q", 1), 0);
    BlbNode *q = b->current;
    blbLastError = blbtest::kNoStatus;
    // Here "p" is a component on the way and the leaf after the slash is empty. Frame p is made
    // inside q and stays although the call returns -1, and the cursor does not move despite flag
    // 1. A caller must not take a failed add as one that changed nothing.
    EXPECT_EQ(blbAddFrame(b.get(), "p/", 1), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
    EXPECT_EQ(b->current, q);
    EXPECT_EQ(ChildLabels(q), std::vector<std::string>{"p"});
    blbLastError = blbtest::kNoStatus;
    // The same with two levels: p is reused, r is made and kept, and the empty leaf fails.
    EXPECT_EQ(blbAddSlot(b.get(), "p/r/", bytes, 1, 0, nullptr), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
    EXPECT_EQ(b->current, q);
    EXPECT_EQ(ChildLabels(q->firstChild), std::vector<std::string>{"r"});
    EXPECT_TRUE(BlobIsConsistent(b.get()));

    const blbtest::Totals before = blbtest::CountersOf(b.get());
    blbLastError = blbtest::kNoStatus;
    // A lone slash has no component to make, so this failure leaves the counters alone. A lookup
    // accepts the same path as the root.
    EXPECT_EQ(blbAddFrame(b.get(), "/", 0), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
    EXPECT_EQ(b->current, q);
    EXPECT_EQ(blbtest::CountersOf(b.get()), before);
}

TEST(Adding, FramePartThroughASlotFailsAndPutsTheCursorBack) {
    BlobGuard b;
    ASSERT_EQ(blbAddSlot(b.get(), "a/s", bytes, 1, 0, nullptr), 0);
    // The cursor is parked outside the failing path, so the checks below can tell a restored
    // cursor from one left at "a" or at the root.
    ASSERT_EQ(blbAddFrame(b.get(), "c", 1), 0);
    BlbNode *c = b->current;
    const blbtest::Totals before = blbtest::CountersOf(b.get());
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbAddSlot(b.get(), "/a/s/x", bytes, 1, 0, nullptr), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
    EXPECT_EQ(b->current, c);
    blbLastError = blbtest::kNoStatus;
    // Flag 1 takes effect only on success; after a failure the earlier cursor is kept.
    EXPECT_EQ(blbAddFrame(b.get(), "/a/s/x", 1), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
    EXPECT_EQ(b->current, c);
    BlbNode *s = blbFindNode(b.get(), "/a/s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, 's');
    EXPECT_EQ(s->data, static_cast<void *>(bytes));
    // Frame a already exists and slot s blocks the path before a leaf is made, so these failures
    // add nothing, unlike those with an empty leaf.
    EXPECT_EQ(blbtest::CountersOf(b.get()), before);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Adding, EmptyComponentsAreSkipped) {
    BlobGuard b;
    ASSERT_EQ(blbAddSlot(b.get(), "//a///b//s", bytes, 2, 0, nullptr), 0);
    EXPECT_NE(blbFindNode(b.get(), "/a/b/s"), nullptr);
    // Repeated slashes make no frames with empty labels: just a, b and s, with three label
    // characters and 2 data bytes.
    EXPECT_EQ(blbtest::CountersOf(b.get()), (blbtest::Totals{2, 1, 3, 2}));
    // The doubled slash is skipped for relative paths too; a and b are reused and only c is new.
    EXPECT_EQ(blbAddFrame(b.get(), "a//b/c", 1), 0);
    EXPECT_STREQ(b->current->label, "c");
    EXPECT_EQ(b->current->parent, blbFindNode(b.get(), "/a/b"));
}

TEST(Status, SuccessClearsAnEarlierError) {
    BlobGuard b;
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbAddSlot(b.get(), "s", nullptr, 1, 0, nullptr), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NULL_DATA);
    // The status describes the latest call, not the first failure, so a caller must read it before
    // making another call.
    EXPECT_EQ(blbAddFrame(b.get(), "f", 0), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
}

}  // namespace
