// The library's own status functions: each thread's status beside the shared
// cell, the names and sentences of every code, the version and the
// library's free.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

namespace {

void quietHandler(const char *, int, const char *) {}

// Every code with the name of its macro, spelled by the preprocessor.
#define STATUS_ROW(code) {code, #code}
constexpr struct {
    int code;
    const char *name;
} kCodes[] = {
    STATUS_ROW(BLB_OK),
    STATUS_ROW(BLB_ERR_NO_BLOB),
    STATUS_ROW(BLB_ERR_NO_SOURCE_BLOB),
    STATUS_ROW(BLB_ERR_NO_TARGET_BLOB),
    STATUS_ROW(BLB_ERR_NOT_SLOT),
    STATUS_ROW(BLB_ERR_NOT_FRAME),
    STATUS_ROW(BLB_ERR_NOT_FOUND),
    STATUS_ROW(BLB_ERR_SOURCE_NOT_FOUND),
    STATUS_ROW(BLB_ERR_TARGET_NOT_FOUND),
    STATUS_ROW(BLB_ERR_NO_CURRENT_NODE),
    STATUS_ROW(BLB_ERR_AT_ROOT),
    STATUS_ROW(BLB_ERR_FAILED),
    STATUS_ROW(BLB_ERR_NO_NODE),
    STATUS_ROW(BLB_ERR_NO_DATA),
    STATUS_ROW(BLB_ERR_NO_LABEL),
    STATUS_ROW(BLB_ERR_NO_SOURCE_LABEL),
    STATUS_ROW(BLB_ERR_NO_SOURCE_NODE),
    STATUS_ROW(BLB_ERR_NO_TARGET_LABEL),
    STATUS_ROW(BLB_ERR_NO_TARGET_NODE),
    STATUS_ROW(BLB_ERR_BAD_ARGUMENT),
    STATUS_ROW(BLB_ERR_BAD_STREAM),
    STATUS_ROW(BLB_ERR_SHORT_STREAM),
    STATUS_ROW(BLB_ERR_STREAM_VERSION),
    STATUS_ROW(BLB_ERR_NULL_DATA),
    STATUS_ROW(BLB_ERR_ZERO_SIZE),
    STATUS_ROW(BLB_ERR_END_OF_LIST),
    STATUS_ROW(BLB_ERR_IS_ROOT),
    STATUS_ROW(BLB_ERR_IN_USE),
    STATUS_ROW(BLB_ERR_COPY_INTO_SELF),
    STATUS_ROW(BLB_ERR_MOVE_INTO_SELF),
    STATUS_ROW(BLB_PARSE_EOF),
    STATUS_ROW(BLB_PARSE_NO_MEMORY),
    STATUS_ROW(BLB_PARSE_BAD_ESCAPE),
    STATUS_ROW(BLB_PARSE_NO_LABEL_COLON),
    STATUS_ROW(BLB_PARSE_NO_TYPE_COLON),
    STATUS_ROW(BLB_PARSE_NO_SIZE_COLON),
    STATUS_ROW(BLB_PARSE_NO_FRAME_LABEL),
    STATUS_ROW(BLB_PARSE_BAD_TOKEN),
};
#undef STATUS_ROW

TEST(StatusNames, EveryCodeHasItsMacroNameAndASentence) {
    std::vector<bool> known(64, false);
    for (const auto &c : kCodes) {
        SCOPED_TRACE(c.name);
        known[static_cast<size_t>(c.code)] = true;
        ASSERT_NE(blbStatusName(c.code), nullptr);
        EXPECT_STREQ(blbStatusName(c.code), c.name);
        const char *message = blbStatusMessage(c.code);
        ASSERT_NE(message, nullptr);
        const size_t length = std::strlen(message);
        ASSERT_GT(length, 1u);
        EXPECT_TRUE(message[0] >= 'A' && message[0] <= 'Z') << message;
        EXPECT_EQ(message[length - 1], '.') << message;
    }
    // Every other number, the ones between the ranges included, has neither.
    for (int code : {-1000, -1, 1, 26, 33, 41, 63, 1000}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(blbStatusName(code), nullptr);
        EXPECT_EQ(blbStatusMessage(code), nullptr);
    }
    for (int code = 0; code < 64; ++code) EXPECT_EQ(blbStatusName(code) != nullptr, known[static_cast<size_t>(code)]);
}

TEST(StatusNames, StoreNothing) {
    blbLastError = BLB_ERR_NOT_FOUND;
    ASSERT_EQ(blbFindNode(nullptr, "x"), nullptr);  // this thread: 2
    blbLastError = BLB_ERR_NOT_FOUND;
    (void)blbStatusName(7);
    (void)blbStatusMessage(7);
    (void)blbVersion();
    blbFree(nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_FOUND);
    EXPECT_EQ(blbStatus(), BLB_ERR_NO_BLOB);
}

TEST(Version, IsTheHeadersVersion) { EXPECT_STREQ(blbVersion(), VODOV32_VERSION_STRING); }

// blbFree releases what the library allocated: a stream, a location string,
// a data copy, and the data of a slot a reader made, given back with it.
TEST(Free, ReleasesWhatTheLibraryHandsOut) {
    blbtest::BlobGuard b;
    char value[] = "v";
    ASSERT_EQ(blbAddSlot(b.get(), "a/b", value, 2, 'x', nullptr), 0);
    unsigned char *stream = nullptr;
    const uint32_t length = blbConvertToStream(b.get(), &stream);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(blbOpenFrameByName(b.get(), "a"), 0);
    char *location = blbCurrentLocationByName(b.get());
    ASSERT_NE(location, nullptr);
    EXPECT_STREQ(location, "/a/");
    blbFree(location);
    unsigned char type = 0;
    void *copy = nullptr;
    ASSERT_EQ(blbGetDataByName(b.get(), "/a/b", &copy, &type, 1), 2u);
    blbFree(copy);
    BlbBlob *read = blbConvertFromStream(stream, length, quietHandler);
    blbFree(stream);
    ASSERT_NE(read, nullptr);
    BlbNode *slot = blbFindNode(read, "/a/b");
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(blbSetDestructor(read, slot, nullptr), 0);
    blbFree(slot->data);  // the slot's copy, released by the library's own free
    EXPECT_EQ(blbDestroy(read), 0);
}

// Each thread's blbStatus is the code its own last call stored, whatever the
// other threads store meanwhile into the shared cell.
TEST(Status, IsEachThreadsOwn) {
    constexpr int kRounds = 20000;
    std::atomic<int> wrong{0};
    auto run = [&wrong](bool withBlob) {
        BlbBlob *b = blbInitialize(quietHandler);
        if (b == nullptr) {
            wrong++;
            return;
        }
        for (int i = 0; i < kRounds; ++i) {
            if (withBlob) {
                if (blbFindNode(b, "missing") != nullptr || blbStatus() != BLB_ERR_NOT_FOUND) wrong++;
                if (blbFindNode(b, "/") == nullptr || blbStatus() != BLB_OK) wrong++;
            } else {
                if (blbFindNode(nullptr, "x") != nullptr || blbStatus() != BLB_ERR_NO_BLOB) wrong++;
                if (blbCloseFrame(b) != -1 || blbStatus() != BLB_ERR_AT_ROOT) wrong++;
            }
        }
        blbDestroy(b);
    };
    std::thread one(run, true), two(run, false);
    one.join();
    two.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A new thread starts with 0; a call that stores nothing leaves blbStatus
// as the thread's last call left it, like the shared cell.
TEST(Status, StartsAtZeroAndFollowsTheSharedCell) {
    int fresh = -1;
    std::thread([&fresh] { fresh = blbStatus(); }).join();
    EXPECT_EQ(fresh, BLB_OK);
    EXPECT_EQ(blbFindNode(nullptr, "x"), nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_NO_BLOB);
    EXPECT_EQ(blbStatus(), blbLastError);
    unsigned char word[4];
    blbHostToNetOrder(word, 7);
    EXPECT_EQ(blbStatus(), BLB_ERR_NO_BLOB);
    EXPECT_EQ(blbInitialize(nullptr), nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
}

}  // namespace
