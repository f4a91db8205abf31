/*
 * Copying nodes: a subtree, or every child of a root frame, rebuilt under a
 * target frame through the public adding operations, which keep the target's
 * counters and rules; each slot gets a fresh data buffer and keeps its
 * destructor. The source is walked along its parent links, so depth costs no
 * stack. Both cursors end where they began, whatever the outcome.
 */
#include "edit.h"

#include <cstddef>

namespace vodov32 {
namespace {

/* Re-adds one slot under the target's current frame with a copy of its data.
   A buffer that no slot took is released here, so a refused slot leaks
   nothing. */
int copySlot(BlbBlob *target, const BlbNode *slot) noexcept {
    /* A slot of size 0 gets its one-byte copy too, and meets the same
       refusal by the adding operation. */
    void *buffer = copyData(slot->data, slot->size);
    if (buffer == nullptr) return -1;
    if (addSlot(target, slot->label, buffer, slot->size, slot->dataType, slot->destructor) != 0) {
        deallocate(buffer);
        return -1;
    }
    return 0;
}

using NodeArray = Array<const BlbNode *>;

/* Records, before anything is added, the last child of every frame to be
   copied (null for an empty frame) in pre-order, and the deepest nesting
   below the top level. The walk then ends each child list where it stood
   when the copy began: a label holding "/" is a path, and can lead an
   addition into a frame of the source, even one the walk has yet to enter;
   what lands there is not part of the copy (walking into it could copy
   without end). The top level is node and, with siblings == 1, its later
   siblings: exactly the nodes whose parent is node's parent. */
bool recordChildListEnds(const BlbNode *node, int siblings, NodeArray *lasts, size_t *maxDepth) noexcept {
    /* depth counts the frames open around the node visited that have
       children: the ends the copy walk will hold at once. */
    size_t depth = 0;
    *maxDepth = 0;
    return walkTree(node, siblings == 1, [&](const BlbNode *n, Step step) {
        if (!isFrame(n)) return true;
        if (step == Step::leave) {
            if (n->firstChild != nullptr) depth--;
            return true;
        }
        if (n->firstChild != nullptr && ++depth > *maxDepth) *maxDepth = depth;
        return lasts->push(n->lastChild);
    });
}

/* Rebuilds node (with siblings == 1 also its later siblings) under the target
   blob's current frame through addFrame, addSlot and closeFrame.
   0 when everything was copied, -1 at the first failure; what was added
   before a failure stays. The target's cursor is left wherever the walk
   stopped: the caller puts it back. */
int copyNodes(const BlbNode *node, BlbBlob *target, int siblings) noexcept {
    if (node == nullptr) return 0;
    const BlbNode *topEnd = node;
    if (siblings == 1)
        while (topEnd->next != nullptr) topEnd = topEnd->next;
    /* Everything the walk needs is allocated before the first addition, so
       that running out of memory for it adds nothing. */
    NodeArray lasts;
    NodeArray ends;
    size_t maxDepth = 0;
    if (!recordChildListEnds(node, siblings, &lasts, &maxDepth) || !ends.reserve(maxDepth)) return -1;

    /* Pre-order along the links, one addition per source node: a frame is
       added and entered before its children, and closed once the child that
       was its last when the copy began is done. lasts[frame] is that child
       for the frame-th frame met, in the order in which it was recorded. */
    size_t frame = 0;
    const BlbNode *cur = node;
    for (;;) {
        if (isFrame(cur)) {
            const BlbNode *const last = lasts[frame++];
            if (addFrame(target, cur->label, 1) != 0) return -1;
            if (last != nullptr) {
                ends.push(last); /* cannot fail: room for maxDepth was made */
                cur = cur->firstChild;
                continue;
            }
            closeFrame(target); /* an empty frame is done at once */
        } else if (copySlot(target, cur) != 0) {
            return -1;
        }
        while (!ends.empty() && cur == ends.back()) {
            ends.pop();
            cur = cur->parent;
            closeFrame(target); /* every child of cur is copied */
        }
        if (ends.empty() && cur == topEnd) return 0;
        cur = cur->next;
    }
}

/* The copy of both forms. checkedAs names the node form, whose target
   frame the checked build tests for belonging to the target blob once every
   refusal has passed; the source node may be any blob's. */
int copyNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame,
             const char *checkedAs) noexcept {
    const int code = checkNodePair(source, node, target, targetFrame, false);
    if (code != BLB_OK) return fail(code);

    /* Naming the source's root frame copies its children, never the root
       itself; with nothing to copy, or a target anywhere in the source's own
       tree, that is refused. */
    const BlbNode *start = node;
    int siblings = 0;
    if (node == source->root) {
        if (node->firstChild == nullptr) return fail(BLB_ERR_COPY_INTO_SELF);
        start = node->firstChild;
        siblings = 1;
    }
    if (isInSubtree(targetFrame, node)) return fail(BLB_ERR_COPY_INTO_SELF);
    if (checkedAs != nullptr) expectOwnNode(target, targetFrame, checkedAs);

    BlbNode *const sourceCurrent = source->current;
    BlbNode *const targetCurrent = target->current;
    target->current = targetFrame;
    const int copied = copyNodes(start, target, siblings);
    source->current = sourceCurrent;
    target->current = targetCurrent;
    return copied == 0 ? succeed() : fail(BLB_ERR_FAILED);
}

}  // namespace
}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbCopyNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame) noexcept {
    return copyNode(source, node, target, targetFrame, __func__);
}

extern "C" BLB_API int blbCopyNodeByName(BlbBlob *source, const char *sourcePath, BlbBlob *target,
                                         const char *targetPath) noexcept {
    BlbNode *node = nullptr;
    BlbNode *frame = nullptr;
    const int code = findNodePair(source, sourcePath, target, targetPath, BLB_OK, &node, &frame);
    if (code != BLB_OK) return fail(code);
    return copyNode(source, node, target, frame, nullptr);
}
