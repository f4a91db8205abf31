/*
 * Statistics and moving. A move relinks a subtree without copying or releasing anything and carries
 * its share of the counters from the source blob to the target blob (with the
 * data update, the only counter writes outside core). A move between blobs
 * keeps each blob's cursor and saved frame inside its own tree.
 */
#include "edit.h"

#include <cstring>

namespace vodov32 {

namespace {

/* Counts node into the four figures after setting them to 0; a null figure
   pointer is not wanted and is skipped. A node without a parent (a root
   frame) has no siblings, so counting its level counts it alone; the flag is
   kept as the statistics have always set it. */
int statistics(const BlbNode *node, int siblings, uint32_t *frames, uint32_t *slots, uint32_t *labelBytes,
               uint32_t *dataBytes) noexcept {
    uint32_t f = 0, s = 0, l = 0, d = 0;
    countNodes(node, &f, &s, &l, &d, siblings);
    if (frames != nullptr) *frames = f;
    if (slots != nullptr) *slots = s;
    if (labelBytes != nullptr) *labelBytes = l;
    if (dataBytes != nullptr) *dataBytes = d;
    return succeed();
}

/* blbMoveNode once its nodes are known to belong to their blobs. */
int moveNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame) noexcept {
    /* A node without a parent cannot be unlinked: the source's own root frame
       and any other blob's root frame alike are refused with 28. */
    const int code = checkNodePair(source, node, target, targetFrame, true);
    if (code != BLB_OK) return fail(code);
    if (isAncestorOrSelf(targetFrame, node)) return fail(BLB_ERR_MOVE_INTO_SELF);

    if (source != target) {
        /* The source's cursor would otherwise point into the target's tree. */
        if (isAncestorOrSelf(source->current, node)) return fail(BLB_ERR_IN_USE);
        if (source->saved != nullptr && isAncestorOrSelf(source->saved, node)) source->saved = nullptr;
        /* From now on two blobs may release nodes of the same blocks. */
        markBlocksShared(node);
    }

    unlinkNode(node);
    node->parent->childCount--;
    appendChild(targetFrame, node);

    /* Within one blob the shares cancel out, so the subtree is only counted
       when it changes blobs. */
    if (source != target) {
        uint32_t f = 0, s = 0, l = 0, d = 0;
        countNodes(node, &f, &s, &l, &d, 0);
        source->frameCount -= f;
        source->slotCount -= s;
        source->labelBytes -= l;
        source->dataBytes -= d;
        target->frameCount += f;
        target->slotCount += s;
        target->labelBytes += l;
        target->dataBytes += d;
    }
    return succeed();
}

}  // namespace

}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbNodeStatistics(BlbNode *node, uint32_t *frames, uint32_t *slots, uint32_t *labelBytes,
                                         uint32_t *dataBytes) noexcept {
    if (node == nullptr) return fail(BLB_ERR_NO_NODE);
    return statistics(node, node->parent == nullptr ? 1 : 0, frames, slots, labelBytes, dataBytes);
}

extern "C" BLB_API int blbNodeStatisticsByName(BlbBlob *blob, const char *path, uint32_t *frames, uint32_t *slots,
                                               uint32_t *labelBytes, uint32_t *dataBytes) noexcept {
    const BlbNode *node = namedNode(blob, path);
    if (node == nullptr) return -1;
    return statistics(node, node == blob->root ? 1 : 0, frames, slots, labelBytes, dataBytes);
}

extern "C" BLB_API int blbMoveNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame) noexcept {
    expectOwnNode(source, node, __func__);
    expectOwnNode(target, targetFrame, __func__);
    return moveNode(source, node, target, targetFrame);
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
    return moveNode(source, node, target, frame);
}
