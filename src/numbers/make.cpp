// make, to, construct and with: building values from description blocks, converting between
// datatypes, and objects made from description blocks and prototypes.
#include "numbers/make.h"
#include "series/bitset.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/memory.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "core/callable.h"
#include "eval/api.h"
#include "core/image.h"
#include "graphics/image_files.h"
#include "graphics/render.h"
#include "host/library.h"
#include "text/molder.h"
#include "text/scanner.h"

namespace vanto::numbers {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Money is a count of ten-thousandths of the unit.
constexpr int64_t kMoneyUnit = 10'000;
constexpr int kTupleMax = 10;
// make of a block or paren prototype reserves the capacity an integer description asks for. It is a hint
// only (series grow on demand), so a huge one is cut here rather than allocated up front.
constexpr int64_t kMaxCapacityHint = int64_t{1} << 16;
// A day field of a date block beyond this lies outside any calendar, and the day arithmetic
// would overflow on it.
constexpr int64_t kMaxDayField = 1'000'000'000;

Value arg_or_none(const Value* args, int count, int i) { return i < count ? args[i] : none_value(); }

// --- numbers ----------------------------------------------------------------------------------

// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
int64_t round_half_away(double d) { return double_to_int64(std::round(d)); }

// Integer results wrap modulo 2^64, as the arithmetic natives' do.
int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

uint8_t clamp_byte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

int32_t clamp_int32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The number a cell of a description block stands for: an integer, a decimal rounded half away from
// zero, a char's code; any other datatype gives the fallback.
int64_t cell_number(const Value& v, int64_t fallback) {
    switch (v.type) {
    case TypeId::integer: return v.integer;
    case TypeId::decimal: return round_half_away(v.decimal);
    case TypeId::char_: return v.chr;
    default: return fallback;
    }
}

// --- series access ----------------------------------------------------------------------------

// A series value whose cell carries its series; the check keeps a malformed cell from being
// read as one.
bool has_series(const Value& v) { return (is_series(v.type) || v.type == TypeId::bitset) && v.series; }

int32_t start_of(const Value& v) {
    int32_t i = v.index;
    if (i < 0) return 0;
    return i > v.series->length ? v.series->length : i;
}

// The characters (or bytes) of a string-like or binary value from its index to its end.
std::string_view text_from_index(const Value& v) {
    if (!has_series(v) || v.series->kind == SeriesKind::values) return {};
    return v.series->view(start_of(v));
}

// The cells of a block-like value from its index; count is how many there are.
struct Cells {
    const Value* at;
    int32_t count;
};
Cells cells_from_index(const Value& v) {
    if (!has_series(v) || v.series->kind != SeriesKind::values) return {nullptr, 0};
    int32_t i = start_of(v);
    return {v.series->cells() + i, v.series->length - i};
}

// A new series of the target datatype holding the value's formed text.
Value formed(const Value& v, TypeId type = TypeId::string) {
    Value s = text::mold_value(v, false);
    s.type = type;
    return s;
}

Value word_named(TypeId kind, std::string_view name) { return word_value(kind, intern(name)); }

// --- text to numbers --------------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct ParsedInteger {
    int64_t value;
    bool digits;  // false when no digit was read
    size_t end;   // position after the last character read
};

// A decimal integer at position i: optional blanks, an optional sign, digits. Values beyond the
// 64-bit range saturate, as the scanner's integers do; any length of text is read in one pass.
ParsedInteger parse_integer(std::string_view t, size_t i, bool skip_blanks) {
    if (skip_blanks)
        while (i < t.size() && is_blank(t[i])) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    bool digits = false;
    for (; i < t.size() && is_digit(t[i]); ++i) {
        digits = true;
        uint64_t d = static_cast<uint64_t>(t[i] - '0');
        magnitude = magnitude > (limit - d) / 10 ? limit : magnitude * 10 + d;
    }
    int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return {value, digits, i};
}

