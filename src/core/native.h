// The small API every native is written against: the call object and typed argument access.
//
// A native is one function `void n_<name>(Call&)` in its subsystem's namespace. Its script name
// maps to the C++ name by one rule: "-" and "/" become "_", "?" becomes "_q", "~" becomes
// "_tilde" (`tail?` is `n_tail_q`, `to-local-file` is `n_to_local_file`, `and~` is `n_and_tilde`).
//
// Arguments arrive by position in the order of the native's argument block: plain arguments first, then
// for each refinement a flag cell (logic true, or none when unused) followed by its argument
// cells. The argument array always has room for every position of that block; positions the
// caller did not fill hold none, and arguments missing at the end of a block hold unset.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/value.h"

namespace vanto {

struct Call {
    Value& result;
    Value* args;
    int count;

    Value& arg(int i) { return args[i]; }
    TypeId type(int i) const { return args[i].type; }
    bool is(int i, TypeId t) const { return args[i].type == t; }
    // A refinement's flag cell: true when the refinement was used. Only logic true counts: apply
    // may hand a native any value in a flag's place (the word true, a string), which is no flag.
    bool refinement(int i) const { return is_flag(args[i]); }
    static bool is_flag(const Value& v) { return v.type == TypeId::logic && v.logic; }

    // The same, for positions a caller may not have passed (apply with a short block, or a native
    // reached under an argument block shorter than the one its code reads): none, or not given.
    Value at(int i) const { return i < count ? args[i] : none_value(); }
    bool given(int i) const { return i < count && is_flag(args[i]); }

    void set(const Value& v) { result = v; }
    void set_none() { result = none_value(); }
    void set_unset() { result = unset_value(); }
    void set_logic(bool b) { result = logic_value(b); }
    void set_integer(int64_t n) { result = integer_value(n); }
};

using NativeFn = void (*)(Call&);

}  // namespace vanto
