/*
 * Opening the text reader's file: binary mode, so that bytes arrive as they
 * were written, and shared, so that other openers may read and write the file
 * meanwhile. The one place a platform build changes.
 */
#include "text.h"

#ifdef _WIN32
#include <share.h>
#endif

namespace vodov32 {

FILE *openTextFile(const char *path) noexcept {
    if (path == nullptr) return nullptr;
#ifdef _WIN32
    return _fsopen(path, "rb", _SH_DENYNO);
#else
    return fopen(path, "rb");
#endif
}

}  // namespace vodov32
