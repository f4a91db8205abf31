/*
 * The allocation route: every byte the library takes or gives back passes
 * through these four calls, which are the C allocator's own. Slots made by the
 * readers and the data copies carry the standard release function as their
 * destructor and callers release every buffer the library hands them with it,
 * so it must be the very free() that applications see, not a private copy.
 * On Windows the C runtime is a DLL shared with the application; naming its
 * free through the import slot yields the runtime's own entry, where a plain
 * reference would yield a jump stub private to this DLL.
 *
 * The allocation-failure program builds its own copy of the library with
 * VODOV32_ALLOCATION_HOOKS, which lets it see and refuse every allocation
 * here, with the place that asked for it; the library's own builds have no
 * hooks and export nothing of this.
 */
#include "core.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
/* The runtime's headers declare free without the import attribute. */
extern "C" __declspec(dllimport) void __cdecl free(void *memory);
#endif

#ifdef VODOV32_ALLOCATION_HOOKS
#include "allocation_hooks.h"

namespace vodov32 {

AllocationHooks allocationHooks = {};

namespace {

/* A refused allocation leaves errno at ENOMEM, as the C allocator does, so
   that a caller can tell running out of memory from the status alone. */
void *noted(void *memory) {
    if (memory == nullptr) errno = ENOMEM;
    return memory;
}

void hookedRelease(void *memory) {
    if (allocationHooks.deallocate != nullptr)
        allocationHooks.deallocate(memory);
    else
        free(memory);
}

}  // namespace

/* The place is the caller of the route: each function below is its own
   call, never inlined into its callers from this file. */
void *allocate(size_t size) noexcept {
    if (allocationHooks.allocate != nullptr)
        return noted(allocationHooks.allocate(size, false, __builtin_return_address(0)));
    return malloc(size);
}
void *allocateZeroed(size_t size) noexcept {
    if (allocationHooks.allocate != nullptr)
        return noted(allocationHooks.allocate(size, true, __builtin_return_address(0)));
    return calloc(1, size);
}
void *reallocate(void *memory, size_t size) noexcept {
    if (allocationHooks.reallocate != nullptr)
        return noted(allocationHooks.reallocate(memory, size, __builtin_return_address(0)));
    return realloc(memory, size);
}
void deallocate(void *memory) noexcept { hookedRelease(memory); }
BlbDestructor standardRelease() noexcept { return &hookedRelease; }

}  // namespace vodov32

#else

namespace vodov32 {

void *allocate(size_t size) noexcept { return malloc(size); }
void *allocateZeroed(size_t size) noexcept { return calloc(1, size); }
void *reallocate(void *memory, size_t size) noexcept { return realloc(memory, size); }
void deallocate(void *memory) noexcept { free(memory); }
BlbDestructor standardRelease() noexcept { return &free; }

}  // namespace vodov32

#endif

/* The release function callers may use for every buffer the library handed
   them: the same route as everything else here, so that on Windows it is the
   free of the runtime the library itself allocates with. */
extern "C" BLB_API void blbFree(void *memory) noexcept { vodov32::deallocate(memory); }
