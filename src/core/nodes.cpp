/*
 * Nodes: their one-block layout, making, linking, unlinking and releasing
 * them, and the shared blocks that readers and copies cut nodes from.
 *
 *   [FrameIndex *index]   frames only
 *   [labelLength, blockOffset]
 *   [BlbNode]             the public record
 *   [label bytes, 0]
 *
 * A node is either an allocation of its own (blockOffset 0) or cut from a
 * NodeBlock shared by the nodes of one read or copy. A block counts the nodes
 * cut from it that still live, plus one while its blob still cuts from it; it
 * is released when that count reaches 0, whichever blob releases its last
 * node, in whatever order. A block one of whose nodes moved to another blob
 * counts atomically from then on, as two blobs may then be used by two
 * threads. The counters are kept here, step by step.
 */
#include "core.h"

#include <atomic>
#include <cstddef>

namespace vodov32 {

struct NodeBlock {
    uint32_t live;     /* nodes not yet released, plus one while a blob cuts from it */
    uint32_t used;     /* bytes handed out from the block's start, header included */
    uint32_t capacity; /* bytes of the block */
    bool shared;       /* nodes of it live in more than one blob */
};

namespace {

/* Blocks are this big, and nodes bigger than a quarter of one (long labels)
   get an allocation of their own. Small enough that a read blob whose nodes
   are mostly deleted gives most of its blocks back, big enough that a read
   takes one allocation per several dozen nodes. */
constexpr uint32_t kBlockBytes = 4096;
constexpr size_t kLargestCut = kBlockBytes / 4;
constexpr uint32_t kBlockHeader = (sizeof(NodeBlock) + 7) & ~uint32_t{7};

/* The hidden part of the blob's own allocation, right before its record. */
struct BlobRecord {
    NodeBlock *block; /* the block new nodes are cut from, or null */
    uint32_t sharing; /* open beginSharedBlocks calls */
    BlbBlob blob;
};

BlobRecord *recordOf(BlbBlob *blob) noexcept {
    return reinterpret_cast<BlobRecord *>(reinterpret_cast<char *>(blob) - offsetof(BlobRecord, blob));
}

size_t prefixOf(char type) noexcept { return type == kFrame ? kFramePrefix : kSlotPrefix; }

void dropBlock(NodeBlock *block) noexcept {
    if (block->shared) {
        std::atomic_ref<uint32_t> live(block->live);
        if (live.fetch_sub(1, std::memory_order_acq_rel) == 1) deallocate(block);
    } else if (--block->live == 0) {
        deallocate(block);
    }
}

/* bytes from the blob's current block, or from a new one; null when no new
   block can be had. *offset receives where the bytes start in the block. */
char *cutFromBlock(BlobRecord *record, size_t bytes, NodeBlock **from) noexcept {
    const uint32_t rounded = static_cast<uint32_t>((bytes + 7) & ~size_t{7});
    NodeBlock *block = record->block;
    if (block == nullptr || block->capacity - block->used < rounded) {
        auto *fresh = static_cast<NodeBlock *>(allocate(kBlockBytes));
        if (fresh == nullptr) return nullptr;
        fresh->live = 1;
        fresh->used = kBlockHeader;
        fresh->capacity = kBlockBytes;
        fresh->shared = false;
        if (block != nullptr) dropBlock(block);
        record->block = block = fresh;
    }
    char *const at = reinterpret_cast<char *>(block) + block->used;
    block->used += rounded;
    block->live++;
    *from = block;
    return at;
}

/* Gives back the memory of a released node: its own allocation, or its share
   of a block. */
void releaseNodeMemory(BlbNode *node) noexcept {
    const uint32_t offset = headOf(node)->blockOffset;
    if (offset == 0)
        deallocate(reinterpret_cast<char *>(node) - prefixOf(node->type));
    else
        dropBlock(reinterpret_cast<NodeBlock *>(reinterpret_cast<char *>(node) - offset));
}

/* Releases node, its later siblings and everything below them with release,
   depth-first, first to last, children before their frame, along the links
   and without recursion. Nothing is written into a node before it goes: a
   frame is reached again only once all its children are gone, and the next
   and parent links are read before release. */
template <class Release>
void releaseList(BlbNode *node, Release release) noexcept {
    BlbNode *const top = node->parent;
    BlbNode *cur = node;
    while (isFrame(cur) && cur->firstChild != nullptr) cur = cur->firstChild;
    for (;;) {
        BlbNode *const next = cur->next;
        BlbNode *const parent = cur->parent;
        release(cur);
        if (next != nullptr) {
            cur = next;
            while (isFrame(cur) && cur->firstChild != nullptr) cur = cur->firstChild;
        } else if (parent == top) {
            return;
        } else {
            cur = parent; /* all its children are gone: it is next */
        }
    }
}

}  // namespace

/* Makes an unlinked node with a copy of the length bytes at label; cut from
   the blob's shared block while one is in use (blob may be null). */
BlbNode *makeNode(BlbBlob *blob, const char *label, size_t length, char type, void *data, uint32_t size,
                  unsigned char dataType, BlbDestructor destructor) noexcept {
    const size_t prefix = prefixOf(type);
    if (length > UINT32_MAX - sizeof(BlbNode) - kFramePrefix - 8) return nullptr;
    const size_t bytes = prefix + sizeof(BlbNode) + length + 1;
    BlobRecord *const record = blob != nullptr ? recordOf(blob) : nullptr;
    NodeBlock *block = nullptr;
    char *base = nullptr;
    if (record != nullptr && record->sharing != 0 && bytes <= kLargestCut)
        base = cutFromBlock(record, bytes, &block);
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

void appendChild(BlbNode *frame, BlbNode *node) noexcept {
    node->next = nullptr;
    node->prev = frame->lastChild;
    node->parent = frame;
    if (frame->firstChild == nullptr)
        frame->firstChild = node;
    else
        frame->lastChild->next = node;
    frame->lastChild = node;
    frame->childCount++;
    if (indexOf(frame) != nullptr) indexAppended(frame, node);
}

void unlinkNode(BlbNode *node) noexcept {
    BlbNode *const parent = node->parent;
    if (indexOf(parent) != nullptr) indexLeaving(parent, node);
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        parent->firstChild = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        parent->lastChild = node->prev;
}

BlbNode *linkNewNode(BlbBlob *blob, const char *label, size_t length, char type, void *data, uint32_t size,
                     unsigned char dataType, BlbDestructor destructor) noexcept {
    if (blob == nullptr || blob->current == nullptr) return nullptr;
    if (label == nullptr || length == 0) return nullptr;
    BlbNode *node = makeNode(blob, label, length, type, data, size, dataType, destructor);
    if (node == nullptr) return nullptr;

    appendChild(blob->current, node);

    if (isSlot(node)) {
        blob->slotCount++;
        blob->dataBytes += node->size;
    } else {
        blob->frameCount++;
    }
    blob->labelBytes += static_cast<uint32_t>(length);
    return node;
}

void freeNode(BlbBlob *blob, BlbNode *node) noexcept {
    if (node == nullptr) return;
    if (isSlot(node)) {
        if (node->destructor != nullptr) node->destructor(node->data);
        blob->slotCount--;
        blob->dataBytes -= node->size;
    } else {
        dropIndex(node);
        blob->frameCount--;
    }
    if (node->parent != nullptr) node->parent->childCount--;
    blob->labelBytes -= labelLength(node);
    releaseNodeMemory(node);
}

void freeNodeList(BlbBlob *blob, BlbNode *node) noexcept {
    if (node == nullptr) return;
    /* The list's own parent bounds the walk; its child links are left alone. */
    releaseList(node, [blob](BlbNode *n) noexcept { freeNode(blob, n); });
}

bool beginSharedBlocks(BlbBlob *blob) noexcept {
    BlobRecord *const record = recordOf(blob);
    record->sharing++;
    return true;
}

void endSharedBlocks(BlbBlob *blob, bool begun) noexcept {
    if (!begun) return;
    BlobRecord *const record = recordOf(blob);
    if (--record->sharing != 0) return;
    if (record->block != nullptr) dropBlock(record->block);
    record->block = nullptr;
}

void markBlocksShared(const BlbNode *node) noexcept {
    const BlbNode *const top = node->parent;
    const BlbNode *cur = node;
    for (;;) {
        const uint32_t offset = headOf(cur)->blockOffset;
        if (offset != 0)
            reinterpret_cast<NodeBlock *>(reinterpret_cast<char *>(const_cast<BlbNode *>(cur)) - offset)->shared =
                true;
        if (isFrame(cur) && cur->firstChild != nullptr) {
            cur = cur->firstChild;
            continue;
        }
        if (cur == node) return;
        while (cur->next == nullptr) {
            cur = cur->parent;
            if (cur == node || cur == top) return;
        }
        cur = cur->next;
    }
}

/* The blob record and its hidden part in one allocation. */
BlbBlob *newBlobRecord() noexcept {
    auto *record = static_cast<BlobRecord *>(allocateZeroed(sizeof(BlobRecord)));
    return record == nullptr ? nullptr : &record->blob;
}

/* Releases a whole tree with its blob record: destructors once each, depth
   first, in tree order; no counter is kept, as the blob goes too. */
void releaseBlob(BlbBlob *blob) noexcept {
    BlobRecord *const record = recordOf(blob);
    if (record->block != nullptr) dropBlock(record->block);
    if (blob->root != nullptr) {
        releaseList(blob->root, [](BlbNode *n) noexcept {
            if (isSlot(n)) {
                if (n->destructor != nullptr) n->destructor(n->data);
            } else {
                dropIndex(n);
            }
            releaseNodeMemory(n);
        });
    }
    deallocate(record);
}

void releaseUnlinkedNode(BlbNode *node) noexcept {
    if (isFrame(node)) dropIndex(node);
    releaseNodeMemory(node);
}

}  // namespace vodov32
