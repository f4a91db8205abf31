/*
 * The standard release function. Slots made by the readers carry it as their
 * destructor and callers release every buffer the library hands them with it,
 * so it must be the very free() that applications see, not a private copy.
 * On Windows the C runtime is a DLL shared with the application; naming its
 * free through the import slot yields the runtime's own entry, where a plain
 * reference would yield a jump stub private to this DLL.
 */
#include "core.h"

#include <cstdlib>

#ifdef _WIN32
/* The runtime's headers declare free without the import attribute. */
extern "C" __declspec(dllimport) void __cdecl free(void *memory);
#endif

namespace vodov32 {

BlbDestructor standardRelease() noexcept { return &free; }

}  // namespace vodov32
