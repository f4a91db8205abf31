// Shared test helpers for the GoogleTest suites: everything in tree_check.h,
// with a consistency check that GoogleTest reports, the check that a refused
// call left a blob as it was, and the tables of refused calls of the two-blob
// operations (move and copy).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree_check.h"
#include "vodov32.h"

namespace blbtest {

// The blob's counters equal a recount of its tree (root frame not counted),
// all links are consistent, current is a frame of the tree, and saved is null
// or a frame of the tree.
inline ::testing::AssertionResult BlobIsConsistent(const BlbBlob *blob) {
    const std::string fault = BlobFault(blob);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    return ::testing::AssertionSuccess();
}

// Expects blob to be in state before, and consistent.
inline void ExpectUnchanged(const BlbBlob *blob, const BlobState &before) {
    const BlobState now = StateOf(blob);
    EXPECT_EQ(now.counters, before.counters);
    EXPECT_EQ(now.current, before.current);
    EXPECT_EQ(now.saved, before.saved);
    EXPECT_EQ(now.tree, before.tree);
    EXPECT_TRUE(BlobIsConsistent(blob));
}

// A status that no call stores, set before a call whose status is checked.
constexpr int kNoStatus = 99;

// A call of a two-blob operation by node pointers that must be refused with
// code.
struct NodeRefusal {
    const char *name;
    BlbBlob *source;
    BlbNode *node;
    BlbBlob *target;
    BlbNode *frame;
    int code;
};
using NodeOperation = int (*)(BlbBlob *, BlbNode *, BlbBlob *, BlbNode *);

// Each case gives -1 with its code and leaves every blob of blobs as it was.
inline void ExpectNodeRefusals(NodeOperation operation, const std::vector<NodeRefusal> &cases,
                               const std::vector<const BlbBlob *> &blobs) {
    std::vector<BlobState> before;
    for (const BlbBlob *b : blobs) before.push_back(StateOf(b));
    for (const NodeRefusal &c : cases) {
        SCOPED_TRACE(c.name);
        blbLastError = kNoStatus;
        EXPECT_EQ(operation(c.source, c.node, c.target, c.frame), -1);
        EXPECT_EQ(blbLastError, c.code);
        for (size_t i = 0; i < blobs.size(); ++i) ExpectUnchanged(blobs[i], before[i]);
    }
}

// A call of a two-blob operation by paths that must be refused with code:
// the source blob (or none), the target blob, the source blob again when
// sameBlob, or none.
struct NameRefusal {
    const char *name;
    bool noSource, noTarget;
    const char *from;
    const char *to;
    bool sameBlob;
    int code;
};
using NameOperation = int (*)(BlbBlob *, const char *, BlbBlob *, const char *);

// Each case gives -1 with its code and leaves both blobs as they were.
inline void ExpectNameRefusals(NameOperation operation, BlbBlob *source, BlbBlob *target,
                               const std::vector<NameRefusal> &cases) {
    const BlobState sourceBefore = StateOf(source), targetBefore = StateOf(target);
    for (const NameRefusal &c : cases) {
        SCOPED_TRACE(c.name);
        BlbBlob *from = c.noSource ? nullptr : source;
        BlbBlob *to = c.noTarget ? nullptr : (c.sameBlob ? source : target);
        blbLastError = kNoStatus;
        EXPECT_EQ(operation(from, c.from, to, c.to), -1);
        EXPECT_EQ(blbLastError, c.code);
        ExpectUnchanged(source, sourceBefore);
        ExpectUnchanged(target, targetBefore);
    }
}

}  // namespace blbtest
