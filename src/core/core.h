/*
 * The blob core as its neighbours see it: the allocation route, the growable
 * array, the node layout and routines, the status cell helpers and the path
 * walks. Every other room (access, edit, serial) includes this one header and
 * nothing else of core.
 *
 * A node is one block: hidden fields, then the public record, then its label
 * and the label's zero byte. Callers see the public record only and never
 * write it, so the hidden fields (the label's length, where the block lives,
 * a frame's lookup index) stay true for as long as the node lives.
 *
 * Invariants kept by these routines: every node but the root frame stands
 * once in its parent's child list; first/last/prev/next/childCount agree; the
 * four blob counters equal the totals over the tree (root frame excluded); a
 * frame's index, when it has one, names for every label among its children
 * the first child in order that carries it. Nothing here throws and nothing
 * recurses once per tree level.
 */
#ifndef VODOV32_CORE_H
#define VODOV32_CORE_H

#include "vodov32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vodov32 {

inline constexpr char kRootLabel[] = "___BLOBROOT___";
inline constexpr uint32_t kRootLabelLength = sizeof(kRootLabel) - 1;

/* The two node types, as the public record's type byte holds them. */
inline constexpr char kFrame = 'f';
inline constexpr char kSlot = 's';

inline bool isFrame(const BlbNode *node) noexcept { return node->type == kFrame; }
inline bool isSlot(const BlbNode *node) noexcept { return node->type == kSlot; }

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

/* ---- the allocation route ------------------------------------------------ */

/* All memory the library takes and gives back goes through these four, which
   are the C allocator's malloc, calloc, realloc and free. Null means that
   memory ran out (a size of 0 is never asked for). */
void *allocate(size_t size) noexcept;
void *allocateZeroed(size_t size) noexcept;
void *reallocate(void *memory, size_t size) noexcept;
void deallocate(void *memory) noexcept;

/* The standard release function: the C library's free as applications see
   it, given as destructor to the slots the readers and data copies make. */
BlbDestructor standardRelease() noexcept;

/* A slot's data copy: size bytes of data in an allocation of its own of at
   least one byte, so that a slot of size 0 still owns a buffer to release
   with free and a null result always means that memory ran out. The one
   byte of an empty copy is zero. */
inline void *copyData(const void *data, uint32_t size) noexcept {
    void *copy = allocate(size != 0 ? size : 1);
    if (copy == nullptr) return nullptr;
    if (size != 0)
        memcpy(copy, data, size);
    else
        *static_cast<unsigned char *>(copy) = 0;
    return copy;
}

/* ---- the growable array ---------------------------------------------------- */

/* A run of trivially copyable items on the heap that grows by doubling. Every
   growth that fails leaves the array as it was and says so. */
template <class T>
class Array {
public:
    Array() noexcept = default;
    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;
    ~Array() { deallocate(items_); }

