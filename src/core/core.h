/*
 * The blob core as its neighbours see it: the status cell helpers, the
 * allocation route, the growable array, the routines that link, unlink and
 * release nodes, the pre-order walk and the path lookups. Every other room
 * (access, edit, serial) includes this one header and nothing else of core;
 * how a node is laid out and where its bytes live is core's own (internal.h).
 *
 * Kept by these routines: every node but the root frame stands once in its
 * parent's child list; first/last/prev/next/childCount agree; the four blob
 * counters equal the totals over the tree (root frame excluded). Nothing here
 * throws and nothing recurses once per tree level.
 */
#ifndef VODOV32_CORE_H
#define VODOV32_CORE_H

#include "vodov32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vodov32 {

inline constexpr char kRootLabel[] = "___BLOBROOT___";
inline constexpr uint32_t kRootLabelLength = sizeof(kRootLabel) - 1;

/* The two node types, as the public record's type byte holds them. */
inline constexpr char kFrame = 'f';
inline constexpr char kSlot = 's';

inline bool isFrame(const BlbNode *node) noexcept { return node->type == kFrame; }
inline bool isSlot(const BlbNode *node) noexcept { return node->type == kSlot; }

/* ---- status cell ---------------------------------------------------- */

/* The calling thread's copy of the status cell, which blbStatus reads
   (lifecycle.cpp). constinit: it needs no initialisation at run time, so
   nothing guards its first use on a new thread. On ELF systems it sits in
   the static TLS block (initial-exec), so that a store is one instruction
   rather than a call of __tls_get_addr, which the cheapest calls, a getter
   or a step of the cursor, would feel; its 4 bytes fit the room the C
   library keeps there for libraries loaded later with dlopen. */
#if defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define VODOV32_TLS_MODEL __attribute__((tls_model("initial-exec")))
#else
#define VODOV32_TLS_MODEL
#endif
extern constinit thread_local int threadStatus VODOV32_TLS_MODEL;

/* The one store of a status code: to the library-wide cell blbLastError and
   to the calling thread's copy, always both. Every code the library stores
   goes through here. */
inline void setStatus(int code) noexcept {
    blbLastError = code;
    threadStatus = code;
}

/* Both cells as a call found them, for a call that must end as if it had
   stored nothing (the text reader after a read error). */
struct StatusMark {
    int shared;
    int own;
};
inline StatusMark markStatus() noexcept { return {blbLastError, threadStatus}; }
inline void restoreStatus(StatusMark mark) noexcept {
    blbLastError = mark.shared;
    threadStatus = mark.own;
}

/* Stores a failure code and yields the int failure result. */
inline int fail(int code) noexcept {
    setStatus(code);
    return -1;
}

/* Stores a failure code and yields a null pointer of any kind. */
template <class T>
inline T *failNull(int code) noexcept {
    setStatus(code);
    return nullptr;
}

/* Stores a failure code and yields the value getters' failure result, 0. */
template <class T = uint32_t>
inline T failZero(int code) noexcept {
    setStatus(code);
    return T{0};
}

