// TEMPORARY: stand-ins until the library's writer and saves are merged.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include "vodov32.h"
extern "C" {
__attribute__((weak)) int blbSaveText(const BlbBlob *blob, const char *path, int width) noexcept {
    FILE *f = fopen(path, "wb");
    if (!f) return -1;
    blbBlobToFile(const_cast<BlbBlob *>(blob), f, width);
    return fclose(f) == 0 ? 0 : -1;
}
__attribute__((weak)) int blbSaveStream(const BlbBlob *blob, const char *path) noexcept {
    unsigned char *s = nullptr;
    uint32_t n = blbConvertToStream(const_cast<BlbBlob *>(blob), &s);
    if (n == 0) { errno = 0; return -1; }
    FILE *f = fopen(path, "wb");
    if (!f) { free(s); return -1; }
    fwrite(s, 1, n, f); free(s);
    return fclose(f) == 0 ? 0 : -1;
}
}
