/*
 * The blob core as its neighbours see it: the node routines, the status cell
 * helpers and the path walks. Every other room (access, edit, serial) includes
 * this one header and nothing else of core.
 *
 * Invariants kept by these routines: every node but the root frame stands
 * once in its parent's child list; first/last/prev/next/childCount agree; the
 * four blob counters equal the totals over the tree (root frame excluded).
 * Nothing here throws and nothing recurses once per tree level.
 */
#ifndef VODOV32_CORE_H
#define VODOV32_CORE_H

#include "vodov32.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vodov32 {

inline constexpr char kRootLabel[] = "___BLOBROOT___";
inline constexpr uint32_t kRootLabelLength = sizeof(kRootLabel) - 1;

/* ---- status cell ---------------------------------------------------- */

/* Stores a failure code and yields the int failure result. */
inline int fail(int code) noexcept {
    blbLastError = code;
    return -1;
}

/* Stores a failure code and yields a null pointer of any kind. */
template <class T>
inline T *failNull(int code) noexcept {
    blbLastError = code;
    return nullptr;
}

/* Stores a failure code and yields the value getters' failure result, 0. */
template <class T = uint32_t>
inline T failZero(int code) noexcept {
    blbLastError = code;
    return T{0};
}

/* Stores BLB_OK and yields the int success result. */
inline int succeed() noexcept {
    blbLastError = BLB_OK;
    return 0;
}

/* ---- records ----------------------------------------------------------- */

/* calloc(1, size): node and blob records and the buffers that must start
   zero-filled. */
void *zeroAlloc(uint32_t size) noexcept;

/* A slot's data copy: size bytes of data in an allocation of at least one
   byte, so that a slot of size 0 still owns a buffer to release with free
   and a null result always means that memory ran out. The one byte of an
   empty copy is zero. Not zero-filled otherwise: every byte is overwritten. */
inline void *copyData(const void *data, uint32_t size) noexcept {
    void *copy = malloc(size != 0 ? size : 1);
    if (copy == nullptr) return nullptr;
    if (size != 0)
        memcpy(copy, data, size);
    else
        *static_cast<unsigned char *>(copy) = 0;
    return copy;
}

/* Makes an unlinked node. copyLabel == 1 duplicates the label; any other
   value adopts the buffer (released with the node, or by the caller when
   null is returned). Frames ignore data, size, dataType and destructor.
   Null for a null or empty label or when memory runs out. */
BlbNode *newNode(const char *label, char type, void *data, uint32_t size,
                 unsigned char dataType, BlbDestructor destructor, int copyLabel) noexcept;

/* Appends an unlinked node (or a subtree's top) as the last child of frame:
   prev/parent set, next cleared, frame's first/last child and count kept.
   No blob counter changes. */
inline void appendChild(BlbNode *frame, BlbNode *node) noexcept {
    node->next = nullptr;
    node->prev = frame->lastChild;
    node->parent = frame;
    if (frame->firstChild == nullptr)
        frame->firstChild = node;
    else
        frame->lastChild->next = node;
    frame->lastChild = node;
    frame->childCount++;
}

/* newNode, then appended as last child of blob->current, counters updated. */
BlbNode *linkNewNode(BlbBlob *blob, const char *label, char type, void *data, uint32_t size,
                     unsigned char dataType, BlbDestructor destructor, int copyLabel) noexcept;

/* linkNewNode for a caller that has already measured the label: length is
   strlen(label), which is not measured again. Null for a length of 0. */
BlbNode *linkNewNodeOfLength(BlbBlob *blob, const char *label, size_t length, char type, void *data,
                             uint32_t size, unsigned char dataType, BlbDestructor destructor,
                             int copyLabel) noexcept;

/* Releases one node: calls a slot's destructor, lowers the counters and the
   parent's childCount, frees label and record. Touches no sibling or child
   link; the caller unlinks the node and releases its children first. */
void freeNode(BlbBlob *blob, BlbNode *node) noexcept;

/* Releases a sibling list from node to its end with all descendants, depth
   first, post-order, without recursion (walks the parent links). */
void freeNodeList(BlbBlob *blob, BlbNode *node) noexcept;

/* The standard release function: the C library's free as applications see
   it, given as destructor to the slots the readers make. */
BlbDestructor standardRelease() noexcept;

/* ---- label paths --------------------------------------------------------- */

/* Splits the next piece off *rest without writing to it: null when *rest is
   null or empty; the whole text when it holds no sep (*rest becomes null);
   else the text before the first sep, possibly empty (*rest moves past it).
   *length receives the piece's length. */
const char *nextPathToken(const char **rest, char sep, size_t *length) noexcept;

/* Moves blob->current to the frame where a node at path goes, making missing
   frames; *leaf receives the leaf label (a pointer into path). -1 when a
   frame cannot be made or the frame part runs into a slot; current is then
   put back. The blob and path are tested by the caller. */
int resolvePath(BlbBlob *blob, const char *path, const char **leaf) noexcept;

/* The lookup of blbFindNode without touching the status cell: the node the
   path names, or null. */
BlbNode *lookupPath(const BlbBlob *blob, const char *path) noexcept;

/* The shared first checks of every form that takes one blob and one path:
   blob null (2), path null or empty (15), the caller's own test (ownCheck,
   stored when not BLB_OK), then the lookup (7). Yields the node with the
   status cell untouched, or null with the failing code stored. */
BlbNode *namedNode(BlbBlob *blob, const char *path, int ownCheck = BLB_OK) noexcept;

/* True when path is empty or null. */
inline bool noPath(const char *path) noexcept { return path == nullptr || path[0] == '\0'; }

}  // namespace vodov32

#endif
