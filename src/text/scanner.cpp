// The scanner: one forward pass over 8-bit text, turning literals into values and nesting
// blocks with an explicit stack, so neither the input's bytes nor its depth can break it.
#include "text/scanner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bounded_read.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/series.h"
#include "core/symbol.h"
#include "text/lines.h"

namespace vanto::text {

namespace {

// Longest word, refinement or file name kept; longer tokens are cut, and the rest of the token
// is passed over, so a runaway token still yields one value.
constexpr size_t kTokenMax = 510;
// A letter-initial token longer than this is never a url or an email, only a word.
constexpr size_t kUrlMax = 499;
// A "^(...)" escape holds 1 to this many characters.
constexpr size_t kEscapeNameMax = 14;
// Caps for the numbers inside dates and zones: far beyond any real date, small enough that the
// calendar arithmetic on them cannot overflow 64 bits (or 32 bits for a zone).
constexpr uint64_t kDateFieldCap = 1000000000;
constexpr uint64_t kZoneFieldCap = 1000000;

// --- character classes ------------------------------------------------------------------------

enum : uint8_t {
    kDelimiter = 1,   // ends a bare token (NUL included)
    kDigit = 2,
    kHexDigit = 4,
    kLetter = 8,      // ASCII letters only: bytes above 127 are word characters, not letters
    kQuotedStop = 16, // ends a run of plain characters in a quoted string
    kBracedStop = 32, // ends a run of plain characters in a braced string
};

constexpr auto kClasses = [] {
    std::array<uint8_t, 256> t{};
    for (uint8_t c : {' ', '\t', '\n', '\r', '"', '[', ']', '(', ')', '{', '}', ';', '\0'}) t[c] |= kDelimiter;
    for (int c = '0'; c <= '9'; ++c) t[c] |= kDigit | kHexDigit;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHexDigit, t[c - 32] |= kHexDigit;
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= kLetter, t[c - 32] |= kLetter;
    for (uint8_t c : {'"', '^', '\0'}) t[c] |= kQuotedStop;
    for (uint8_t c : {'{', '}', '^', '\0'}) t[c] |= kBracedStop;
    return t;
}();

constexpr auto kBase64 = [] {
    std::array<int8_t, 256> t{};
    for (auto& x : t) x = -1;
    for (int i = 0; i < 26; ++i) t['A' + i] = static_cast<int8_t>(i), t['a' + i] = static_cast<int8_t>(26 + i);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    return t;
}();

inline bool has_class(uint8_t c, uint8_t cls) { return (kClasses[c] & cls) != 0; }
inline bool is_digit(uint8_t c) { return has_class(c, kDigit); }
inline bool is_hex(uint8_t c) { return has_class(c, kHexDigit); }
inline bool is_letter(uint8_t c) { return has_class(c, kLetter); }
inline uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }
inline int hex_value(uint8_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The byte at p, or 0 at the end of the text: every scanning loop stops on 0, so a NUL byte and
// the end behave alike.
inline uint8_t at(const char* p, const char* end) { return p < end ? static_cast<uint8_t>(*p) : 0; }

const char* skip_digits(const char* p, const char* end) {
    while (p < end && is_digit(static_cast<uint8_t>(*p))) ++p;
    return p;
}

// One past the last byte of the bare token at p, looking at most `limit` bytes.
const char* token_end(const char* p, const char* end, size_t limit = SIZE_MAX) {
    const char* stop = static_cast<size_t>(end - p) > limit ? p + limit : end;
    while (p < stop && !has_class(static_cast<uint8_t>(*p), kDelimiter)) ++p;
    return p;
}

// --- numbers ----------------------------------------------------------------------------------

// The digits [p, q) as a magnitude that saturates at cap.
uint64_t digits_value(const char* p, const char* q, uint64_t cap) {
    uint64_t v = 0;
    for (; p < q; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v >= cap) return cap;
    }
    return v;
}

// The digits [p, q) modulo 2^32: clock times are computed in 32-bit arithmetic.
uint32_t digits_u32(const char* p, const char* q) {
    uint32_t v = 0;
    for (; p < q; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
    return v;
}

// A day, month or year: signed, and capped for the calendar arithmetic.
int64_t date_field(bool negative, const char* p, const char* q) {
    auto v = static_cast<int64_t>(digits_value(p, q, kDateFieldCap));
    return negative ? -v : v;
}

// A signed 64-bit integer from digits, saturating at the ends of the range as strtoll does.
int64_t signed_digits(bool negative, const char* p, const char* q) {
    constexpr uint64_t kMagnitudeCap = uint64_t{1} << 63;
    uint64_t m = digits_value(p, q, kMagnitudeCap);
    if (negative) return m >= kMagnitudeCap ? INT64_MIN : -static_cast<int64_t>(m);
    return m >= kMagnitudeCap ? INT64_MAX : static_cast<int64_t>(m);
}

// Rounds half away from zero into 64 bits; out-of-range values saturate and NaN is 0, where a
// plain conversion would be undefined.
int64_t round_to_int64(double d) {
    if (std::isnan(d)) return 0;
    double r = std::round(d);
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

// Reads a decimal number at p the way strtod reads its decimal form: optional sign, digits with
// an optional fraction (at least one digit in all), optional exponent. Hexadecimal, infinity and
// NaN forms are not numbers here. Returns the end of the number, or p when there is none.
const char* read_decimal(const char* p, const char* end, double& out) {
    const char* q = p;
    bool negative = false;
    if (at(q, end) == '+' || at(q, end) == '-') negative = *q++ == '-';
    const char* mantissa = q;
    const char* int_end = skip_digits(q, end);
    bool any = int_end != q;
    q = int_end;
    if (at(q, end) == '.') {
        const char* frac_end = skip_digits(q + 1, end);
        if (frac_end != q + 1) any = true;
        if (any) q = frac_end;
    }
    if (!any) return p;
    uint8_t e = at(q, end);
    if (e == 'e' || e == 'E') {
        const char* x = q + 1;
        if (at(x, end) == '+' || at(x, end) == '-') ++x;
        const char* x_end = skip_digits(x, end);
        if (x_end != x) q = x_end;
    }
    double v = 0;
    auto r = std::from_chars(mantissa, q, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow to infinity or underflow to zero, as strtod gives; rare enough for a copy.
        std::string copy(mantissa, q);
        v = std::strtod(copy.c_str(), nullptr);
    }
    out = negative ? -v : v;
    return q;
}

// The nanoseconds of a fraction's digits [p, q), truncated: exact, unlike a scaled double.
int32_t fraction_nanos(const char* p, const char* q) {
    int32_t n = 0;
    int i = 0;
    for (; i < 9 && p < q; ++i, ++p) n = n * 10 + (*p - '0');
    for (; i < 9; ++i) n *= 10;
    return n;
}

// After a ".", the fraction's digits; returns their end and sets nanos.
const char* read_fraction(const char* p, const char* end, int32_t& nanos) {
    const char* q = skip_digits(p, end);
    nanos = fraction_nanos(p, q);
    return q;
}

Value scan_time(Cursor& c, bool negative, const char* d0, const char* d1) {
    const char* end = c.end;
    uint32_t hours = digits_u32(d0, d1);
    const char* p = d1 + 1;  // past the ":"
    const char* q = skip_digits(p, end);
    uint32_t minutes = digits_u32(p, q);
    uint32_t seconds = 0;
    int32_t nanos = 0;
    p = q;
    if (at(p, end) == ':') {
        q = skip_digits(p + 1, end);
        seconds = digits_u32(p + 1, q);
        p = q;
    }
    if (at(p, end) == '.') p = read_fraction(p + 1, end, nanos);
    uint8_t m = lower(at(p, end));
    if ((m == 'a' || m == 'p') && lower(at(p + 1, end)) == 'm') {
        if (m == 'a' && hours == 12) hours = 0;
        if (m == 'p' && hours < 12) hours += 12;
        p += 2;
    }
    c.p = p;
    uint32_t total = hours * 3600u + minutes * 60u + seconds;
    if (negative) {
        total = 0u - total;
        nanos = -nanos;
    }
    return time_value(static_cast<int32_t>(total), nanos);
}

// The optional time and zone after a date's day, month and year.
Value finish_date(Cursor& c, const char* p, int64_t year, int64_t month, int64_t day) {
    const char* end = c.end;
    // The fields are capped as read, but a day or month past its range rolls the year on: the
    // date itself is held within the capped years, so that its molded text reads back as it.
    static const int64_t first_day = date_to_days(-static_cast<int64_t>(kDateFieldCap), 1, 1);
    static const int64_t last_day = date_to_days(static_cast<int64_t>(kDateFieldCap), 12, 31);
    Value v = date_value(std::clamp(date_to_days(year, month, day), first_day, last_day));
    uint8_t b = at(p, end);
    // A zone means something only beside a time of day: a bare date keeps zone 0, so it equals
    // the date it molds as.
    if ((b == '/' || b == 'T') && is_digit(at(p + 1, end))) {
        const char* q = skip_digits(p + 1, end);
        uint64_t hours = digits_value(p + 1, q, kDateFieldCap);
        uint64_t minutes = 0, seconds = 0;
        int32_t nanos = 0;
        p = q;
        if (at(p, end) == ':') {
            q = skip_digits(p + 1, end);
            minutes = digits_value(p + 1, q, kDateFieldCap);
            p = q;
            if (at(p, end) == ':') {
                q = skip_digits(p + 1, end);
                seconds = digits_value(p + 1, q, kDateFieldCap);
                p = q;
            }
        }
        if (at(p, end) == '.') p = read_fraction(p + 1, end, nanos);
        // Minutes and seconds past 59 carry into the hours, which stay within their cap.
        v.date.secs = static_cast<int64_t>(std::min(hours * 3600 + minutes * 60 + seconds, kDateFieldCap * 3600 + 3599));
        v.date.nanos = nanos;
        v.has_time = 1;
        b = at(p, end);
        if ((b == '+' || b == '-') && is_digit(at(p + 1, end))) {
            q = skip_digits(p + 1, end);
            uint64_t zh = digits_value(p + 1, q, kZoneFieldCap);
            uint64_t zm = 0;
            p = q;
            if (at(p, end) == ':') {
                q = skip_digits(p + 1, end);
                zm = digits_value(p + 1, q, kZoneFieldCap);
                p = q;
            }
            auto zone = static_cast<int32_t>(std::min(zh * 60 + zm, kZoneFieldCap * 60 + 59));
            v.date.zone = b == '-' ? -zone : zone;
        } else if (b == 'Z' || b == 'z') {
            ++p;
        }
    }
    c.p = p;
    return v;
}

// "12-Dec-2011": p is at the first letter after the separator. Returns false (the cursor
// untouched) when the three letters name no month.
bool scan_named_month_date(Cursor& c, const char* p, int64_t day, Value& out) {
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    const char* end = c.end;
    char name[3];
    for (int i = 0; i < 3; ++i) {
        uint8_t b = at(p + i, end);
        if (b == 0) return false;
        name[i] = static_cast<char>(lower(b));
    }
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (std::memcmp(name, kMonths + 3 * m, 3) == 0) month = m + 1;
    }
    if (month == 0) return false;
    p += 3;
    int64_t year = 0;
    uint8_t b = at(p, end);
    if (b == '-' || b == '/') {
        // A year before year 0 (a day number that rolled back past it) is written with its sign.
        bool negative = at(p + 1, end) == '-' && is_digit(at(p + 2, end));
        const char* q = skip_digits(p + 1 + negative, end);
        year = date_field(negative, p + 1 + negative, q);
        p = q;
    }
    out = finish_date(c, p, year, month, day);
    return true;
}

// "2011-01-15": p is at the month's first digit. Returns false without the second "-" and a day.
bool scan_numeric_date(Cursor& c, const char* p, int64_t year, Value& out) {
    const char* end = c.end;
    const char* q = skip_digits(p, end);
    int64_t month = date_field(false, p, q);
    if (at(q, end) != '-') return false;
    p = q + 1;
    q = skip_digits(p, end);
    if (q == p) return false;
    int64_t day = date_field(false, p, q);
    out = finish_date(c, q, year, month, day);
    return true;
}

// Components are digit runs between single dots; an empty run counts as 0. Components past the
// tenth are read and dropped so the whole token stays one value.
Value scan_tuple(Cursor& c, bool negative, const char* d0) {
    const char* end = c.end;
    Value v = make_cell(TypeId::tuple);
    int count = 0;
    const char* p = d0;
    for (;;) {
        const char* q = skip_digits(p, end);
        uint64_t n = digits_value(p, q, 256);
        if (count == 0 && negative) n = 0;
        if (count < 10) v.tuple[count++] = static_cast<uint8_t>(n > 255 ? 255 : n);
        p = q;
        if (at(p, end) != '.') break;
        ++p;
    }
    v.tuple_len = static_cast<uint8_t>(count);
    if (count < 4) v.tuple[3] = 255;
    c.p = p;
    return v;
}

Value scan_decimal(Cursor& c) {
    double d = 0;
    c.p = read_decimal(c.p, c.end, d);
    return decimal_value(d);
}

// Every form that starts with digits (after an optional sign); the byte after the first run of
// digits decides which.
Value scan_number(Cursor& c) {
    const char* end = c.end;
    const char* s = c.p;
    bool negative = *s == '-';
    const char* d0 = (*s == '+' || *s == '-') ? s + 1 : s;
    if (*d0 == '.') return scan_decimal(c);
    const char* d1 = skip_digits(d0, end);
    uint8_t n = at(d1, end);
    // n1 and n2 are read only behind a non-NUL byte, never beyond the end of the text.
    uint8_t n1 = n ? at(d1 + 1, end) : 0;
    Value v;
    switch (n) {
    case ':': return scan_time(c, negative, d0, d1);
    case '-':
    case '/':
        if (is_letter(n1)) {
            if (scan_named_month_date(c, d1 + 1, date_field(negative, d0, d1), v)) return v;
        } else if (is_digit(n1)) {
            if (scan_numeric_date(c, d1 + 1, date_field(negative, d0, d1), v)) return v;
        }
        break;
    case '.': {
        const char* q = skip_digits(d1 + 1, end);
        if (at(q, end) == '.') return scan_tuple(c, negative, d0);
        return scan_decimal(c);
    }
    case 'e':
    case 'E': {
        uint8_t n2 = n1 ? at(d1 + 2, end) : 0;
        if (is_digit(n1) || ((n1 == '+' || n1 == '-') && is_digit(n2))) return scan_decimal(c);
        break;
    }
    case 'x':
    case 'X': {
        uint8_t n2 = n1 ? at(d1 + 2, end) : 0;
        bool starts_number = is_digit(n1) || n1 == '.';
        bool signed_number = (n1 == '+' || n1 == '-') && (is_digit(n2) || n2 == '.');
        if (!starts_number && !signed_number) break;
        int64_t x = signed_digits(negative, d0, d1);
        double y = 0;  // stays 0 for "1x." and "1x-.", whose cursor stops after the "x"
        c.p = read_decimal(d1 + 1, end, y);
        return pair_value(x, round_to_int64(y));
    }
    default: break;
    }
    c.p = d1;
    return integer_value(signed_digits(negative, d0, d1));
}

// --- words and paths ----------------------------------------------------------------------------

Value word_of(TypeId t, std::string_view name) { return word_value(t, intern(name)); }

bool is_integer_text(std::string_view t) {
    size_t i = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
        if (!is_digit(static_cast<uint8_t>(t[i]))) return false;
    }
    return true;
}

Value path_segment(std::string_view seg) {
    if (seg[0] == ':') return seg.size() > 1 ? word_of(TypeId::get_word, seg.substr(1)) : word_of(TypeId::word, seg);
    if (seg[0] == '\'') return seg.size() > 1 ? word_of(TypeId::lit_word, seg.substr(1)) : word_of(TypeId::word, seg);
    if (is_integer_text(seg)) {
        bool negative = seg[0] == '-';
        size_t skip = seg[0] == '+' || seg[0] == '-' ? 1 : 0;
        return integer_value(signed_digits(negative, seg.data() + skip, seg.data() + seg.size()));
    }
    return word_of(TypeId::word, seg);
}

// Splits at every "/", dropping empty segments after the first (which is never empty: a text
// starting with "/" is no path).
Value make_path(TypeId type, std::string_view body) {
    int64_t segments = 1;
    for (char ch : body) segments += ch == '/';
    Value path = block_value(segments, type);
    size_t from = 0;
    for (;;) {
        size_t slash = body.find('/', from);
        std::string_view seg = body.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
        if (!seg.empty()) series_append(path.series, path_segment(seg));
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    return path;
}

// A bare token (already cut to its kept length) as a word of some kind, a refinement or a path.
Value word_from_token(std::string_view t) {
    size_t n = t.size();
    TypeId prefix = TypeId::word;  // lit-word! or get-word! for a token with that prefix
    std::string_view body = t;
    if (t[0] == '\'') {
        if (n == 1) return word_of(TypeId::word, t);
        prefix = TypeId::lit_word;
        body = t.substr(1);
    } else if (t[0] == ':') {
        if (n == 1) return word_of(TypeId::word, t);
        if (t[1] != ':') {  // "::" starts an ordinary token that keeps its colons
            prefix = TypeId::get_word;
            body = t.substr(1);
        }
    }
    bool final_colon = body.back() == ':' && (prefix != TypeId::word || n > 1);
    std::string_view core = final_colon ? body.substr(0, body.size() - 1) : body;

    if (!core.empty() && core[0] != '/' && core.find('/') != std::string_view::npos) {
        TypeId type = prefix == TypeId::lit_word ? TypeId::lit_path
                      : prefix == TypeId::get_word ? TypeId::get_path
                      : final_colon ? TypeId::set_path
                                    : TypeId::path;
        return make_path(type, core);
    }
    // A name would be empty only for "':" and the like; the whole token is then a plain word.
    if (core.empty()) return word_of(TypeId::word, t);
    if (final_colon) return word_of(TypeId::set_word, core);
    if (prefix != TypeId::word) return word_of(prefix, body);
    if (t[0] == '/' && n > 1 && (is_letter(static_cast<uint8_t>(t[1])) || t[1] == '_'))
        return word_of(TypeId::refinement, t.substr(1));
    return word_of(TypeId::word, t);
}

// The token from c.p to token_end. Only a stray "}" makes an empty one: it is none, and the
// "}" is passed over.
Value scan_word_like(Cursor& c, const char* token_stop) {
    const char* s = c.p;
    if (token_stop == s) {
        ++c.p;
        return none_value();
    }
    c.p = token_stop;
    size_t n = static_cast<size_t>(token_stop - s);
    return word_from_token(std::string_view(s, n < kTokenMax ? n : kTokenMax));
}

Value scan_letter_token(Cursor& c) {
    const char* e = token_end(c.p, c.end);
    size_t n = static_cast<size_t>(e - c.p);
    if (n <= kUrlMax) {
        std::string_view t(c.p, n);
        TypeId type = t.find("://") != std::string_view::npos ? TypeId::url
                      : t.find('@') != std::string_view::npos ? TypeId::email
                                                              : TypeId::none;
        if (type != TypeId::none) {
            c.p = e;
            return string_value(t, type);
        }
    }
    return scan_word_like(c, e);
}

// --- strings, binaries and the "#" forms --------------------------------------------------------

Value scan_quoted(Cursor& c) {
    ++c.p;
    Series* s = series_new(SeriesKind::text, 32);
    for (;;) {
        const char* run = c.p;
        while (c.p < c.end && !has_class(static_cast<uint8_t>(*c.p), kQuotedStop)) ++c.p;
        series_append_bytes(s, run, static_cast<size_t>(c.p - run));
        uint8_t b = c.peek();
        if (b == '"') {
            ++c.p;
            break;
        }
        if (b == 0) break;
        series_append_byte(s, scan_escaped_char(c));
    }
    return series_value(TypeId::string, s);
}

Value scan_braced(Cursor& c) {
    ++c.p;
    Series* s = series_new(SeriesKind::text, 32);
    int64_t depth = 1;
    for (;;) {
        const char* run = c.p;
        while (c.p < c.end && !has_class(static_cast<uint8_t>(*c.p), kBracedStop)) ++c.p;
        series_append_bytes(s, run, static_cast<size_t>(c.p - run));
        uint8_t b = c.peek();
        if (b == 0) {
            c.open_at_end = true;
            break;
        }
        if (b == '^') {
            series_append_byte(s, scan_escaped_char(c));
            continue;
        }
        ++c.p;
        if (b == '{') {
            ++depth;
        } else if (--depth == 0) {
            break;
        }
        series_append_byte(s, b);
    }
    return series_value(TypeId::string, s);
}

Value scan_base16(Cursor& c) {
    c.p += 2;  // "#{"
    Series* s = series_new(SeriesKind::bytes, 16);
    for (;;) {
        uint8_t b = c.peek();
        if (b == 0) break;
        ++c.p;
        if (b == '}') break;
        if (!is_hex(b)) continue;
        int v = hex_value(b);
        if (uint8_t low = c.peek(); is_hex(low)) {
            v = v * 16 + hex_value(low);
            ++c.p;
        }
        series_append_byte(s, static_cast<uint8_t>(v));
    }
    return series_value(TypeId::binary, s);
}

Value scan_base64(Cursor& c) {
    c.p += 3;  // "64#"
    if (c.peek() == '{' || c.peek() == '"') ++c.p;
    Series* s = series_new(SeriesKind::bytes, 64);
    uint32_t pending = 0;
    int bits = 0;
    for (;;) {
        uint8_t b = c.peek();
        if (b == 0) break;
        ++c.p;
        if (b == '"' || b == '}') break;
        int v = kBase64[b];
        if (v < 0) continue;
        pending = (pending << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            series_append_byte(s, static_cast<uint8_t>(pending >> bits));
            pending &= (1u << bits) - 1;
        }
    }
    return series_value(TypeId::binary, s);
}

Value scan_char(Cursor& c) {
    c.p += 2;  // '#"'
    if (c.peek() == '"') {
        ++c.p;
        return char_value(0);
    }
    uint8_t ch = scan_escaped_char(c);
    if (c.peek() == '"') ++c.p;
    return char_value(ch);
}

Value scan_construct(Cursor& c) {
    const char* s = c.p + 2;  // "#["
    const char* q = s;
    while (static_cast<size_t>(q - s) < kConstructMax && at(q, c.end) != 0 && *q != ']') ++q;
    c.p = q;
    if (c.peek() == ']') ++c.p;
    std::string_view t(s, static_cast<size_t>(q - s));
    if (t == "none") return none_value();
    if (t == "true") return logic_value(true);
    if (t == "false") return logic_value(false);
    if (t == "unset") return unset_value();
    return string_value(t, TypeId::issue);
}

Value scan_hash(Cursor& c) {
    switch (c.peek(1)) {
    case '"': return scan_char(c);
    case '{': return scan_base16(c);
    case '[': return scan_construct(c);
    default: break;
    }
    const char* s = c.p + 1;
    const char* e = token_end(s, c.end, kIssueMax);
    c.p = e;
    std::string_view t(s, static_cast<size_t>(e - s));
    if (t.size() == 6) {
        bool hex = true;
        for (char ch : t) hex = hex && is_hex(static_cast<uint8_t>(ch));
        if (hex) {
            auto pair = [&](int i) { return static_cast<uint8_t>(hex_value(t[i]) * 16 + hex_value(t[i + 1])); };
            return tuple_value(pair(0), pair(2), pair(4), 255);
        }
    }
    return string_value(t, TypeId::issue);
}

Value scan_file(Cursor& c) {
    const char* s = c.p + 1;
    const char* e = token_end(s, c.end);
    c.p = e;
    size_t n = static_cast<size_t>(e - s);
    return string_value(std::string_view(s, n < kTokenMax ? n : kTokenMax), TypeId::file);
}

// The first ">" from p on, or null when the text ends (or a NUL comes) first.
const char* find_tag_close(Cursor& c, const char* p) {
    if (c.no_tag_close_from && p >= c.no_tag_close_from) return nullptr;
    size_t n = static_cast<size_t>(c.end - p);
    auto* gt = static_cast<const char*>(std::memchr(p, '>', n));
    size_t scanned = gt ? static_cast<size_t>(gt - p) : n;
    if (gt && !std::memchr(p, '\0', scanned)) return gt;
    c.no_tag_close_from = p;
    return nullptr;
}

bool scan_tag(Cursor& c, Value& out) {
    uint8_t b = c.peek(1);
    // A closing bracket right after "<" ends the word "<" (molded as the last of a block, it is
    // written so): it opens no tag.
    bool opens = b != 0 && b != ' ' && b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r' && b != '=' &&
                 b != '>' && b != ']' && b != ')';
    if (!opens) return false;
    const char* gt = find_tag_close(c, c.p + 1);
    if (!gt) return false;
    out = string_value(std::string_view(c.p + 1, static_cast<size_t>(gt - c.p - 1)), TypeId::tag);
    c.p = gt + 1;
    return true;
}

// The ten-thousandths of a plain amount (digits, a point and digits, no exponent) counted
// exactly: a double holds only 15 or 16 digits, and a large amount read through one comes back a
// cent off from the text it molds as. False when the text is not plain or the count overflows.
bool exact_money(const char* p, const char* q, int64_t& out) {
    bool negative = p < q && *p == '-';
    if (p < q && (*p == '-' || *p == '+')) ++p;
    __int128 units = 0;
    int frac = -1;  // digits after the point; -1 before it
    bool round_up = false;
    for (; p < q; ++p) {
        if (*p == '.' && frac < 0) {
            frac = 0;
            continue;
        }
        if (*p < '0' || *p > '9') return false;
        if (frac >= 4) {
            if (frac == 4) round_up = *p >= '5';
            ++frac;
            continue;
        }
        units = units * 10 + (*p - '0');
        if (frac >= 0) ++frac;
        if (units > (static_cast<__int128>(1) << 100)) return false;
    }
    for (int k = frac < 0 ? 0 : frac; k < 4; ++k) units *= 10;
    units += round_up;
    if (negative) units = -units;
    if (units > INT64_MAX || units < INT64_MIN) return false;
    out = static_cast<int64_t>(units);
    return true;
}

bool scan_money(Cursor& c, Value& out) {
    double amount = 0;
    const char* q = read_decimal(c.p + 1, c.end, amount);
    if (q == c.p + 1) return false;
    int64_t exact = 0;
    out = money_value(exact_money(c.p + 1, q, exact) ? exact : round_to_int64(amount * 10000.0));
    c.p = q;
    return true;
}

// One value other than a block or paren, at a byte that is not whitespace or a comment.
Value scan_atom(Cursor& c) {
    uint8_t b = c.peek();
    Value v;
    switch (b) {
    case 0: return unset_value();
    case '"': return scan_quoted(c);
    case '#': return scan_hash(c);
    case '%': return scan_file(c);
    case '{': return scan_braced(c);
    case ')':
    case ']': ++c.p; return unset_value();
    case '<':
        if (scan_tag(c, v)) return v;
        break;
    case '$':
        if (scan_money(c, v)) return v;
        break;
    case '6':
        if (c.peek(1) == '4' && c.peek(2) == '#') return scan_base64(c);
        break;
    default: break;
    }
    if (is_letter(b)) return scan_letter_token(c);
    size_t sign = b == '+' || b == '-' ? 1 : 0;
    uint8_t d = c.peek(sign);
    if (is_digit(d) || (d == '.' && is_digit(c.peek(sign + 1)))) return scan_number(c);
    return scan_word_like(c, token_end(c.p, c.end));
}

// --- whitespace, comments and nesting ---------------------------------------------------------

// Receives the comments that skip_space passes over, with their line numbers.
struct CommentSink {
    const std::function<void(std::string_view, int)>& fn;
    const char* counted;  // the newlines before this point are in `line`
    int line;

    void report(const char* semicolon, const char* eol) {
        line += static_cast<int>(std::count(counted, semicolon, '\n'));
        counted = semicolon;
        const char* text = semicolon + 1;
        const char* stop = eol > text && eol[-1] == '\r' ? eol - 1 : eol;
        fn(std::string_view(text, static_cast<size_t>(stop - text)), line);
    }
};

void skip_space_and_comments(Cursor& c, CommentSink* sink) {
    const char* p = c.p;
    const char* end = c.end;
    while (p < end) {
        char b = *p;
        if (b == ' ' || b == '\t' || b == '\n' || b == '\r') {
            ++p;
            continue;
        }
        if (b != ';') break;
        size_t rest = static_cast<size_t>(end - p);
        auto* eol = static_cast<const char*>(std::memchr(p, '\n', rest));
        if (!eol) eol = end;
        if (auto* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(eol - p)))) eol = nul;
        if (sink) sink->report(p, eol);
        p = eol;
    }
    c.p = p;
}

