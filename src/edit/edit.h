/*
 * The restructuring room as its own files see it: the ancestry test that
 * guards deletion, moving and copying, the statistics walk, the copy walk,
 * and the first checks shared by the two-blob operations (move and copy).
 * Every walk here climbs parent links instead of recursing, so a chain
 * nested a million frames deep needs no stack.
 */
#ifndef VODOV32_EDIT_H
#define VODOV32_EDIT_H

#include "core.h"

#include <cstdint>

namespace vodov32 {

/* 1 when node is frame itself or one of frame's ancestors, else 0; also 1
   when node is null (the walk from frame ends on null). */
int isAncestorOrSelf(const BlbNode *frame, const BlbNode *node) noexcept;

/* Adds to the four figures what node holds, node included; with siblings == 1
   also what each later sibling of node holds. Any other value: node only. */
void countNodes(const BlbNode *node, uint32_t *frames, uint32_t *slots, uint32_t *labelBytes,
                uint32_t *dataBytes, int siblings) noexcept;

/* Rebuilds node (with siblings == 1 also its later siblings) under the target
   blob's current frame through addFrame, addSlot and closeFrame.
   0 when everything was copied, -1 at the first failure; what was added
   before a failure stays. The target's cursor is left wherever the walk
   stopped: the caller puts it back. */
int copyNodes(BlbBlob *source, const BlbNode *node, BlbBlob *target, int siblings) noexcept;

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
