/*
 * Records and lifecycle: the status cell, the stored error handler, the node
 * routines that make, link and release nodes, and the two operations that
 * begin and end a blob's life.
 *
 * The counters are kept here, step by step: linking a node adds its share,
 * releasing it takes its share away. Releasing a tree walks the parent links
 * instead of recursing, so depth is bounded by memory, not by the stack.
 */
#include "core.h"

#include <cstdlib>
#include <cstring>

int blbLastError = BLB_OK;

namespace vodov32 {
namespace {

/* The one library-wide handler; written by every blbInitialize. */
BlbErrorHandler storedHandler = nullptr;

#ifdef __FILE_NAME__
constexpr const char *kSourceName = __FILE_NAME__;
#else
constexpr const char *kSourceName = "lifecycle.cpp";
#endif

/* The line number that the initialisation report has always carried. */
constexpr int kInitFailureLine = 65;

void reportInitFailure() noexcept {
    if (storedHandler != nullptr) storedHandler(kSourceName, kInitFailureLine, "Unable to initialize");
}

}  // namespace

void *zeroAlloc(uint32_t size) noexcept { return calloc(1, size); }

BlbNode *newNode(const char *label, char type, void *data, uint32_t size, unsigned char dataType,
                 BlbDestructor destructor, int copyLabel) noexcept {
    if (label == nullptr || label[0] == '\0') return nullptr;
    auto *node = static_cast<BlbNode *>(zeroAlloc(sizeof(BlbNode)));
    if (node == nullptr) return nullptr;
    if (copyLabel == 1) {
        node->label = strdup(label);
        if (node->label == nullptr) {
            free(node);
            return nullptr;
        }
    } else {
        node->label = const_cast<char *>(label);
    }
    node->type = type;
    if (type == 's') {
        node->data = data;
        node->size = size;
        node->dataType = dataType;
        node->destructor = destructor;
    }
    return node;
}

BlbNode *linkNewNode(BlbBlob *blob, const char *label, char type, void *data, uint32_t size,
                     unsigned char dataType, BlbDestructor destructor, int copyLabel) noexcept {
    if (blob == nullptr || blob->current == nullptr) return nullptr;
    BlbNode *node = newNode(label, type, data, size, dataType, destructor, copyLabel);
    if (node == nullptr) return nullptr;

    BlbNode *frame = blob->current;
    node->prev = frame->lastChild;
    node->parent = frame;
    if (frame->firstChild == nullptr)
        frame->firstChild = node;
    else
        frame->lastChild->next = node;
    frame->lastChild = node;
    frame->childCount++;

    if (node->type == 's') {
        blob->slotCount++;
        blob->dataBytes += node->size;
    } else {
        blob->frameCount++;
    }
    blob->labelBytes += static_cast<uint32_t>(strlen(node->label));
    return node;
}

void freeNode(BlbBlob *blob, BlbNode *node) noexcept {
    if (node == nullptr) return;
    if (node->type == 's') {
        if (node->destructor != nullptr) node->destructor(node->data);
        blob->slotCount--;
        blob->dataBytes -= node->size;
    } else {
        blob->frameCount--;
    }
    if (node->parent != nullptr) node->parent->childCount--;
    blob->labelBytes -= static_cast<uint32_t>(strlen(node->label));
    free(node->label);
    free(node);
}

void freeNodeList(BlbBlob *blob, BlbNode *node) noexcept {
    if (node == nullptr) return;
    /* The list's own parent bounds the walk; its child links are left alone.
       Below it, each frame's firstChild is advanced as its children go, so
       that a frame whose children are all released is recognised as empty
       when the walk climbs back to it. */
    BlbNode *const top = node->parent;
    BlbNode *cur = node;
    while (cur != nullptr) {
        if (cur->type == 'f' && cur->firstChild != nullptr) {
            cur = cur->firstChild;
            continue;
        }
        BlbNode *next = cur->next;
        BlbNode *parent = cur->parent;
        freeNode(blob, cur);
        if (next != nullptr) {
            if (parent != top) parent->firstChild = next;
            cur = next;
        } else if (parent == top) {
            cur = nullptr;
        } else {
            parent->firstChild = nullptr;
            parent->lastChild = nullptr;
            cur = parent;
        }
    }
}

}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API BlbBlob *blbInitialize(BlbErrorHandler handler) noexcept {
    if (handler == nullptr) return failNull<BlbBlob>(BLB_ERR_BAD_ARGUMENT);
    storedHandler = handler;

    BlbNode *root = newNode(kRootLabel, 'f', nullptr, 0, 0, nullptr, 1);
    if (root == nullptr) {
        reportInitFailure();
        return nullptr;
    }
    auto *blob = static_cast<BlbBlob *>(zeroAlloc(sizeof(BlbBlob)));
    if (blob == nullptr) {
        free(root->label);
        free(root);
        reportInitFailure();
        return nullptr;
    }
    blob->root = root;
    blob->current = root;
    blbLastError = BLB_OK;
    return blob;
}

extern "C" BLB_API int blbDestroy(BlbBlob *blob) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    freeNodeList(blob, blob->root);
    free(blob);
    return succeed();
}
