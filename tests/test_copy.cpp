// Copying nodes: a subtree, or all children of a root frame, rebuilt under a
// target frame of the same or another blob with fresh data buffers; the self
// test, every refusal leaving both blobs as they were, partial copies that
// stay counted, and both cursors put back whatever happens.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;
using blbtest::BlobState;
using blbtest::CountersOf;
using blbtest::ExpectUnchanged;
using blbtest::StateOf;
using blbtest::Totals;

namespace {

// Records the buffer and releases it: source slots own malloc'd data, and
// their copies inherit this destructor, so every buffer is released once.
void releaseRecording(void *data) {
    blbtest::destroyed.push_back(data);
    free(data);
}

// A slot whose data is a malloc'd copy of text (without its zero byte).
void addOwnedSlot(BlbBlob *b, const char *path, const char *text, unsigned char type) {
    const size_t n = strlen(text);
    void *data = malloc(n);
    ASSERT_NE(data, nullptr);
    memcpy(data, text, n);
    ASSERT_EQ(blbAddSlot(b, path, data, static_cast<uint32_t>(n), type, releaseRecording), 0);
}

// Tree: a{ x"hello", e{} }, k"kk", m{ n"n" }.
void buildTree(BlbBlob *b) {
    addOwnedSlot(b, "a/x", "hello", 'h');
    ASSERT_EQ(blbAddFrame(b, "a/e", 0), 0);
    addOwnedSlot(b, "k", "kk", 'k');
    addOwnedSlot(b, "m/n", "n", 'n');
}

// The tree as text: label{children} for frames, label=data for slots.
std::string shapeOf(const BlbNode *frame) { return blbtest::TreeText(frame, {blbtest::TreeStyle::RawData}); }

// Turns the slot at path into one of size 0, as a stream may hold, keeping
// the blob's counters exact.
void makeZeroSized(BlbBlob *b, const char *path) {
    BlbNode *slot = blbFindNode(b, path);
    ASSERT_NE(slot, nullptr);
    b->dataBytes -= slot->size;
    slot->size = 0;
}

// Gives the node labelled from the label to, which may hold "/", as a stream
// may: the blob is rebuilt from its stream with that label's bytes replaced
// (callers never write a node's label themselves).
void relabel(BlobGuard &b, const char *from, const char *to) {
    unsigned char *stream = nullptr;
    const uint32_t length = blbConvertToStream(b.get(), &stream);
    ASSERT_NE(stream, nullptr);
    std::string bytes(reinterpret_cast<const char *>(stream), length);
    free(stream);
    const size_t at = bytes.find(std::string(from) + '\x80', 28);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, strlen(from), to);
    auto *header = reinterpret_cast<unsigned char *>(bytes.data());
    blbHostToNetOrder(header + 20, blbNetToHostOrder(header + 20) + static_cast<uint32_t>(strlen(to)) -
                                       static_cast<uint32_t>(strlen(from)));
    BlbBlob *rebuilt = blbConvertFromStream(header, static_cast<uint32_t>(bytes.size()), blbtest::RecordingHandler);
    ASSERT_NE(rebuilt, nullptr);
    blbDestroy(b.release());
    b.blob = rebuilt;
}

