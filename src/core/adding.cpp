/*
 * Building a tree: adding frames and slots, the one road by which
 * applications, the copy walk and the text reader put nodes into a tree
 * (closing a frame, by which the cursor climbs back out of the frame being
 * filled, is inline in core.h). The frame part of the path is found or made
 * by resolvePath; the leaf always makes a new node, appended as the last
 * child. The current frame ends where the caller expects it, also on
 * failure; frames made on the way to a failed leaf stay in the tree.
 */
#include "internal.h"

namespace vodov32 {
namespace {

/* The new leaf of a path that holds "/": resolvePath finds or makes the
   frames before it, and the cursor goes back to where it was. */
BlbNode *newResolvedLeaf(BlbBlob *blob, const char *path, char type, void *data, uint32_t size,
                         unsigned char dataType, BlbDestructor destructor) noexcept {
    BlbNode *const entry = blob->current;
    const char *leaf = nullptr;
    size_t length = 0;
    BlbNode *node = nullptr;
    if (resolvePath(blob, path, &leaf, &length) == 0)
        node = linkNewNode(blob, leaf, length, type, data, size, dataType, destructor);
    blob->current = entry;
    return node;
}

/* Makes the node that path names and appends it, or gives null. A plain
   label, one without "/", is its own leaf in the current frame, where
   resolvePath would put it after walking nothing: it is linked there at
   once, which is how the text reader adds every entry. */
inline BlbNode *newLeaf(BlbBlob *blob, const char *path, char type, void *data, uint32_t size,
                        unsigned char dataType, BlbDestructor destructor) noexcept {
    size_t length = 0;
    while (path[length] != '\0' && path[length] != '/') length++;
    if (path[length] == '\0') return linkNewNode(blob, path, length, type, data, size, dataType, destructor);
    return newResolvedLeaf(blob, path, type, data, size, dataType, destructor);
}

}  // namespace

int addFrame(BlbBlob *blob, const char *path, int makeCurrent) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (noPath(path)) return fail(BLB_ERR_NO_LABEL);
    if (makeCurrent != 0 && makeCurrent != 1) return fail(BLB_ERR_BAD_ARGUMENT);
    BlbNode *const node = newLeaf(blob, path, kFrame, nullptr, 0, 0, nullptr);
    if (node == nullptr) return fail(BLB_ERR_FAILED);
    if (makeCurrent == 1) blob->current = node;
    return succeed();
}

int addSlot(BlbBlob *blob, const char *path, void *data, uint32_t size, unsigned char dataType,
            BlbDestructor destructor) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (noPath(path)) return fail(BLB_ERR_NO_LABEL);
    if (data == nullptr) return fail(BLB_ERR_NULL_DATA);
    if (size == 0) return fail(BLB_ERR_ZERO_SIZE);
    return newLeaf(blob, path, kSlot, data, size, dataType, destructor) != nullptr ? succeed() : fail(BLB_ERR_FAILED);
}

}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbAddFrame(BlbBlob *blob, const char *path, int makeCurrent) noexcept {
    return addFrame(blob, path, makeCurrent);
}

extern "C" BLB_API int blbAddSlot(BlbBlob *blob, const char *path, void *data, uint32_t size,
                                  unsigned char dataType, BlbDestructor destructor) noexcept {
    return addSlot(blob, path, data, size, dataType, destructor);
}
