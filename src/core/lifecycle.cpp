/*
 * Lifecycle: the status cell and each thread's copy of it, the stored error
 * handler, the library's version, and the two operations that begin and end
 * a blob's life, which the readers share through initializeBlob and
 * destroyBlob. The node routines they build on live in nodes.cpp.
 *
 * What every blob shares: blbLastError, a plain int of the interface that
 * applications read directly, written without a lock, and the stored
 * handler, an atomic pointer so that two
 * threads that make blobs at once do not race on it (which handler wins is
 * still whichever was stored last). A thread that must know its own outcome
 * reads its copy through blbStatus.
 */
#include "internal.h"

#include <atomic>

int blbLastError = BLB_OK;

namespace vodov32 {

constinit thread_local int threadStatus VODOV32_TLS_MODEL = BLB_OK;

namespace {

/* The one library-wide handler; written by every blbInitialize. Relaxed:
   the pointer itself is all that is shared, nothing is published with it. */
std::atomic<BlbErrorHandler> storedHandler{nullptr};

#ifdef __FILE_NAME__
constexpr const char *kSourceName = __FILE_NAME__;
#else
constexpr const char *kSourceName = "lifecycle.cpp";
#endif

/* The line number the initialisation report gives the handler: fixed, so
   that a handler that tells reports apart by file and line keeps telling
   this one whatever becomes of this file's lines. */
constexpr int kInitFailureLine = 65;

void reportInitFailure() noexcept {
    const BlbErrorHandler handler = storedHandler.load(std::memory_order_relaxed);
    if (handler != nullptr) handler(kSourceName, kInitFailureLine, "Unable to initialize");
}

}  // namespace

BlbBlob *initializeBlob(BlbErrorHandler handler) noexcept {
    if (handler == nullptr) return failNull<BlbBlob>(BLB_ERR_BAD_ARGUMENT);
    storedHandler.store(handler, std::memory_order_relaxed);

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
    setStatus(BLB_OK);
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

extern "C" BLB_API int blbStatus(void) noexcept { return threadStatus; }

extern "C" BLB_API const char *blbVersion(void) noexcept { return VODOV32_VERSION_STRING; }