/* Stores BLB_OK and yields the int success result. */
inline int succeed() noexcept {
    setStatus(BLB_OK);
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

/* Copies size bytes of a label or a slot's data. Most hold a few bytes:
   up to 32 are copied in place, without a call, as two pieces of 16, 8 or 4
   bytes that overlap in the middle (bytes for fewer than 4), touching no
   byte outside either run. */
inline void copyBytes(void *to, const void *from, size_t size) noexcept {
    auto *const out = static_cast<unsigned char *>(to);
    const auto *const in = static_cast<const unsigned char *>(from);
    if (size > 32) {
        memcpy(out, in, size);
    } else if (size >= 16) {
        unsigned char head[16], tail[16];
        memcpy(head, in, 16);
        memcpy(tail, in + size - 16, 16);
        memcpy(out, head, 16);
        memcpy(out + size - 16, tail, 16);
    } else if (size >= 8) {
        uint64_t head, tail;
        memcpy(&head, in, 8);
        memcpy(&tail, in + size - 8, 8);
        memcpy(out, &head, 8);
        memcpy(out + size - 8, &tail, 8);
    } else if (size >= 4) {
        uint32_t head, tail;
        memcpy(&head, in, 4);
        memcpy(&tail, in + size - 4, 4);
        memcpy(out, &head, 4);
        memcpy(out + size - 4, &tail, 4);
    } else if (size != 0) {
        out[0] = in[0];
        out[size / 2] = in[size / 2];
        out[size - 1] = in[size - 1];
    }
}

/* A slot's data copy: size bytes of data in an allocation of its own of at
   least one byte, so that a slot of size 0 still owns a buffer to release
   with free and a null result always means that memory ran out. The one
   byte of an empty copy is zero. */
inline void *copyData(const void *data, uint32_t size) noexcept {
    void *copy = allocate(size != 0 ? size : 1);
    if (copy == nullptr) return nullptr;
    if (size != 0)
        copyBytes(copy, data, size);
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

/* ---- nodes ----------------------------------------------------------------- */

/* The length of node's label, whose bytes hold no zero byte. The node layout
   (internal.h) keeps it in the 32-bit word that ends kLabelLengthBefore bytes
   before the public record; it is read here, inline, because the writers and
   the count read it once per node. */
inline constexpr size_t kLabelLengthBefore = 2 * sizeof(uint32_t);
inline uint32_t labelLength(const BlbNode *node) noexcept {
    uint32_t length;
    memcpy(&length, reinterpret_cast<const char *>(node) - kLabelLengthBefore, sizeof length);
    return length;
}

/* The sizes of the blocks a reader's new blob cuts its nodes from, while it
   reads (a reader makes a data copy for every slot): off, the ordinary
   sizes; small, blocks below 1 KiB, so that the allocator serves blocks and
   copies from the same small-size caches, until the blob holds 2 MiB of
   them, then large; large, blocks of 64 KiB from the start. A blob read
   with large blocks gives fewer blocks back when most of its nodes are
   deleted, as a block goes only with its last node. Every result stays the
   same whichever is in force; only speed and how soon a deleted block is
   given back differ. */
enum class ReadBlocks : unsigned char { off, small, large };
void readerBlocks(BlbBlob *blob, ReadBlocks blocks) noexcept;
inline void smallBlocks(BlbBlob *blob, bool on) noexcept { readerBlocks(blob, on ? ReadBlocks::small : ReadBlocks::off); }

/* Links node after frame's last child: the sibling and parent links only.
   appendChild adds the child count and tells the index; the stream
   reader's appender takes each frame's count from the stream and has no
   index to tell. */
inline void linkLast(BlbNode *frame, BlbNode *node) noexcept {
    node->next = nullptr;
    node->prev = frame->lastChild;
    node->parent = frame;
    if (frame->lastChild == nullptr)
        frame->firstChild = node;
    else
        frame->lastChild->next = node;
    frame->lastChild = node;
}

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
   parent's childCount, releases a frame's index and the node's memory.
   Touches no sibling or child link; the caller unlinks the node and releases
   its children first. */
void freeNode(BlbBlob *blob, BlbNode *node) noexcept;

/* Releases a sibling list from node to its end with all descendants,
   children before their frame, without recursion. */
void freeNodeList(BlbBlob *blob, BlbNode *node) noexcept;

/* Prepares node's subtree, which is in the blob that is about to give it
   away, for living in another blob: from then on either blob may release
   its nodes, on its own thread. */
void markBlocksShared(const BlbNode *node) noexcept;

/* Releases the lookup index of frame, if any; lookups scan until it is
   rebuilt. */
void dropIndex(BlbNode *frame) noexcept;

/* ---- the pre-order walk ------------------------------------------------------- */

/* The two events of a walk: a node is entered before anything below it, and
   a frame is left after everything below it (an empty frame at once). */
enum class Step { enter, leave };

/* Visits node's subtree (with alsoLaterSiblings, also each later sibling's)
   in pre-order along the links, without recursion: visit(n, Step::enter) for
   every node, visit(f, Step::leave) for every frame after its children. The
   top level is exactly the nodes whose parent is node's parent, as nothing
   below them has that parent. A visit returning false ends the walk (the
   result is then false); one returning nothing never does.

   A node's last event is its enter for a slot and its leave for a frame; the
   walk reads nothing of a node after that event, so the visit may release
   the node there. The visit must not change any link the walk still has to
   follow. */
template <class Node, class Visit>
bool walkTree(Node *node, bool alsoLaterSiblings, Visit &&visit) noexcept {
    auto step = [&visit](Node *n, Step s) noexcept {
        if constexpr (std::is_void_v<decltype(visit(n, s))>) {
            visit(n, s);
            return true;
        } else {
            return static_cast<bool>(visit(n, s));
        }
    };
    Node *const top = node->parent;
    Node *cur = node;
    for (;;) {
        while (isFrame(cur) && cur->firstChild != nullptr) {
            if (!step(cur, Step::enter)) return false;
            cur = cur->firstChild;
        }
        /* cur has nothing below it: its events are its last. */
        Node *next = cur->next;
        Node *parent = cur->parent;
        const bool frame = isFrame(cur);
        if (!step(cur, Step::enter)) return false;
        if (frame && !step(cur, Step::leave)) return false;
        while (parent != top && next == nullptr) {
            cur = parent; /* every child of it is done */
            next = cur->next;
            parent = cur->parent;
            if (!step(cur, Step::leave)) return false;
        }
        if (parent == top && (!alsoLaterSiblings || next == nullptr)) return true;
        cur = next;
    }
}

/* ---- label paths --------------------------------------------------------- */

/* The lookup of blbFindNode without touching the status cell: the node the
   path names, or null. */
BlbNode *lookupPath(const BlbBlob *blob, const char *path) noexcept;

/* The shared first checks of every form that takes one blob and one path:
   blob null (BLB_ERR_NO_BLOB), path null or empty (BLB_ERR_NO_LABEL), the
   caller's own test (ownCheck, stored when not BLB_OK), then the lookup
   (BLB_ERR_NOT_FOUND). Yields the node with the
   status cell untouched, or null with the failing code stored. */
BlbNode *namedNode(BlbBlob *blob, const char *path, int ownCheck = BLB_OK) noexcept;

/* True when path is empty or null. */
inline bool noPath(const char *path) noexcept { return path == nullptr || path[0] == '\0'; }

/* ---- a blob's life and its building, as the exported operations do them ---- */

/* The bodies of blbInitialize and blbDestroy, status cell and stored handler
   included, for the readers: they make and give up their blobs through the
   same rules without calling back through the exported names. */
BlbBlob *initializeBlob(BlbErrorHandler handler) noexcept;
int destroyBlob(BlbBlob *blob) noexcept;

/* The bodies of blbAddFrame, blbAddSlot (adding.cpp) and blbCloseFrame,
   status cell included, for the copy and the text reader: they build through
   the same rules without calling back through the exported names. The close
   is inline, as a build by cursor makes one call of it per frame. */
int addFrame(BlbBlob *blob, const char *path, int makeCurrent) noexcept;
int addSlot(BlbBlob *blob, const char *path, void *data, uint32_t size, unsigned char dataType,
            BlbDestructor destructor) noexcept;
inline int closeFrame(BlbBlob *blob) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (blob->current->parent == nullptr) return fail(BLB_ERR_AT_ROOT);
    blob->current = blob->current->parent;
    return succeed();
}

/* ---- the checked build ---------------------------------------------------- */

/* Where an entry acts on a node through a blob, the node must belong to that
   blob: its parent links end at the blob's root frame. These are the nodes
   of blbOpenCurrentFrame, blbDeleteCurrentNode, blbUpdateData, blbMoveNode
   (node and target frame) and blbCopyNode (the target frame; a copy's
   source may be any blob's). The checked build (VODOV32_CHECKED) climbs the
   links there, O(depth), once every refusal the entry gives has passed (a
   null node, another blob's root frame, a slot where a frame is due), and
   for a node of another blob writes one line naming the entry to stderr
   and aborts, as a failed assertion does; other builds compile the test
   away. */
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
