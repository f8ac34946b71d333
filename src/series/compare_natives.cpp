// The comparison natives: equality, identity and ordering.
#include "core/native.h"
#include "core/series.h"
#include "series/compare.h"

namespace vanto::series {

namespace {

// Identity for series-backed values; strict equality for everything else.
bool same(const Value& a, const Value& b) {
    auto shares_series = [](TypeId t) {
        return t == TypeId::string || t == TypeId::binary || t == TypeId::block || t == TypeId::paren ||
               t == TypeId::file || t == TypeId::url || t == TypeId::email || t == TypeId::issue || t == TypeId::tag;
    };
    // Two values on one series at one index are the same even if their datatypes differ, such as a
    // string and a file sharing storage.
    if (shares_series(a.type) && shares_series(b.type)) return a.series == b.series && a.index == b.index;
    // When only one side is series-backed, or neither is, strict equality decides.
    return value_equal(a, b, true);
}

}  // namespace

void n_equal_q(Call& c) { c.set_logic(value_equal(c.arg(0), c.arg(1), false)); }
void n_not_equal_q(Call& c) { c.set_logic(!value_equal(c.arg(0), c.arg(1), false)); }
// The same datatype is required on top of strict equality, so 1 and 1.0 never pass.
void n_strict_equal_q(Call& c) {
    c.set_logic(c.arg(0).type == c.arg(1).type && value_equal(c.arg(0), c.arg(1), true));
}
void n_strict_not_equal_q(Call& c) {
    c.set_logic(!(c.arg(0).type == c.arg(1).type && value_equal(c.arg(0), c.arg(1), true)));
}
void n_same_q(Call& c) { c.set_logic(same(c.arg(0), c.arg(1))); }
// Unrelated datatypes compare as 0, so lesser? and greater? are false for them, while
// lesser-or-equal? and greater-or-equal? are true.
void n_lesser_q(Call& c) { c.set_logic(value_compare(c.arg(0), c.arg(1)) < 0); }
void n_greater_q(Call& c) { c.set_logic(value_compare(c.arg(0), c.arg(1)) > 0); }
void n_lesser_or_equal_q(Call& c) { c.set_logic(value_compare(c.arg(0), c.arg(1)) <= 0); }
void n_greater_or_equal_q(Call& c) { c.set_logic(value_compare(c.arg(0), c.arg(1)) >= 0); }

}  // namespace vanto::series