// A decimal number in the usual floating-point syntax at the start of the text (after blanks):
// sign, digits with an optional fraction, an optional exponent. Only that syntax is accepted, so
// "inf", "nan" and hexadecimal forms read as no number.
bool parse_decimal(std::string_view t, double& out) {
    size_t i = 0;
    while (i < t.size() && is_blank(t[i])) ++i;
    size_t start = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    for (; i < t.size() && is_digit(t[i]); ++i) ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && is_digit(t[i]); ++i) ++digits;
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t e = i + 1;
        if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
        if (e < t.size() && is_digit(t[e])) {
            while (e < t.size() && is_digit(t[e])) ++e;
            i = e;
        }
    }
    std::string_view number = t.substr(start, i - start);
    if (number[0] == '+') number.remove_prefix(1);  // from_chars takes no plus sign
    auto r = std::from_chars(number.data(), number.data() + number.size(), out);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow to infinity or underflow towards zero, as strtod gives; rare enough for a copy.
        std::string copy(number);
        out = std::strtod(copy.c_str(), nullptr);
    }
    return true;
}

// --- scalar builders --------------------------------------------------------------------------

// A tuple of n components (at most ten). Fewer than three are padded with zeros to three, and a
// tuple of three keeps 255 in its fourth byte.
Value tuple_of(const uint8_t* bytes, int n) {
    if (n > kTupleMax) n = kTupleMax;
    Value v = make_cell(TypeId::tuple);
    for (int i = 0; i < n; ++i) v.tuple[i] = bytes[i];
    if (n <= 3) {
        v.tuple_len = 3;
        v.tuple[3] = 255;
    } else {
        v.tuple_len = static_cast<uint8_t>(n);
    }
    return v;
}

// A time whose nanosecond part lies within one second and has the sign of the whole time.
Value time_of(int64_t secs, int64_t nanos) {
    secs = wrap_add(secs, nanos / kNanosPerSecond);
    nanos %= kNanosPerSecond;
    if (secs > 0 && nanos < 0) {
        secs -= 1;
        nanos += kNanosPerSecond;
    } else if (secs < 0 && nanos > 0) {
        secs += 1;
        nanos -= kNanosPerSecond;
    }
    return time_value(secs, static_cast<int32_t>(nanos));
}

// Seconds and a fractional part as a time; the fraction becomes nanoseconds rounded half away.
Value time_from_seconds(double x) {
    if (!std::isfinite(x)) return time_of(double_to_int64(x), 0);
    double whole = std::floor(x);
    int64_t secs = double_to_int64(whole);
    // Beyond 2^53 a double has no fraction left to read.
    int64_t nanos = std::fabs(x) < 0x1p53 ? round_half_away((x - whole) * 1e9) : 0;
    return time_of(secs, nanos);
}

// The date a source no rule covers gives: 1-Jan-1970, without a time.
Value epoch_date() { return date_value(0); }

// --- bitsets ----------------------------------------------------------------------------------

// --- images -----------------------------------------------------------------------------------

Value image_from_block(const Value& spec) {
    Cells cells = cells_from_index(spec);
    int64_t w = 1, h = 1;
    Value size = cells.count > 0 ? cells.at[0] : none_value();
    Value colour = cells.count > 1 ? cells.at[1] : none_value();
    Value alpha = cells.count > 2 ? cells.at[2] : none_value();
    if (size.type == TypeId::pair) {
        w = size.pair.x;
        h = size.pair.y;
    } else if (size.type == TypeId::integer) {
        w = h = size.integer;
    }
    uint8_t pixel[4] = {0, 0, 0, 0};
    if (colour.type == TypeId::tuple) {
        std::memcpy(pixel, colour.tuple, 3);
        pixel[3] = colour.tuple_len > 3 ? colour.tuple[3] : 0;
    }
    if (alpha.type == TypeId::integer) pixel[3] = static_cast<uint8_t>(alpha.integer);
    Value img = new_image(w, h);
    if (pixel[0] | pixel[1] | pixel[2] | pixel[3]) {
        uint8_t* p = img.image->pixels;
        int64_t n = static_cast<int64_t>(img.image->width) * img.image->height;
        for (int64_t i = 0; i < n; ++i, p += 4) std::memcpy(p, pixel, 4);
    }
    return img;
}

// --- dates ------------------------------------------------------------------------------------

