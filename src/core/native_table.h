// The fixed table of natives (see native_table.cpp for the order rule).
#pragma once

#include <string_view>

#include "core/native.h"

namespace vanto {

struct NativeEntry {
    const char* name;
    const char* spec;  // argument words and refinements, without the brackets
    NativeFn fn;       // null until the native is implemented
};

inline constexpr int kNativeCount = 329;
extern const NativeEntry kNativeTable[kNativeCount];

// Exact, case-sensitive search; the first match wins ("bitset?" stands twice). -1 when absent.
int find_native(std::string_view name);

}  // namespace vanto