// Blocks and parens nest through an explicit stack of the series being filled, so the depth of
// the input never reaches the C++ stack. Each new series is appended to its parent at once, and
// the stack lives in collected memory, so the collector sees every series being built.
Value scan_nested(Cursor& c, CommentSink* sink) {
    struct Open {
        Series* series;
        uint8_t closer;
    };
    std::vector<Open, GcAllocator<Open>> stack;
    auto open = [&](uint8_t b) {
        Value v = block_value(8, b == '[' ? TypeId::block : TypeId::paren);
        ++c.p;
        stack.push_back({v.series, static_cast<uint8_t>(b == '[' ? ']' : ')')});
        return v;
    };
    Value root = open(c.peek());
    LineRecorder* lines = active_line_recorder();
    while (!stack.empty()) {
        skip_space_and_comments(c, sink);
        uint8_t b = c.peek();
        if (b == 0) {  // an unterminated block runs to the end, and so do all around it
            c.open_at_end = true;
            break;
        }
        if (b == stack.back().closer) {
            ++c.p;
            stack.pop_back();
            continue;
        }
        if (b == '[' || b == '(') {
            Series* parent = stack.back().series;
            if (lines) lines->note(parent, parent->length, c.p);
            series_append(parent, open(b));
            continue;
        }
        const char* start = c.p;
        Value v = scan_atom(c);
        // A closer of the other kind or "#[unset]" ends the innermost block there.
        if (v.type == TypeId::unset) {
            stack.pop_back();
            continue;
        }
        if (lines) lines->note(stack.back().series, stack.back().series->length, start);
        series_append(stack.back().series, v);
    }
    return root;
}