// A date from [day month year], [year month day], either with a time of day and a zone. False
// when the block does not describe one.
bool date_from_block(const Value& spec, Value& out) {
    Cells cells = cells_from_index(spec);
    if (cells.count < 3 || cells.count > 5) return false;
    int64_t first = cell_number(cells.at[0], 0);
    int64_t month = cell_number(cells.at[1], -1);
    int64_t third = cell_number(cells.at[2], 0);
    if (month < 1 || month > 12) return false;
    int64_t year = first > 99 ? first : third;
    int64_t day = first > 99 ? third : first;
    if (year < 0 || year > 9999) return false;
    // The day is not checked against the month (day 31 of a 30-day month is the 1st of the next),
    // only kept within reach of the calendar arithmetic.
    if (day < -kMaxDayField || day > kMaxDayField) return false;
    Value v = date_value(date_to_days(year, month, day));
    if (cells.count >= 4) {
        if (cells.at[3].type != TypeId::time) return false;
        // The seconds count from midnight: a time beyond a day (or before it) moves the date.
        int64_t days = cells.at[3].time.secs / kSecondsPerDay;
        int64_t secs = cells.at[3].time.secs % kSecondsPerDay;
        if (secs < 0) {
            secs += kSecondsPerDay;
            --days;
        }
        v.date.days = wrap_add(v.date.days, days);
        v.date.secs = secs;
        v.has_time = 1;
    }
    if (cells.count == 5) {
        if (cells.at[4].type != TypeId::time) return false;
        v.date.zone = clamp_int32(cells.at[4].time.secs / 60);
    }
    out = v;
    return true;
}

Value date_or_raise(const Value& spec) {
    Value d;
    if (!date_from_block(spec, d)) raise_error(ErrorId::invalid_arg, "date");
    return d;
}

// --- time from a block ------------------------------------------------------------------------

// Hours, minutes and seconds from the first three cells. A fourth cell, when a number, is a
// count of seconds whose fraction becomes the nanoseconds: [0 0 1 0.25] is 0:00:01.25.
Value time_from_block(const Value& spec) {
    Cells cells = cells_from_index(spec);
    if (cells.count <= 2) return time_value(0, 0);
    int64_t secs = wrap_add(wrap_add(wrap_mul(cell_number(cells.at[0], 0), 3600), wrap_mul(cell_number(cells.at[1], 0), 60)),
                            cell_number(cells.at[2], 0));
    int64_t nanos = 0;
    if (cells.count > 3) {
        const Value& part = cells.at[3];
        if (part.type == TypeId::integer) {
            secs = wrap_add(secs, part.integer);
        } else if (part.type == TypeId::decimal && std::isfinite(part.decimal)) {
            double whole = std::trunc(part.decimal);
            secs = wrap_add(secs, double_to_int64(whole));
            nanos = round_half_away((part.decimal - whole) * 1e9);
        }
    }
    return time_of(secs, nanos);
}

// --- deep copies ------------------------------------------------------------------------------

// --- to ---------------------------------------------------------------------------------------

Value to_integer(const Value& s) {
    switch (s.type) {
    case TypeId::integer: return s;
    case TypeId::logic: return integer_value(s.logic ? 1 : 0);
    case TypeId::decimal: return integer_value(double_to_int64(std::trunc(s.decimal)));
    case TypeId::char_: return integer_value(s.chr);
    case TypeId::pair: return integer_value(s.pair.x);
    case TypeId::time: return integer_value(s.time.secs);
    case TypeId::money: return integer_value(s.money / kMoneyUnit);
    case TypeId::string: {
        std::string_view t = text_from_index(s);
        ParsedInteger n = parse_integer(t, 0, true);
        if (!n.digits) raise_error(ErrorId::invalid_arg, "to-integer", std::string(t).c_str());
        return integer_value(n.value);
    }
    default: return integer_value(0);
    }
}

Value to_decimal(const Value& s) {
    switch (s.type) {
    case TypeId::decimal: return s;
    case TypeId::integer: return decimal_value(static_cast<double>(s.integer));
    case TypeId::string: {
        double d = 0.0;
        return decimal_value(parse_decimal(text_from_index(s), d) ? d : 0.0);
    }
    case TypeId::time: return decimal_value(static_cast<double>(s.time.secs) + s.time.nanos / 1e9);
    case TypeId::money: return decimal_value(static_cast<double>(s.money) / kMoneyUnit);
    default: return decimal_value(0.0);
    }
}

Value to_char(const Value& s) {
    switch (s.type) {
    case TypeId::char_: return s;
    case TypeId::integer: return char_value(static_cast<uint8_t>(s.integer));
    case TypeId::string: {
        std::string_view t = text_from_index(s);
        return char_value(t.empty() ? 0 : static_cast<uint8_t>(t[0]));
    }
    default: return char_value(0);
    }
}

