/*
 * The helpers the restructuring operations share: the ancestry test that
 * guards deletion, moving and copying, the statistics walk, and the first
 * checks of the two-blob operations (move and copy). Every walk climbs parent
 * links instead of recursing, so a chain nested a million frames deep needs
 * no stack.
 */
#include "edit.h"

namespace vodov32 {

int isAncestorOrSelf(const BlbNode *frame, const BlbNode *node) noexcept {
    const BlbNode *p = frame;
    while (p != nullptr && p != node) p = p->parent;
    return p == node ? 1 : 0;
}

void countNodes(const BlbNode *node, uint32_t *frames, uint32_t *slots, uint32_t *labelBytes,
                uint32_t *dataBytes, int siblings) noexcept {
    if (node == nullptr) return;
    /* Pre-order along the parent links. The nodes of the top level are node
       and, with siblings == 1, its later siblings: exactly the nodes whose
       parent is node's parent, as nothing below them has that parent. */
    const BlbNode *const topParent = node->parent;
    const BlbNode *cur = node;
    for (;;) {
        *labelBytes += static_cast<uint32_t>(labelLength(cur));
        if (isFrame(cur)) {
            *frames += 1;
            if (cur->firstChild != nullptr) {
                cur = cur->firstChild;
                continue;
            }
        } else {
            *slots += 1;
            *dataBytes += cur->size;
        }
        while (cur->parent != topParent && cur->next == nullptr) cur = cur->parent;
        if (cur->parent == topParent && (siblings != 1 || cur->next == nullptr)) return;
        cur = cur->next;
    }
}

int checkNodePair(const BlbBlob *source, const BlbNode *node, const BlbBlob *target,
                  const BlbNode *targetFrame, bool refuseParentless) noexcept {
    if (source == nullptr) return BLB_ERR_NO_SOURCE_BLOB;
    if (target == nullptr) return BLB_ERR_NO_TARGET_BLOB;
    if (node == nullptr) return BLB_ERR_NO_SOURCE_NODE;
    if (refuseParentless && node->parent == nullptr) return BLB_ERR_IS_ROOT;
    if (targetFrame == nullptr) return BLB_ERR_NO_TARGET_NODE;
    if (!isFrame(targetFrame)) return BLB_ERR_NOT_FRAME;
    return BLB_OK;
}

int findNodePair(BlbBlob *source, const char *sourcePath, BlbBlob *target, const char *targetPath,
                 int ownCheck, BlbNode **node, BlbNode **targetFrame) noexcept {
    if (source == nullptr) return BLB_ERR_NO_SOURCE_BLOB;
    if (target == nullptr) return BLB_ERR_NO_TARGET_BLOB;
    if (noPath(sourcePath)) return BLB_ERR_NO_SOURCE_LABEL;
    if (ownCheck != BLB_OK) return ownCheck;
    if (noPath(targetPath)) return BLB_ERR_NO_TARGET_LABEL;
    BlbNode *const found = lookupPath(source, sourcePath);
    if (found == nullptr) return BLB_ERR_SOURCE_NOT_FOUND;
    BlbNode *const frame = lookupPath(target, targetPath);
    if (frame == nullptr) return BLB_ERR_TARGET_NOT_FOUND;
    *node = found;
    *targetFrame = frame;
    return BLB_OK;
}

}  // namespace vodov32