TEST(Copying, SlotIntoAnotherBlobGetsItsOwnBuffer) {
    BlobGuard src, dst;
    buildTree(src.get());
    ASSERT_EQ(blbAddFrame(dst.get(), "t", 0), 0);
    const BlobState srcBefore = StateOf(src.get());
    const Totals dstBefore = CountersOf(dst.get());
    blbLastError = blbtest::kNoStatus;
    ASSERT_EQ(blbCopyNodeByName(src.get(), "a/x", dst.get(), "t"), 0);
    EXPECT_EQ(blbLastError, BLB_OK);

    const BlbNode *from = blbFindNode(src.get(), "a/x");
    const BlbNode *copy = blbFindNode(dst.get(), "t/x");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, from);
    EXPECT_NE(copy->data, from->data);
    EXPECT_EQ(copy->size, 5u);
    EXPECT_EQ(memcmp(copy->data, "hello", 5), 0);
    EXPECT_EQ(copy->dataType, 'h');
    EXPECT_EQ(copy->destructor, from->destructor);
    EXPECT_EQ(CountersOf(dst.get()), (dstBefore + Totals{0, 1, 1, 5}));
    ExpectUnchanged(src.get(), srcBefore);
    EXPECT_TRUE(BlobIsConsistent(dst.get()));

    // Releasing the copy calls the shared destructor with the copy's buffer only.
    void *const copyData = copy->data;
    blbtest::destroyed.clear();
    ASSERT_EQ(blbDeleteNodeByName(dst.get(), "t/x"), 0);
    EXPECT_EQ(blbtest::destroyed, (std::vector<void *>{copyData}));
    EXPECT_EQ(memcmp(from->data, "hello", 5), 0);
}