Value tuple_from_number(int64_t n) {
    auto u = static_cast<uint32_t>(n);
    return tuple_value(static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                       static_cast<uint8_t>(u));
}

Value tuple_from_text(std::string_view t) {
    uint8_t parts[kTupleMax] = {};
    int n = 0;
    size_t i = 0;
    while (i < t.size() && is_blank(t[i])) ++i;
    // Numbers separated by dots, read while digits or dots follow.
    while (i < t.size() && n < kTupleMax && (is_digit(t[i]) || t[i] == '.')) {
        ParsedInteger p = parse_integer(t, i, false);
        parts[n++] = clamp_byte(p.value);
        i = p.end;
        if (i >= t.size() || t[i] != '.') break;
        ++i;
    }
    return tuple_of(parts, n);
}

Value tuple_from_binary(const Value& s) {
    std::string_view b = text_from_index(s);
    uint8_t bytes[4] = {};
    size_t n = b.size() < 4 ? b.size() : 4;
    std::memcpy(bytes, b.data(), n);
    if (n < 4) return tuple_of(bytes, static_cast<int>(n));
    return tuple_value(bytes[0], bytes[1], bytes[2], bytes[3]);
}

Value tuple_from_block(const Value& s) {
    Cells cells = cells_from_index(s);
    if (cells.count > kTupleMax) raise_error(ErrorId::out_of_range, "11");
    uint8_t parts[kTupleMax] = {};
    for (int32_t i = 0; i < cells.count; ++i) parts[i] = clamp_byte(cell_number(cells.at[i], 0));
    return tuple_of(parts, cells.count);
}

Value to_tuple(const Value& s) {
    switch (s.type) {
    case TypeId::tuple: return s;
    case TypeId::integer:
    case TypeId::decimal:
    case TypeId::char_: return tuple_from_number(cell_number(s, 0));
    case TypeId::pair: return tuple_value(static_cast<uint8_t>(s.pair.x), static_cast<uint8_t>(s.pair.y), 0, 255);
    case TypeId::string: return tuple_from_text(text_from_index(s));
    case TypeId::binary: return tuple_from_binary(s);
    case TypeId::block:
    case TypeId::paren: return tuple_from_block(s);
    default: return tuple_value(0, 0, 0, 0);
    }
}

Value pair_from_text(std::string_view t) {
    ParsedInteger x = parse_integer(t, 0, true);
    if (x.end < t.size() && (t[x.end] == 'x' || t[x.end] == 'X'))
        return pair_value(x.value, parse_integer(t, x.end + 1, false).value);
    return pair_value(x.value, x.value);
}

Value to_pair(const Value& s) {
    switch (s.type) {
    case TypeId::pair: return s;
    case TypeId::integer:
    case TypeId::decimal:
    case TypeId::char_: {
        int64_t n = cell_number(s, 0);
        return pair_value(n, n);
    }
    case TypeId::tuple: return pair_value(s.tuple[0], s.tuple[1]);
    case TypeId::string: return pair_from_text(text_from_index(s));
    case TypeId::block:
    case TypeId::paren: {
        Cells cells = cells_from_index(s);
        if (cells.count == 0) return pair_value(0, 0);
        int64_t x = cell_number(cells.at[0], 0);
        return pair_value(x, cells.count > 1 ? cell_number(cells.at[1], 0) : x);
    }
    default: return pair_value(0, 0);
    }
}

Value to_binary(const Value& s) {
    switch (s.type) {
    case TypeId::binary: return s;
    case TypeId::string: {
        std::string_view t = text_from_index(s);
        return binary_value(t.data(), t.size());
    }
    case TypeId::char_: return binary_value(&s.chr, 1);
    case TypeId::tuple: return binary_value(s.tuple, s.tuple_len);
    default: {
        Value f = formed(s);
        return binary_value(f.series->data, static_cast<size_t>(f.series->length));
    }
    }
}

// Text scanned into a block as data: unlike a load, a leading "vanto [...]" is not taken as a
// header, and the block has no tail line break.
Value scan_block(std::string_view t) {
    Value b = block_value();
    text::Cursor c{t.data(), t.data() + t.size()};
    for (;;) {
        Value v = text::scan_value(c);
        if (v.type == TypeId::unset) break;
        series_append(b.series, v);
    }
    return b;
}

