// The cursor and traversal: where each call leaves the current frame, the
// saved frame and the caller's node pointer, and which code each failure
// stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;

namespace {

unsigned char bytes[8];

// A node pointer value no call may write on failure.
BlbNode *const kPoison = reinterpret_cast<BlbNode *>(static_cast<uintptr_t>(0x1234));

// Tree: a{ s1, b{ s2 }, e{} }, t, c{ s3 }.
void buildTree(BlbBlob *b) {
    ASSERT_EQ(blbAddSlot(b, "a/s1", bytes, 1, 1, nullptr), 0);
    ASSERT_EQ(blbAddSlot(b, "a/b/s2", bytes, 2, 2, nullptr), 0);
    ASSERT_EQ(blbAddFrame(b, "a/e", 0), 0);
    ASSERT_EQ(blbAddSlot(b, "t", bytes, 3, 3, nullptr), 0);
    ASSERT_EQ(blbAddSlot(b, "c/s3", bytes, 4, 4, nullptr), 0);
}

TEST(Cursor, FreshBlob) {
    BlobGuard b;
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbCurrentLocation(b.get()), b->root);
    EXPECT_EQ(blbLastError, BLB_OK);
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbtest::Location(b.get()), "/");
    EXPECT_EQ(blbLastError, BLB_OK);
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbGetFirstNode(b.get()), nullptr);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(blbCloseFrame(b.get()), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_AT_ROOT);
    EXPECT_EQ(b->current, b->root);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Cursor, NullBlob) {
    struct Case {
        const char *name;
        int (*call)();
        int code;
    };
    const Case cases[] = {
        {"OpenFrameByName", [] { return blbOpenFrameByName(nullptr, "a"); }, BLB_ERR_NO_BLOB},
        {"CloseFrame", [] { return blbCloseFrame(nullptr); }, BLB_ERR_NO_BLOB},
        {"PushFrame", [] { return blbPushFrame(nullptr); }, BLB_ERR_NO_BLOB},
        {"PopFrame", [] { return blbPopFrame(nullptr); }, BLB_ERR_NO_BLOB},
        {"GetFirstNode", [] { return blbGetFirstNode(nullptr) == nullptr ? -1 : 0; }, BLB_ERR_NO_BLOB},
        {"CurrentLocation", [] { return blbCurrentLocation(nullptr) == nullptr ? -1 : 0; }, BLB_ERR_NO_BLOB},
        {"CurrentLocationByName", [] { return blbCurrentLocationByName(nullptr) == nullptr ? -1 : 0; },
         BLB_ERR_NO_BLOB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = 0;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(blbLastError, c.code);
    }

    // The node forms: the blob is tested first and the node pointer is kept.
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "a", 0), 0);
    BlbNode *node = b->root->firstChild;
    EXPECT_EQ(blbOpenCurrentFrame(nullptr, &node), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NO_BLOB);
    EXPECT_EQ(node, b->root->firstChild);
    // Closing reports 11 for every failure, a missing blob included.
    EXPECT_EQ(blbCloseCurrentFrame(nullptr, &node), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_AT_ROOT);
    EXPECT_EQ(node, b->root->firstChild);
}

