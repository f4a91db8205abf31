/*
 * The allocation-failure program's view into the allocation route: when a
 * hook is set, the route calls it instead of the C allocator, passing the
 * place in the library that asked. Compiled in only with
 * VODOV32_ALLOCATION_HOOKS, in the program's own static copy of the library.
 */
#ifndef VODOV32_ALLOCATION_HOOKS_H
#define VODOV32_ALLOCATION_HOOKS_H

#include <cstddef>

namespace vodov32 {

struct AllocationHooks {
    void *(*allocate)(size_t size, bool zeroed, void *site);
    void *(*reallocate)(void *memory, size_t size, void *site);
    void (*deallocate)(void *memory);
};

/* All null: the C allocator, as in every other build. */
extern AllocationHooks allocationHooks;

}  // namespace vodov32

#endif
