/*
 * The standard release function. Slots made by the readers carry it as their
 * destructor and callers release every buffer the library hands them with it,
 * so it must be the very free() that applications see, not a private copy.
 */
#include "core.h"

#include <cstdlib>

namespace vodov32 {

BlbDestructor standardRelease() noexcept { return &free; }

}  // namespace vodov32