Value to_block(const Value& s) {
    switch (s.type) {
    case TypeId::block: return s;
    case TypeId::string: return scan_block(text_from_index(s));
    case TypeId::binary:
        if (!s.series) return block_value();
        return scan_block(s.series->view(0));
    default: {
        Value b = block_value();
        series_append(b.series, s);
        return b;
    }
    }
}

// A word of the target kind: named by a string's text from its index, by another word's name,
// or by the formed text of anything else; always unbound.
Value make_word(TypeId target, const Value& spec) {
    if (spec.type == TypeId::string) return word_named(target, text_from_index(spec));
    if (is_any_word(spec.type)) return word_value(target, spec.word.sym);
    return word_named(target, formed(spec).series->view());
}

Value to_paren(const Value& s) {
    if ((s.type == TypeId::block || s.type == TypeId::paren) && s.series) {
        Value p = s;
        p.type = TypeId::paren;
        p.flags = 0;
        return p;
    }
    Value p = block_value(8, TypeId::paren);
    series_append(p.series, s);
    return p;
}

// Splits at "/", skipping empty segments: digits alone make an integer, anything else a word.
Value path_from_text(TypeId target, std::string_view t) {
    Value p = block_value(8, target);
    size_t i = 0;
    while (i <= t.size()) {
        size_t slash = t.find('/', i);
        if (slash == std::string_view::npos) slash = t.size();
        std::string_view segment = t.substr(i, slash - i);
        if (!segment.empty()) {
            ParsedInteger n = parse_integer(segment, 0, false);
            bool digits_only = is_digit(segment[0]) && n.end == segment.size();
            series_append(p.series, digits_only ? integer_value(n.value) : word_named(TypeId::word, segment));
        }
        i = slash + 1;
    }
    return p;
}

Value to_path(TypeId target, const Value& s) {
    if ((s.type == TypeId::block || s.type == TypeId::paren) && s.series) {
        Cells cells = cells_from_index(s);
        Value p = block_value(cells.count, target);
        series_set_length(p.series, cells.count);
        std::memcpy(static_cast<void*>(p.series->cells_to_write()), cells.at, sizeof(Value) * cells.count);
        return p;
    }
    if (s.type == TypeId::string) return path_from_text(target, text_from_index(s));
    Value p = block_value(8, target);
    if (is_any_word(s.type)) series_append(p.series, word_value(TypeId::word, s.word.sym));
    return p;
}

Value to_datatype(const Value& s) {
    // Forming a datatype drops its "!", so its own name would not be found again.
    if (s.type == TypeId::datatype) return s;
    std::string_view name = formed(s).series->view();
    if (Value* slot = chain_find(g_interp.current, intern(name)); slot && slot->type == TypeId::datatype) return *slot;
    for (int id = 0; id <= static_cast<int>(TypeId::bitset); ++id)
        if (names_equal_nocase(type_name(static_cast<TypeId>(id)), name)) return datatype_value(static_cast<TypeId>(id));
    return datatype_value(TypeId::none);
}

// The first value a text scans to, or unset.
Value first_scanned(const Value& s) {
    std::string_view t = text_from_index(s);
    text::Cursor c{t.data(), t.data() + t.size()};
    return text::scan_value(c);
}

Value to_time(const Value& s) {
    switch (s.type) {
    case TypeId::time: return s;
    case TypeId::string: {
        Value v = first_scanned(s);
        return v.type == TypeId::time ? v : time_value(0, 0);
    }
    case TypeId::integer: return time_value(s.integer, 0);
    case TypeId::decimal: return time_from_seconds(s.decimal);
    default: return time_value(0, 0);
    }
}

Value to_date(const Value& s) {
    switch (s.type) {
    case TypeId::date: return s;
    case TypeId::string: {
        Value v = first_scanned(s);
        return v.type == TypeId::date ? v : epoch_date();
    }
    case TypeId::integer: return date_value(s.integer);
    case TypeId::block:
    case TypeId::paren: return date_or_raise(s);
    default: return epoch_date();
    }
}

