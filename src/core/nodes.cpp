/*
 * Linking nodes into a tree and out of it, and the blob counters, which are
 * kept here step by step: a node added counts in, a node released counts
 * out. Where the node's bytes come from and go to is blocks.cpp's.
 */
#include "internal.h"

namespace vodov32 {

void appendChild(BlbNode *frame, BlbNode *node) noexcept {
    linkLast(frame, node);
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
    blob->labelBytes -= headOf(node)->labelLength;
    releaseNodeMemory(blob, node);
}

void freeNodeList(BlbBlob *blob, BlbNode *node) noexcept {
    if (node == nullptr) return;
    /* Each node goes at its last event; the list's own parent bounds the
       walk and its child links are left alone. */
    walkTree(node, true, [blob](BlbNode *n, Step step) noexcept {
        if (isSlot(n) || step == Step::leave) freeNode(blob, n);
    });
}

}  // namespace vodov32