Value scan_value_with(Cursor& c, CommentSink* sink) {
    skip_space_and_comments(c, sink);
    uint8_t b = c.peek();
    if (b == '[' || b == '(') return scan_nested(c, sink);
    return scan_atom(c);
}

// One past the first line when the text starts with "#!", else the text's start.
const char* after_shebang(std::string_view text) {
    if (text.size() < 2 || text[0] != '#' || text[1] != '!') return text.data();
    auto* eol = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
    return eol ? eol + 1 : text.data() + text.size();
}


}  // namespace

bool is_delimiter(uint8_t c) { return has_class(c, kDelimiter); }

void skip_space(Cursor& c) { skip_space_and_comments(c, nullptr); }

uint8_t scan_escaped_char(Cursor& c) {
    uint8_t b = c.peek();
    if (b == 0) return 0;  // nothing left to read; the cursor stays at the end
    ++c.p;
    if (b != '^') return b;
    uint8_t e = c.peek();
    if (e == 0) return '^';  // a caret that ends the text stands for itself
    ++c.p;
    switch (e) {
    case '"': return '"';
    case '-': return '\t';
    case '/': return '\n';
    case '^': return '^';
    case '{':
    case '}': return e;
    case '~': return 127;
    case '(': {
        size_t k = 0;
        while (k <= kEscapeNameMax && c.peek(k) != ')' && c.peek(k) != 0) ++k;
        if (k == 0 || k > kEscapeNameMax || c.peek(k) != ')') return '(';
        std::string_view name(c.p, k);
        bool hex = true;
        unsigned code = 0;
        for (char ch : name) {
            hex = hex && is_hex(static_cast<uint8_t>(ch));
            if (hex) code = (code * 16 + static_cast<unsigned>(hex_value(static_cast<uint8_t>(ch)))) & 0xff;
        }
        if (!hex) {
            static constexpr struct {
                std::string_view name;
                uint8_t code;
            } kNames[] = {{"null", 0}, {"back", 8},   {"tab", 9},  {"line", 10}, {"page", 12},
                          {"esc", 27}, {"del", 127}, {"space", 32}, {"cr", 13}};
            bool found = false;
            for (const auto& entry : kNames) {
                if (names_equal_nocase(name, entry.name)) {
                    code = entry.code;
                    found = true;
                    break;
                }
            }
            if (!found) return '(';
        }
        c.p += k + 1;
        return static_cast<uint8_t>(code);
    }
    default: break;
    }
    if (e >= '@' && e <= '_') return static_cast<uint8_t>(e - 64);
    if (e >= 'a' && e <= 'z') return static_cast<uint8_t>(e - 96);
    return e;
}