TEST(Copying, FrameIntoItsOwnParentStandsLastAndTheSourceIsFoundFirst) {
    BlobGuard b;
    buildTree(b.get());
    BlbNode *a = blbFindNode(b.get(), "a");
    std::string fault;
    const Totals share = blbtest::Recount(a, &fault);
    const Totals before = CountersOf(b.get());
    ASSERT_EQ(blbCopyNode(b.get(), a, b.get(), b->root), 0);
    EXPECT_EQ(shapeOf(b->root), "a{x=hello,e{}},k=kk,m{n=n},a{x=hello,e{}}");
    EXPECT_EQ(blbFindNode(b.get(), "a"), a);
    EXPECT_EQ(CountersOf(b.get()), before + share);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(Copying, RootPathCopiesAllRootChildrenInOrder) {
    BlobGuard src, dst;
    buildTree(src.get());
    addOwnedSlot(dst.get(), "t/old", "o", 'o');
    const BlobState srcBefore = StateOf(src.get());
    const Totals dstBefore = CountersOf(dst.get());
    ASSERT_EQ(blbCopyNodeByName(src.get(), "/", dst.get(), "t"), 0);
    EXPECT_EQ(shapeOf(dst->root), "t{old=o,a{x=hello,e{}},k=kk,m{n=n}}");
    // The rise is the root's statistics less the root frame itself.
    uint32_t f = 0, s = 0, l = 0, d = 0;
    ASSERT_EQ(blbNodeStatistics(src->root, &f, &s, &l, &d), 0);
    EXPECT_EQ(CountersOf(dst.get()), (dstBefore + Totals{f - 1, s, l - 14, d}));
    ExpectUnchanged(src.get(), srcBefore);
    EXPECT_TRUE(BlobIsConsistent(dst.get()));
}

TEST(Copying, NodeFormRefusalsChangeNothing) {
    BlobGuard src, dst, empty;
    buildTree(src.get());
    buildTree(dst.get());
    BlbNode *a = blbFindNode(src.get(), "a");
    BlbNode *e = blbFindNode(src.get(), "a/e");
    BlbNode *x = blbFindNode(src.get(), "a/x");
    BlbNode *m = blbFindNode(src.get(), "m");
    BlbNode *dstFrame = blbFindNode(dst.get(), "m");
    blbtest::ExpectNodeRefusals(blbCopyNode, {
        {"no source blob", nullptr, nullptr, nullptr, nullptr, BLB_ERR_NO_SOURCE_BLOB},
        {"no target blob", src.get(), nullptr, nullptr, nullptr, BLB_ERR_NO_TARGET_BLOB},
        {"no node", src.get(), nullptr, dst.get(), nullptr, BLB_ERR_NO_SOURCE_NODE},
        {"no target frame", src.get(), a, dst.get(), nullptr, BLB_ERR_NO_TARGET_NODE},
        {"target is a slot", src.get(), a, src.get(), x, BLB_ERR_NOT_FRAME},
        {"into itself", src.get(), a, src.get(), a, BLB_ERR_COPY_INTO_SELF},
        {"below itself", src.get(), a, src.get(), e, BLB_ERR_COPY_INTO_SELF},
        {"root into its own root", src.get(), src->root, src.get(), src->root, BLB_ERR_COPY_INTO_SELF},
        {"root into its own tree", src.get(), src->root, src.get(), m, BLB_ERR_COPY_INTO_SELF},
        {"empty root", empty.get(), empty->root, dst.get(), dstFrame, BLB_ERR_COPY_INTO_SELF},
        {"empty root into itself", empty.get(), empty->root, empty.get(), empty->root, BLB_ERR_COPY_INTO_SELF},
    }, {src.get(), dst.get(), empty.get()});
}

TEST(Copying, ByNameRefusalsChangeNothing) {
    BlobGuard src, dst;
    buildTree(src.get());
    buildTree(dst.get());
    blbtest::ExpectNameRefusals(blbCopyNodeByName, src.get(), dst.get(), {
        {"no source blob", true, true, nullptr, nullptr, false, BLB_ERR_NO_SOURCE_BLOB},
        {"no target blob", false, true, nullptr, nullptr, false, BLB_ERR_NO_TARGET_BLOB},
        {"both paths empty", false, false, "", "", false, BLB_ERR_NO_SOURCE_LABEL},
        {"null target path", false, false, "/", nullptr, false, BLB_ERR_NO_TARGET_LABEL},
        {"empty target path", false, false, "a", "", false, BLB_ERR_NO_TARGET_LABEL},
        {"source names nothing", false, false, "nothing", "nothing", false, BLB_ERR_SOURCE_NOT_FOUND},
        {"root label is ordinary", false, false, "___BLOBROOT___", "m", false, BLB_ERR_SOURCE_NOT_FOUND},
        {"target names nothing", false, false, "a", "nothing", false, BLB_ERR_TARGET_NOT_FOUND},
        {"target is a slot", false, false, "a", "k", false, BLB_ERR_NOT_FRAME},
        {"target below the source", false, false, "a", "a/e/", true, BLB_ERR_COPY_INTO_SELF},
        {"root into its own tree", false, false, "/", "m", true, BLB_ERR_COPY_INTO_SELF},
    });
}

// Both cursors are where they were, on success and on failure, in one blob
// and between two; relative paths start at each blob's own cursor.
TEST(Copying, BothCursorsArePutBack) {
    BlobGuard src, dst;
    buildTree(src.get());
    buildTree(dst.get());
    ASSERT_EQ(blbOpenFrameByName(src.get(), "a"), 0);
    ASSERT_EQ(blbOpenFrameByName(dst.get(), "m"), 0);
    BlbNode *const srcCurrent = src->current, *const dstCurrent = dst->current;

    ASSERT_EQ(blbCopyNodeByName(src.get(), "x", dst.get(), "/a/e"), 0);   // x of src's a
    ASSERT_EQ(blbCopyNodeByName(src.get(), "e", src.get(), "/m"), 0);     // one blob
    ASSERT_EQ(blbCopyNodeByName(src.get(), "/k", dst.get(), "/"), 0);     // into dst's root
    makeZeroSized(src.get(), "/k");
    EXPECT_EQ(blbCopyNodeByName(src.get(), "/k", dst.get(), "/"), -1);    // fails during the copy
    EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
    EXPECT_EQ(blbCopyNodeByName(src.get(), "/", src.get(), "e"), -1);     // refused
    EXPECT_EQ(blbLastError, BLB_ERR_COPY_INTO_SELF);

    EXPECT_EQ(blbCurrentLocation(src.get()), srcCurrent);
    EXPECT_EQ(blbCurrentLocation(dst.get()), dstCurrent);
    EXPECT_EQ(shapeOf(dst->root), "a{x=hello,e{x=hello}},k=kk,m{n=n},k=kk");
    EXPECT_EQ(shapeOf(src->root), "a{x=hello,e{}},k=,m{n=n,e{}}");
    EXPECT_TRUE(BlobIsConsistent(src.get()));
    EXPECT_TRUE(BlobIsConsistent(dst.get()));
}

// A slot that the adding operations refuse stops the copy with 12; what was
// added before stays and is counted, and the refused slot's buffer is released
// (the sanitizer build reports it otherwise).
TEST(Copying, ZeroSizedSlotStopsTheCopyAndThePartialCopyStaysCounted) {
    BlobGuard src, dst;
    // p{ q{ r"r", zero, after"a" }, later"l" }
    addOwnedSlot(src.get(), "p/q/r", "r", 'r');
    addOwnedSlot(src.get(), "p/q/zero", "z", 'z');
    addOwnedSlot(src.get(), "p/q/after", "a", 'a');
    addOwnedSlot(src.get(), "p/later", "l", 'l');
    makeZeroSized(src.get(), "p/q/zero");
    ASSERT_EQ(blbAddFrame(dst.get(), "t", 1), 0);
    BlbNode *const dstCurrent = dst->current;
    const BlobState srcBefore = StateOf(src.get());

    blbLastError = 0;
    EXPECT_EQ(blbCopyNodeByName(src.get(), "p", dst.get(), "/"), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_FAILED);  // not the 25 of the refused addition
    EXPECT_EQ(shapeOf(dst->root), "t{},p{q{r=r}}");
    EXPECT_EQ(CountersOf(dst.get()).frames, 3u);
    EXPECT_EQ(CountersOf(dst.get()).slots, 1u);
    EXPECT_EQ(dst->current, dstCurrent);
    EXPECT_TRUE(BlobIsConsistent(dst.get()));
    ExpectUnchanged(src.get(), srcBefore);
}

// Labels holding "/" are taken as paths by the adding operations: the copy is
// placed under the frames the label names, and closing such a frame returns
// to the frame above it, where later siblings go.
TEST(Copying, LabelsHoldingSlashesAreTakenAsPaths) {
    BlobGuard src, dst;
    // pq{ s"s" }, after"a", with pq relabelled "p/q".
    addOwnedSlot(src.get(), "pq/s", "s", 's');
    addOwnedSlot(src.get(), "after", "a", 'a');
    relabel(src, "pq", "p/q");
    ASSERT_EQ(blbAddFrame(dst.get(), "t", 0), 0);
    ASSERT_TRUE(BlobIsConsistent(src.get()));

    ASSERT_EQ(blbCopyNodeByName(src.get(), "/", dst.get(), "t"), 0);
    EXPECT_EQ(shapeOf(dst->root), "t{p{q{s=s},after=a}}");
    EXPECT_EQ(dst->current, dst->root);
    EXPECT_TRUE(BlobIsConsistent(dst.get()));
}

TEST(Copying, AMillionNestedFramesAreCopiedWithoutRecursion) {
    BlobGuard src, dst;
    constexpr uint32_t kDepth = 1000000;
    ASSERT_EQ(blbAddFrame(src.get(), "top", 1), 0);
    for (uint32_t i = 1; i < kDepth; ++i) ASSERT_EQ(blbAddFrame(src.get(), "f", 1), 0);
    addOwnedSlot(src.get(), "s", "deep", 'd');
    BlbNode *const srcCurrent = src->current;
    ASSERT_EQ(blbCopyNodeByName(src.get(), "/top", dst.get(), "/"), 0);
    EXPECT_EQ(CountersOf(dst.get()), (Totals{kDepth, 1, kDepth + 3, 4}));
    EXPECT_EQ(dst->current, dst->root);
    EXPECT_EQ(src->current, srcCurrent);
    const BlbNode *deepest = dst->root->firstChild;
    while (deepest->type == 'f' && deepest->firstChild != nullptr) deepest = deepest->firstChild;
    EXPECT_STREQ(deepest->label, "s");
    EXPECT_EQ(memcmp(deepest->data, "deep", 4), 0);
}

}  // namespace
