// Every pointer argument of every exported function, null in turn while the
// others are valid: the call must neither crash nor change anything it
// refuses, and must give its documented result and status. Where a null
// pointer is allowed (a destructor, an out-parameter that is not wanted), the
// call succeeds and does only what it should.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;
using blbtest::BlobState;
using blbtest::ExpectUnchanged;
using blbtest::StateOf;

namespace {

// A figure that a refused call must leave as it was.
constexpr int kPoison = 99;
using blbtest::kNoStatus;

// Slot data in this file lives in arrays inside World and not on the heap, so the destructor given
// with it must not free it. Its address also serves as the known value that a refused call must
// leave in x.
void noOpDestructor(void *) {}

// Two blobs: the first holds a frame a with a slot x ("hello", type 't',
// destructor noOpDestructor) and an empty frame b, with a current and saved;
// the second is empty and serves as the other side of a move or copy. Also a
// stream of the first blob, a text file that holds one slot, and an empty
// output file.
struct World {
    BlobGuard blob;
    BlobGuard other;
    BlbNode *a = nullptr;
    BlbNode *x = nullptr;
    BlbNode *b = nullptr;
    unsigned char hello[5] = {'h', 'e', 'l', 'l', 'o'};
    unsigned char fresh[3] = {'n', 'e', 'w'};
    // Filled by blbConvertToStream in the constructor and owned by World, which frees it in its
    // destructor.
    unsigned char *stream = nullptr;
    // The byte count that belongs to stream. The rows for blbConvertFromStream pass it, so that
    // the null pointer is the one bad argument.
    uint32_t length = 0;
    // A reference, not a copy: the string passed to the constructor must outlive the World.
    const std::string &textPath;
    // Borrowed from the test, which opens it once for all cases and closes it after the last one.
    FILE *out;

