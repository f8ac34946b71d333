// Guarded shortcuts for the library's hottest function calls (see shortcuts.cpp).
#pragma once

#include "eval/api.h"

#include "core/value.h"
#include "core/callable.h"

namespace vanto {

// capture_shortcuts is declared in eval/api.h.

// A call of a marked function with its argument cells: true, with the result in `out`, when the
// call was answered without running the function's body; false, with nothing done, otherwise.
bool run_quick(Callable* c, const Value* args, int count, Value& out);

// For a marked function whose shortcut takes over its body at a statement boundary: the position
// of that statement, else -1.
int32_t body_shortcut_at(const Callable* c);
// Runs the body's statement at that position, the function's frame current: true, with its
// value in `result`, when it was run by the shortcut; false, with nothing done, otherwise.
bool run_body_shortcut(Callable* c, Context* frame, Value& result);

}  // namespace vanto
