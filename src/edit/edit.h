/*
 * The restructuring room as its own files see it: the subtree test that
 * guards deletion, moving and copying, the statistics walk, and the first
 * checks shared by the two-blob operations (move and copy), node_pairs.cpp's.
 * Every walk here climbs parent links instead of recursing, so a chain
 * nested a million frames deep needs no stack.
 */
#ifndef VODOV32_EDIT_H
#define VODOV32_EDIT_H

#include "core.h"

#include <cstdint>

namespace vodov32 {

/* True when node is top or lies below it (a frame's cursor inside a subtree
   about to go, a target inside what is moved or copied); also true when top
   is null, as the climb from node ends on null. */
bool isInSubtree(const BlbNode *node, const BlbNode *top) noexcept;

/* What a subtree holds, in the terms of the blob's four counters. */
struct NodeFigures {
    uint32_t frames = 0;
    uint32_t slots = 0;
    uint32_t labelBytes = 0;
    uint32_t dataBytes = 0;
};

/* The figures of node and everything below it, node included; all 0 for a
   null node. */
NodeFigures countNodes(const BlbNode *node) noexcept;

/* The first checks of a two-blob operation given node pointers: source blob
   (BLB_ERR_NO_SOURCE_BLOB), target blob (BLB_ERR_NO_TARGET_BLOB), node
   (BLB_ERR_NO_SOURCE_NODE), then, when refuseParentless, a node without a
   parent (BLB_ERR_IS_ROOT), target frame (BLB_ERR_NO_TARGET_NODE), target
   not a frame (BLB_ERR_NOT_FRAME). BLB_OK when all pass; nothing is
   stored. */
int checkNodePair(const BlbBlob *source, const BlbNode *node, const BlbBlob *target,
                  const BlbNode *targetFrame, bool refuseParentless) noexcept;

/* The first checks and lookups of a two-blob operation given paths: source
   blob (BLB_ERR_NO_SOURCE_BLOB), target blob (BLB_ERR_NO_TARGET_BLOB),
   source path null or empty (BLB_ERR_NO_SOURCE_LABEL), the caller's own test
   of the source path (ownCheck, when not BLB_OK), target path null or empty
   (BLB_ERR_NO_TARGET_LABEL), source lookup (BLB_ERR_SOURCE_NOT_FOUND),
   target lookup (BLB_ERR_TARGET_NOT_FOUND). BLB_OK with *node and
   *targetFrame set when all pass; nothing is stored and no cursor moves. */
int findNodePair(BlbBlob *source, const char *sourcePath, BlbBlob *target, const char *targetPath,
                 int ownCheck, BlbNode **node, BlbNode **targetFrame) noexcept;

}  // namespace vodov32

#endif