TEST(Cursor, OpenFrameByNameChecksInOrder) {
    BlobGuard b;
    buildTree(b.get());
    ASSERT_EQ(blbOpenFrameByName(b.get(), "a"), 0);
    BlbNode *const a = b->current;
    ASSERT_STREQ(a->label, "a");
    struct Case {
        const char *name;
        const char *path;
        int code;
    };
    const Case cases[] = {
        {"null path", nullptr, BLB_ERR_NO_LABEL},
        {"empty path", "", BLB_ERR_NO_LABEL},
        {"names nothing", "zz", BLB_ERR_NOT_FOUND},
        {"relative to current, not root", "c", BLB_ERR_NOT_FOUND},
        {"through a slot", "s1/x", BLB_ERR_NOT_FOUND},
        {"names a slot", "s1", BLB_ERR_NOT_FRAME},
        {"absolute path to a slot", "/t", BLB_ERR_NOT_FRAME},
    };
    ASSERT_EQ(blbPushFrame(b.get()), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = 0;
        EXPECT_EQ(blbOpenFrameByName(b.get(), c.path), -1);
        EXPECT_EQ(blbLastError, c.code);
        EXPECT_EQ(b->current, a);
        EXPECT_EQ(b->saved, a);
    }

    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbOpenFrameByName(b.get(), "b"), 0); // relative to a
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(blbtest::Location(b.get()), "/a/b/");
    EXPECT_EQ(blbOpenFrameByName(b.get(), "/c"), 0);
    EXPECT_EQ(blbtest::Location(b.get()), "/c/");
    EXPECT_EQ(blbOpenFrameByName(b.get(), "/"), 0);
    EXPECT_EQ(b->current, b->root);
    EXPECT_EQ(b->saved, a); // opening never touches the bookmark
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Cursor, CloseFrameClimbsToTheRoot) {
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "a/b", 0), 0);
    ASSERT_EQ(blbOpenFrameByName(b.get(), "a/b"), 0);
    EXPECT_EQ(blbtest::Location(b.get()), "/a/b/");
    const char *const want[] = {"/a/", "/"};
    for (const char *w : want) {
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbCloseFrame(b.get()), 0);
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(blbtest::Location(b.get()), w);
    }
    EXPECT_EQ(blbCloseFrame(b.get()), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_AT_ROOT);
    EXPECT_EQ(b->current, b->root);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Cursor, OpenCurrentFrame) {
    BlobGuard b;
    buildTree(b.get());
    BlbNode *const a = b->root->firstChild;
    BlbNode *const t = a->next;

    BlbNode *node = nullptr;
    EXPECT_EQ(blbOpenCurrentFrame(b.get(), &node), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NO_CURRENT_NODE);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(blbOpenCurrentFrame(b.get(), nullptr), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NO_CURRENT_NODE);
    node = t;
    EXPECT_EQ(blbOpenCurrentFrame(b.get(), &node), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_FRAME);
    EXPECT_EQ(node, t);
    EXPECT_EQ(b->current, b->root);

    node = a;
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbOpenCurrentFrame(b.get(), &node), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(b->current, a);
    EXPECT_EQ(node, a->firstChild);

    // An empty frame hands back null; closing then gives the new current frame.
    node = a->lastChild; // e, empty
    ASSERT_STREQ(node->label, "e");
    EXPECT_EQ(blbOpenCurrentFrame(b.get(), &node), 0);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(blbtest::Location(b.get()), "/a/e/");
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbCloseCurrentFrame(b.get(), &node), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(b->current, a);
    EXPECT_EQ(node, a);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Cursor, CloseCurrentFrameFailures) {
    BlobGuard b;
    buildTree(b.get());
    // At the root: the close fails first, so the pointer is neither read nor
    // written.
    BlbNode *node = kPoison;
    EXPECT_EQ(blbCloseCurrentFrame(b.get(), &node), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_AT_ROOT);
    EXPECT_EQ(node, kPoison);
    EXPECT_EQ(b->current, b->root);

    // A missing node address is refused before anything moves.
    ASSERT_EQ(blbOpenFrameByName(b.get(), "a/b"), 0);
    BlbNode *const frameB = b->current;
    EXPECT_EQ(blbCloseCurrentFrame(b.get(), nullptr), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_AT_ROOT);
    EXPECT_EQ(b->current, frameB);
}

