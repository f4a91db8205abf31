// Regression tests: every input that once found a fault, kept as it was found
// (fuzzing, the allocation-failure runs, the model test), with the fault it
// showed; each fails again if its fault comes back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "blob_check.h"
#include "stream_builder.h"
#include "vodov32.h"

namespace {

using blbstream::StreamBuilder;
using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;

// Found by probing the copy walk with stream labels that hold "/" (fuzz_ops
// reads such streams). Frame a holds a frame labelled "/a/f" and a slot t.
// Copying a within its own blob re-adds "/a/f" by its path, which leads back
// into the source frame a; the walk then keeps meeting the nodes it has just
// added there and never ends, growing the blob until memory runs out. A copy
// must copy the source as it stood when the call began: it ends, the blob is
// sound, and it gains no more nodes than the source subtree holds.
TEST(Regressions, CopyWhoseLabelsLeadBackIntoTheSourceEnds) {
    StreamBuilder s;
    s.frame("a", 2).frame("/a/f", 0).slot("t", 'x', "1");
    std::vector<unsigned char> stream = s.bytes();
    BlobGuard b(blbConvertFromStream(stream.data(), static_cast<uint32_t>(stream.size()), blbtest::RecordingHandler));
    ASSERT_NE(b.get(), nullptr);
    ASSERT_EQ(blbAddFrame(b.get(), "T", 0), 0);
    const uint32_t nodesBefore = b->frameCount + b->slotCount;

    const int result = blbCopyNodeByName(b.get(), "/a", b.get(), "/T");

    EXPECT_EQ(result, 0);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
    EXPECT_LE(b->frameCount + b->slotCount - nodesBefore, 3u);
    EXPECT_EQ(b->current, b->root);
}

// Found in review of the fix above: the walk ended each child list at the
// child that was last when it entered the frame, but its own adds can land in
// a frame of the source before the walk enters it. Copying /a to / in its own
// blob re-adds "/a/b" into a itself and "y/m" or "c/d" into the source frame
// y or c, which the walk then entered with the added node in it. In the first
// case the copy of y held a y again, so the copy never ended (memory grew
// until it ran out); in the second, the slot d added to c was copied too. The
// copy must make one addition per node that existed when it began, at the
// path the walk gives it: a frame labelled "/a/b" lands in the source a, and
// every later sibling follows from the frame above the one it lands in.
TEST(Regressions, CopyOnlyTheNodesThatExistedWhenItBegan) {
    const struct {
        const char *name;
        std::vector<unsigned char> stream;
        const char *tree;  // as blbtest::TreeText gives it with the data
        blbtest::Totals counters;
    } cases[] = {
        {"a{/a/b{}, y/m{}, y{s}}",
         StreamBuilder().frame("a", 3).frame("/a/b", 0).frame("y/m", 0).frame("y", 1).slot("s", 'x', "v").bytes(),
         "a{"
         "/a/b{},"
         "y/m{},"
         "y{s=v,"
         "m{},"       // "y/m", added into the source y
         "y{s=v}},"   // y, added where "y/m" left the cursor: the source y
         "b{}},"      // "/a/b", added into the source a
         "a{}",       // a itself, added first at the root; nothing lands in it
         {8, 2, 15, 2}},
        {"a{/a/b{}, c/d, c{e}}",
         StreamBuilder().frame("a", 3).frame("/a/b", 0).slot("c/d", 'x', "d").frame("c", 1).slot("e", 'x', "e").bytes(),
         "a{"
         "/a/b{},"
         "c/d=d,"
         "c{e=e,"
         "d=d},"      // "c/d", added into the source c
         "b{},"
         "c{e=e}},"   // the copy of c holds e only
         "a{}",
         {6, 4, 15, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BlobGuard b(blbConvertFromStream(c.stream.data(), static_cast<uint32_t>(c.stream.size()),
                                         blbtest::RecordingHandler));
        ASSERT_NE(b.get(), nullptr);

        blbLastError = BLB_ERR_NOT_FOUND;
        EXPECT_EQ(blbCopyNodeByName(b.get(), "/a", b.get(), "/"), 0);
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(blbtest::CountersOf(b.get()), c.counters);
        EXPECT_EQ(blbtest::TreeText(b->root, {blbtest::TreeStyle::RawData}), c.tree);
        EXPECT_EQ(b->current, b->root);
        EXPECT_TRUE(BlobIsConsistent(b.get()));
    }
}

}  // namespace
