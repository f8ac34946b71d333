// Paths: selection into objects, series, dates, times, pairs, tuples and images.
#pragma once

#include "core/value.h"

namespace vanto {

// path! at block[pos - 1]: may call the function it names with arguments from the block.
Value eval_path(const Value& path, Series* block, int32_t& pos);
void eval_set_path(const Value& path, const Value& v);
Value eval_get_path(const Value& path);
// Where a word key names a value in a block (a record of names and values): the position of
// the first word equal to it, in any case, that has a cell after it; -1 when none does.
int32_t block_field_at(const Value& block, const Value& key);

}  // namespace vanto
