/*
 * A look into the frame index for the index's own tests: how wide a frame's
 * label table is and how long its longest probe run, a stand-in for the
 * label hash (so that a test can give the index a weak one and watch it
 * recover), and the key made when the system has no random source. Compiled
 * in only with VODOV32_INDEX_CHECKS, in the index tests' own static copy of
 * the library; the library's own builds have none of it.
 */
#ifndef VODOV32_INDEX_CHECKS_H
#define VODOV32_INDEX_CHECKS_H

#include <cstdint>

#include "label_hash.h"
#include "vodov32.h"

namespace vodov32 {

struct IndexShape {
    uint32_t slots;      /* 0: the frame has no index */
    uint32_t labels;     /* distinct labels in it */
    uint32_t longestRun; /* the most slots in a row that are not free: the
                            longest walk a lookup can take */
};

#ifdef VODOV32_INDEX_CHECKS
IndexShape indexShape(const BlbNode *frame) noexcept;

/* When set, the label tables hash with this instead of their keyed hash,
   given the table's seed (which a rebuild for a long run changes). */
extern uint32_t (*labelHashForChecks)(uint64_t seed, const char *name, size_t len) noexcept;

/* The key that stands in when the system gives no random bytes. */
HashKey keyWithoutSystemRandom() noexcept;
#endif

}  // namespace vodov32

#endif
