// Molding and forming: values to text. Mold writes source text the scanner reads back; form
// writes plain text for people. One routine does both, selected by a flag.
#pragma once

#include <string_view>

#include "core/series.h"
#include "core/value.h"

namespace vanto::text {

// Appends the value's text to a text series (the core routine). Raises "stack-overflow" for
// nesting deeper than a few thousand blocks and objects, and for a block that holds itself,
// which would otherwise never end; an object inside itself is written "make object! [...]".
void append_value_text(Series* out, const Value& v, bool mold);
// A new string! holding the value's text.
Value mold_value(const Value& v, bool mold);
// NUL-terminated text of a fresh string (collected memory: keep the pointer while you use it).
const char* mold_to_text(const Value& v);
const char* form_to_text(const Value& v);

// The text of a struct! lives with the external library interface, which sits above the molder:
// it hands its routine over here (before main, by a static initialiser). Unset, a struct molds
// as "make struct! []".
using StructMolder = Value (*)(const Value& s);
void set_struct_molder(StructMolder fn);

}  // namespace vanto::text