    // Setup uses EXPECT because the fatal ASSERT macros contain a return statement that a
    // constructor does not accept. A failed step is reported and construction goes on.
    World(const std::string &path, FILE *output) : textPath(path), out(output) {
        // The path creates frame a along with x, so a needs no call of its own.
        EXPECT_EQ(blbAddSlot(blob.get(), "a/x", hello, sizeof hello, 't', noOpDestructor), 0);
        EXPECT_EQ(blbAddFrame(blob.get(), "a/b", 0), 0);
        a = blbFindNode(blob.get(), "/a");
        x = blbFindNode(blob.get(), "/a/x");
        b = blbFindNode(blob.get(), "/a/b");
        // Makes a the current frame, and the push below stores it as the saved one. Rows that use
        // the relative path "y" therefore work inside a, which is why the new slot is later looked
        // up as "/a/y".
        EXPECT_EQ(blbOpenFrameByName(blob.get(), "/a"), 0);
        EXPECT_EQ(blbPushFrame(blob.get()), 0);
        // Must follow the building steps, since the stream holds the blob as it is at this moment.
        length = blbConvertToStream(blob.get(), &stream);
        EXPECT_NE(stream, nullptr);
    }
    ~World() { free(stream); }
    // Copying is ruled out because two objects would hold the same stream pointer and both would
    // free it.
    World(const World &) = delete;
    World &operator=(const World &) = delete;
};

// Turns a returned pointer into 1 or 0, so that functions returning pointers fit the same numeric
// result field as the others. An expected result of 0 then means a null pointer.
long long ptr(const void *p) { return p != nullptr ? 1 : 0; }

// One row of the table: a call to make on a fresh World, and what it must return and leave behind.
// The last two fields have defaults, so a row for a refused call can stop after the status.
struct Case {
    std::string name;
    // Returns the result widened to long long, which holds both the int results such as -1 and the
    // uint32_t sizes without loss. The lambda may carry checks of its own on local out-parameters.
    std::function<long long(World &)> call;
    long long result;
    int status;             // kNoStatus: the call stores none
    // When false, the test compares the first blob and the destructor of x with their state before
    // the call. The other blob is compared either way.
    bool changes = false;   // the call succeeds and changes the first blob
    // Runs last, after the status has been compared, so it may call library functions that store a
    // status themselves. Left empty, it is skipped.
    std::function<void(World &)> check = nullptr;  // further expectations
};

// Calls a statistics function with the figure at index gap null; the other
// three must be counted over a: 2 frames, 1 slot, 3 label bytes, 5 data bytes.
long long statisticsWithGap(World &w, int gap, bool byName) {
    // Poisoned so that the figure without a pointer can be seen to keep its 99, and so that the
    // other three are known to come from this call.
    uint32_t figures[4] = {kPoison, kPoison, kPoison, kPoison};
    uint32_t *p[4] = {&figures[0], &figures[1], &figures[2], &figures[3]};
    // Just the pointer is dropped. The array element stays and is compared below, which shows that
    // the function did not write there by another route.
    p[gap] = nullptr;
    const int r = byName ? blbNodeStatisticsByName(w.blob.get(), "/a", p[0], p[1], p[2], p[3])
                         : blbNodeStatistics(w.a, p[0], p[1], p[2], p[3]);
    // Frames a and b, slot x, the labels a, x and b of one byte each, and the five bytes of hello,
    // in the order of the parameters.
    const uint32_t expected[4] = {2, 1, 3, 5};
    // For gap 1, for example, the expected figures are 2, 99, 3 and 5. The index is streamed into
    // the message to show which one differs.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(figures[i], i == gap ? uint32_t{kPoison} : expected[i]) << i;
    return r;
}

// Builds the table that the test walks through. The rows hold no pointers into a World: each
// lambda receives the one made for its case, so the rows do not depend on one another.
std::vector<Case> cases() {
    std::vector<Case> c = {
        // lifecycle
        {"blbInitialize(NULL)", [](World &) { return ptr(blbInitialize(nullptr)); }, 0, BLB_ERR_BAD_ARGUMENT},
        {"blbDestroy(NULL)", [](World &) { return (long long)blbDestroy(nullptr); }, -1, BLB_ERR_NO_BLOB},

        // lookup and building
        {"blbFindNode(NULL, path)", [](World &) { return ptr(blbFindNode(nullptr, "/a")); }, 0, BLB_ERR_NO_BLOB},
        {"blbFindNode(blob, NULL)", [](World &w) { return ptr(blbFindNode(w.blob.get(), nullptr)); }, 0,
         BLB_ERR_NO_LABEL},
        {"blbAddFrame(NULL, path)", [](World &) { return (long long)blbAddFrame(nullptr, "f", 0); }, -1,
         BLB_ERR_NO_BLOB},
        {"blbAddFrame(blob, NULL)", [](World &w) { return (long long)blbAddFrame(w.blob.get(), nullptr, 0); }, -1,
         BLB_ERR_NO_LABEL},
        {"blbAddSlot(NULL, ...)",
         [](World &w) { return (long long)blbAddSlot(nullptr, "y", w.fresh, 3, 'u', noOpDestructor); }, -1,
         BLB_ERR_NO_BLOB},
        {"blbAddSlot(blob, NULL, ...)",
         [](World &w) { return (long long)blbAddSlot(w.blob.get(), nullptr, w.fresh, 3, 'u', noOpDestructor); },
         -1, BLB_ERR_NO_LABEL},
        {"blbAddSlot(blob, path, NULL, ...)",
         [](World &w) { return (long long)blbAddSlot(w.blob.get(), "y", nullptr, 3, 'u', noOpDestructor); }, -1,
         BLB_ERR_NULL_DATA},
        {"blbAddSlot(blob, path, data, ..., NULL destructor)",
         [](World &w) { return (long long)blbAddSlot(w.blob.get(), "y", w.fresh, 3, 'u', nullptr); }, 0, BLB_OK,
         true,
         [](World &w) {
             // ASSERT is possible here because this lambda returns void. It stops the check before
             // the null node would be dereferenced.
             const BlbNode *y = blbFindNode(w.blob.get(), "/a/y");
             ASSERT_NE(y, nullptr);
             EXPECT_EQ(y->destructor, nullptr);
             // The slot refers to the caller's own buffer and not to a copy, so the data must stay
             // valid as long as the slot uses it.
             EXPECT_EQ(y->data, w.fresh);
         }},

        // cursor and traversal
        {"blbOpenFrameByName(NULL, path)", [](World &) { return (long long)blbOpenFrameByName(nullptr, "/a/b"); },
         -1, BLB_ERR_NO_BLOB},
        {"blbOpenFrameByName(blob, NULL)",
         [](World &w) { return (long long)blbOpenFrameByName(w.blob.get(), nullptr); }, -1, BLB_ERR_NO_LABEL},
        {"blbOpenCurrentFrame(NULL, &node)",
         [](World &w) {
             // Starts at a real node and not at null, so that a refused call that cleared or moved
             // the pointer would be noticed.
             BlbNode *n = w.b;
             const int r = blbOpenCurrentFrame(nullptr, &n);
             EXPECT_EQ(n, w.b);
             return (long long)r;
         },
         -1, BLB_ERR_NO_BLOB},
        {"blbOpenCurrentFrame(blob, NULL)",
         [](World &w) { return (long long)blbOpenCurrentFrame(w.blob.get(), nullptr); }, -1,
         BLB_ERR_NO_CURRENT_NODE},
        {"blbOpenCurrentFrame(blob, &null)",
         [](World &w) {
             // A valid address that holds a null node gets the same status as a null address in
             // the row above.
             BlbNode *n = nullptr;
             return (long long)blbOpenCurrentFrame(w.blob.get(), &n);
         },
         -1, BLB_ERR_NO_CURRENT_NODE},
        {"blbCloseFrame(NULL)", [](World &) { return (long long)blbCloseFrame(nullptr); }, -1, BLB_ERR_NO_BLOB},
        {"blbCloseCurrentFrame(NULL, &node)",
         [](World &w) {
             // A null blob gives BLB_ERR_AT_ROOT in this function, not BLB_ERR_NO_BLOB as in
             // blbCloseFrame. The node handed in must stay as it was.
             BlbNode *n = w.x;
             const int r = blbCloseCurrentFrame(nullptr, &n);
             EXPECT_EQ(n, w.x);
             return (long long)r;
         },
         -1, BLB_ERR_AT_ROOT},
        {"blbCloseCurrentFrame(blob, NULL)",
         [](World &w) { return (long long)blbCloseCurrentFrame(w.blob.get(), nullptr); }, -1, BLB_ERR_AT_ROOT},
        // A null *node is allowed: it becomes the frame that is current now.
        {"blbCloseCurrentFrame(blob, &null)",
         [](World &w) {
             // The current frame is a, so closing it leads to the root, and that is what n
             // receives. Moving the cursor counts as a change of the blob, hence the true in this
             // row.
             BlbNode *n = nullptr;
             const int r = blbCloseCurrentFrame(w.blob.get(), &n);
             EXPECT_EQ(n, w.blob->root);
             return (long long)r;
         },
         0, BLB_OK, true, [](World &w) { EXPECT_EQ(w.blob->current, w.blob->root); }},
        {"blbPushFrame(NULL)", [](World &) { return (long long)blbPushFrame(nullptr); }, -1, BLB_ERR_NO_BLOB},
        {"blbPopFrame(NULL)", [](World &) { return (long long)blbPopFrame(nullptr); }, -1, BLB_ERR_NO_BLOB},
        {"blbGetFirstNode(NULL)", [](World &) { return ptr(blbGetFirstNode(nullptr)); }, 0, BLB_ERR_NO_BLOB},
        {"blbGetNextNode(NULL)", [](World &) { return (long long)blbGetNextNode(nullptr); }, -1,
         BLB_ERR_END_OF_LIST},
        {"blbGetNextNode(&null)",
         [](World &) {
             // The function takes no blob, just the address of the node pointer. A null node reads
             // as the end of the list, and the pointer must stay null.
             BlbNode *n = nullptr;
             const int r = blbGetNextNode(&n);
             EXPECT_EQ(n, nullptr);
             return (long long)r;
         },
         -1, BLB_ERR_END_OF_LIST},
        {"blbCurrentLocation(NULL)", [](World &) { return ptr(blbCurrentLocation(nullptr)); }, 0, BLB_ERR_NO_BLOB},
        {"blbCurrentLocationByName(NULL)", [](World &) { return ptr(blbCurrentLocationByName(nullptr)); }, 0,
         BLB_ERR_NO_BLOB},

        // node attributes
        {"blbGetLabel(NULL)", [](World &) { return ptr(blbGetLabel(nullptr)); }, 0, BLB_ERR_NO_NODE},
        {"blbGetNodeType(NULL)", [](World &) { return (long long)blbGetNodeType(nullptr); }, 0, BLB_ERR_NO_NODE},
        {"blbGetNodeTypeByName(NULL, path)",
         [](World &) { return (long long)blbGetNodeTypeByName(nullptr, "/a"); }, 0, BLB_ERR_NO_BLOB},
        {"blbGetNodeTypeByName(blob, NULL)",
         [](World &w) { return (long long)blbGetNodeTypeByName(w.blob.get(), nullptr); }, 0, BLB_ERR_NO_LABEL},
        {"blbGetSize(NULL)", [](World &) { return (long long)blbGetSize(nullptr); }, 0, BLB_ERR_NO_NODE},
        {"blbGetSizeByName(NULL, path)", [](World &) { return (long long)blbGetSizeByName(nullptr, "/a/x"); }, 0,
         BLB_ERR_NO_BLOB},
        {"blbGetSizeByName(blob, NULL)",
         [](World &w) { return (long long)blbGetSizeByName(w.blob.get(), nullptr); }, 0, BLB_ERR_NO_LABEL},
        {"blbGetData(NULL, &data, &type, 1)",
         [](World &) {
             // The variable's own address serves as the marker: it is not null and cannot be the
             // address of any slot data, so any write by the call shows up.
             void *data = &data;
             // A value different from the type 't' of x and from 0, so both a stray copy of a type
             // and a clearing to zero would be seen.
             unsigned char type = 0xEE;
             const uint32_t r = blbGetData(nullptr, &data, &type, 1);
             EXPECT_EQ(data, &data);
             EXPECT_EQ(type, 0xEE);
             return (long long)r;
         },
         0, BLB_ERR_NO_NODE},
        // A null out-parameter is skipped, and no copy is made for a null
        // data address (one would leak under the sanitizer).
        {"blbGetData(x, NULL, &type, 1)",
         [](World &w) {
             // The type must still be delivered and the size returned when the data address is
             // null. The marker shows that 't' really comes from the call.
             unsigned char type = 0xEE;
             const uint32_t r = blbGetData(w.x, nullptr, &type, 1);
             EXPECT_EQ(type, 't');
             return (long long)r;
         },
         5, BLB_OK},
        {"blbGetData(x, &data, NULL, 0)",
         [](World &w) {
             // With 0 as the last argument the caller gets the slot's own address, here w.hello,
             // and no copy. There is nothing to free.
             void *data = nullptr;
             const uint32_t r = blbGetData(w.x, &data, nullptr, 0);
             EXPECT_EQ(data, w.hello);
             return (long long)r;
         },
         5, BLB_OK},
        {"blbGetDataByName(NULL, path, &data, &type, 1)",
         [](World &) {
             // Marked with its own address as in the node form, to show that a refusal for a
             // missing blob leaves the out-parameter alone.
             void *data = &data;
             const uint32_t r = blbGetDataByName(nullptr, "/a/x", &data, nullptr, 1);
             EXPECT_EQ(data, &data);
             return (long long)r;
         },
         0, BLB_ERR_NO_BLOB},
        {"blbGetDataByName(blob, NULL, &data, &type, 1)",
         [](World &w) {
             // Here the blob is valid and the path is missing. The refusal must come before data
             // is touched, just as for a missing blob.
             void *data = &data;
             const uint32_t r = blbGetDataByName(w.blob.get(), nullptr, &data, nullptr, 1);
             EXPECT_EQ(data, &data);
             return (long long)r;
         },
         0, BLB_ERR_NO_LABEL},
        {"blbGetDataByName(blob, path, NULL, &type, 1)",
         [](World &w) {
             // Path form of the row with a null data address: it must also skip the copy, return 5
             // and still store the type.
             unsigned char type = 0xEE;
             const uint32_t r = blbGetDataByName(w.blob.get(), "/a/x", nullptr, &type, 1);
             EXPECT_EQ(type, 't');
             return (long long)r;
         },
         5, BLB_OK},
        {"blbGetDataByName(blob, path, &data, NULL, 0)",
         [](World &w) {
             // The path form hands out the same address as the node form, so both give access to
             // the one buffer held by the slot.
             void *data = nullptr;
             const uint32_t r = blbGetDataByName(w.blob.get(), "/a/x", &data, nullptr, 0);
             EXPECT_EQ(data, w.hello);
             return (long long)r;
         },
         5, BLB_OK},
        {"blbGetDataType(NULL)", [](World &) { return (long long)blbGetDataType(nullptr); }, 0, BLB_ERR_NO_NODE},
        {"blbGetDataTypeByName(NULL, path)",
         [](World &) { return (long long)blbGetDataTypeByName(nullptr, "/a/x"); }, 0, BLB_ERR_NO_BLOB},
        {"blbGetDataTypeByName(blob, NULL)",
         [](World &w) { return (long long)blbGetDataTypeByName(w.blob.get(), nullptr); }, 0, BLB_ERR_NO_LABEL},
        {"blbSetDataType(NULL, x, type)", [](World &w) { return (long long)blbSetDataType(nullptr, w.x, 'q'); },
         -1, BLB_ERR_NO_BLOB},
        {"blbSetDataType(blob, NULL, type)",
         [](World &w) { return (long long)blbSetDataType(w.blob.get(), nullptr, 'q'); }, -1, BLB_ERR_NO_NODE},
        {"blbSetDataTypeByName(NULL, path, type)",
         [](World &) { return (long long)blbSetDataTypeByName(nullptr, "/a/x", 'q'); }, -1, BLB_ERR_NO_BLOB},
        {"blbSetDataTypeByName(blob, NULL, type)",
         [](World &w) { return (long long)blbSetDataTypeByName(w.blob.get(), nullptr, 'q'); }, -1,
         BLB_ERR_NO_LABEL},
        {"blbSetDestructor(NULL, x, d)",
         [](World &w) { return (long long)blbSetDestructor(nullptr, w.x, blbtest::RecordingDestructor); }, -1,
         BLB_ERR_NO_BLOB},
        {"blbSetDestructor(blob, NULL, d)",
         [](World &w) { return (long long)blbSetDestructor(w.blob.get(), nullptr, blbtest::RecordingDestructor); },
         -1, BLB_ERR_NO_NODE},
        {"blbSetDestructor(blob, x, NULL)",
         [](World &w) { return (long long)blbSetDestructor(w.blob.get(), w.x, nullptr); }, 0, BLB_OK, true,
         [](World &w) { EXPECT_EQ(w.x->destructor, nullptr); }},
        {"blbSetDestructorByName(NULL, path, d)",
         [](World &) { return (long long)blbSetDestructorByName(nullptr, "/a/x", blbtest::RecordingDestructor); },
         -1, BLB_ERR_NO_BLOB},
        {"blbSetDestructorByName(blob, NULL, d)",
         [](World &w) {
             // RecordingDestructor is a different function from the noOpDestructor already set on
             // x. If the refused call stored it anyway, the test's comparison of w.x->destructor
             // would fail.
             return (long long)blbSetDestructorByName(w.blob.get(), nullptr, blbtest::RecordingDestructor);
         },
         -1, BLB_ERR_NO_LABEL},
        {"blbSetDestructorByName(blob, path, NULL)",
         [](World &w) { return (long long)blbSetDestructorByName(w.blob.get(), "/a/x", nullptr); }, 0, BLB_OK,
         true, [](World &w) { EXPECT_EQ(w.x->destructor, nullptr); }},
        {"blbUpdateData(NULL, x, data, ...)",
         [](World &w) { return (long long)blbUpdateData(nullptr, w.x, w.fresh, 3, 'u'); }, -1, BLB_ERR_NO_BLOB},
        {"blbUpdateData(blob, NULL, data, ...)",
         [](World &w) { return (long long)blbUpdateData(w.blob.get(), nullptr, w.fresh, 3, 'u'); }, -1,
         BLB_ERR_NO_NODE},
        {"blbUpdateData(blob, x, NULL, ...)",
         [](World &w) { return (long long)blbUpdateData(w.blob.get(), w.x, nullptr, 3, 'u'); }, -1,
         BLB_ERR_NO_DATA},
        {"blbUpdateDataByName(NULL, path, data, ...)",
         [](World &w) { return (long long)blbUpdateDataByName(nullptr, "/a/x", w.fresh, 3, 'u'); }, -1,
         BLB_ERR_NO_BLOB},
        {"blbUpdateDataByName(blob, NULL, data, ...)",
         [](World &w) { return (long long)blbUpdateDataByName(w.blob.get(), nullptr, w.fresh, 3, 'u'); }, -1,
         BLB_ERR_NO_LABEL},
        {"blbUpdateDataByName(blob, path, NULL, ...)",
         [](World &w) { return (long long)blbUpdateDataByName(w.blob.get(), "/a/x", nullptr, 3, 'u'); }, -1,
         BLB_ERR_NO_DATA},

        // restructuring
        {"blbDeleteCurrentNode(NULL, &node)",
         [](World &w) {
             // Points at an existing node, so the check below can tell that the refused call
             // neither advanced the caller's pointer nor set it to null.
             BlbNode *n = w.x;
             const int r = blbDeleteCurrentNode(nullptr, &n);
             EXPECT_EQ(n, w.x);
             return (long long)r;
         },
         -1, BLB_ERR_NO_BLOB},
        {"blbDeleteCurrentNode(blob, NULL)",
         [](World &w) { return (long long)blbDeleteCurrentNode(w.blob.get(), nullptr); }, -1, BLB_ERR_NO_NODE},
        {"blbDeleteCurrentNode(blob, &null)",
         [](World &w) {
             // Unlike blbCloseCurrentFrame, which accepts a null node and fills it in, deleting
             // needs a node to work on and refuses.
             BlbNode *n = nullptr;
             return (long long)blbDeleteCurrentNode(w.blob.get(), &n);
         },
         -1, BLB_ERR_NO_NODE},
        {"blbDeleteNodeByName(NULL, path)", [](World &) { return (long long)blbDeleteNodeByName(nullptr, "/a/x"); },
         -1, BLB_ERR_NO_BLOB},
        {"blbDeleteNodeByName(blob, NULL)",
         [](World &w) { return (long long)blbDeleteNodeByName(w.blob.get(), nullptr); }, -1, BLB_ERR_NO_LABEL},
        {"blbNodeStatistics(NULL, ...)",
         [](World &) {
             // All four addresses are valid here and the node is what is missing, so the poison
             // must survive in each of them.
             uint32_t f = kPoison, s = kPoison, l = kPoison, d = kPoison;
             const int r = blbNodeStatistics(nullptr, &f, &s, &l, &d);
             EXPECT_TRUE(f == kPoison && s == kPoison && l == kPoison && d == kPoison);
             return (long long)r;
         },
         -1, BLB_ERR_NO_NODE},
        {"blbNodeStatisticsByName(NULL, path, ...)",
         [](World &) {
             // The path is valid, so BLB_ERR_NO_BLOB can come from the missing blob alone. No
             // figure may be written before that check.
             uint32_t f = kPoison, s = kPoison, l = kPoison, d = kPoison;
             const int r = blbNodeStatisticsByName(nullptr, "/a", &f, &s, &l, &d);
             EXPECT_TRUE(f == kPoison && s == kPoison && l == kPoison && d == kPoison);
             return (long long)r;
         },
         -1, BLB_ERR_NO_BLOB},
        {"blbNodeStatisticsByName(blob, NULL, ...)",
         [](World &w) {
             // Same arrangement with the blob present and the path null, which has its own status,
             // BLB_ERR_NO_LABEL.
             uint32_t f = kPoison, s = kPoison, l = kPoison, d = kPoison;
             const int r = blbNodeStatisticsByName(w.blob.get(), nullptr, &f, &s, &l, &d);
             EXPECT_TRUE(f == kPoison && s == kPoison && l == kPoison && d == kPoison);
             return (long long)r;
         },
         -1, BLB_ERR_NO_LABEL},
        {"blbMoveNode(NULL, b, other, root)",
         [](World &w) { return (long long)blbMoveNode(nullptr, w.b, w.other.get(), w.other->root); }, -1,
         BLB_ERR_NO_SOURCE_BLOB},
        {"blbMoveNode(blob, NULL, other, root)",
         [](World &w) { return (long long)blbMoveNode(w.blob.get(), nullptr, w.other.get(), w.other->root); }, -1,
         BLB_ERR_NO_SOURCE_NODE},
        {"blbMoveNode(blob, b, NULL, root)",
         [](World &w) { return (long long)blbMoveNode(w.blob.get(), w.b, nullptr, w.other->root); }, -1,
         BLB_ERR_NO_TARGET_BLOB},
        {"blbMoveNode(blob, b, other, NULL)",
         [](World &w) { return (long long)blbMoveNode(w.blob.get(), w.b, w.other.get(), nullptr); }, -1,
         BLB_ERR_NO_TARGET_NODE},
        {"blbMoveNodeByName(NULL, path, other, path)",
         [](World &w) { return (long long)blbMoveNodeByName(nullptr, "/a/b", w.other.get(), "/"); }, -1,
         BLB_ERR_NO_SOURCE_BLOB},
        {"blbMoveNodeByName(blob, NULL, other, path)",
         [](World &w) { return (long long)blbMoveNodeByName(w.blob.get(), nullptr, w.other.get(), "/"); }, -1,
         BLB_ERR_NO_SOURCE_LABEL},
        {"blbMoveNodeByName(blob, path, NULL, path)",
         [](World &w) { return (long long)blbMoveNodeByName(w.blob.get(), "/a/b", nullptr, "/"); }, -1,
         BLB_ERR_NO_TARGET_BLOB},
        {"blbMoveNodeByName(blob, path, other, NULL)",
         [](World &w) { return (long long)blbMoveNodeByName(w.blob.get(), "/a/b", w.other.get(), nullptr); }, -1,
         BLB_ERR_NO_TARGET_LABEL},
        {"blbCopyNode(NULL, b, other, root)",
         [](World &w) { return (long long)blbCopyNode(nullptr, w.b, w.other.get(), w.other->root); }, -1,
         BLB_ERR_NO_SOURCE_BLOB},
        {"blbCopyNode(blob, NULL, other, root)",
         [](World &w) { return (long long)blbCopyNode(w.blob.get(), nullptr, w.other.get(), w.other->root); }, -1,
         BLB_ERR_NO_SOURCE_NODE},
        {"blbCopyNode(blob, b, NULL, root)",
         [](World &w) { return (long long)blbCopyNode(w.blob.get(), w.b, nullptr, w.other->root); }, -1,
         BLB_ERR_NO_TARGET_BLOB},
        {"blbCopyNode(blob, b, other, NULL)",
         [](World &w) { return (long long)blbCopyNode(w.blob.get(), w.b, w.other.get(), nullptr); }, -1,
         BLB_ERR_NO_TARGET_NODE},
        {"blbCopyNodeByName(NULL, path, other, path)",
         [](World &w) { return (long long)blbCopyNodeByName(nullptr, "/a/b", w.other.get(), "/"); }, -1,
         BLB_ERR_NO_SOURCE_BLOB},
        {"blbCopyNodeByName(blob, NULL, other, path)",
         [](World &w) { return (long long)blbCopyNodeByName(w.blob.get(), nullptr, w.other.get(), "/"); }, -1,
         BLB_ERR_NO_SOURCE_LABEL},
        {"blbCopyNodeByName(blob, path, NULL, path)",
         [](World &w) { return (long long)blbCopyNodeByName(w.blob.get(), "/a/b", nullptr, "/"); }, -1,
         BLB_ERR_NO_TARGET_BLOB},
        {"blbCopyNodeByName(blob, path, other, NULL)",
         [](World &w) { return (long long)blbCopyNodeByName(w.blob.get(), "/a/b", w.other.get(), nullptr); }, -1,
         BLB_ERR_NO_TARGET_LABEL},

        // serialisation
        {"blbHostToNetOrder(NULL, value)",
         [](World &) {
             // The function has no result to compare, so the row returns a constant 0. What it
             // tests is that the call comes back and leaves the status untouched.
             blbHostToNetOrder(nullptr, 0x01020304u);
             return 0LL;
         },
         0, kNoStatus},
        {"blbNetToHostOrder(NULL)", [](World &) { return (long long)blbNetToHostOrder(nullptr); }, 0, kNoStatus},
        {"blbConvertToStream(NULL, &stream)",
         [](World &) {
             // Marks the out-parameter with its own address, cast to the pointer type needed.
             // After the refusal it must be unchanged, not set to null.
             unsigned char *s = reinterpret_cast<unsigned char *>(&s);
             const uint32_t r = blbConvertToStream(nullptr, &s);
             EXPECT_EQ(s, reinterpret_cast<unsigned char *>(&s));
             return (long long)r;
         },
         0, BLB_ERR_NO_BLOB},
        {"blbConvertToStream(blob, NULL)",
         [](World &w) { return (long long)blbConvertToStream(w.blob.get(), nullptr); }, 0, BLB_ERR_BAD_ARGUMENT},
        {"blbConvertFromStream(NULL, length, handler)",
         [](World &w) { return ptr(blbConvertFromStream(nullptr, w.length, blbtest::RecordingHandler)); }, 0,
         BLB_ERR_BAD_STREAM},
        {"blbConvertFromStream(stream, length, NULL)",
         [](World &w) { return ptr(blbConvertFromStream(w.stream, w.length, nullptr)); }, 0,
         BLB_ERR_BAD_ARGUMENT},
        {"blbBlobToFile(NULL, out, 0)",
         [](World &w) {
             const int r = blbBlobToFile(nullptr, w.out, 0);
             // The file is shared by all the cases, but this is the one row that passes it to the
             // library. Position 0 therefore shows that nothing was written before the refusal. A
             // new row that writes to w.out would have to come with a change here.
             EXPECT_EQ(std::ftell(w.out), 0L);
             return (long long)r;
         },
         -1, kNoStatus},
        {"blbBlobToFile(blob, NULL, 0)", [](World &w) { return (long long)blbBlobToFile(w.blob.get(), nullptr, 0); },
         -1, kNoStatus},
        {"blbFileToBlob(NULL, &blob, handler)",
         [](World &) {
             // Starts as a marker that is not null, because this function must set the
             // out-parameter to null even when it fails. With a null start the check below would
             // prove nothing. blbConvertToStream, by contrast, leaves its out-parameter alone.
             BlbBlob *read = reinterpret_cast<BlbBlob *>(&read);
             const int r = blbFileToBlob(nullptr, &read, blbtest::RecordingHandler);
             EXPECT_EQ(read, nullptr);
             return (long long)r;
         },
         -1, kNoStatus},
        {"blbFileToBlob(path, NULL, handler)",
         [](World &w) { return (long long)blbFileToBlob(w.textPath.c_str(), nullptr, blbtest::RecordingHandler); },
         -1, BLB_ERR_BAD_ARGUMENT},
        // No blob can be made, so the file's first entry has nowhere to go.
        {"blbFileToBlob(path, &blob, NULL)",
         [](World &w) {
             // The path names a readable file here, so the call gets further than with a null path
             // and does store a status. The out-parameter must still end up null.
             BlbBlob *read = reinterpret_cast<BlbBlob *>(&read);
             const int r = blbFileToBlob(w.textPath.c_str(), &read, nullptr);
             EXPECT_EQ(read, nullptr);
             return (long long)r;
         },
         -1, BLB_ERR_NO_BLOB},
    };
    // Each statistics figure pointer null in turn: it is skipped, the others
    // are counted.
    for (int gap = 0; gap < 4; ++gap) {
        // Two forms for each of the four gaps add eight rows, all of which must succeed.
        for (bool byName : {false, true}) {
            // Built as a string because the form and the gap vary. The name is what the trace
            // shows when such a row fails.
            const std::string name = std::string(byName ? "blbNodeStatisticsByName" : "blbNodeStatistics") +
                                     " with figure " + std::to_string(gap) + " NULL";
            // Both values are captured by copy. The lambda runs after cases() has returned, when
            // references to the loop variables would dangle. The row leaves changes at false,
            // since counting must not alter the blob.
            c.push_back({name, [gap, byName](World &w) { return (long long)statisticsWithGap(w, gap, byName); }, 0,
                         BLB_OK});
        }
    }
    return c;
}

}  // namespace

