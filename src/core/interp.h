// The interpreter's state: the root context, the running context and function, the unwinding
// in progress, guards and depth. One instance; everything runs on one thread. The evaluator owns
// its meaning (eval/eval.h); it lives here so that the layers below the evaluator (the molder
// looks up `system`) can read it without depending on it.
#pragma once

#include <cstdint>

#include "core/value.h"

namespace vanto {

struct Callable;

enum class Unwind : uint8_t { none = 0, break_ = 1, return_ = 2 };

struct Interp {
    Context* root;
    Context* current;
    // The innermost context of running code that is not a function frame: where a function made
    // from a body without bound words lives (so it sees its definer's globals, not the frame of
    // the library function that built it).
    Context* home;
    Unwind unwind;
    Value return_value;
    Callable* running_native;
    // Refinement names taken from a path just before the call it names.
    Symbol* pending_refs[32];
    int pending_count;
    // The block and position `eval_next` started on most recently, for diagnostics.
    Series* last_block;
    int32_t last_index;
    // Guard depths: nonzero while a try/attempt/console guard (errors) or a catch (throws) waits.
    int error_guards;
    int throw_guards;
    // Recursion depth of evaluation, bounded to turn a runaway recursion into "stack-overflow".
    int depth;
    // The block being filled by the innermost collect, or null.
    Series* collect_target;
};
extern Interp g_interp;

}  // namespace vanto
