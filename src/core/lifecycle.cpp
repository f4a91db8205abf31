/*
 * Records and lifecycle: the status cell, the stored error handler, the node
 * routines that make, link and release nodes, and the two operations that
 * begin and end a blob's life.
 *
 * The counters are kept here, step by step: linking a node adds its share,
 * releasing it takes its share away (except in blbDestroy, where the blob and
 * its counters go too). Releasing a tree walks the parent links instead of
 * recursing, so depth is bounded by memory, not by the stack.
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

namespace {

/* newNode once the label's length is known, so that a label is measured once
   for both its copy and the label byte counter. */
BlbNode *makeNode(const char *label, size_t length, char type, void *data, uint32_t size,
                  unsigned char dataType, BlbDestructor destructor, int copyLabel) noexcept {
    auto *node = static_cast<BlbNode *>(zeroAlloc(sizeof(BlbNode)));
    if (node == nullptr) return nullptr;
    if (copyLabel == 1) {
        /* The same allocation a string duplicate makes, without measuring again. */
        auto *copy = static_cast<char *>(malloc(length + 1));
        if (copy == nullptr) {
            free(node);
            return nullptr;
        }
        memcpy(copy, label, length + 1);
        node->label = copy;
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

/* Releases node, its later siblings and everything below them with release,
   depth-first, first to last, children before their frame, along the links
   and without recursion. Nothing is written into a node before it goes: a
   frame is reached again only once all its children are gone, and the next
   and parent links are read before release. */
template <class Release>
void releaseList(BlbNode *node, Release release) noexcept {
    BlbNode *const top = node->parent;
    BlbNode *cur = node;
    while (cur->type == 'f' && cur->firstChild != nullptr) cur = cur->firstChild;
    for (;;) {
        BlbNode *const next = cur->next;
        BlbNode *const parent = cur->parent;
        release(cur);
        if (next != nullptr) {
            cur = next;
            while (cur->type == 'f' && cur->firstChild != nullptr) cur = cur->firstChild;
        } else if (parent == top) {
            return;
        } else {
            cur = parent; /* all its children are gone: it is next */
        }
    }
}

}  // namespace

BlbNode *newNode(const char *label, char type, void *data, uint32_t size, unsigned char dataType,
                 BlbDestructor destructor, int copyLabel) noexcept {
    if (label == nullptr || label[0] == '\0') return nullptr;
    return makeNode(label, strlen(label), type, data, size, dataType, destructor, copyLabel);
}

BlbNode *linkNewNode(BlbBlob *blob, const char *label, char type, void *data, uint32_t size,
                     unsigned char dataType, BlbDestructor destructor, int copyLabel) noexcept {
    if (label == nullptr) return nullptr; /* an empty label is refused by its length */
    return linkNewNodeOfLength(blob, label, strlen(label), type, data, size, dataType, destructor, copyLabel);
}

BlbNode *linkNewNodeOfLength(BlbBlob *blob, const char *label, size_t length, char type, void *data,
                             uint32_t size, unsigned char dataType, BlbDestructor destructor,
                             int copyLabel) noexcept {
    if (blob == nullptr || blob->current == nullptr) return nullptr;
    if (label == nullptr || length == 0) return nullptr;
    BlbNode *node = makeNode(label, length, type, data, size, dataType, destructor, copyLabel);
    if (node == nullptr) return nullptr;

    appendChild(blob->current, node);

    if (node->type == 's') {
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
    /* The list's own parent bounds the walk; its child links are left alone. */
    releaseList(node, [blob](BlbNode *n) noexcept { freeNode(blob, n); });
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
    /* The blob goes with its tree, so no counter is kept and no label is
       read, only released. */
    releaseList(blob->root, [](BlbNode *n) noexcept {
        if (n->type == 's' && n->destructor != nullptr) n->destructor(n->data);
        free(n->label);
        free(n);
    });
    free(blob);
    return succeed();
}
