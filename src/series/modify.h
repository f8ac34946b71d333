// Helpers shared by the natives that change series or build new ones from them.
#pragma once

#include <cstdint>
#include <optional>

#include "core/native.h"
#include "core/series.h"

namespace vanto::series {

// The value's index clamped to its series: another value on the same series can shorten it below
// an index this one still holds.
inline int64_t index_in(const Value& v) {
    int64_t i = v.index;
    return i < 0 ? 0 : i > v.series->length ? v.series->length : i;
}
inline int64_t remaining(const Value& v) { return v.series->length - index_in(v); }

// The element count /part asks for on `target`, limited to what remains from its index: a number
// counts itself; a position in the target's own series counts up to it; a position in another
// series counts what remains of that series. Nothing (the refinement is not in force) when the
// range is neither a number nor a series.
std::optional<int64_t> part_count(const Value& target, const Value& range);

// The count of /part at cell `flag` (its range in the next cell), or `fallback` when it is unused.
inline int64_t part_or(Call& c, int flag, const Value& target, int64_t fallback) {
    if (!c.given(flag)) return fallback;
    return part_count(target, c.at(flag + 1)).value_or(fallback);
}

}  // namespace vanto::series
