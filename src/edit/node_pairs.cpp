/*
 * The tests of a node against another that the restructuring operations
 * share: whether one lies in the other's subtree, which guards deletion,
 * moving and copying, and the first checks of the source node and target
 * frame that the two-blob operations (move and copy) are given, as pointers
 * or as paths. The subtree test climbs parent links, so a chain nested a
 * million frames deep needs no stack.
 */
#include "edit.h"

namespace vodov32 {

bool isInSubtree(const BlbNode *node, const BlbNode *top) noexcept {
    const BlbNode *p = node;
    while (p != nullptr && p != top) p = p->parent;
    return p == top;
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