TEST(NullArguments, EveryPointerArgumentOfEveryFunction) {
    // Named apart from those of any other run of this program at the same time.
    const std::string unique = std::to_string(std::random_device{}()) + "_" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string textPath = ::testing::TempDir() + "vodov32_null_arguments_" + unique + ".txt";
    const std::string outPath = ::testing::TempDir() + "vodov32_null_arguments_" + unique + "_out.txt";
    {
        // Binary mode keeps the newline a single byte on platforms that translate line ends in
        // text mode.
        FILE *f = std::fopen(textPath.c_str(), "wb");
        ASSERT_NE(f, nullptr) << textPath;
        std::fputs("\"k\":x:1:\"v\"\n", f);
        // Closed before the first case, so that the line has left the buffer and blbFileToBlob can
        // read it through the path.
        std::fclose(f);
    }
    // Creates the file empty, or empties it, so its position starts at 0, which the blbBlobToFile
    // row relies on.
    FILE *out = std::fopen(outPath.c_str(), "w+b");
    ASSERT_NE(out, nullptr) << outPath;
    // The vector returned by cases() lives until the loop ends, so taking each row by reference is
    // valid.
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // Built anew for each row. A call that succeeds and changes the blob therefore cannot
        // influence the rows after it, and the order of the table does not matter.
        World w(textPath, out);
        // The snapshots belong between the building of the World and the call. Taken earlier they
        // would lack the nodes, taken later they would already include what the call did.
        const BlobState before = StateOf(w.blob.get());
        const BlobState otherBefore = StateOf(w.other.get());
        const BlbDestructor destructorBefore = w.x->destructor;

        // Set last before the call, because building the World goes through library functions that
        // store a status. Rows that expect kNoStatus compare with the value put here, so kPoison
        // and kNoStatus must be equal.
        blbLastError = kPoison;
        // The status is compared in the next statement, before any other library call could
        // replace it.
        EXPECT_EQ(c.call(w), c.result);
        EXPECT_EQ(blbLastError, c.status);

        // Checked for the successful rows as well: no row is meant to alter the second blob, even
        // though the move and copy rows name it as their target.
        ExpectUnchanged(w.other.get(), otherBefore);
        if (!c.changes) {
            ExpectUnchanged(w.blob.get(), before);
            // x is still a live node here, because a row that may remove or alter it has to set
            // changes.
            EXPECT_EQ(w.x->destructor, destructorBefore);
        }
        // Not tied to changes: after a success the counters and links must agree just as after a
        // refusal.
        EXPECT_TRUE(BlobIsConsistent(w.blob.get()));
        if (c.check) c.check(w);
    }
    // The stream is closed before its file is removed, since some platforms refuse to delete a
    // file that is still open.
    std::fclose(out);
    std::remove(outPath.c_str());
    std::remove(textPath.c_str());
}