// The node pointer climbs to the parent of what it held (the frame just
// closed), so the walk goes on with that frame's next sibling.
TEST(Cursor, WalksTheWholeTreeInPreOrder) {
    BlobGuard b;
    buildTree(b.get());
    std::vector<std::string> seen;
    BlbNode *node = blbGetFirstNode(b.get());
    while (node != nullptr) {
        seen.push_back(std::string(node->label) + "@" + blbtest::Location(b.get()));
        // An empty frame is not opened: closing it again would hand back its
        // parent (the pointer held null), not the frame, and lose the place.
        if (node->type == 'f' && node->firstChild != nullptr) {
            ASSERT_EQ(blbOpenCurrentFrame(b.get(), &node), 0);
            continue;
        }
        while (blbGetNextNode(&node) != 0) {
            ASSERT_EQ(blbLastError, BLB_ERR_END_OF_LIST);
            if (b->current == b->root) {
                node = nullptr;
                break;
            }
            ASSERT_EQ(blbCloseCurrentFrame(b.get(), &node), 0);
        }
    }
    const std::vector<std::string> want = {"a@/", "s1@/a/", "b@/a/", "s2@/a/b/", "e@/a/",
                                           "t@/", "c@/", "s3@/c/"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(b->current, b->root);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Cursor, GetNextNode) {
    BlobGuard b;
    buildTree(b.get());
    BlbNode *node = blbGetFirstNode(b.get());
    std::vector<std::string> labels;
    do {
        labels.emplace_back(node->label);
        blbLastError = blbtest::kNoStatus;
    } while (blbGetNextNode(&node) == 0 && blbLastError == BLB_OK);
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "t", "c"}));
    EXPECT_EQ(blbLastError, BLB_ERR_END_OF_LIST);
    EXPECT_EQ(node, b->root->lastChild); // left on the last child

    node = nullptr;
    EXPECT_EQ(blbGetNextNode(&node), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_END_OF_LIST);
    EXPECT_EQ(node, nullptr);
    blbLastError = 0;
    EXPECT_EQ(blbGetNextNode(nullptr), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_END_OF_LIST);
}

TEST(Cursor, PushAndPop) {
    BlobGuard b;
    buildTree(b.get());
    // Nothing pushed: the pop succeeds and moves nothing.
    ASSERT_EQ(blbOpenFrameByName(b.get(), "a"), 0);
    BlbNode *const a = b->current;
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbPopFrame(b.get()), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(b->current, a);
    EXPECT_EQ(b->saved, nullptr);

    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbPushFrame(b.get()), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(b->saved, a);
    EXPECT_EQ(b->current, a);
    // One push serves several pops.
    for (const char *elsewhere : {"/c", "/a/b"}) {
        SCOPED_TRACE(elsewhere);
        ASSERT_EQ(blbOpenFrameByName(b.get(), elsewhere), 0);
        EXPECT_EQ(blbPopFrame(b.get()), 0);
        EXPECT_EQ(b->current, a);
        EXPECT_EQ(b->saved, a);
    }
    // A second push replaces the first.
    ASSERT_EQ(blbOpenFrameByName(b.get(), "/c"), 0);
    BlbNode *const c = b->current;
    EXPECT_EQ(blbPushFrame(b.get()), 0);
    ASSERT_EQ(blbCloseFrame(b.get()), 0);
    EXPECT_EQ(blbPopFrame(b.get()), 0);
    EXPECT_EQ(b->current, c);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Cursor, LocationCopiesLabelsAsTheyStand) {
    BlobGuard b;
    // Labels of several lengths, bytes outside the printable range included.
    ASSERT_EQ(blbAddFrame(b.get(), "x", 1), 0);
    ASSERT_EQ(blbAddFrame(b.get(), "a longer label", 1), 0);
    ASSERT_EQ(blbAddFrame(b.get(), "\x01\xff", 1), 0);
    EXPECT_EQ(blbtest::Location(b.get()), "/x/a longer label/\x01\xff/");
    // Each call hands out a fresh string of its own.
    char *first = blbCurrentLocationByName(b.get());
    char *second = blbCurrentLocationByName(b.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, second);
    free(first);
    free(second);
}

// A cursor a million frames deep: the location string is built without
// recursion, and the cursor climbs back out one frame at a time.
TEST(Cursor, DeepNesting) {
    constexpr uint32_t kDepth = 1000000;
    BlobGuard b;
    for (uint32_t i = 0; i < kDepth; ++i) ASSERT_EQ(blbAddFrame(b.get(), "x", 1), 0);
    char *text = blbCurrentLocationByName(b.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(blbLastError, BLB_OK);
    const size_t length = strlen(text);
    EXPECT_EQ(length, 2u * kDepth + 1);
    bool pattern = text[0] == '/';
    for (size_t i = 1; pattern && i < length; i += 2) pattern = text[i] == 'x' && text[i + 1] == '/';
    EXPECT_TRUE(pattern);
    free(text);

    uint32_t closes = 0;
    while (blbCloseFrame(b.get()) == 0) ++closes;
    EXPECT_EQ(closes, kDepth);
    EXPECT_EQ(blbLastError, BLB_ERR_AT_ROOT);
    EXPECT_EQ(blbtest::Location(b.get()), "/");
}

}  // namespace
