// Datatype names and the calendar arithmetic behind date! values.
#include "core/value.h"

#include <cstdio>
#include <cstdlib>

namespace vanto {

// Indexed by the `TypeId` number, so the 41 names must stay in the enum's order.
static const char* const kTypeNames[kTypeCount] = {
    "none!",     "unset!",    "logic!",     "integer!",  "decimal!",  "char!",     "tuple!",
    "pair!",     "string!",   "binary!",    "block!",    "word!",     "set-word!", "get-word!",
    "lit-word!", "refinement!", "paren!",   "path!",     "file!",     "url!",      "email!",
    "issue!",    "tag!",      "object!",    "function!", "native!",   "op!",       "datatype!",
    "error!",    "time!",     "date!",      "money!",    "image!",    "vector!",   "bitset!",
    "set-path!", "get-path!", "lit-path!",  "library!",  "routine!",  "struct!",
};

const char* type_name(TypeId t) {
    // An id outside the enum gives "?" rather than a read past the table.
    auto i = static_cast<unsigned>(t);
    return i < kTypeCount ? kTypeNames[i] : "?";
}

// Floor division, so eras before year 0 count correctly.
static int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division truncates toward zero, so a nonzero remainder with mixed signs needs one step
    // down: floor_div(-1, 400) gives q = 0, then -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Years begin on 1 March so the leap day is the last day of the year.
int64_t date_to_days(int64_t year, int64_t month, int64_t day) {
    // January and February count as months 13 and 14 of the year before.
    if (month <= 2) year -= 1;
    int64_t era = floor_div(year, 400);
    int64_t yoe = year - era * 400;
    int64_t doy = month > 2 ? (153 * (month - 3) + 2) / 5 + day - 1 : (153 * (month + 9) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1970-01-01: year 1969, era 4, yoe 369, doy 306, doe 135080; 4 × 146097 + 135080 =
    // 719468, so the result is 0.
    return era * 146097 + doe - 719468;
}

void days_to_date(int64_t days, int64_t& year, int& month, int& day) {
    int64_t z = days + 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    // The three divisions remove the leap days, so every year of the era spans 365 days before the
    // division by 365.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 belong to the next civil year.
    year = y + (month <= 2 ? 1 : 0);
}

}  // namespace vanto

#if VANTO_CHECKED
namespace vanto {
void payload_type_fault(TypeId t, const char* record) {
    std::fprintf(stderr, "checked build: a %s read from a cell of type %s\n", record, type_name(t));
    std::abort();
}
}  // namespace vanto
#endif
