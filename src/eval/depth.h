// The bound on evaluation depth. Deep recursion in a script must end in a catchable
// "stack-overflow" error, never in a crash of the process.
#pragma once

#include "core/error.h"
#include "core/interrupt.h"
#include "core/stack.h"
#include "eval/eval.h"

namespace vanto {

// Set at start-up from the stack the process could reserve (see startup.cpp).
extern int g_depth_limit;

// Raises "stack-overflow" for a level that would pass the bound, taking it back first. An
// interrupt trips the same check (it lowers the stack floor) and becomes a halt here.
[[noreturn, gnu::cold, gnu::noinline]] inline void depth_overflow() {
    --g_interp.depth;
    if (g_interrupted) raise_halt();
    raise_error(ErrorId::stack_overflow);
}

class DepthGuard {
public:
    __attribute__((always_inline)) DepthGuard() {
        if (__builtin_expect(++g_interp.depth > g_depth_limit || stack_exhausted(), 0)) depth_overflow();
    }
    __attribute__((always_inline)) ~DepthGuard() { --g_interp.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace vanto
