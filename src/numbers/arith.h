// Arithmetic on the scalar datatypes: the one two-operand operation behind add, subtract,
// multiply, divide, remainder and power, for the natives and for other subsystems (the `for` loop
// steps its counter with `Op::add`).
//
// `arith_binary` dispatches on the datatypes of both operands: integer!, decimal!, money!, time!,
// date!, pair!, tuple! and char!. Every other pair fails with "cannot-use"; a zero divisor fails
// with "divide-by-zero". It never changes its operands and never invokes C++ undefined behaviour:
//
//   - integer results (and pair coordinates, day numbers, seconds) wrap modulo 2^64, so
//     9223372036854775807 + 1 is the most negative integer and that integer divided by -1 is
//     itself, as its negation is;
//   - a double taken as an integer saturates at the ends of the 64-bit range, and NaN gives 0;
//   - a time result always has its nanosecond part with the sign of the whole time.
#pragma once

#include <cstdint>

#include "core/value.h"

namespace vanto::numbers {

// The order matches `kOpNames` in arith.cpp, which names the operation in error texts.
enum class Op : uint8_t { add, subtract, multiply, divide, remainder, power };

// The script name of the operation ("add", ...), as error texts give it.
const char* op_name(Op op);

// odd? and even? of a value with this datatype and payload: only an integer is either.
inline bool odd_number(TypeId type, uint64_t bits) { return type == TypeId::integer && (bits & 1) != 0; }
inline bool even_number(TypeId type, uint64_t bits) { return type == TypeId::integer && (bits & 1) == 0; }

// Raises "cannot-use" or "divide-by-zero" (through `raise_error`) when the operands do not
// combine.
Value arith_binary(Op op, const Value& value1, const Value& value2);

}  // namespace vanto::numbers
