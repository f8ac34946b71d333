// The value cell: the one fixed-size record behind every datum the interpreter handles.
//
// A `Value` is 32 bytes and trivially copyable. Evaluation copies cells at every step (argument
// gathering, block reads, slot stores), so its size is performance: keep it at 32 bytes.
//
//   byte  0      type       `TypeId`; 0 is none!, so an all-zero cell is none
//   byte  1      flags      `Value::kNewLine`: a line break is molded before this element
//   byte  2      tuple_len  tuple! only: number of components (1..10)
//   byte  3      has_time   date! only: 1 when the date carries a time and zone
//   bytes 4-7    index      zero-based position for series values and image!
//   bytes 8-31   payload    by datatype, below
//
//   payload (24 bytes)
//   +----------------+----------------+----------------+
//   | word: Symbol*  | Context* bind  | (free)         |  word!, set-word!, get-word!, lit-word!, refinement!
//   | Series*        |                                 |  every series type, bitset! (bytes series)
//   | int64 / double |                                 |  integer!, decimal!, money! (ten-thousandths)
//   | x int64        | y int64        |                |  pair!
//   | secs int64     | nanos int32    |                |  time!
//   | days int64     | secs int64     | nanos, zone    |  date! (zone in minutes)
//   | tuple bytes[10]                                  |  tuple!; a tuple of 3 or fewer keeps 255 in byte 3
//   | Context* / Callable* / ErrorRecord* / Image* ... |  object!, function!, native!, routine!, error!, image!
//   +--------------------------------------------------+
//
// Every constructor clears the cell first, so bytes a type does not use are 0 and two cells of
// one value compare equal bit for bit. The conservative collector must see plain aligned
// pointers, so nothing is packed into pointer bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vanto {

struct Symbol;
struct Series;
struct Context;
struct Callable;
struct ErrorRecord;
struct ImageRecord;

// The 41 datatype ids. Their numbers are part of the language (`datatypes`, to-datatype).
enum class TypeId : uint8_t {
    none, unset, logic, integer, decimal, char_, tuple, pair, string, binary,
    block, word, set_word, get_word, lit_word, refinement, paren, path, file, url,
    email, issue, tag, object, function, native, op, datatype, error, time,
    date, money, image, vector, bitset, set_path, get_path, lit_path, library, routine,
    struct_,
};
inline constexpr int kTypeCount = 41;

// Element kinds of a `Series`; the numbers coincide with the ids of block!, char! and integer!.
enum class SeriesKind : uint8_t { bytes = 3, text = 5, values = 10 };

struct Value {
    static constexpr uint8_t kNewLine = 1;

    TypeId type;
    uint8_t flags;
    uint8_t tuple_len;
    uint8_t has_time;
    int32_t index;
    union {
        struct { Symbol* sym; Context* binding; } word;
        Series* series;
        int64_t integer;
        double decimal;
        int64_t money;
        uint8_t chr;
        bool logic;
        uint8_t tuple[10];
        struct { int64_t x, y; } pair;
        struct { int64_t secs; int32_t nanos; } time;
        struct { int64_t days; int64_t secs; int32_t nanos; int32_t zone; } date;
        Context* context;
        Callable* callable;
        TypeId datatype;
        ErrorRecord* error;
        ImageRecord* image;
        void* pointer;
        uint64_t raw[3];
    };
};

static_assert(sizeof(Value) == 32, "the cell is copied at every evaluation step; keep it at 32 bytes");
static_assert(std::is_trivially_copyable_v<Value>);
static_assert(std::is_standard_layout_v<Value>);

// --- type families -------------------------------------------------------------------------

constexpr bool is_any_word(TypeId t) { return t >= TypeId::word && t <= TypeId::refinement; }
// The word kinds that carry a binding; lit-word! and refinement! are never bound.
constexpr bool is_bindable_word(TypeId t) { return t >= TypeId::word && t <= TypeId::get_word; }
constexpr bool is_any_string(TypeId t) {
    return t == TypeId::string || (t >= TypeId::file && t <= TypeId::tag);
}
constexpr bool is_any_path(TypeId t) {
    return t == TypeId::path || (t >= TypeId::set_path && t <= TypeId::lit_path);
}
constexpr bool is_any_block(TypeId t) {
    return t == TypeId::block || t == TypeId::paren || is_any_path(t);
}
// Every datatype whose payload is a `Series` with the index in `Value::index`.
constexpr bool is_series(TypeId t) {
    return is_any_string(t) || t == TypeId::binary || is_any_block(t);
}
constexpr bool is_any_function(TypeId t) {
    return t == TypeId::function || t == TypeId::native || t == TypeId::routine;
}

