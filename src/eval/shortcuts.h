// Guarded shortcuts for the library's hottest function calls (see shortcuts.cpp).
#pragma once

#include "core/value.h"
#include "eval/callable.h"

namespace vanto {

// The library function a shortcut stands for; null until start-up captures it.
extern Callable* g_quick_append;

// Called once the boot script has run: remembers its `append` and what a plain call of it does,
// when the function has the shape the shortcut knows.
void capture_shortcuts();

// A call of `g_quick_append` with its argument cells: true, with the result in `out`, when the
// call was answered without running the function's body; false, with nothing done, otherwise.
bool quick_append(Callable* c, const Value* args, int count, Value& out);

}  // namespace vanto
