// The relations between values that the evaluator, searching, sorting and parse share.
#pragma once

#include "core/value.h"

namespace vanto::series {

// Equality; non-strict also equates an integer and a decimal of the same number.
bool value_equal(const Value& a, const Value& b, bool strict);
// Ordering: -1, 0 or 1 (unrelated datatypes compare as 0).
int value_compare(const Value& a, const Value& b);
// The looser matching of searching: datatypes match their values, and without case
// sensitivity chars and strings match ignoring letter case.
bool value_matches(const Value& element, const Value& pattern, bool case_sensitive);

}  // namespace vanto::series
