// Node attributes: the getters and setters of one node, in their node and
// ByName forms: the order of their checks, what a failure leaves alone, who
// owns what they hand out, and the dataBytes counter under a data update.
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

unsigned char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
unsigned char four[4] = {'w', 'x', 'y', 'z'};
unsigned char one[1] = {'h'};

void *const kPoisonData = reinterpret_cast<void *>(static_cast<uintptr_t>(0x5a5a));
constexpr unsigned char kPoisonType = 0xEE;

// Tree: f{ s (10 bytes, type 7, recording destructor), g{}, h (1 byte) }.
struct AttrTree : ::testing::Test {
    BlobGuard b;
    BlbNode *f = nullptr, *s = nullptr, *g = nullptr, *h = nullptr;
    void SetUp() override {
        ASSERT_EQ(blbAddSlot(b.get(), "f/s", ten, 10, 7, blbtest::RecordingDestructor), 0);
        ASSERT_EQ(blbAddFrame(b.get(), "f/g", 0), 0);
        ASSERT_EQ(blbAddSlot(b.get(), "f/h", one, 1, 9, nullptr), 0);
        f = b->root->firstChild;
        s = f->firstChild;
        g = s->next;
        h = g->next;
        blbtest::destroyed.clear();
    }
};

TEST_F(AttrTree, NodeFormGetters) {
    struct Case {
        const char *name;
        BlbNode *node;
        const char *label;
        char type;
        uint32_t size;
    };
    const Case cases[] = {
        {"root frame", b->root, "___BLOBROOT___", 'f', 1},
        {"frame with three children", f, "f", 'f', 3},
        {"empty frame", g, "g", 'f', 0},
        {"slot of 10 bytes", s, "s", 's', 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = blbtest::kNoStatus;
        EXPECT_STREQ(blbGetLabel(c.node), c.label);
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(blbGetLabel(c.node), c.node->label); // the node's own string
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbGetNodeType(c.node), c.type);
        EXPECT_EQ(blbLastError, BLB_OK);
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbGetSize(c.node), c.size);
        EXPECT_EQ(blbLastError, BLB_OK);
    }
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbGetDataType(s), 7);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(blbGetDataType(f), 0);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_SLOT);
}

TEST(Attributes, FreshRootHasSizeZero) {
    BlobGuard b;
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbGetSize(b->root), 0u);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(blbGetNodeTypeByName(b.get(), "/"), 'f');
    EXPECT_EQ(blbLastError, BLB_OK);
}

