/*
 * The checked build's report of a node handed in with a blob it does not
 * belong to: one line on stderr, then abort, so that the misuse stops where
 * it happens instead of corrupting two trees. Nothing here exists in other
 * builds.
 */
#include "core.h"

#ifdef VODOV32_CHECKED
#include <cstdio>
#include <cstdlib>

namespace vodov32 {

void reportForeignNode(const char *function) noexcept {
    fprintf(stderr, "vodov32: %s: the node belongs to another blob\n", function);
    fflush(stderr);
    abort();
}

}  // namespace vodov32
#endif
