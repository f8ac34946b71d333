// Base 2, 16 and 64 encoding of bytes, shared by the molder (binary! literals) and enbase.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/series.h"

namespace vanto::text {

// Appends the digits of `n` bytes in base 2, 16 (upper-case) or 64 (RFC 4648, "=" padding) to a
// text series, with no brackets and no line breaks.
void base_encode(Series* out, const uint8_t* p, size_t n, int base);

}  // namespace vanto::text
