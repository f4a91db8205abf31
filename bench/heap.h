/*
 * The heap in use, as glibc's malloc counts it (mallinfo2): the bytes of
 * every allocation not yet freed, mapped ones included. 0 on other C
 * libraries, where the memory figures are skipped.
 */
#ifndef VODOV32_BENCH_HEAP_H
#define VODOV32_BENCH_HEAP_H

#include <cstddef>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bench {

inline size_t heapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

}  // namespace bench

#endif
