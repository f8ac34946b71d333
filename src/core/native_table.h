// The fixed table of natives (core/natives.def, whose order is part of the system).
#pragma once

#include <string_view>

#include "core/native.h"

namespace vanto {

// What the evaluator's fast paths know of a native, from its entry (core/natives.def):
// - shape_*: calls it gathers its own way (do and make read their arguments so; either and if
//   run their chosen branch straight from the call);
// - test_odd, test_even, math_*: without effects on one number, so a plan may compute them;
// - op_*: the arithmetic and comparisons behind the operators, computed in place on numbers.
enum class NativeTrait : uint8_t {
    none,
    op_add, op_subtract, op_multiply, op_divide, op_remainder,
    op_lesser, op_greater, op_lesser_equal, op_greater_equal, op_equal, op_not_equal,
    shape_do, shape_make, shape_either, shape_if,
    test_odd, test_even,
    math_sine, math_cosine, math_tangent, math_arcsine, math_arccosine, math_arctangent,
    math_exp, math_log_e, math_log_10, math_log_2, math_square_root,
};

struct NativeEntry {
    const char* name;
    const char* spec;  // argument words and refinements, without the brackets
    NativeFn fn;       // null until the native is implemented
    NativeTrait trait;
};

inline constexpr int kNativeCount = 329;
extern const NativeEntry kNativeTable[kNativeCount];

// Exact, case-sensitive search; the first match wins ("bitset?" stands twice). -1 when absent.
int find_native(std::string_view name);

}  // namespace vanto
