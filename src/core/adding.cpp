/*
 * Adding frames and slots: the one road by which applications, the copy walk
 * and the text reader put nodes into a tree. The frame part of the path is
 * found or made by resolvePath; the leaf always makes a new node, appended as
 * the last child. The current frame ends where the caller expects it, also on
 * failure; frames made on the way to a failed leaf stay in the tree.
 */
#include "internal.h"

using namespace vodov32;

extern "C" BLB_API int blbAddFrame(BlbBlob *blob, const char *path, int makeCurrent) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (noPath(path)) return fail(BLB_ERR_NO_LABEL);
    if (makeCurrent != 0 && makeCurrent != 1) return fail(BLB_ERR_BAD_ARGUMENT);

    BlbNode *const entry = blob->current;
    const char *leaf = nullptr;
    size_t length = 0;
    BlbNode *frame = nullptr;
    if (resolvePath(blob, path, &leaf, &length) == 0)
        frame = linkNewNode(blob, leaf, length, kFrame, nullptr, 0, 0, nullptr);
    blob->current = (frame != nullptr && makeCurrent == 1) ? frame : entry;
    return frame != nullptr ? succeed() : fail(BLB_ERR_FAILED);
}

extern "C" BLB_API int blbAddSlot(BlbBlob *blob, const char *path, void *data, uint32_t size,
                                  unsigned char dataType, BlbDestructor destructor) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (noPath(path)) return fail(BLB_ERR_NO_LABEL);
    if (data == nullptr) return fail(BLB_ERR_NULL_DATA);
    if (size == 0) return fail(BLB_ERR_ZERO_SIZE);

    BlbNode *const entry = blob->current;
    const char *leaf = nullptr;
    size_t length = 0;
    BlbNode *slot = nullptr;
    if (resolvePath(blob, path, &leaf, &length) == 0)
        slot = linkNewNode(blob, leaf, length, kSlot, data, size, dataType, destructor);
    blob->current = entry;
    return slot != nullptr ? succeed() : fail(BLB_ERR_FAILED);
}
