// Guarded shortcuts for the library's hottest function calls (see shortcuts.cpp).
#pragma once

#include "core/value.h"
#include "eval/callable.h"

namespace vanto {

// Called once the boot script has run: marks the library functions whose plain calls can be
// answered by the natives their bodies call (`Callable::quick`).
void capture_shortcuts();

// A call of a marked function with its argument cells: true, with the result in `out`, when the
// call was answered without running the function's body; false, with nothing done, otherwise.
bool run_quick(Callable* c, const Value* args, int count, Value& out);

}  // namespace vanto
