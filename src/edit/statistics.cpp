/*
 * Statistics: what a subtree holds, in the four figures of the blob's
 * counters. The count is core's pre-order walk, so depth costs no stack; moving between blobs carries the same figures from
 * one blob's counters to the other's.
 */
#include "edit.h"

namespace vodov32 {

NodeFigures countNodes(const BlbNode *node) noexcept {
    NodeFigures figures;
    if (node == nullptr) return figures;
    walkTree(node, false, [&figures](const BlbNode *n, Step step) {
        if (step != Step::enter) return;
        figures.labelBytes += labelLength(n);
        if (isFrame(n)) {
            figures.frames += 1;
        } else {
            figures.slots += 1;
            figures.dataBytes += n->size;
        }
    });
    return figures;
}

namespace {

/* Counts node into the four figures; a null figure pointer is not wanted and
   is skipped. */
int statistics(const BlbNode *node, uint32_t *frames, uint32_t *slots, uint32_t *labelBytes,
               uint32_t *dataBytes) noexcept {
    const NodeFigures figures = countNodes(node);
    if (frames != nullptr) *frames = figures.frames;
    if (slots != nullptr) *slots = figures.slots;
    if (labelBytes != nullptr) *labelBytes = figures.labelBytes;
    if (dataBytes != nullptr) *dataBytes = figures.dataBytes;
    return succeed();
}

}  // namespace
}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbNodeStatistics(BlbNode *node, uint32_t *frames, uint32_t *slots, uint32_t *labelBytes,
                                         uint32_t *dataBytes) noexcept {
    if (node == nullptr) return fail(BLB_ERR_NO_NODE);
    return statistics(node, frames, slots, labelBytes, dataBytes);
}

extern "C" BLB_API int blbNodeStatisticsByName(BlbBlob *blob, const char *path, uint32_t *frames, uint32_t *slots,
                                               uint32_t *labelBytes, uint32_t *dataBytes) noexcept {
    const BlbNode *node = namedNode(blob, path);
    if (node == nullptr) return -1;
    return statistics(node, frames, slots, labelBytes, dataBytes);
}
