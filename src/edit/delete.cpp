/*
 * Deleting nodes: a subtree unlinked and released at once, by node pointer or
 * by label path; the two root names empty the blob. The cursor always names a
 * living frame, so the current frame and its ancestors are refused; the saved
 * frame is cleared when its frame goes, so a later pop never revives a
 * released node. Releasing climbs parent links, so depth costs no stack.
 */
#include "edit.h"

#include <cstring>

namespace vodov32 {
namespace {

/* Deletes *node after its checks have passed and moves *node on to the next
   sibling. The saved frame is tested before anything is released, while the
   parent links it is tested along still exist. */
void deleteNode(BlbBlob *blob, BlbNode **node) noexcept {
    BlbNode *const victim = *node;
    if (blob->saved != nullptr && isInSubtree(blob->saved, victim)) blob->saved = nullptr;
    unlinkNode(victim);
    if (isFrame(victim)) freeNodeList(blob, victim->firstChild);
    BlbNode *const next = victim->next;
    freeNode(blob, victim);
    *node = next;
}

/* The checks of blbDeleteCurrentNode; BLB_OK when *node may be deleted. */
int deletionCheck(const BlbBlob *blob, const BlbNode *node) noexcept {
    if (blob == nullptr) return BLB_ERR_NO_BLOB;
    if (node == nullptr || node->parent == nullptr) return BLB_ERR_NO_NODE;
    if (isInSubtree(blob->current, node)) return BLB_ERR_IN_USE;
    return BLB_OK;
}

bool isRootName(const char *path) noexcept { return strcmp(path, "/") == 0 || strcmp(path, kRootLabel) == 0; }

/* Empties the root frame. The cursor goes to the root first and stays there
   whatever follows; the saved frame survives only when it is the root, as
   every other frame is about to be released. */
int deleteRootChildren(BlbBlob *blob) noexcept {
    blob->current = blob->root;
    if (blob->saved != blob->root) blob->saved = nullptr;
    dropIndex(blob->root); /* every child goes: nothing to keep it true for */
    BlbNode *child = blob->root->firstChild;
    while (child != nullptr) {
        if (deletionCheck(blob, child) != BLB_OK) return fail(BLB_ERR_FAILED);
        deleteNode(blob, &child);
    }
    return succeed();
}

}  // namespace

}  // namespace vodov32

using namespace vodov32;

/* A null node address counts as no node given, like a null node. */
extern "C" BLB_API int blbDeleteCurrentNode(BlbBlob *blob, BlbNode **node) noexcept {
    const int code = deletionCheck(blob, blob == nullptr || node == nullptr ? nullptr : *node);
    if (code != BLB_OK) return fail(code);
    expectOwnNode(blob, *node, __func__);
    deleteNode(blob, node);
    return succeed();
}

extern "C" BLB_API int blbDeleteNodeByName(BlbBlob *blob, const char *path) noexcept {
    /* The root names are tested before any lookup, so the blob and path
       checks that namedNode would make are made here, in the same order. */
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (noPath(path)) return fail(BLB_ERR_NO_LABEL);
    if (isRootName(path)) return deleteRootChildren(blob);
    BlbNode *node = lookupPath(blob, path);
    if (node == nullptr) return fail(BLB_ERR_NOT_FOUND);
    if (isInSubtree(blob->current, node)) return fail(BLB_ERR_IN_USE);
    deleteNode(blob, &node);
    return succeed();
}
