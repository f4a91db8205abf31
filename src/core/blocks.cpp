/*
 * Where a node's bytes live: the blocks a blob cuts its nodes from, the
 * holes its released nodes leave, the sharing of a block between blobs after
 * a move, and the release of blocks and of a whole blob.
 *
 * A node is a piece of a NodeBlock made by one blob, its owner, or, for a
 * root frame and a long label, an allocation of its own (blockOffset 0). A
 * block's life:
 *
 *   state        seen by                     live counts          given back
 *   owned        the owner's thread only:    its nodes + 1        by the owner once only the 1 is
 *                all its nodes are in the                         left and it is not the current
 *                owner's tree                                     block; whole with the owner
 *   shared       every blob holding one of   its nodes + the      -
 *                its nodes, on any thread    owner's holes in
 *                                            it + 1, atomically
 *   shared, the  the same                    its nodes + the      by whoever lowers the count to
 *   owner done                               owner's holes in     0: the last node's release,
 *   or gone                                  it, atomically       wherever it happens, or the
 *                                                                 owner's end
 *
 * The owner's 1 on a shared block stands for its cutting from the block as
 * its current block; it drops it when it moves on to a new block or goes.
 *
 * A block becomes shared once, when a node of it first moves to another
 * blob: the move runs on the owner's thread, the only one that can see the
 * block then, and takes the block out of the owner's list; the block's holes
 * stay the owner's and each begins to count. From then on nothing of the
 * block but its count is touched by more than one thread, and the holes,
 * the block's own hole list and the pieces cut from them are touched by the
 * owner's thread alone:
 *
 *   who            may touch                         how
 *   the owner      the count                         atomically
 *                  its holes and the block's list    plainly: no other blob reads them
 *                  of them; the current block's      (a node cut from a hole takes over
 *                  used bytes; its own nodes         the hole's count, a node released
 *                                                    into a hole hands it its count)
 *   other blobs    the count; their own nodes        atomically; a released node is only
 *                                                    counted off, its place never reused
 *   a new owner    as the owner, once the owner's    a blob at the owner's old address
 *   at the same    end has emptied the block's       finds the block's list empty
 *   address        hole list
 *
 * Whichever blob releases the last claim, on whichever thread, the block is
 * given back at once: the owner's holes are claims, so a block the owner
 * still reuses never goes under it.
 *
 * So a blob that adds and deletes holds about what it holds live: the owner
 * cuts new nodes from the holes its released nodes leave, by size, in its
 * owned and shared blocks alike, and gives an owned block back as soon as
 * nothing in it lives.
 */
#include "internal.h"
#include "read_appender.h"

#include <atomic>
#include <cstddef>