Value scan_value(Cursor& c) { return scan_value_with(c, nullptr); }

bool is_incomplete(std::string_view text) {
    Cursor c{text.data(), text.data() + text.size()};
    while (!c.at_end()) {
        const char* before = c.p;
        scan_value_with(c, nullptr);
        if (c.open_at_end) return true;
        if (c.p == before) ++c.p;
    }
    return false;
}

Value load_text(std::string_view text, Value* header, const char* source_name) {
    return load_lines(text, header, source_name, 1);
}

Value load_lines(std::string_view text, Value* header, const char* source_name, int first_line) {
    Cursor c{text.data(), text.data() + text.size()};
    Value block = block_value(8);
    Series* s = block.series;
    std::optional<LineRecorder> lines;
    if (source_name) lines.emplace(source_name, text, first_line);
    for (;;) {
        // The value's line is taken before it is scanned: a block notes its own values' lines.
        if (lines) {
            skip_space(c);
            lines->note(s, s->length, c.p);
        }
        Value v = scan_value(c);
        // Unset ends the load: the end of the text, a stray ")" or "]", or "#[unset]".
        if (v.type == TypeId::unset) break;
        series_append(s, v);
    }
    s->tail_newline = 1;
    bool found = false;
    if (s->length >= 2) {
        const Value& first = s->cells()[0];
        Value second = s->cells()[1];
        if (first.type == TypeId::word && names_equal_nocase(first.word.sym->view(), "vanto") &&
            second.type == TypeId::block) {
            found = true;
            if (header) *header = second;
            series_remove(s, 0, 2);
            if (lines) lines->shift(s, 2);
        }
    }
    if (!found && header) *header = none_value();
    if (lines) lines->finish();
    return block;
}

Value load_file(const char* path, Value* header) {
    if (header) *header = none_value();
    std::string data;
    // No series could hold more, so a longer file (an endless device) stops there.
    if (!path || !read_file_bounded(path, data, static_cast<size_t>(kMaxSeriesBytes))) raise_error(ErrorId::cannot_open, path ? path : "");
    std::string_view text = data;
    // A "#!" line is a line all the same: the script's lines are counted from the next.
    size_t skipped = static_cast<size_t>(after_shebang(text) - text.data());
    return load_lines(text.substr(skipped), header, path, skipped ? 2 : 1);
}

void for_each_comment(std::string_view text, const std::function<void(std::string_view, int)>& fn) {
    Cursor c{text.data(), text.data() + text.size()};
    c.p = after_shebang(text);
    CommentSink sink{fn, text.data(), 1};
    // Unlike a load this goes on past a stray ")" or "]" or "#[unset]": a test script's
    // directives are all wanted, wherever its code stops.
    while (!c.at_end()) {
        const char* before = c.p;
        scan_value_with(c, &sink);
        if (c.p == before) ++c.p;
    }
}

}  // namespace vanto::text