Value to_money(const Value& s) {
    switch (s.type) {
    case TypeId::money: return s;
    case TypeId::integer: return money_value(wrap_mul(s.integer, kMoneyUnit));
    case TypeId::decimal: {
        // Rounded to hundredths; a sum too large for money saturates.
        int64_t cents = round_half_away(s.decimal * 100.0);
        constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 100;
        if (cents > kMax) return money_value(std::numeric_limits<int64_t>::max());
        if (cents < -kMax) return money_value(std::numeric_limits<int64_t>::min());
        return money_value(cents * 100);
    }
    default: return money_value(0);
    }
}

Value to_string_like(TypeId target, const Value& s) {
    if ((target == TypeId::url || target == TypeId::email) && s.type == target) return s;
    return formed(s, target);
}

// --- make -------------------------------------------------------------------------------------

Value make_function_value(const Value* args, int count) {
    Value spec = arg_or_none(args, count, 1);
    Value body = count >= 3 ? args[2] : block_value();
    Callable* f = make_function(spec, body);
    // A preset after the body is what the first argument holds when a call supplies no cells.
    if (count >= 4 && args[3].type != TypeId::unset && f->arg_count > 0 && f->frame_slot)
        f->frame->values[f->frame_slot[0]] = args[3];
    return callable_value(TypeId::function, f);
}


Value make_image(const Value& spec) {
    switch (spec.type) {
    case TypeId::pair: return new_image(spec.pair.x, spec.pair.y);
    case TypeId::integer: return new_image(spec.integer, spec.integer);
    case TypeId::image: return spec;
    case TypeId::block: return image_from_block(spec);
    case TypeId::binary: {
        // Image file data, as load reads it; bytes that are no image give the blank 1 x 1 image
        // any other unusable description gives.
        Value img = graphics::load_image_bytes(spec.series->view(spec.index));
        return img.type == TypeId::image ? img : new_image(1, 1);
    }
    default: return new_image(1, 1);
    }
}

// A block or a string describes the bits; any other description gives the empty bitset.
Value make_bitset(const Value& spec) {
    if (spec.type == TypeId::block || spec.type == TypeId::string) return series::bitset_from_spec(spec);
    return series::bitset_new();
}

Value make_of_datatype(TypeId target, const Value* args, int count) {
    Value spec = arg_or_none(args, count, 1);
    switch (target) {
    case TypeId::integer: return spec.type == TypeId::integer ? spec : integer_value(0);
    case TypeId::decimal: return spec.type == TypeId::decimal ? spec : decimal_value(0.0);
    case TypeId::tuple:
    case TypeId::pair: return convert_to(target, spec);
    case TypeId::string:
        if (spec.type != TypeId::integer) return formed(spec);
        check_series_size(SeriesKind::text, spec.integer);
        return string_value("");
    case TypeId::binary:
        if (spec.type == TypeId::string) return to_binary(spec);
        if (spec.type == TypeId::integer) check_series_size(SeriesKind::bytes, spec.integer);
        return spec.type == TypeId::binary ? spec : binary_value(nullptr, 0);
    case TypeId::block:
        if (spec.type == TypeId::integer) {
            // The size is a hint, but one no block could reach is refused before anyone fills it.
            check_series_size(SeriesKind::values, spec.integer);
            return block_value();
        }
        if (spec.type == TypeId::block) return spec;
        {
            Value b = block_value();
            series_append(b.series, spec);
            return b;
        }
    case TypeId::word:
    case TypeId::set_word:
    case TypeId::get_word:
    case TypeId::lit_word:
    case TypeId::refinement: return make_word(target, spec);
    case TypeId::file:
        return spec.type == TypeId::string ? string_value(text_from_index(spec), TypeId::file) : formed(spec, TypeId::file);
    case TypeId::object: return make_object(spec);
    case TypeId::function: return make_function_value(args, count);
    case TypeId::time:
        if (spec.type == TypeId::block) return time_from_block(spec);
        return spec.type == TypeId::time ? spec : time_value(0, 0);
    case TypeId::date:
        if (spec.type == TypeId::block || spec.type == TypeId::paren) return date_or_raise(spec);
        return spec.type == TypeId::date ? spec : epoch_date();
    case TypeId::image: return make_image(spec);
    case TypeId::bitset: return make_bitset(spec);
    case TypeId::routine:
        if (count < 4) raise_error(ErrorId::invalid_arg, "routine!");
        return host::make_routine(args[1], args[2], args[3]);
    case TypeId::struct_: return host::make_struct(spec, arg_or_none(args, count, 2));
    default: return args[0];
    }
}