TEST(Attributes, NullNode) {
    struct Case {
        const char *name;
        bool (*failed)();
    };
    const Case cases[] = {
        {"GetLabel", [] { return blbGetLabel(nullptr) == nullptr; }},
        {"GetNodeType", [] { return blbGetNodeType(nullptr) == 0; }},
        {"GetSize", [] { return blbGetSize(nullptr) == 0; }},
        {"GetDataType", [] { return blbGetDataType(nullptr) == 0; }},
        {"GetData",
         [] {
             void *data = kPoisonData;
             unsigned char type = kPoisonType;
             return blbGetData(nullptr, &data, &type, 1) == 0 && data == kPoisonData && type == kPoisonType;
         }},
    };
    BlobGuard b;
    const struct {
        const char *name;
        int (*call)(BlbBlob *);
    } setters[] = {
        {"SetDataType", [](BlbBlob *blob) { return blbSetDataType(blob, nullptr, 1); }},
        {"SetDestructor", [](BlbBlob *blob) { return blbSetDestructor(blob, nullptr, nullptr); }},
        {"UpdateData", [](BlbBlob *blob) { return blbUpdateData(blob, nullptr, nullptr, 0, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = 0;
        EXPECT_TRUE(c.failed());
        EXPECT_EQ(blbLastError, BLB_ERR_NO_NODE);
    }
    // The setters test their blob first, then the node.
    for (const auto &c : setters) {
        SCOPED_TRACE(c.name);
        blbLastError = 0;
        EXPECT_EQ(c.call(nullptr), -1);
        EXPECT_EQ(blbLastError, BLB_ERR_NO_BLOB);
        EXPECT_EQ(c.call(b.get()), -1);
        EXPECT_EQ(blbLastError, BLB_ERR_NO_NODE);
    }
}

// Every ByName form: blob (2), path (15), lookup (7), then its own slot test
// (5); a failure changes nothing and writes no out-parameter.
TEST_F(AttrTree, ByNameFormsCheckInOrder) {
    struct Form {
        const char *name;
        bool (*failed)(BlbBlob *, const char *); // true when the call reported failure
        bool refusesFrames;
    };
    const Form forms[] = {
        {"GetNodeTypeByName", [](BlbBlob *x, const char *p) { return blbGetNodeTypeByName(x, p) == 0; }, false},
        {"GetSizeByName", [](BlbBlob *x, const char *p) { return blbGetSizeByName(x, p) == 0; }, false},
        {"GetDataTypeByName", [](BlbBlob *x, const char *p) { return blbGetDataTypeByName(x, p) == 0; }, true},
        {"GetDataByName",
         [](BlbBlob *x, const char *p) {
             void *data = kPoisonData;
             unsigned char type = kPoisonType;
             const bool zero = blbGetDataByName(x, p, &data, &type, 1) == 0;
             EXPECT_EQ(data, kPoisonData);
             EXPECT_EQ(type, kPoisonType);
             return zero;
         },
         true},
        {"SetDataTypeByName", [](BlbBlob *x, const char *p) { return blbSetDataTypeByName(x, p, 42) == -1; }, true},
        {"SetDestructorByName", [](BlbBlob *x, const char *p) { return blbSetDestructorByName(x, p, nullptr) == -1; },
         true},
        {"UpdateDataByName", [](BlbBlob *x, const char *p) { return blbUpdateDataByName(x, p, four, 4, 42) == -1; },
         true},
    };
    struct Case {
        const char *name;
        bool noBlob;
        const char *path;
        int code;
        bool frameOnly; // only for the forms that refuse frames
    };
    const Case cases[] = {
        {"no blob", true, "f/s", BLB_ERR_NO_BLOB, false},
        {"no blob, no path", true, nullptr, BLB_ERR_NO_BLOB, false},
        {"null path", false, nullptr, BLB_ERR_NO_LABEL, false},
        {"empty path", false, "", BLB_ERR_NO_LABEL, false},
        {"names nothing", false, "f/nope", BLB_ERR_NOT_FOUND, false},
        {"relative to current", false, "s", BLB_ERR_NOT_FOUND, false},
        {"through a slot", false, "f/s/x", BLB_ERR_NOT_FOUND, false},
        {"a frame", false, "f/g", BLB_ERR_NOT_SLOT, true},
        {"the root frame", false, "/", BLB_ERR_NOT_SLOT, true},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        for (const Case &c : cases) {
            if (c.frameOnly && !form.refusesFrames) continue;
            SCOPED_TRACE(c.name);
            blbLastError = 0;
            EXPECT_TRUE(form.failed(c.noBlob ? nullptr : b.get(), c.path));
            EXPECT_EQ(blbLastError, c.code);
        }
    }
    // Nothing was changed by any of the failures.
    EXPECT_EQ(s->data, ten);
    EXPECT_EQ(s->size, 10u);
    EXPECT_EQ(s->dataType, 7);
    EXPECT_EQ(s->destructor, blbtest::RecordingDestructor);
    EXPECT_EQ(g->dataType, 0);
    EXPECT_EQ(b->dataBytes, 11u);
    EXPECT_EQ(b->current, b->root);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST_F(AttrTree, ByNameGettersSucceed) {
    ASSERT_EQ(blbOpenFrameByName(b.get(), "f"), 0); // paths are relative to current
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbGetNodeTypeByName(b.get(), "g"), 'f');
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(blbGetNodeTypeByName(b.get(), "/f/s"), 's');
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbGetSizeByName(b.get(), "s"), 10u);
    EXPECT_EQ(blbLastError, BLB_OK);
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbGetSizeByName(b.get(), "g"), 0u); // a 0 that is a success
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(blbGetSizeByName(b.get(), "/f"), 3u);
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbGetDataTypeByName(b.get(), "h"), 9);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(b->current, f); // lookups never move the cursor
}

