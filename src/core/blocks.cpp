/*
 * Where a node's bytes live: the blocks a blob cuts its nodes from, the
 * holes its released nodes leave, the sharing of a block between blobs after
 * a move, and the release of blocks and of a whole blob.
 *
 * A node is a piece of a NodeBlock owned by the blob that made it, or, for a
 * root frame and a long label, an allocation of its own (blockOffset 0). A
 * block counts its live nodes, plus one while its owner lives. The owner
 * keeps the pieces of released nodes in lists by size and cuts new nodes of
 * that size from them, and gives a block back as soon as nothing in it lives;
 * so a blob that adds and deletes holds about what it holds live, and one
 * whose nodes mostly go gives back most of its blocks. A node moved to
 * another blob stays in its block: released there, its piece is only counted
 * off, and a block whose owner is gone goes with its last node. A block with
 * nodes in two blobs counts atomically, as two threads may then use them.
 */
#include "internal.h"

#include <atomic>
#include <cstddef>

namespace vodov32 {

struct BlobRecord;

struct NodeBlock {
    NodeBlock *prev, *next; /* the owner's blocks */
    BlobRecord *owner;      /* the blob that cuts from it and reuses its holes; null once it is gone */
    uint32_t live;          /* nodes not yet released, plus one while the owner lives */
    uint32_t used;          /* bytes handed out from the block's start, header included */
    uint32_t capacity;      /* bytes of the block */
    bool shared;            /* nodes of it live in more than one blob */
};

namespace {

/* Blocks start small, so that a small blob stays small, and each new one is
   as big as all of its blob's blocks so far, up to kLargestBlock: small
   enough that a blob whose nodes are mostly deleted gives most of its blocks
   back, big enough that a blob takes one allocation per few dozen nodes.
   Nodes bigger than kLargestCut (labels of about 170 bytes and more) get an
   allocation of their own. */
constexpr uint32_t kFirstBlock = 512;
constexpr uint32_t kLargestBlock = 2048;
/* The largest block while a reader makes a data copy for every slot between
   its nodes (see smallBlocks): below the 1 KiB from which C allocators such
   as glibc's treat a request as large and first gather the small pieces
   freed before, which the data copies would otherwise take straight back.
   Past kSmallBlocksUpTo of blocks a blob's read costs more in twice the
   blocks, and in data copies spread over the heap, than it gains: measured,
   reads of 1,000 to 40,000 nodes take 5 % to 25 % less time with small
   blocks, and reads of 170,000 nodes and more about the same or longer. */
constexpr uint32_t kLargestSmallBlock = 1000;
constexpr uint32_t kSmallBlocksUpTo = 4u << 20;
constexpr size_t kLargestCut = 256;
constexpr uint32_t kBlockHeader = (sizeof(NodeBlock) + 7) & ~uint32_t{7};
constexpr size_t kHoleClasses = kLargestCut / 8 + 1;

/* A released piece of a block: the memory of a node that is gone. The owner
   keeps its own in lists by size, to cut new nodes of that size from; the
   pieces other blobs release only carry their size. */
struct Hole {
    Hole *prev, *next;
    NodeBlock *block;
    uint32_t bytes;
    uint32_t listed; /* in the owner's lists */
};
static_assert(sizeof(Hole) <= sizeof(BlbNode), "a hole fits in any node's memory");

}  // namespace

/* The hidden part of the blob's own allocation, right before its record. */
struct BlobRecord {
    NodeBlock *block;           /* the block new nodes are cut from, or null */
    NodeBlock *blocks;          /* every block this blob owns */
    uint32_t blockBytes;        /* their total size */
    bool smallBlocks;           /* new blocks stay at most kLargestSmallBlock */
    Hole *holes[kHoleClasses];  /* released pieces by size / 8 */
    BlbBlob blob;
};

namespace {

BlobRecord *recordOf(const BlbBlob *blob) noexcept {
    return reinterpret_cast<BlobRecord *>(reinterpret_cast<char *>(const_cast<BlbBlob *>(blob)) -
                                          offsetof(BlobRecord, blob));
}

/* The bytes a node of this type and label length takes in a block. */
uint32_t pieceBytes(char type, size_t length) noexcept {
    return static_cast<uint32_t>((prefixOf(type) + sizeof(BlbNode) + length + 1 + 7) & ~size_t{7});
}

/* Lowers a block's count by one; true when it reached to. A block whose
   nodes live in two blobs counts atomically. */
bool lowerCount(NodeBlock *block, uint32_t to) noexcept {
    if (block->shared) {
        std::atomic_ref<uint32_t> live(block->live);
        return live.fetch_sub(1, std::memory_order_acq_rel) == to + 1;
    }
    return --block->live == to;
}

void unlistHole(BlobRecord *record, Hole *hole) noexcept {
    if (hole->prev != nullptr)
        hole->prev->next = hole->next;
    else
        record->holes[hole->bytes / 8] = hole->next;
    if (hole->next != nullptr) hole->next->prev = hole->prev;
}

/* Gives back an owned block that holds no live node: its holes leave the
   lists, the block leaves the owner's blocks and goes. */
void releaseOwnedBlock(BlobRecord *record, NodeBlock *block) noexcept {
    for (uint32_t at = kBlockHeader; at < block->used;) {
        auto *hole = reinterpret_cast<Hole *>(reinterpret_cast<char *>(block) + at);
        if (hole->listed != 0) unlistHole(record, hole);
        at += hole->bytes;
    }
    if (block->prev != nullptr)
        block->prev->next = block->next;
    else
        record->blocks = block->next;
    if (block->next != nullptr) block->next->prev = block->prev;
    record->blockBytes -= block->capacity;
    deallocate(block);
}

/* A new block for the owner to cut from; null when memory runs out. */
NodeBlock *newBlock(BlobRecord *record) noexcept {
    uint32_t capacity = record->blockBytes < kFirstBlock ? kFirstBlock : record->blockBytes;
    const uint32_t largest =
        record->smallBlocks && record->blockBytes < kSmallBlocksUpTo ? kLargestSmallBlock : kLargestBlock;
    if (capacity > largest) capacity = largest;
    auto *block = static_cast<NodeBlock *>(allocate(capacity));
    if (block == nullptr) return nullptr;
    block->prev = nullptr;
    block->next = record->blocks;
    if (record->blocks != nullptr) record->blocks->prev = block;
    record->blocks = block;
    record->blockBytes += capacity;
    block->owner = record;
    block->live = 1;
    block->used = kBlockHeader;
    block->capacity = capacity;
    block->shared = false;
    return block;
}

/* bytes for a node: a hole of that size, else the rest of the current block,
   else a new block. Null when no new block can be had. */
char *cutPiece(BlobRecord *record, uint32_t bytes, NodeBlock **from) noexcept {
    if (Hole *hole = record->holes[bytes / 8]; hole != nullptr) {
        unlistHole(record, hole);
        NodeBlock *const block = hole->block;
        if (block->shared)
            std::atomic_ref<uint32_t>(block->live).fetch_add(1, std::memory_order_relaxed);
        else
            block->live++;
        *from = block;
        return reinterpret_cast<char *>(hole);
    }
    NodeBlock *block = record->block;
    if (block == nullptr || block->capacity - block->used < bytes) {
        NodeBlock *const fresh = newBlock(record);
        if (fresh == nullptr) return nullptr;
        /* The old block may hold nothing but holes by now. */
        if (block != nullptr && block->live == 1 && !block->shared) releaseOwnedBlock(record, block);
        record->block = block = fresh;
    }
    char *const at = reinterpret_cast<char *>(block) + block->used;
    block->used += bytes;
    block->live++;
    *from = block;
    return at;
}

/* Gives back the memory of a released node of blob: its own allocation, or
   its piece of a block. The owner of the block keeps the piece for a node of
   the same size and gives the block back once nothing in it lives; any
   other blob only marks the piece released. */
void releasePiece(BlobRecord *record, BlbNode *node) noexcept {
    const uint32_t offset = headOf(node)->blockOffset;
    char *const base = reinterpret_cast<char *>(node) - prefixOf(node->type);
    if (offset == 0) {
        deallocate(base);
        return;
    }
    auto *const block = reinterpret_cast<NodeBlock *>(reinterpret_cast<char *>(node) - offset);
    auto *const hole = reinterpret_cast<Hole *>(base);
    const uint32_t bytes = pieceBytes(node->type, headOf(node)->labelLength);
    hole->block = block;
    hole->bytes = bytes;
    const bool owned = record != nullptr && (block->shared ? std::atomic_ref<BlobRecord *>(block->owner).load(
                                                                 std::memory_order_relaxed) == record
                                                           : block->owner == record);
    if (!owned) {
        hole->listed = 0;
        if (lowerCount(block, 0)) deallocate(block); /* its owner is gone too */
        return;
    }
    hole->listed = 1;
    hole->prev = nullptr;
    hole->next = record->holes[bytes / 8];
    if (hole->next != nullptr) hole->next->prev = hole;
    record->holes[bytes / 8] = hole;
    if (lowerCount(block, 1) && block != record->block) releaseOwnedBlock(record, block);
}

}  // namespace

/* Makes an unlinked node with a copy of the length bytes at label; cut from
   the blob's blocks, or, without a blob or for a long label, an allocation of
   its own. */
BlbNode *makeNode(BlbBlob *blob, const char *label, size_t length, char type, void *data, uint32_t size,
                  unsigned char dataType, BlbDestructor destructor) noexcept {
    const size_t prefix = prefixOf(type);
    if (length > UINT32_MAX - sizeof(BlbNode) - kFramePrefix - 8) return nullptr;
    const size_t bytes = prefix + sizeof(BlbNode) + length + 1;
    NodeBlock *block = nullptr;
    char *base = nullptr;
    if (blob != nullptr && bytes <= kLargestCut)
        base = cutPiece(recordOf(blob), pieceBytes(type, length), &block);
    else
        base = static_cast<char *>(allocate(bytes));
    if (base == nullptr) return nullptr;

    auto *node = reinterpret_cast<BlbNode *>(base + prefix);
    memset(node, 0, sizeof *node);
    NodeHead *const head = headOf(node);
    head->labelLength = static_cast<uint32_t>(length);
    head->blockOffset =
        block == nullptr ? 0 : static_cast<uint32_t>(reinterpret_cast<char *>(node) - reinterpret_cast<char *>(block));
    char *const text = reinterpret_cast<char *>(node + 1);
    memcpy(text, label, length);
    text[length] = '\0';
    node->label = text;
    node->type = type;
    if (type == kFrame) {
        indexOf(node) = nullptr;
    } else {
        node->data = data;
        node->size = size;
        node->dataType = dataType;
        node->destructor = destructor;
    }
    return node;
}

void markBlocksShared(const BlbNode *node) noexcept {
    walkTree(node, false, [](const BlbNode *n, Step step) noexcept {
        const uint32_t offset = headOf(n)->blockOffset;
        if (step == Step::enter && offset != 0)
            reinterpret_cast<NodeBlock *>(reinterpret_cast<char *>(const_cast<BlbNode *>(n)) - offset)->shared =
                true;
    });
}

void releaseNodeMemory(BlbBlob *blob, BlbNode *node) noexcept { releasePiece(recordOf(blob), node); }

/* The blob record and its hidden part in one allocation. */
BlbBlob *newBlobRecord() noexcept {
    auto *record = static_cast<BlobRecord *>(allocateZeroed(sizeof(BlobRecord)));
    return record == nullptr ? nullptr : &record->blob;
}

/* Releases a whole tree with its blob record: destructors once each, depth
   first, in tree order; no counter is kept, as the blob goes too. Nodes in
   the blob's own blocks are not released one by one: their blocks go whole
   at the end, except those with nodes in other blobs, which count exactly. */
void releaseBlob(BlbBlob *blob) noexcept {
    BlobRecord *const record = recordOf(blob);
    if (blob->root != nullptr) {
        walkTree(blob->root, false, [record](BlbNode *n, Step step) noexcept {
            if (isSlot(n)) {
                if (n->destructor != nullptr) n->destructor(n->data);
            } else if (step == Step::leave) {
                dropIndex(n);
            } else {
                return;
            }
            const uint32_t offset = headOf(n)->blockOffset;
            if (offset != 0) {
                auto *const block = reinterpret_cast<NodeBlock *>(reinterpret_cast<char *>(n) - offset);
                if (block->owner == record && !block->shared) return;
            }
            releasePiece(nullptr, n);
        });
    }
    for (NodeBlock *block = record->blocks; block != nullptr;) {
        NodeBlock *const next = block->next;
        if (!block->shared) {
            deallocate(block);
        } else {
            /* Nodes of it live on in other blobs; the last of them releases it. */
            std::atomic_ref<BlobRecord *>(block->owner).store(nullptr, std::memory_order_relaxed);
            if (lowerCount(block, 0)) deallocate(block);
        }
        block = next;
    }
    deallocate(record);
}

void smallBlocks(BlbBlob *blob, bool on) noexcept { recordOf(blob)->smallBlocks = on; }

void releaseUnlinkedNode(BlbNode *node) noexcept {
    if (isFrame(node)) dropIndex(node);
    releasePiece(nullptr, node);
}

}  // namespace vodov32
