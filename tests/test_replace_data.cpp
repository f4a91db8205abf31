// A slot's value replaced in one call, blbReplaceData: the new data, size,
// type and destructor in the slot and the data byte count moved by the
// difference; the old destructor called once with the old data, after the
// slot changed, and not for the same pointer; every refusal changes nothing
// and calls nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

namespace {

using blbtest::BlobGuard;

// What the slot held when the old destructor ran.
BlbNode *watched = nullptr;
std::vector<const void *> seenInSlot;
void WatchingDestructor(void *data) {
    seenInSlot.push_back(watched->data);
    blbtest::RecordingDestructor(data);
}

TEST(ReplaceData, NewValueInOldDestructorCalledAfter) {
    BlobGuard b;
    static unsigned char oldBytes[3] = {1, 2, 3}, newBytes[5] = {4, 5, 6, 7, 8};
    ASSERT_EQ(blbAddSlot(b.get(), "f/s", oldBytes, 3, 'a', WatchingDestructor), 0);
    watched = blbFindNode(b.get(), "/f/s");
    blbtest::destroyed.clear();
    seenInSlot.clear();
    const blbtest::Totals before = blbtest::CountersOf(b.get());

    ASSERT_EQ(blbReplaceData(b.get(), watched, newBytes, 5, 'b', blbtest::RecordingDestructor), 0);
    EXPECT_EQ(blbStatus(), BLB_OK);
    EXPECT_EQ(watched->data, newBytes);
    EXPECT_EQ(watched->size, 5u);
    EXPECT_EQ(watched->dataType, 'b');
    EXPECT_EQ(watched->destructor, blbtest::RecordingDestructor);
    EXPECT_EQ(blbtest::destroyed, std::vector<void *>{oldBytes});
    EXPECT_EQ(seenInSlot, std::vector<const void *>{newBytes});
    blbtest::Totals after = before;
    after.dataBytes += 2;
    EXPECT_EQ(blbtest::CountersOf(b.get()), after);
    EXPECT_TRUE(blbtest::BlobIsConsistent(b.get()));

    // The same pointer again: the slot still holds it, nothing is released;
    // a null destructor then leaves it to the caller.
    blbtest::destroyed.clear();
    ASSERT_EQ(blbReplaceData(b.get(), watched, newBytes, 2, 'c', nullptr), 0);
    EXPECT_TRUE(blbtest::destroyed.empty());
    EXPECT_EQ(watched->size, 2u);
    after.dataBytes -= 3;
    EXPECT_EQ(blbtest::CountersOf(b.get()), after);
    ASSERT_EQ(blbReplaceData(b.get(), watched, oldBytes, 3, 'a', nullptr), 0);
    EXPECT_TRUE(blbtest::destroyed.empty());
    EXPECT_EQ(watched->destructor, nullptr);
}

// Data the library owns replaced with data the library owns: nothing leaks
// and nothing is freed twice (the sanitizer builds tell).
TEST(ReplaceData, OwnedCopiesChangeHands) {
    BlobGuard b;
    void *first = std::malloc(4);
    std::memcpy(first, "abc", 4);
    ASSERT_EQ(blbAddSlot(b.get(), "s", first, 4, 's', blbFree), 0);
    BlbNode *slot = blbFindNode(b.get(), "s");
    for (int i = 0; i < 3; ++i) {
        void *next = std::malloc(8);
        std::memcpy(next, "defghij", 8);
        ASSERT_EQ(blbReplaceData(b.get(), slot, next, 8, 's', blbFree), 0);
    }
    EXPECT_EQ(blbtest::CountersOf(b.get()).dataBytes, 8u);
}

TEST(ReplaceData, RefusalsChangeNothingAndCallNothing) {
    BlobGuard b;
    static unsigned char bytes[2] = {1, 2}, other[2] = {3, 4};
    ASSERT_EQ(blbAddSlot(b.get(), "f/s", bytes, 2, 'a', blbtest::RecordingDestructor), 0);
    BlbNode *slot = blbFindNode(b.get(), "/f/s"), *frame = blbFindNode(b.get(), "/f");
    const blbtest::BlobState before = blbtest::StateOf(b.get());
    blbtest::destroyed.clear();
    const struct {
        const char *name;
        BlbBlob *blob;
        BlbNode *node;
        void *data;
        uint32_t size;
        int code;
    } cases[] = {
        {"no blob", nullptr, slot, other, 2, BLB_ERR_NO_BLOB},
        {"no node", b.get(), nullptr, other, 2, BLB_ERR_NO_NODE},
        {"null data", b.get(), slot, nullptr, 2, BLB_ERR_NO_DATA},
        {"size 0", b.get(), slot, other, 0, BLB_ERR_NO_DATA},
        {"a frame", b.get(), frame, other, 2, BLB_ERR_NOT_SLOT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbReplaceData(c.blob, c.node, c.data, c.size, 'z', nullptr), -1);
        EXPECT_EQ(blbStatus(), c.code);
        blbtest::ExpectUnchanged(b.get(), before);
        EXPECT_EQ(slot->destructor, blbtest::RecordingDestructor);
        EXPECT_TRUE(blbtest::destroyed.empty());
    }
}

}  // namespace
