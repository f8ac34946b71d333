// The bound on how deep the process's own stack may grow. Counting levels is not enough: a level
// can take any amount of stack (a call with hundreds of argument cells, a native that recurses),
// so the recursive walks also compare the stack pointer with a floor fixed at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vanto {

// The lowest address the stack may reach before a walk must stop; 0 until it is set.
extern uintptr_t g_stack_floor;

// Fixes the floor `usable` bytes below the caller's frame. Called once, early, near the top of
// the stack; the room left below the floor is for natives and libraries that do not check.
void set_stack_floor(size_t usable);

// Sets the floor from the stack's current limit when nothing has set it yet (embedders such as
// the fuzz targets start the interpreter without the command line's stack reservation).
void ensure_stack_floor();

[[gnu::always_inline]] inline bool stack_exhausted() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < g_stack_floor;
}

}  // namespace vanto
