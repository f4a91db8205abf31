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
   (3), target blob (4), node (17), then, when refuseParentless, a node
   without a parent (28), target frame (19), target not a frame (6). BLB_OK
   when all pass; nothing is stored. */
int checkNodePair(const BlbBlob *source, const BlbNode *node, const BlbBlob *target,
                  const BlbNode *targetFrame, bool refuseParentless) noexcept;

/* The first checks and lookups of a two-blob operation given paths: source
   blob (3), target blob (4), source path null or empty (16), the caller's own
   test of the source path (ownCheck, when not BLB_OK), target path null or
   empty (18), source lookup (8), target lookup (9). BLB_OK with *node and
   *targetFrame set when all pass; nothing is stored and no cursor moves. */
int findNodePair(BlbBlob *source, const char *sourcePath, BlbBlob *target, const char *targetPath,
                 int ownCheck, BlbNode **node, BlbNode **targetFrame) noexcept;

}  // namespace vodov32

#endif
