/*
 * Core's private header: how a node is laid out, where its bytes come from,
 * the frame index's hooks and the path resolution of the adding operations.
 * Only the files of src/core include it; the neighbours reach nodes through
 * core.h alone.
 *
 * A node is one piece of memory: hidden fields, then the public record, then
 * its label and the label's zero byte.
 *
 *   [FrameIndex *index]   frames only
 *   [labelLength, blockOffset]
 *   [BlbNode]             the public record
 *   [label bytes, 0]
 *
 * Callers see the public record only and never write it, so the hidden
 * fields stay true for as long as the node lives.
 */
#ifndef VODOV32_INTERNAL_H
#define VODOV32_INTERNAL_H

#include "core.h"

namespace vodov32 {

struct FrameIndex;

/* The hidden fields right before every public record. blockOffset is 0 for
   a node that is an allocation of its own, else how far the node's block
   starts before the node (blocks.cpp). */
struct NodeHead {
    uint32_t labelLength;
    uint32_t blockOffset;
};

/* A frame has one more hidden field before its head: its lookup index. */
struct FrameHead {
    FrameIndex *index;
    NodeHead head;
};

/* Bytes before the public record, by type. */
inline constexpr size_t kSlotPrefix = sizeof(NodeHead);
inline constexpr size_t kFramePrefix = sizeof(FrameHead);
static_assert(kSlotPrefix % alignof(BlbNode) == 0 && kFramePrefix % alignof(BlbNode) == 0,
              "the public record must stay aligned behind the hidden fields");

inline size_t prefixOf(char type) noexcept { return type == kFrame ? kFramePrefix : kSlotPrefix; }

inline NodeHead *headOf(const BlbNode *node) noexcept {
    return reinterpret_cast<NodeHead *>(reinterpret_cast<char *>(const_cast<BlbNode *>(node)) - sizeof(NodeHead));
}

/* The frame's index slot; only for frames. */
inline FrameIndex *&indexOf(const BlbNode *frame) noexcept {
    return reinterpret_cast<FrameHead *>(reinterpret_cast<char *>(const_cast<BlbNode *>(frame)) - kFramePrefix)
        ->index;
}

/* ---- where a node's bytes live (blocks.cpp) ------------------------------------ */

/* Makes an unlinked node with a copy of the length bytes at label, cut from
   the blob's blocks (blob may be null: an allocation of its own). Frames
   ignore data, size, dataType and destructor. Null when memory runs out. */
BlbNode *makeNode(BlbBlob *blob, const char *label, size_t length, char type, void *data, uint32_t size,
                  unsigned char dataType, BlbDestructor destructor) noexcept;

/* Gives back the memory of a node of blob that has been taken care of
   otherwise (destructor called, index released, counters kept). */
void releaseNodeMemory(BlbBlob *blob, BlbNode *node) noexcept;

/* Releases a node that was never linked, with its index and memory. */
void releaseUnlinkedNode(BlbNode *node) noexcept;

/* A zero-filled blob record with the hidden part the node routines keep;
   null when memory runs out. Released, with its whole tree, by releaseBlob. */
BlbBlob *newBlobRecord() noexcept;
void releaseBlob(BlbBlob *blob) noexcept;

/* ---- the frame index (index.cpp) ---------------------------------------------- */

/* The first child of frame whose label is exactly the bytes [name, name+len),
   through the frame's index when it is wide, else by scanning. */
BlbNode *findChild(const BlbNode *frame, const char *name, size_t len) noexcept;

/* Keeps the index of frame true when node has just been appended to it. */
void indexAppended(BlbNode *frame, BlbNode *node) noexcept;

/* Keeps the index of frame true when node, still linked, is about to leave. */
void indexLeaving(BlbNode *frame, BlbNode *node) noexcept;

/* ---- label paths (paths.cpp) --------------------------------------------------- */

/* Moves blob->current to the frame where a node at path goes, making missing
   frames; *leaf receives the leaf label (a pointer into path) and
   *leafLength its length. -1 when a frame cannot be made or the frame part
   runs into a slot; current is then put back. The blob and path are tested
   by the caller. */
int resolvePath(BlbBlob *blob, const char *path, const char **leaf, size_t *leafLength) noexcept;

}  // namespace vodov32

#endif
