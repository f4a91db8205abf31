// The checked build: every entry that takes a blob and a node to act on
// stops the program with one line naming the entry when the node belongs to
// another blob, and lets every node of the blob's own tree through, moved
// ones included. Built only where the library is checked.
#ifdef VODOV32_CHECKED_LIBRARY

#include <gtest/gtest.h>

#include <cstdint>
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
        {"blbSetDataType", [&] { blbSetDataType(w.a, w.slotOf(w.b), 'y'); }},
        {"blbSetDestructor", [&] { blbSetDestructor(w.a, w.slotOf(w.b), nullptr); }},
        {"blbUpdateData", [&] { blbUpdateData(w.a, w.slotOf(w.b), &w.byte, 1, 'y'); }},
        {"blbDeleteCurrentNode", [&] { BlbNode *n = w.slotOf(w.b); blbDeleteCurrentNode(w.a, &n); }},
        {"blbMoveNode", [&] { blbMoveNode(w.a, w.slotOf(w.b), w.a, w.a->root); }},
        {"blbMoveNode", [&] { blbMoveNode(w.a, w.slotOf(w.a), w.b, w.frameOf(w.a)); }},
        {"blbMoveNode", [&] { blbMoveNode(w.a, w.b->root, w.a, w.a->root); }},
        {"blbCopyNode", [&] { blbCopyNode(w.a, w.slotOf(w.b), w.b, w.b->root); }},
        {"blbCopyNode", [&] { blbCopyNode(w.a, w.slotOf(w.a), w.b, w.frameOf(w.a)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_DEATH(c.call(), std::string("^vodov32: ") + c.function + ": the node belongs to another blob\n");
    }
}

// Nodes of the blob's own tree pass, the root frame and nodes moved in from
// another blob included; null nodes are left to the entry's own checks.
TEST(Checked, OwnNodesPass) {
    TwoBlobs w;
    ASSERT_EQ(blbMoveNode(w.b, w.slotOf(w.b), w.a, w.a->root), 0);
    BlbNode *moved = blbFindNode(w.a, "/s");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(blbUpdateData(w.a, moved, &w.byte, 1, 'z'), 0);
    EXPECT_EQ(blbSetDataType(w.a, moved, 'y'), 0);
    ASSERT_EQ(blbAddFrame(w.a, "/e", 0), 0);
    EXPECT_EQ(blbCopyNode(w.a, blbFindNode(w.a, "/e"), w.b, w.frameOf(w.b)), 0);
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
