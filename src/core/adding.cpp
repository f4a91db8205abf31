/*
 * Building a tree: adding frames and slots, the one road by which
 * applications, the copy walk and the text reader put nodes into a tree, and
 * closing a frame, by which the cursor climbs back out of the frame being
 * filled. The frame part of the path is found or made by resolvePath; the
 * leaf always makes a new node, appended as the last child. The current frame
 * ends where the caller expects it, also on failure; frames made on the way
 * to a failed leaf stay in the tree.
 */
#include "internal.h"

#include <cstring>

namespace vodov32 {
namespace {

/* Resolves path and appends the new node at its leaf. A plain label, one
   without "/", is its own leaf in the current frame, which resolvePath would
   give after walking nothing: it is linked there at once, which is how the
   text reader adds every entry. The cursor goes back to where it was, or,
   with makeCurrent and success, to the new node. */
int addNode(BlbBlob *blob, const char *path, bool makeCurrent, char type, void *data, uint32_t size,
            unsigned char dataType, BlbDestructor destructor) noexcept {
    BlbNode *const entry = blob->current;
    const char *leaf = path;
    size_t length = strcspn(path, "/");
    BlbNode *node = nullptr;
    if (path[length] == '\0' || resolvePath(blob, path, &leaf, &length) == 0)
        node = linkNewNode(blob, leaf, length, type, data, size, dataType, destructor);
    blob->current = (node != nullptr && makeCurrent) ? node : entry;
    return node != nullptr ? succeed() : fail(BLB_ERR_FAILED);
}

}  // namespace

int addFrame(BlbBlob *blob, const char *path, int makeCurrent) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (noPath(path)) return fail(BLB_ERR_NO_LABEL);
    if (makeCurrent != 0 && makeCurrent != 1) return fail(BLB_ERR_BAD_ARGUMENT);
    return addNode(blob, path, makeCurrent == 1, kFrame, nullptr, 0, 0, nullptr);
}

int addSlot(BlbBlob *blob, const char *path, void *data, uint32_t size, unsigned char dataType,
            BlbDestructor destructor) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (noPath(path)) return fail(BLB_ERR_NO_LABEL);
    if (data == nullptr) return fail(BLB_ERR_NULL_DATA);
    if (size == 0) return fail(BLB_ERR_ZERO_SIZE);
    return addNode(blob, path, false, kSlot, data, size, dataType, destructor);
}

int closeFrame(BlbBlob *blob) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (blob->current->parent == nullptr) return fail(BLB_ERR_AT_ROOT);
    blob->current = blob->current->parent;
    return succeed();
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