    /* Room for at least capacity items; false when memory runs out. */
    bool reserve(size_t capacity) noexcept {
        if (capacity <= capacity_) return true;
        if (capacity > SIZE_MAX / sizeof(T)) return false;
        void *grown = reallocate(items_, capacity * sizeof(T));
        if (grown == nullptr) return false;
        items_ = static_cast<T *>(grown);
        capacity_ = capacity;
        return true;
    }
    /* Doubles the room (from first when empty); false when it cannot. */
    bool grow(size_t first) noexcept {
        if (capacity_ == 0) return reserve(first);
        return capacity_ <= SIZE_MAX / 2 && reserve(capacity_ * 2);
    }
    bool push(const T &item) noexcept {
        if (size_ == capacity_ && !grow(64)) return false;
        items_[size_++] = item;
        return true;
    }
    void pop() noexcept { size_--; }
    T &back() noexcept { return items_[size_ - 1]; }
    const T &back() const noexcept { return items_[size_ - 1]; }
    T &operator[](size_t i) noexcept { return items_[i]; }
    bool empty() const noexcept { return size_ == 0; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    T *data() noexcept { return items_; }

private:
    T *items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

/* ---- the node block ------------------------------------------------------- */

struct FrameIndex;
struct NodeBlock;

/* The hidden fields right before every public record. blockOffset is 0 for
   a node that is an allocation of its own, else how far the node's block
   starts before the node inside a shared NodeBlock. */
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

inline NodeHead *headOf(const BlbNode *node) noexcept {
    return reinterpret_cast<NodeHead *>(reinterpret_cast<char *>(const_cast<BlbNode *>(node)) - sizeof(NodeHead));
}
inline uint32_t labelLength(const BlbNode *node) noexcept { return headOf(node)->labelLength; }

/* The frame's index slot; only for frames. */
inline FrameIndex *&indexOf(const BlbNode *frame) noexcept {
    return reinterpret_cast<FrameHead *>(reinterpret_cast<char *>(const_cast<BlbNode *>(frame)) - kFramePrefix)
        ->index;
}

/* ---- node routines ---------------------------------------------------------- */

/* Makes an unlinked node with a copy of the length bytes at label, cut from
   the blob's blocks (blob may be null: an allocation of its own). Frames
   ignore data, size, dataType and destructor. Null when memory runs out. */
BlbNode *makeNode(BlbBlob *blob, const char *label, size_t length, char type, void *data, uint32_t size,
                  unsigned char dataType, BlbDestructor destructor) noexcept;

/* Releases a node that was never linked, with its index and block. */
void releaseUnlinkedNode(BlbNode *node) noexcept;

/* A zero-filled blob record with the hidden part the node routines keep;
   null when memory runs out. Released, with its whole tree, by releaseBlob. */
BlbBlob *newBlobRecord() noexcept;
void releaseBlob(BlbBlob *blob) noexcept;

/* While on, the blocks blob cuts new nodes from stay below 1 KiB until it
   holds a few MiB of them: the readers turn it on while they make a data
   copy for every slot, so that the allocator serves blocks and copies from
   the same small-size caches. Every result stays the same either way. */
void smallBlocks(BlbBlob *blob, bool on) noexcept;

/* Appends an unlinked node (or a subtree's top) as the last child of frame:
   prev/parent set, next cleared, frame's first/last child and count kept,
   its index told. No blob counter changes. */
void appendChild(BlbNode *frame, BlbNode *node) noexcept;

/* Takes node out of its parent's child list, mending firstChild, lastChild,
   the siblings' links and the parent's index. Leaves the parent's childCount
   and the node's own next, prev and parent as they were: deletion lowers the
   count through freeNode, a move lowers it itself. */
void unlinkNode(BlbNode *node) noexcept;

/* Makes a node from the length bytes at label (no zero byte among them) and
   appends it as last child of blob->current, counters updated. Frames ignore
   data, size, dataType and destructor. Null for a length of 0 or when memory
   runs out; nothing changes then. */
BlbNode *linkNewNode(BlbBlob *blob, const char *label, size_t length, char type, void *data, uint32_t size,
                     unsigned char dataType, BlbDestructor destructor) noexcept;

/* Releases one node: calls a slot's destructor, lowers the counters and the
   parent's childCount, releases a frame's index and the node's block. Touches
   no sibling or child link; the caller unlinks the node and releases its
   children first. */
void freeNode(BlbBlob *blob, BlbNode *node) noexcept;

/* Releases a sibling list from node to its end with all descendants, depth
   first, post-order, without recursion (walks the parent links). */
void freeNodeList(BlbBlob *blob, BlbNode *node) noexcept;

/* Marks every block that holds a node of node's subtree as shared between
   blobs (before a move between blobs), so that releasing those nodes from
   either blob stays sound. */
void markBlocksShared(const BlbNode *node) noexcept;

/* ---- the frame index ------------------------------------------------------- */

/* The first child of frame whose label is exactly the bytes [name, name+len),
   through the frame's index when it is wide, else by scanning. */
BlbNode *findChild(const BlbNode *frame, const char *name, size_t len) noexcept;

/* Keeps the index of frame true when node has just been appended to it. */
void indexAppended(BlbNode *frame, BlbNode *node) noexcept;

/* Keeps the index of frame true when node, still linked, is about to leave. */
void indexLeaving(BlbNode *frame, BlbNode *node) noexcept;

/* Releases the index of frame, if any; lookups scan until it is rebuilt. */
void dropIndex(BlbNode *frame) noexcept;

/* ---- label paths --------------------------------------------------------- */

/* Splits the next piece off *rest without writing to it: null when *rest is
   null or empty; the whole text when it holds no sep (*rest becomes null);
   else the text before the first sep, possibly empty (*rest moves past it).
   *length receives the piece's length. */
const char *nextPathToken(const char **rest, char sep, size_t *length) noexcept;

/* Moves blob->current to the frame where a node at path goes, making missing
   frames; *leaf receives the leaf label (a pointer into path) and
   *leafLength its length. -1 when a frame cannot be made or the frame part
   runs into a slot; current is then put back. The blob and path are tested
   by the caller. */
int resolvePath(BlbBlob *blob, const char *path, const char **leaf, size_t *leafLength) noexcept;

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

/* ---- adding and closing, as the exported operations do them --------------- */

/* The bodies of blbAddFrame, blbAddSlot and blbCloseFrame, status cell
   included, for the copy and the text reader: they build through the same
   rules without calling back through the exported names. */
int addFrame(BlbBlob *blob, const char *path, int makeCurrent) noexcept;
int addSlot(BlbBlob *blob, const char *path, void *data, uint32_t size, unsigned char dataType,
            BlbDestructor destructor) noexcept;
int closeFrame(BlbBlob *blob) noexcept;

/* ---- the checked build ---------------------------------------------------- */

/* A node handed in together with a blob must belong to that blob: its parent
   links end at the blob's root frame. The checked build (VODOV32_CHECKED)
   climbs them at every entry that takes both, O(depth), and for a node of
   another blob writes one line naming the entry to stderr and aborts, as a
   failed assertion does; other builds compile the test away. A null blob or
   node is left to the entry's own checks. */
#ifdef VODOV32_CHECKED
[[noreturn]] void reportForeignNode(const char *function) noexcept;

inline bool belongsTo(const BlbNode *node, const BlbBlob *blob) noexcept {
    while (node->parent != nullptr) node = node->parent;
    return node == blob->root;
}
#endif

inline void expectOwnNode(const BlbBlob *blob, const BlbNode *node, const char *function) noexcept {
#ifdef VODOV32_CHECKED
    if (blob != nullptr && node != nullptr && !belongsTo(node, blob)) reportForeignNode(function);
#else
    (void)blob;
    (void)node;
    (void)function;
#endif
}

}  // namespace vodov32

#endif
