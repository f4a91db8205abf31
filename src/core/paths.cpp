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

namespace {

/* The one walk through the frame part of a path, the pieces in [p, end):
   empty pieces are skipped, each other piece takes the first child of that
   label, and every piece must name a frame. A missing piece is handed to
   makeMissing(frame, piece, length), which gives the frame to go on with or
   null. The frame reached, or null when a piece names a slot or nothing. */
template <class MakeMissing>
BlbNode *walkFrames(BlbNode *frame, const char *p, const char *end, MakeMissing makeMissing) noexcept {
    while (p < end) {
        const char *stop = static_cast<const char *>(memchr(p, '/', static_cast<size_t>(end - p)));
        if (stop == nullptr) stop = end;
        const size_t len = static_cast<size_t>(stop - p);
        if (len > 0) {
            BlbNode *child = findChild(frame, p, len);
            if (child == nullptr) child = makeMissing(frame, p, len);
            if (child == nullptr || !isFrame(child)) return nullptr;
            frame = child;
        }
        if (stop == end) break;
        p = stop + 1;
    }
    return frame;
}

/* The start of the last piece of [path, end): just past its last "/". */
const char *lastPiece(const char *path, const char *end) noexcept {
    while (end != path && end[-1] != '/') end--;
    return end;
}

}  // namespace

BlbNode *lookupPath(const BlbBlob *blob, const char *path) noexcept {
    if (path[0] == '/' && path[1] == '\0') return blob->root;
    BlbNode *frame = blob->current;
    if (path[0] == '/') {
        frame = blob->root;
        path++;
    }
    /* The node named is the last non-empty piece; "/" after it asks for a
       frame. A path of nothing but "/" names nothing. */
    const char *const end = path + strlen(path);
    const char *last = end;
    while (last != path && last[-1] == '/') last--;
    const char *const piece = lastPiece(path, last);
    if (piece == last) return nullptr;
    frame = walkFrames(frame, path, piece, [](BlbNode *, const char *, size_t) -> BlbNode * { return nullptr; });
    if (frame == nullptr) return nullptr;
    BlbNode *const found = findChild(frame, piece, static_cast<size_t>(last - piece));
    if (found != nullptr && last != end && !isFrame(found)) return nullptr; /* a slot followed by "/" */
    return found;
}

int resolvePath(BlbBlob *blob, const char *path, const char **leaf, size_t *leafLength) noexcept {
    BlbNode *frame = blob->current;
    if (path[0] == '/') {
        frame = blob->root;
        path++;
    }
    /* The leaf is everything after the last "/", empty included; the frame
       part before it is walked, making every frame it misses. */
    const char *const end = path + strlen(path);
    const char *const piece = lastPiece(path, end);
    *leaf = piece;
    *leafLength = static_cast<size_t>(end - piece);
    BlbNode *const entry = blob->current;
    frame = walkFrames(frame, path, piece, [blob](BlbNode *parent, const char *label, size_t len) {
        blob->current = parent; /* a new node goes below the current frame */
        return linkNewNode(blob, label, len, kFrame, nullptr, 0, 0, nullptr);
    });
    blob->current = frame != nullptr ? frame : entry;
    return frame != nullptr ? 0 : -1;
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
    if (node != nullptr) setStatus(BLB_OK);
    return node;
}