TEST_F(AttrTree, GetDataCopiesOnlyForFlagOne) {
    struct Case {
        const char *name;
        int copy;
        bool byName;
    };
    const Case cases[] = {
        {"flag 0", 0, false}, {"flag 1", 1, false}, {"flag 2", 2, false},     {"flag -1", -1, false},
        {"by name, flag 0", 0, true}, {"by name, flag 1", 1, true}, {"by name, flag 2", 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *data = kPoisonData;
        unsigned char type = kPoisonType;
        blbLastError = blbtest::kNoStatus;
        const uint32_t size =
            c.byName ? blbGetDataByName(b.get(), "f/s", &data, &type, c.copy) : blbGetData(s, &data, &type, c.copy);
        EXPECT_EQ(size, 10u);
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(type, 7);
        ASSERT_NE(data, nullptr);
        if (c.copy == 1) {
            EXPECT_NE(data, static_cast<void *>(ten));
            EXPECT_EQ(memcmp(data, ten, 10), 0);
            free(data);
        } else {
            EXPECT_EQ(data, static_cast<void *>(ten));
        }
    }
    EXPECT_EQ(s->data, ten); // the slot keeps its own data

    // A frame: 5, and neither out-parameter is written.
    void *data = kPoisonData;
    unsigned char type = kPoisonType;
    EXPECT_EQ(blbGetData(g, &data, &type, 1), 0u);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_SLOT);
    EXPECT_EQ(data, kPoisonData);
    EXPECT_EQ(type, kPoisonType);
}

// A slot of size 0 (the binary stream can carry one): the copy is still a
// real allocation the caller can free, and its one byte is zero. Each round
// first gives the allocator small blocks to hand out again, so that a byte
// left unwritten shows what they held (under AddressSanitizer every fresh
// allocation holds a non-zero fill byte anyway).
TEST_F(AttrTree, CopyOfAnEmptySlotIsFreeableAndZero) {
    h->size = 0; // as a stream reader would leave it
    b->dataBytes -= 1;
    ASSERT_TRUE(BlobIsConsistent(b.get()));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        void *recycled[4];
        for (void *&block : recycled) {
            block = malloc(1);
            ASSERT_NE(block, nullptr);
            memset(block, 0xA5, 1);
        }
        for (void *block : recycled) free(block);
        void *data = nullptr;
        unsigned char type = kPoisonType;
        blbLastError = blbtest::kNoStatus;
        EXPECT_EQ(blbGetData(h, &data, &type, 1), 0u);
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(type, 9);
        ASSERT_NE(data, nullptr);
        EXPECT_NE(data, static_cast<void *>(one));
        EXPECT_EQ(*static_cast<unsigned char *>(data), 0);
        free(data);
    }
}

// Out-parameters the caller does not want may be null; no copy is made
// that nobody could release.
TEST_F(AttrTree, GetDataSkipsNullOutParameters) {
    unsigned char type = kPoisonType;
    EXPECT_EQ(blbGetData(s, nullptr, &type, 1), 10u);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(type, 7);
    void *data = nullptr;
    EXPECT_EQ(blbGetDataByName(b.get(), "f/s", &data, nullptr, 0), 10u);
    EXPECT_EQ(data, static_cast<void *>(ten));
}

