/*
 * The cursor and sibling traversal: the operations that move a blob's current
 * frame, keep the one-deep bookmark (saved), report where the cursor stands,
 * and step a caller's node pointer along a child list.
 *
 * Invariant: current always names a frame of the blob's own tree, and every
 * failure leaves current, saved and the caller's node pointer untouched. saved
 * is null or a frame of the tree; whoever releases or moves its frame clears it.
 *
 * The walk below a node (blbNextInTree) needs neither the cursor nor any
 * state: the node it stands on says where it is, and its links where to go.
 */
#include "core.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace vodov32;

extern "C" BLB_API int blbOpenFrameByName(BlbBlob *blob, const char *path) noexcept {
    BlbNode *node = namedNode(blob, path);
    if (node == nullptr) return -1;
    if (!isFrame(node)) return fail(BLB_ERR_NOT_FRAME);
    blob->current = node;
    return succeed();
}

/* A null node address counts as no node given: it is refused like a null
   node rather than written through. */
extern "C" BLB_API int blbOpenCurrentFrame(BlbBlob *blob, BlbNode **node) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (node == nullptr || *node == nullptr) return fail(BLB_ERR_NO_CURRENT_NODE);
    if (!isFrame(*node)) return fail(BLB_ERR_NOT_FRAME);
    expectOwnNode(blob, *node, __func__);
    blob->current = *node;
    *node = blob->current->firstChild;
    return succeed();
}

extern "C" BLB_API int blbCloseFrame(BlbBlob *blob) noexcept { return closeFrame(blob); }

/* Every failure here is BLB_ERR_AT_ROOT, a null blob included. The node pointer climbs to
   the parent of what it held, which after an open is the frame just closed,
   so that a following blbGetNextNode continues with that frame's sibling. A
   null node address is refused before the close, so nothing moves. */
extern "C" BLB_API int blbCloseCurrentFrame(BlbBlob *blob, BlbNode **node) noexcept {
    if (node == nullptr || closeFrame(blob) != 0) return fail(BLB_ERR_AT_ROOT);
    *node = (*node != nullptr) ? (*node)->parent : blob->current;
    return succeed();
}

extern "C" BLB_API int blbPushFrame(BlbBlob *blob) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    blob->saved = blob->current;
    return succeed();
}

/* saved survives the pop, so one push serves several pops. A null saved
   (nothing pushed, or its frame was deleted or moved away) changes nothing. */
extern "C" BLB_API int blbPopFrame(BlbBlob *blob) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (blob->saved != nullptr) blob->current = blob->saved;
    return succeed();
}

extern "C" BLB_API BlbNode *blbGetFirstNode(BlbBlob *blob) noexcept {
    if (blob == nullptr) return failNull<BlbNode>(BLB_ERR_NO_BLOB);
    setStatus(BLB_OK);
    return blob->current->firstChild;
}

/* At the end of the list the pointer stays on the last node, so the caller
   still holds something valid after the loop ends. */
extern "C" BLB_API int blbGetNextNode(BlbNode **node) noexcept {
    if (node == nullptr || *node == nullptr || (*node)->next == nullptr) return fail(BLB_ERR_END_OF_LIST);
    *node = (*node)->next;
    return succeed();
}

extern "C" BLB_API BlbNode *blbCurrentLocation(BlbBlob *blob) noexcept {
    if (blob == nullptr) return failNull<BlbNode>(BLB_ERR_NO_BLOB);
    setStatus(BLB_OK);
    return blob->current;
}

/* "/" for the root frame, else "/" then each frame's label and "/" from the
   top-level frame down to the current one. Two passes up the parent chain,
   one to measure and one to fill the buffer from its end, so there is one
   allocation and no recursion however deep the cursor stands. */
extern "C" BLB_API char *blbCurrentLocationByName(BlbBlob *blob) noexcept {
    if (blob == nullptr) return failNull<char>(BLB_ERR_NO_BLOB);

    size_t length = 1; /* the leading "/" */
    for (const BlbNode *frame = blob->current; frame->parent != nullptr; frame = frame->parent) {
        const size_t piece = size_t{labelLength(frame)} + 1;
        if (piece > UINT32_MAX - 1 - length) return failNull<char>(BLB_ERR_FAILED);
        length += piece;
    }
    auto *text = static_cast<char *>(allocate(length + 1));
    if (text == nullptr) return failNull<char>(BLB_ERR_FAILED);

    text[length] = '\0';
    size_t end = length;
    for (const BlbNode *frame = blob->current; frame->parent != nullptr; frame = frame->parent) {
        const size_t piece = labelLength(frame);
        text[--end] = '/';
        end -= piece;
        memcpy(text + end, frame->label, piece);
    }
    text[0] = '/';
    setStatus(BLB_OK);
    return text;
}

/* Down to the first child, else up the parent links to the first node with a
   next sibling. Over a whole walk every link is followed down once and up
   once, so each step costs O(1) amortised. A climb that reaches the root
   frame's level without meeting top started outside top's subtree. */
extern "C" BLB_API BlbNode *blbNextInTree(const BlbNode *top, const BlbNode *node) noexcept {
    if (top == nullptr || node == nullptr) return failNull<BlbNode>(BLB_ERR_NO_NODE);
    if (isFrame(node) && node->firstChild != nullptr) {
        setStatus(BLB_OK);
        return node->firstChild;
    }
    for (; node != top; node = node->parent) {
        if (node->parent == nullptr) {
#ifdef VODOV32_CHECKED
            fprintf(stderr, "vodov32: blbNextInTree: the node does not lie below top\n");
            fflush(stderr);
            abort();
#else
            return failNull<BlbNode>(BLB_ERR_BAD_ARGUMENT);
#endif
        }
        if (node->next != nullptr) {
            setStatus(BLB_OK);
            return node->next;
        }
    }
    setStatus(BLB_OK);
    return nullptr;
}
