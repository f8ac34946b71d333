// Bitsets: sets of the character codes 0 to 255, and the operations that find, parse and the
// set natives share.
//
// A bitset! cell holds a bytes `Series` of 32 bytes, 256 bits: code n is bit (n mod 8), counted
// from the least significant, of byte n div 8. Values made from one another share those bytes.
// Every operation here reads and writes only those 32 bytes; a series that is shorter (none is
// made so here, but a bitset can come from elsewhere) reads as zero beyond its length.
#pragma once

#include <cstdint>

#include "core/value.h"

namespace vanto::series {

inline constexpr int kBitsetBytes = 32;

// A new empty bitset.
Value bitset_new();
// Sets bit n; codes outside 0..255 are ignored.
void bitset_set(const Value& bitset, int64_t n);
// Bit n; false for codes outside 0..255 and for a value that is not a bitset.
bool bitset_test(const Value& bitset, int64_t n);
inline bool bitset_has(const Value& bitset, uint8_t c) { return bitset_test(bitset, c); }

enum class BitsetMode : uint8_t { union_, intersection, exclusion, symmetric_difference };
// A new bitset of a OR b, a AND b, a AND NOT b or a XOR b.
Value bitset_combine(const Value& a, const Value& b, BitsetMode mode);

// The bitset a charset description gives. A block is read from its head: a char sets its code; a
// string! sets its codes below 128 from its index; a binary! sets every byte from its head; a
// bitset! is ORed in; "first - last", where each end is a char or a word (a word stands for the
// first character of its name), sets every code from first to last. Anything else sets nothing.
// A lone string, char or binary reads as a block holding it ("aeiou" is the usual charset);
// any other value that is not a block gives the empty bitset.
Value bitset_from_spec(const Value& chars);

}  // namespace vanto::series