// --- constructors ---------------------------------------------------------------------------
// Each clears the cell, then sets the fields its type uses.

inline Value make_cell(TypeId t) {
    Value v;
    std::memset(&v, 0, sizeof v);
    v.type = t;
    return v;
}
inline Value none_value() { return make_cell(TypeId::none); }
inline Value unset_value() { return make_cell(TypeId::unset); }
inline Value logic_value(bool b) {
    Value v = make_cell(TypeId::logic);
    v.logic = b;
    return v;
}
inline Value integer_value(int64_t n) {
    Value v = make_cell(TypeId::integer);
    v.integer = n;
    return v;
}
inline Value decimal_value(double d) {
    Value v = make_cell(TypeId::decimal);
    v.decimal = d;
    return v;
}
inline Value money_value(int64_t ten_thousandths) {
    Value v = make_cell(TypeId::money);
    v.money = ten_thousandths;
    return v;
}
inline Value char_value(uint8_t c) {
    Value v = make_cell(TypeId::char_);
    v.chr = c;
    return v;
}
inline Value pair_value(int64_t x, int64_t y) {
    Value v = make_cell(TypeId::pair);
    v.pair.x = x;
    v.pair.y = y;
    return v;
}
// A tuple from four bytes: three components when a is 255, else four.
inline Value tuple_value(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Value v = make_cell(TypeId::tuple);
    v.tuple[0] = r;
    v.tuple[1] = g;
    v.tuple[2] = b;
    v.tuple[3] = a;
    v.tuple_len = a == 255 ? 3 : 4;
    return v;
}
inline Value time_value(int64_t secs, int32_t nanos) {
    Value v = make_cell(TypeId::time);
    v.time.secs = secs;
    v.time.nanos = nanos;
    return v;
}
inline Value date_value(int64_t days) {
    Value v = make_cell(TypeId::date);
    v.date.days = days;
    return v;
}
inline Value datatype_value(TypeId id) {
    Value v = make_cell(TypeId::datatype);
    v.datatype = id;
    return v;
}
inline Value context_value(TypeId t, Context* c) {
    Value v = make_cell(t);
    v.context = c;
    return v;
}
inline Value object_value(Context* c) { return context_value(TypeId::object, c); }
inline Value callable_value(TypeId t, Callable* c) {
    Value v = make_cell(t);
    v.callable = c;
    return v;
}
inline Value series_value(TypeId t, Series* s, int32_t index = 0) {
    Value v = make_cell(t);
    v.series = s;
    v.index = index;
    return v;
}
inline Value word_value(TypeId t, Symbol* sym, Context* binding = nullptr) {
    Value v = make_cell(t);
    v.word.sym = sym;
    v.word.binding = is_bindable_word(t) ? binding : nullptr;
    return v;
}

// The truth rule: none!, unset! and logic false are false; every other value is true.
inline bool is_true(const Value& v) {
    return !(v.type == TypeId::none || v.type == TypeId::unset || (v.type == TypeId::logic && !v.logic));
}

// A double as a 64-bit integer, truncated toward zero; out-of-range values saturate and NaN
// gives 0 (a plain conversion of those is undefined behaviour).
inline int64_t double_to_int64(double d) {
    if (!(d == d)) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// The datatype name with its "!" ("integer!"), for mold, help and error texts.
const char* type_name(TypeId t);

// --- dates ------------------------------------------------------------------------------------
// Proleptic Gregorian day numbers counted from 1970-01-01; both directions are exact for every
// year, including years before 0 and after 9999.
int64_t date_to_days(int64_t year, int64_t month, int64_t day);
void days_to_date(int64_t days, int64_t& year, int& month, int& day);

}  // namespace vanto