namespace vodov32 {

struct BlobRecord;
struct Hole;

struct NodeBlock {
    NodeBlock *prev, *next; /* the owner's owned blocks */
    BlobRecord *owner;      /* the blob that made it; written once, before anyone else sees it */
    Hole *holes;            /* the owner's holes in this block, listed by size too */
    uint32_t live;          /* see the table above; changed through raise and lower only */
    uint32_t used;          /* bytes handed out from the block's start, header included */
    uint32_t capacity;      /* bytes of the block */
    bool shared;            /* false to true once, while only the owner's thread sees it */
};

namespace {

/* A small blob stays small: its first block is this size, and each new one
   as big as its owned blocks so far, up to kLargestBlock. */
constexpr uint32_t kFirstBlock = 512;
/* Small enough that a blob whose nodes mostly go gives most blocks back, big
   enough for a few dozen nodes per allocation. */
constexpr uint32_t kLargestBlock = 2048;
/* The readers' blocks (readerBlocks). A small read cuts from blocks below
   1 KiB, which the allocator serves from the same small-size caches as the
   read's data copies (bench/RESULTS.md says what a larger one costs there);
   past kSmallBlocksUpTo of nodes, a read takes blocks of
   kReadBlock from the start (or from there on), so that it asks for a large
   block only once per several hundred nodes. Never 128 KiB or more, which
   the allocator maps one by one. */
constexpr uint32_t kLargestSmallBlock = 1000;
constexpr uint32_t kSmallBlocksUpTo = 2u << 20;
constexpr uint32_t kReadBlock = (64u << 10) - 64;
/* Bigger nodes (labels of about 170 bytes and more) get an allocation of
   their own, so that a block always holds several nodes. */
constexpr size_t kLargestCut = 256;
constexpr uint32_t kBlockHeader = (sizeof(NodeBlock) + 7) & ~uint32_t{7};
constexpr size_t kHoleClasses = kLargestCut / 8 + 1;

}  // namespace

/* A released piece of an owned block: the memory of a node that is gone,
   kept by the owner to cut a new node of the same size from. It stands in
   the owner's list for its size and in its block's own list. */
struct Hole {
    Hole *prev, *next;               /* the owner's holes of this size */
    Hole *prevInBlock, *nextInBlock; /* the holes of this block */
    NodeBlock *block;
    uint32_t bytes;
};
static_assert(sizeof(Hole) <= sizeof(BlbNode), "a hole fits in any node's memory");

/* The hidden part of the blob's own allocation, right before its record. */
struct BlobRecord {
    NodeBlock *block;           /* the block new nodes are cut from, or null */
    NodeBlock *blocks;          /* every owned block of this blob */
    uint32_t blockBytes;        /* their total size */
    ReadBlocks readBlocks;      /* the readers' block sizes, while one reads */
    Hole *holes[kHoleClasses];  /* released pieces by size / 8 */
    BlbBlob blob;
};

namespace {

BlobRecord *recordOf(const BlbBlob *blob) noexcept {
    return reinterpret_cast<BlobRecord *>(reinterpret_cast<char *>(const_cast<BlbBlob *>(blob)) -
                                          offsetof(BlobRecord, blob));
}

NodeBlock *blockOf(const BlbNode *node) noexcept {
    const uint32_t offset = headOf(node)->blockOffset;
    if (offset == 0) return nullptr;
    return reinterpret_cast<NodeBlock *>(reinterpret_cast<char *>(const_cast<BlbNode *>(node)) - offset);
}

/* The bytes a node of this type and label length takes in a block. */
uint32_t pieceBytes(char type, size_t length) noexcept {
    return static_cast<uint32_t>((prefixOf(type) + sizeof(BlbNode) + length + 1 + 7) & ~size_t{7});
}

/* The one pair through which a block's count changes. A shared block is
   counted by every thread that holds one of its nodes, so it counts
   atomically; the thread that lowers it to 0 frees it and must see all that
   the others did with the block before, hence acquire and release. An owned
   block is seen by its owner's thread alone, and becomes shared on it. */
void raise(NodeBlock *block) noexcept {
    if (block->shared)
        std::atomic_ref<uint32_t>(block->live).fetch_add(1, std::memory_order_relaxed);
    else
        block->live++;
}

/* The count left after lowering it by one. */
uint32_t lower(NodeBlock *block) noexcept {
    if (block->shared) return std::atomic_ref<uint32_t>(block->live).fetch_sub(1, std::memory_order_acq_rel) - 1;
    return --block->live;
}

/* Puts a released piece of an owned block into both of its lists. */
void listHole(BlobRecord *record, NodeBlock *block, Hole *hole, uint32_t bytes) noexcept {
    hole->block = block;
    hole->bytes = bytes;
    hole->prev = nullptr;
    hole->next = record->holes[bytes / 8];
    if (hole->next != nullptr) hole->next->prev = hole;
    record->holes[bytes / 8] = hole;
    hole->prevInBlock = nullptr;
    hole->nextInBlock = block->holes;
    if (hole->nextInBlock != nullptr) hole->nextInBlock->prevInBlock = hole;
    block->holes = hole;
}

/* Takes a hole out of the owner's list for its size only. */
void unlistBySize(BlobRecord *record, Hole *hole) noexcept {
    if (hole->prev != nullptr)
        hole->prev->next = hole->next;
    else
        record->holes[hole->bytes / 8] = hole->next;
    if (hole->next != nullptr) hole->next->prev = hole->prev;
}

/* Takes a hole out of both of its lists, to be cut again. */
void unlistHole(BlobRecord *record, Hole *hole) noexcept {
    unlistBySize(record, hole);
    NodeBlock *const block = hole->block;
    if (hole->prevInBlock != nullptr)
        hole->prevInBlock->nextInBlock = hole->nextInBlock;
    else
        block->holes = hole->nextInBlock;
    if (hole->nextInBlock != nullptr) hole->nextInBlock->prevInBlock = hole->prevInBlock;
}

/* Takes an owned block out of the owner's blocks, as it goes or becomes
   shared. */
void unlistBlock(BlobRecord *record, NodeBlock *block) noexcept {
    if (block->prev != nullptr)
        block->prev->next = block->next;
    else
        record->blocks = block->next;
    if (block->next != nullptr) block->next->prev = block->prev;
    record->blockBytes -= block->capacity;
}

/* Takes an owned block's holes out of the owner's lists and the block out
   of the owner's blocks, before it goes. */
void disown(BlobRecord *record, NodeBlock *block) noexcept {
    for (Hole *hole = block->holes; hole != nullptr; hole = hole->nextInBlock) unlistBySize(record, hole);
    block->holes = nullptr;
    unlistBlock(record, block);
}

/* A new owned block for the owner to cut from; null when memory runs out. */
NodeBlock *newBlock(BlobRecord *record) noexcept {
    uint32_t capacity = record->blockBytes < kFirstBlock ? kFirstBlock : record->blockBytes;
    if (record->readBlocks == ReadBlocks::small && record->blockBytes >= kSmallBlocksUpTo)
        record->readBlocks = ReadBlocks::large;
    const uint32_t largest = record->readBlocks == ReadBlocks::small ? kLargestSmallBlock : kLargestBlock;
    if (record->readBlocks == ReadBlocks::large)
        capacity = kReadBlock;
    else if (capacity > largest)
        capacity = largest;
    auto *block = static_cast<NodeBlock *>(allocate(capacity));
    if (block == nullptr) return nullptr;
    block->prev = nullptr;
    block->next = record->blocks;
    if (record->blocks != nullptr) record->blocks->prev = block;
    record->blocks = block;
    record->blockBytes += capacity;
    block->owner = record;
    block->holes = nullptr;
    block->live = 1;
    block->used = kBlockHeader;
    block->capacity = capacity;
    block->shared = false;
    return block;
}

/* The owner is done cutting from its current block: an owned one goes if
   nothing in it lives, a shared one loses the owner's 1. */
void leaveCurrent(BlobRecord *record, NodeBlock *block) noexcept {
    if (block->shared) {
        if (lower(block) == 0) deallocate(block);
    } else if (block->live == 1) {
        disown(record, block);
        deallocate(block);
    }
}

/* bytes for a node: a hole of that size, else the rest of the current block,
   else a new block. Null when no new block can be had. */
char *cutPiece(BlobRecord *record, uint32_t bytes, NodeBlock **from) noexcept {
    if (Hole *hole = record->holes[bytes / 8]; hole != nullptr) {
        unlistHole(record, hole);
        if (!hole->block->shared) raise(hole->block); /* a shared block counted the hole already */
        *from = hole->block;
        return reinterpret_cast<char *>(hole);
    }
    NodeBlock *block = record->block;
    if (block == nullptr || block->capacity - block->used < bytes) {
        NodeBlock *const fresh = newBlock(record);
        if (fresh == nullptr) return nullptr;
        if (block != nullptr) leaveCurrent(record, block);
        record->block = block = fresh;
    }
    char *const at = reinterpret_cast<char *>(block) + block->used;
    block->used += bytes;
    raise(block);
    *from = block;
    return at;
}

/* cutPiece with its common case in place: no hole of that size (a read
   leaves none) and room in an owned current block. */
inline char *cutNodePiece(BlobRecord *record, uint32_t bytes, NodeBlock **from) noexcept {
    NodeBlock *const block = record->block;
    if (block != nullptr && !block->shared && record->holes[bytes / 8] == nullptr &&
        block->capacity - block->used >= bytes) {
        char *const at = reinterpret_cast<char *>(block) + block->used;
        block->used += bytes;
        block->live++;
        *from = block;
        return at;
    }
    return cutPiece(record, bytes, from);
}

/* Gives back a node's own allocation, or its piece of a block. A piece of
   an owned block is released by the owner (its nodes are all in the
   owner's tree) and kept for a node of the same size; the block goes once
   nothing in it lives. The owner keeps its pieces of a shared block too,
   the node's count passing to the hole; another blob's piece of a shared
   block is only counted off. */
void releasePiece(BlobRecord *record, BlbNode *node) noexcept {
    NodeBlock *const block = blockOf(node);
    char *const base = reinterpret_cast<char *>(node) - prefixOf(node->type);
    if (block == nullptr) {
        deallocate(base);
        return;
    }
    const uint32_t bytes = pieceBytes(node->type, headOf(node)->labelLength);
    if (block->shared) {
        if (block->owner == record)
            listHole(record, block, reinterpret_cast<Hole *>(base), bytes);
        else if (lower(block) == 0)
            deallocate(block);
        return;
    }
    listHole(record, block, reinterpret_cast<Hole *>(base), bytes);
    if (lower(block) == 1 && block != record->block) {
        disown(record, block);
        deallocate(block);
    }
}

/* The owner's side of sharing: an owned block of the blob that is giving a
   node of it away becomes shared, on that blob's thread. Its holes stay
   listed and from now on each holds a count. */
void share(NodeBlock *block) noexcept {
    BlobRecord *const record = block->owner;
    unlistBlock(record, block);
    for (const Hole *hole = block->holes; hole != nullptr; hole = hole->nextInBlock) block->live++;
    /* The owner's 1 stays only while it cuts from the block; the node that
       is moving keeps the count above 0. */
    if (block != record->block) block->live--;
    block->shared = true;
}

/* A node's memory with its hidden fields, its label (a copy of the length
   bytes at label, then a zero) and its type written: cut from record's
   blocks when it has one and the node is small enough, else an allocation
   of its own. zeroed clears the rest of the public record first; else every
   other public field is left for the caller to write once. Null for a label
   too long to be counted or when memory runs out. */
inline BlbNode *placeNode(BlobRecord *record, const char *label, size_t length, char type, bool zeroed) noexcept {
    const size_t prefix = prefixOf(type);
    if (length > UINT32_MAX - sizeof(BlbNode) - kFramePrefix - 8) return nullptr;
    const size_t bytes = prefix + sizeof(BlbNode) + length + 1;
    NodeBlock *block = nullptr;
    char *base = nullptr;
    if (record != nullptr && bytes <= kLargestCut)
        base = cutNodePiece(record, pieceBytes(type, length), &block);
    else
        base = static_cast<char *>(allocate(bytes));
    if (base == nullptr) return nullptr;

    auto *node = reinterpret_cast<BlbNode *>(base + prefix);
    if (zeroed) memset(node, 0, sizeof *node);
    NodeHead *const head = headOf(node);
    head->labelLength = static_cast<uint32_t>(length);
    head->blockOffset =
        block == nullptr ? 0 : static_cast<uint32_t>(reinterpret_cast<char *>(node) - reinterpret_cast<char *>(block));
    if (type == kFrame) indexOf(node) = nullptr;
    char *const text = reinterpret_cast<char *>(node + 1);
    copyBytes(text, label, length);
    text[length] = '\0';
    node->label = text;
    node->type = type;
    return node;
}

}  // namespace

BlbNode *makeNode(BlbBlob *blob, const char *label, size_t length, char type, void *data, uint32_t size,
                  unsigned char dataType, BlbDestructor destructor) noexcept {
    BlbNode *const node = placeNode(blob != nullptr ? recordOf(blob) : nullptr, label, length, type, true);
    if (node != nullptr && type == kSlot) {
        node->data = data;
        node->size = size;
        node->dataType = dataType;
        node->destructor = destructor;
    }
    return node;
}

void markBlocksShared(const BlbNode *node) noexcept {
    walkTree(node, false, [](const BlbNode *n, Step step) noexcept {
        NodeBlock *const block = step == Step::enter ? blockOf(n) : nullptr;
        if (block != nullptr && !block->shared) share(block);
    });
}

void releaseNodeMemory(BlbBlob *blob, BlbNode *node) noexcept { releasePiece(recordOf(blob), node); }

void releaseUnlinkedNode(BlbNode *node) noexcept {
    if (isFrame(node)) dropIndex(node);
    deallocate(reinterpret_cast<char *>(node) - prefixOf(node->type)); /* made without a blob */
}

/* The blob record and its hidden part in one allocation. */
BlbBlob *newBlobRecord() noexcept {
    auto *record = static_cast<BlobRecord *>(allocateZeroed(sizeof(BlobRecord)));
    return record == nullptr ? nullptr : &record->blob;
}

/* Releases a whole tree with its blob record: destructors once each, in
   tree order; no counter is kept, as the blob goes too. The nodes are taken
   from one list: a frame's children are spliced in after it before it goes,
   so that each node is reached once, from the one before it, and nothing
   climbs back up a deep tree. Nodes in the blob's owned blocks are not
   released one by one: those blocks go whole at the end. Nodes and holes in
   shared blocks are counted off (each such block's hole list emptied first,
   for whoever comes to own the blob's address next), and the owner's 1 on a
   shared current block is dropped. */
void releaseBlob(BlbBlob *blob) noexcept {
    BlobRecord *const record = recordOf(blob);
    for (BlbNode *n = blob->root; n != nullptr;) {
        BlbNode *next = n->next; /* null for the root frame, which is in no list */
        if (isSlot(n)) {
            if (n->destructor != nullptr) n->destructor(n->data);
        } else {
            if (n->firstChild != nullptr) {
                n->lastChild->next = next;
                next = n->firstChild;
            }
            if (indexOf(n) != nullptr) dropIndex(n);
        }
        NodeBlock *const block = blockOf(n);
        if (block == nullptr)
            deallocate(reinterpret_cast<char *>(n) - prefixOf(n->type));
        else if (block->shared && lower(block) == 0)
            deallocate(block);
        n = next;
    }
    for (Hole *hole : record->holes) {
        while (hole != nullptr) {
            Hole *const next = hole->next; /* read while the hole's claim holds its block */
            NodeBlock *const block = hole->block;
            if (block->shared) {
                block->holes = nullptr;
                if (lower(block) == 0) deallocate(block);
            }
            hole = next;
        }
    }
    NodeBlock *const current = record->block;
    if (current != nullptr && current->shared && lower(current) == 0) deallocate(current);
    for (NodeBlock *block = record->blocks; block != nullptr;) {
        NodeBlock *const next = block->next;
        deallocate(block);
        block = next;
    }
    deallocate(record);
}

void readerBlocks(BlbBlob *blob, ReadBlocks blocks) noexcept { recordOf(blob)->readBlocks = blocks; }

ReadBlocks readerBlocksFor(uint32_t frames, uint32_t slots, uint32_t labelBytes) noexcept {
    /* A node's piece is its record and hidden fields, its label and zero,
       rounded up to 8 bytes: at most 7 more than the exact sum. */
    const uint64_t bytes = uint64_t{frames} * (kFramePrefix + sizeof(BlbNode) + 8) +
                           uint64_t{slots} * (kSlotPrefix + sizeof(BlbNode) + 8) + labelBytes;
    return bytes > kSmallBlocksUpTo ? ReadBlocks::large : ReadBlocks::small;
}

BlbNode *cutReadFrame(BlbBlob *blob, const char *label, uint32_t length) noexcept {
    return placeNode(recordOf(blob), label, length, kFrame, false);
}

BlbNode *cutReadSlot(BlbBlob *blob, const char *label, uint32_t length, const void *data, uint32_t size) noexcept {
    void *const copy = copyData(data, size);
    if (copy == nullptr) return nullptr;
    BlbNode *const node = placeNode(recordOf(blob), label, length, kSlot, false);
    if (node == nullptr) {
        deallocate(copy);
        return nullptr;
    }
    node->data = copy;
    node->size = size;
    node->destructor = standardRelease();
    return node;
}

}  // namespace vodov32
