// Base 2, 16 and 64 encoding of bytes, shared by the molder (binary! literals) and enbase.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/series.h"

namespace vanto::text {

// Appends the digits of `n` bytes to a text series, with no brackets and no line breaks: base 2
// writes eight "0"/"1" per byte, most significant bit first; base 16 two upper-case hex digits
// per byte; any other base is base 64 (RFC 4648 alphabet, "=" padding). Whole groups of 3 bytes
// encode to whole groups of 4 digits, so a caller may encode in slices of a multiple of 3 bytes
// (the molder's 64-digit lines are 48-byte slices) and get the same text as in one call.
void base_encode(Series* out, const uint8_t* p, size_t n, int base);

}  // namespace vanto::text