// make of a value that is not a datatype: an object is a prototype, and a string, binary, block
// or paren gives an empty one of its kind.
Value make_of_example(const Value& example, const Value* args, int count) {
    Value spec = arg_or_none(args, count, 1);
    switch (example.type) {
    case TypeId::object: return make_from_prototype(example, count >= 2 ? &args[1] : nullptr);
    case TypeId::string: return string_value("");
    case TypeId::binary: return binary_value(nullptr, 0);
    case TypeId::block:
    case TypeId::paren: {
        int64_t capacity = spec.type == TypeId::integer && spec.integer >= 1 ? spec.integer : 8;
        check_series_size(SeriesKind::values, capacity);
        return block_value(capacity < kMaxCapacityHint ? capacity : kMaxCapacityHint, example.type);
    }
    default: return example;
    }
}

}  // namespace

// --- public operations ------------------------------------------------------------------------


Value new_image(int64_t width, int64_t height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels) raise_error(ErrorId::no_memory);
    return graphics::image_value(static_cast<int32_t>(width), static_cast<int32_t>(height), nullptr);
}

Value make_value(const Value* args, int count) {
    Value first = arg_or_none(args, count, 0);
    if (first.type == TypeId::datatype) return make_of_datatype(first.datatype, args, count);
    if (first.type == TypeId::object && !first.context) return first;
    return make_of_example(first, args, count);
}

Value convert_to(TypeId target, const Value& s) {
    switch (target) {
    case TypeId::logic: return s.type == TypeId::logic ? s : logic_value(is_true(s));
    case TypeId::integer: return to_integer(s);
    case TypeId::decimal: return to_decimal(s);
    case TypeId::char_: return to_char(s);
    case TypeId::tuple: return to_tuple(s);
    case TypeId::pair: return to_pair(s);
    case TypeId::string: return s.type == TypeId::string ? s : formed(s);
    case TypeId::binary: return to_binary(s);
    case TypeId::block: return to_block(s);
    case TypeId::word:
    case TypeId::set_word:
    case TypeId::get_word:
    case TypeId::lit_word:
    case TypeId::refinement: return make_word(target, s);
    case TypeId::paren: return to_paren(s);
    case TypeId::path:
    case TypeId::set_path:
    case TypeId::get_path:
    case TypeId::lit_path: return to_path(target, s);
    case TypeId::file:
        // Any text (a file itself included) keeps its characters; an empty file for the rest.
        if (is_any_string(s.type)) return string_value(text_from_index(s), TypeId::file);
        if (is_any_word(s.type)) return string_value(s.word.sym->view(), TypeId::file);
        return string_value("", TypeId::file);
    case TypeId::url:
    case TypeId::email:
    case TypeId::issue:
    case TypeId::tag: return to_string_like(target, s);
    case TypeId::object: return make_object(s.type == TypeId::block ? s : block_value());
    case TypeId::datatype: return to_datatype(s);
    case TypeId::time: return to_time(s);
    case TypeId::date: return to_date(s);
    case TypeId::money: return to_money(s);
    case TypeId::image:
        // An object is a face, drawn with its pane into a new image.
        return s.type == TypeId::object ? graphics::render_face(s) : s;
    case TypeId::bitset:
        if (s.type == TypeId::bitset) return s;
        return s.type == TypeId::block ? series::bitset_from_spec(s) : series::bitset_new();
    default: return s;
    }
}

// --- natives ----------------------------------------------------------------------------------

namespace {

// A result is a value of its own, not a cell of the block it came from: the line-break mark that
// cell may carry is not passed on.
void set_result(Call& c, Value v) {
    v.flags = 0;
    c.set(v);
}

}  // namespace

void n_make(Call& c) { set_result(c, make_value(c.args, c.count)); }

void n_to(Call& c) {
    Value type = c.at(0);
    Value source = c.at(1);
    set_result(c, type.type == TypeId::datatype ? convert_to(type.datatype, source) : source);
}

// /with is accepted and has no effect.
void n_construct(Call& c) { c.set(make_object(c.at(0))); }

void n_with(Call& c) { c.set(with_prototype(c.at(0), c.at(1))); }

}  // namespace vanto::numbers
