/*
 * Moving. A move relinks a subtree without copying or releasing anything and
 * carries its share of the counters from the source blob to the target blob
 * (with the data update, the only counter writes outside core). A move
 * between blobs keeps each blob's cursor and saved frame inside its own tree.
 */
#include "edit.h"

#include <cstring>

namespace vodov32 {

namespace {

/* The move of both forms. checkedAs names the node form, whose node and
   target frame the checked build tests for belonging to their blobs once
   every refusal has passed; the other form found them there. */
int moveNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame,
             const char *checkedAs) noexcept {
    /* A node without a parent cannot be unlinked: the source's own root frame
       and any other blob's root frame alike are refused with BLB_ERR_IS_ROOT. */
    const int code = checkNodePair(source, node, target, targetFrame, true);
    if (code != BLB_OK) return fail(code);
    if (isInSubtree(targetFrame, node)) return fail(BLB_ERR_MOVE_INTO_SELF);
    /* The source's cursor would otherwise point into the target's tree. */
    if (source != target && isInSubtree(source->current, node)) return fail(BLB_ERR_IN_USE);
    if (checkedAs != nullptr) {
        expectOwnNode(source, node, checkedAs);
        expectOwnNode(target, targetFrame, checkedAs);
    }

    if (source != target) {
        if (source->saved != nullptr && isInSubtree(source->saved, node)) source->saved = nullptr;
        /* From now on two blobs may release nodes of the same blocks. */
        markBlocksShared(node);
    }

    unlinkNode(node);
    node->parent->childCount--;
    appendChild(targetFrame, node);

    /* Within one blob the shares cancel out, so the subtree is only counted
       when it changes blobs. */
    if (source != target) {
        const NodeFigures share = countNodes(node);
        source->frameCount -= share.frames;
        source->slotCount -= share.slots;
        source->labelBytes -= share.labelBytes;
        source->dataBytes -= share.dataBytes;
        target->frameCount += share.frames;
        target->slotCount += share.slots;
        target->labelBytes += share.labelBytes;
        target->dataBytes += share.dataBytes;
    }
    return succeed();
}

}  // namespace

}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbMoveNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame) noexcept {
    return moveNode(source, node, target, targetFrame, __func__);
}

extern "C" BLB_API int blbMoveNodeByName(BlbBlob *source, const char *sourcePath, BlbBlob *target,
                                         const char *targetPath) noexcept {
    /* "/" is refused as a whole string; any other path that would name the
       root frame names nothing, so the lookup never yields a root. */
    const int rootPath = (sourcePath != nullptr && strcmp(sourcePath, "/") == 0) ? BLB_ERR_IS_ROOT : BLB_OK;
    BlbNode *node = nullptr;
    BlbNode *frame = nullptr;
    const int code = findNodePair(source, sourcePath, target, targetPath, rootPath, &node, &frame);
    if (code != BLB_OK) return fail(code);
    return moveNode(source, node, target, frame, nullptr);
}
