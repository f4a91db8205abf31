// The checked build: an entry that acts on a node through a blob (opening it,
// deleting it, updating its data, moving it, or the target frame of a move
// or a copy) stops the program with one line naming the entry when the node
// belongs to another blob, once every refusal the entry gives has passed.
// Everything else is left to run: nodes of the blob's own tree, moved ones
// included, the source of a copy, whichever blob holds it, the setters that
// only test the blob, and the refusals of another blob's nodes. Built only
// where the library is checked.
#ifdef VODOV32_CHECKED_LIBRARY

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "blob_check.h"
#include "vodov32.h"

namespace {

void Quiet(const char *, int, const char *) {}

// Two blobs of the same shape: /f holding the slot /f/s.
struct TwoBlobs {
    BlbBlob *a = blbInitialize(Quiet);
    BlbBlob *b = blbInitialize(Quiet);
    unsigned char byte = 'v';
    TwoBlobs() {
        for (BlbBlob *blob : {a, b}) {
            EXPECT_EQ(blbAddFrame(blob, "/f", 0), 0);
            EXPECT_EQ(blbAddSlot(blob, "/f/s", &byte, 1, 'x', nullptr), 0);
        }
    }
    ~TwoBlobs() {
        blbDestroy(a);
        blbDestroy(b);
    }
    TwoBlobs(const TwoBlobs &) = delete;
    TwoBlobs &operator=(const TwoBlobs &) = delete;
    BlbNode *frameOf(BlbBlob *blob) const { return blbFindNode(blob, "/f"); }
    BlbNode *slotOf(BlbBlob *blob) const { return blbFindNode(blob, "/f/s"); }
};

TEST(CheckedDeathTest, NodeOfAnotherBlobAborts) {
    TwoBlobs w;
    const struct {
        const char *function;
        std::function<void()> call;
    } cases[] = {
        {"blbOpenCurrentFrame", [&] { BlbNode *n = w.frameOf(w.b); blbOpenCurrentFrame(w.a, &n); }},
        {"blbUpdateData", [&] { blbUpdateData(w.a, w.slotOf(w.b), &w.byte, 1, 'y'); }},
        {"blbDeleteCurrentNode", [&] { BlbNode *n = w.slotOf(w.b); blbDeleteCurrentNode(w.a, &n); }},
        {"blbDeleteCurrentNode", [&] { BlbNode *n = w.frameOf(w.b); blbDeleteCurrentNode(w.a, &n); }},
        {"blbMoveNode", [&] { blbMoveNode(w.a, w.slotOf(w.b), w.a, w.a->root); }},
        {"blbMoveNode", [&] { blbMoveNode(w.a, w.slotOf(w.a), w.b, w.frameOf(w.a)); }},
        {"blbCopyNode", [&] { blbCopyNode(w.a, w.slotOf(w.a), w.b, w.frameOf(w.a)); }},
        {"blbCopyNode", [&] { blbCopyNode(w.b, w.slotOf(w.b), w.b, w.a->root); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_DEATH(c.call(), std::string("^vodov32: ") + c.function + ": the node belongs to another blob\n");
    }
}

// What a node of another blob meets first: the entry's own refusals, with
// the codes every build gives, and both blobs unchanged.
TEST(Checked, RefusalsComeBeforeTheCheck) {
    TwoBlobs w;
    const blbtest::BlobState a = blbtest::StateOf(w.a), b = blbtest::StateOf(w.b);
    const struct {
        const char *name;
        std::function<int()> call;
        int code;
    } cases[] = {
        {"another blob's root deleted", [&] { BlbNode *n = w.b->root; return blbDeleteCurrentNode(w.a, &n); },
         BLB_ERR_NO_NODE},
        {"another blob's root moved", [&] { return blbMoveNode(w.a, w.b->root, w.a, w.a->root); }, BLB_ERR_IS_ROOT},
        {"moved into a slot of another blob",
         [&] { return blbMoveNode(w.a, w.frameOf(w.a), w.a, w.slotOf(w.b)); }, BLB_ERR_NOT_FRAME},
        {"moved into itself, named with the wrong blob",
         [&] { return blbMoveNode(w.a, w.frameOf(w.a), w.b, w.frameOf(w.a)); }, BLB_ERR_MOVE_INTO_SELF},
        {"copied into itself, named with the wrong blob",
         [&] { return blbCopyNode(w.a, w.frameOf(w.a), w.b, w.frameOf(w.a)); }, BLB_ERR_COPY_INTO_SELF},
        {"a slot of another blob opened", [&] { BlbNode *n = w.slotOf(w.b); return blbOpenCurrentFrame(w.a, &n); },
         BLB_ERR_NOT_FRAME},
        {"a frame of another blob given data", [&] { return blbUpdateData(w.a, w.frameOf(w.b), &w.byte, 1, 'y'); },
         BLB_ERR_NOT_SLOT},
        {"a slot of another blob given no data", [&] { return blbUpdateData(w.a, w.slotOf(w.b), nullptr, 1, 'y'); },
         BLB_ERR_NO_DATA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(blbLastError, c.code);
        blbtest::ExpectUnchanged(w.a, a);
        blbtest::ExpectUnchanged(w.b, b);
    }
}

// Nodes of the blob's own tree pass, the root frame and nodes moved in from
// another blob included; a copy takes its source from any blob; the setters
// of the type byte and the destructor test only the blob; null nodes are
// left to the entry's own checks.
TEST(Checked, LegalCallsPass) {
    TwoBlobs w;
    ASSERT_EQ(blbMoveNode(w.b, w.slotOf(w.b), w.a, w.a->root), 0);
    BlbNode *moved = blbFindNode(w.a, "/s");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(blbUpdateData(w.a, moved, &w.byte, 1, 'z'), 0);
    EXPECT_EQ(blbSetDataType(w.a, moved, 'y'), 0);
    ASSERT_EQ(blbAddFrame(w.a, "/e", 0), 0);
    EXPECT_EQ(blbCopyNode(w.a, blbFindNode(w.a, "/e"), w.b, w.frameOf(w.b)), 0);
    // The source of a copy need not belong to the source blob.
    EXPECT_EQ(blbCopyNode(w.a, w.frameOf(w.b), w.a, w.a->root), 0);
    EXPECT_EQ(blbCopyNode(w.a, w.slotOf(w.a), w.b, w.b->root), 0);
    ASSERT_STREQ(w.a->root->lastChild->label, "f");  // b's /f, holding the copy of e
    ASSERT_NE(w.a->root->lastChild->firstChild, nullptr);
    EXPECT_STREQ(w.a->root->lastChild->firstChild->label, "e");
    // The setters change the node and nothing of the blob they are given.
    BlbNode *const foreign = blbFindNode(w.b, "/s");  // the copy of a's /f/s
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(blbSetDataType(w.a, foreign, 'q'), 0);
    EXPECT_EQ(foreign->dataType, 'q');
    EXPECT_EQ(blbSetDestructor(w.a, foreign, free), 0);  // the copy's own data buffer goes with it
    EXPECT_EQ(blbMoveNode(w.a, w.frameOf(w.a), w.b, w.b->root), 0);
    BlbNode *root = w.a->root;
    EXPECT_EQ(blbOpenCurrentFrame(w.a, &root), 0);
    BlbNode *none = nullptr;
    EXPECT_EQ(blbDeleteCurrentNode(w.a, &none), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NO_NODE);
    EXPECT_EQ(blbUpdateData(w.a, nullptr, &w.byte, 1, 'z'), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NO_NODE);
    EXPECT_TRUE(blbtest::BlobIsConsistent(w.a));
    EXPECT_TRUE(blbtest::BlobIsConsistent(w.b));
}

}  // namespace

#endif