TEST_F(AttrTree, UpdateDataChecksInOrder) {
    struct Case {
        const char *name;
        bool noBlob;
        BlbNode *AttrTree::*node;
        void *data;
        uint32_t size;
        int code;
    };
    BlbNode *AttrTree::*const none = nullptr;
    const Case cases[] = {
        {"no blob", true, none, nullptr, 0, BLB_ERR_NO_BLOB},
        {"no node", false, none, nullptr, 0, BLB_ERR_NO_NODE},
        {"no data", false, &AttrTree::s, nullptr, 4, BLB_ERR_NO_DATA},
        {"size 0", false, &AttrTree::s, four, 0, BLB_ERR_NO_DATA},
        {"frame without data", false, &AttrTree::g, nullptr, 0, BLB_ERR_NO_DATA},
        {"frame", false, &AttrTree::g, four, 4, BLB_ERR_NOT_SLOT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = 0;
        BlbNode *node = c.node == none ? nullptr : this->*c.node;
        EXPECT_EQ(blbUpdateData(c.noBlob ? nullptr : b.get(), node, c.data, c.size, 42), -1);
        EXPECT_EQ(blbLastError, c.code);
    }
    // The ByName form tests the data between the path and the lookup.
    const struct {
        const char *name;
        bool noBlob;
        const char *path;
        void *data;
        uint32_t size;
        int code;
    } byName[] = {
        {"no blob", true, nullptr, nullptr, 0, BLB_ERR_NO_BLOB},
        {"no path", false, nullptr, nullptr, 0, BLB_ERR_NO_LABEL},
        {"size 0, names nothing", false, "nope", four, 0, BLB_ERR_NO_DATA},
        {"no data, names nothing", false, "nope", nullptr, 4, BLB_ERR_NO_DATA},
        {"names nothing", false, "nope", four, 4, BLB_ERR_NOT_FOUND},
        {"frame", false, "f/g", four, 4, BLB_ERR_NOT_SLOT},
    };
    for (const auto &c : byName) {
        SCOPED_TRACE(std::string("by name: ") + c.name);
        blbLastError = 0;
        EXPECT_EQ(blbUpdateDataByName(c.noBlob ? nullptr : b.get(), c.path, c.data, c.size, 42), -1);
        EXPECT_EQ(blbLastError, c.code);
    }
    EXPECT_EQ(s->data, ten);
    EXPECT_EQ(s->size, 10u);
    EXPECT_EQ(s->dataType, 7);
    EXPECT_EQ(g->childCount, 0u);
    EXPECT_EQ(b->dataBytes, 11u);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

// The new data is adopted, the old is neither released nor destroyed, and
// the destructor later sees only the new pointer.
TEST_F(AttrTree, UpdateDataReplacesAndRecounts) {
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbUpdateData(b.get(), s, four, 4, 3), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(s->data, four);
    EXPECT_EQ(s->size, 4u);
    EXPECT_EQ(s->dataType, 3);
    EXPECT_EQ(s->destructor, blbtest::RecordingDestructor);
    EXPECT_EQ(b->dataBytes, 5u); // 6 fewer
    EXPECT_TRUE(blbtest::destroyed.empty());
    EXPECT_TRUE(BlobIsConsistent(b.get()));

    // Growing by name, relative to the current frame.
    ASSERT_EQ(blbOpenFrameByName(b.get(), "f"), 0);
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbUpdateDataByName(b.get(), "h", ten, 10, 0), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(h->data, ten);
    EXPECT_EQ(b->dataBytes, 14u);
    EXPECT_EQ(b->current, f);
    EXPECT_TRUE(BlobIsConsistent(b.get()));

    blbDestroy(b.release());
    EXPECT_EQ(blbtest::destroyed, std::vector<void *>{four});
}

TEST_F(AttrTree, SetDestructor) {
    blbLastError = 0;
    EXPECT_EQ(blbSetDestructor(b.get(), g, blbtest::RecordingDestructor), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_SLOT);
    EXPECT_EQ(g->lastChild, nullptr); // the frame's child link is untouched
    EXPECT_EQ(blbSetDestructor(nullptr, s, nullptr), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NO_BLOB);
    EXPECT_EQ(s->destructor, blbtest::RecordingDestructor);

    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbSetDestructor(b.get(), s, nullptr), 0); // null is allowed
    EXPECT_EQ(blbLastError, BLB_OK);
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbSetDestructorByName(b.get(), "/f/h", blbtest::RecordingDestructor), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
    blbDestroy(b.release());
    EXPECT_EQ(blbtest::destroyed, std::vector<void *>{one}); // s called nothing
}

TEST_F(AttrTree, SetDataType) {
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbSetDataTypeByName(b.get(), "f/s", 200), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(blbGetDataTypeByName(b.get(), "f/s"), 200);
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbSetDataType(b.get(), h, 0), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(blbGetDataType(h), 0);
    EXPECT_EQ(blbLastError, BLB_OK);

    // The node form stores a frame's byte and succeeds; the ByName form
    // refuses the frame.
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbSetDataType(b.get(), g, 5), 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(g->dataType, 5);
    EXPECT_EQ(blbSetDataTypeByName(b.get(), "f/g", 6), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_SLOT);
    EXPECT_EQ(g->dataType, 5);
    EXPECT_EQ(g->childCount, 0u);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

}  // namespace
