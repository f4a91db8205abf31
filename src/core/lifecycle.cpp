/*
 * Lifecycle: the status cell, the stored error handler, and the two
 * operations that begin and end a blob's life, which the readers share
 * through initializeBlob and destroyBlob. The node routines they build on
 * live in nodes.cpp.
 */
#include "internal.h"

int blbLastError = BLB_OK;

namespace vodov32 {
namespace {

/* The one library-wide handler; written by every blbInitialize. */
BlbErrorHandler storedHandler = nullptr;

#ifdef __FILE_NAME__
constexpr const char *kSourceName = __FILE_NAME__;
#else
constexpr const char *kSourceName = "lifecycle.cpp";
#endif

/* The line number that the initialisation report has always carried. */
constexpr int kInitFailureLine = 65;

void reportInitFailure() noexcept {
    if (storedHandler != nullptr) storedHandler(kSourceName, kInitFailureLine, "Unable to initialize");
}

}  // namespace

BlbBlob *initializeBlob(BlbErrorHandler handler) noexcept {
    if (handler == nullptr) return failNull<BlbBlob>(BLB_ERR_BAD_ARGUMENT);
    storedHandler = handler;

    BlbNode *root = makeNode(nullptr, kRootLabel, kRootLabelLength, kFrame, nullptr, 0, 0, nullptr);
    if (root == nullptr) {
        reportInitFailure();
        return nullptr;
    }
    BlbBlob *blob = newBlobRecord();
    if (blob == nullptr) {
        releaseUnlinkedNode(root);
        reportInitFailure();
        return nullptr;
    }
    blob->root = root;
    blob->current = root;
    blbLastError = BLB_OK;
    return blob;
}

int destroyBlob(BlbBlob *blob) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    releaseBlob(blob);
    return succeed();
}

}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API BlbBlob *blbInitialize(BlbErrorHandler handler) noexcept { return initializeBlob(handler); }

extern "C" BLB_API int blbDestroy(BlbBlob *blob) noexcept { return destroyBlob(blob); }
