/*
 * Label paths: the lookup behind every operation that takes a path, and the
 * resolution that finds or makes the frames leading to a new node.
 *
 * A path is labels separated by "/"; a leading "/" starts at the root frame,
 * anything else at the current frame. Empty pieces are skipped, the first
 * equally-labelled child wins, and a slot can only end a path. Components are
 * compared in place against the caller's string, which is never modified and
 * never copied; a lookup allocates nothing but, in a wide frame, the frame's
 * index on first use.
 */
#include "internal.h"

#include <cstring>

namespace vodov32 {

/* Splits the next piece off *rest without writing to it: null when *rest is
   null or empty (the pointer stays); the whole text when it holds no sep (the
   pointer becomes null); else the text before the first sep, possibly empty,
   with the pointer moved past that sep. *length receives the piece's length. */
const char *nextPathToken(const char **rest, char sep, size_t *length) noexcept {
    const char *text = *rest;
    if (text == nullptr || text[0] == '\0') return nullptr;
    const char *end = strchr(text, sep);
    if (end == nullptr) {
        *length = strlen(text);
        *rest = nullptr;
    } else {
        *length = static_cast<size_t>(end - text);
        *rest = end + 1;
    }
    return text;
}

BlbNode *lookupPath(const BlbBlob *blob, const char *path) noexcept {
    if (path[0] == '/' && path[1] == '\0') return blob->root;
    const BlbNode *frame = blob->current;
    if (path[0] == '/') {
        frame = blob->root;
        path++;
    }
    BlbNode *found = nullptr;
    const char *rest = path;
    size_t len = 0;
    while (const char *piece = nextPathToken(&rest, '/', &len)) {
        if (len == 0) continue;
        found = findChild(frame, piece, len);
        if (found == nullptr) return nullptr;
        if (isFrame(found))
            frame = found;
        else if (rest != nullptr)
            return nullptr; /* a slot followed by "/" names nothing */
    }
    return found;
}

int resolvePath(BlbBlob *blob, const char *path, const char **leaf, size_t *leafLength) noexcept {
    BlbNode *const entry = blob->current;
    if (path[0] == '/') {
        blob->current = blob->root;
        path++;
    }
    /* One pass over the path for its length; the leaf is then found from
       the end, so only its own bytes are read again. */
    const char *const end = path + strlen(path);
    const char *slash = end;
    while (slash != path && slash[-1] != '/') slash--;
    *leaf = slash;
    *leafLength = static_cast<size_t>(end - slash);
    if (slash == path) return 0;
    slash--; /* the last "/" */

    const char *p = path;
    while (p < slash) {
        const char *stop = static_cast<const char *>(memchr(p, '/', static_cast<size_t>(slash - p)));
        if (stop == nullptr) stop = slash;
        const size_t len = static_cast<size_t>(stop - p);
        if (len > 0) {
            BlbNode *child = findChild(blob->current, p, len);
            if (child != nullptr && !isFrame(child)) {
                blob->current = entry; /* a slot cannot hold the rest of the path */
                return -1;
            }
            if (child == nullptr) {
                child = linkNewNode(blob, p, len, kFrame, nullptr, 0, 0, nullptr);
                if (child == nullptr) {
                    blob->current = entry;
                    return -1;
                }
            }
            blob->current = child;
        }
        p = stop + 1;
    }
    return 0;
}

BlbNode *namedNode(BlbBlob *blob, const char *path, int ownCheck) noexcept {
    if (blob == nullptr) return failNull<BlbNode>(BLB_ERR_NO_BLOB);
    if (noPath(path)) return failNull<BlbNode>(BLB_ERR_NO_LABEL);
    if (ownCheck != BLB_OK) return failNull<BlbNode>(ownCheck);
    BlbNode *node = lookupPath(blob, path);
    if (node == nullptr) return failNull<BlbNode>(BLB_ERR_NOT_FOUND);
    return node;
}

}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API BlbNode *blbFindNode(BlbBlob *blob, const char *path) noexcept {
    BlbNode *node = namedNode(blob, path);
    if (node != nullptr) blbLastError = BLB_OK;
    return node;
}
