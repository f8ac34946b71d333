// The evaluator as the rest of the system sees it: the one header of src/eval that natives,
// start-up and the other subsystems include (a test fails when another is included outside
// src/eval). Running blocks, looking words up, calling, the interpreter's guards and depth bound
// come from eval.h and depth.h; the few hooks below belong to the evaluator's own machinery.
#pragma once

#include "core/callable.h"
#include "core/context.h"
#include "core/value.h"
#include "eval/depth.h"
#include "eval/eval.h"
#include "eval/objects.h"

namespace vanto {

// Gives `copy`, made from `original` for `new_object` as a copy of `old_object`, its body: true
// when it was given here (a shared body, or a body of its own made from one), false when the
// caller copies the original's body as for any function.
bool give_copied_body(Callable* copy, Callable* original, Context* old_object, Context* new_object);

// A function's body for code that reads or changes it as a block: a function running a shared
// body is first given one of its own, bound as the shared one is while it runs.
const Value& function_body(Callable* c);

// Called once the boot script has run: marks the library functions whose plain calls can be
// answered by the natives their bodies call (`Callable::quick`).
void capture_shortcuts();

}  // namespace vanto
