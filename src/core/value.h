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

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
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

// Which datatypes carry each kind of record in the payload. Reading a record out of a cell of
// another type reads an integer or a pair as an address: the checked build refuses it at once.
constexpr bool holds_series(TypeId t) {
    return (t >= TypeId::string && t <= TypeId::block) || (t >= TypeId::paren && t <= TypeId::tag) ||
           (t >= TypeId::vector && t <= TypeId::lit_path);
}
constexpr bool holds_context(TypeId t) { return t == TypeId::object; }
constexpr bool holds_callable(TypeId t) {
    return t == TypeId::function || t == TypeId::native || t == TypeId::op || t == TypeId::routine;
}
constexpr bool holds_error(TypeId t) { return t == TypeId::error; }
constexpr bool holds_image(TypeId t) { return t == TypeId::image; }

#if VANTO_CHECKED
[[noreturn]] void payload_type_fault(TypeId t, const char* record);

// A record pointer in the payload whose every read checks the cell's datatype (the byte eight
// bytes before the payload). Trivially copyable, so the cell stays so; writes are not checked,
// since a constructor stores the pointer before or after it sets the type.
template <class T, bool (*Ok)(TypeId), const char* Name>
struct CheckedRecord {
    T* p;
    T* get() const {
        TypeId t = static_cast<TypeId>(*(reinterpret_cast<const uint8_t*>(this) - 8));
        if (!Ok(t)) payload_type_fault(t, Name);
        return p;
    }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
    CheckedRecord& operator=(T* q) {
        p = q;
        return *this;
    }
};
inline constexpr char kSeriesName[] = "series";
inline constexpr char kContextName[] = "context";
inline constexpr char kCallableName[] = "callable";
inline constexpr char kErrorName[] = "error";
inline constexpr char kImageName[] = "image";
#define VANTO_RECORD(T, ok, name) CheckedRecord<T, ok, name>
#else
#define VANTO_RECORD(T, ok, name) T*
#endif

struct Value {
    static constexpr uint8_t kNewLine = 1;

    TypeId type;
    uint8_t flags;
    uint8_t tuple_len;
    uint8_t has_time;
    int32_t index;
    union {
        struct { Symbol* sym; Context* binding; } word;
        VANTO_RECORD(Series, holds_series, kSeriesName) series;
        int64_t integer;
        double decimal;
        int64_t money;
        uint8_t chr;
        bool logic;
        uint8_t tuple[10];
        struct { int64_t x, y; } pair;
        struct { int64_t secs; int32_t nanos; } time;
        struct { int64_t days; int64_t secs; int32_t nanos; int32_t zone; } date;
        VANTO_RECORD(Context, holds_context, kContextName) context;
        VANTO_RECORD(Callable, holds_callable, kCallableName) callable;
        TypeId datatype;
        VANTO_RECORD(ErrorRecord, holds_error, kErrorName) error;
        VANTO_RECORD(ImageRecord, holds_image, kImageName) image;
        void* pointer;
        uint64_t raw[3];
    };
};

static_assert(sizeof(Value) == 32, "the cell is copied at every evaluation step; keep it at 32 bytes");
static_assert(std::is_trivially_copyable_v<Value>);
static_assert(std::is_standard_layout_v<Value>);
static_assert(offsetof(Value, integer) == 8 && offsetof(Value, word.binding) == 16 && offsetof(Value, tuple) == 8 &&
                  offsetof(Value, time.nanos) == 16 && offsetof(Value, tuple_len) == 2 && offsetof(Value, index) == 4,
              "the cell constructors write its words whole (cell_of)");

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
// Each writes the whole cell: the fields its type uses, zero everywhere else.

// A cell from its three words: the header (type in the low byte, index in the high half), the
// first payload word and the second, the last word zero; written as two 16-byte stores. Most
// cells are copied soon after they are made, in 16-byte loads, and a processor forwards a load
// from a recent store only when one store covers it: a cell built field by field would be read
// back at the cost of a stall at each copy.
inline Value cell_of(uint64_t header, uint64_t first, uint64_t second = 0) {
    Value v;
    auto* halves = reinterpret_cast<__m128i*>(&v);
    _mm_storeu_si128(halves, _mm_set_epi64x(static_cast<long long>(first), static_cast<long long>(header)));
    _mm_storeu_si128(halves + 1, _mm_set_epi64x(0, static_cast<long long>(second)));
    return v;
}
inline uint64_t cell_header(TypeId t, int32_t index = 0) {
    return static_cast<uint8_t>(t) | uint64_t{static_cast<uint32_t>(index)} << 32;
}
inline uint64_t pointer_word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

inline Value make_cell(TypeId t) { return cell_of(cell_header(t), 0); }
inline Value none_value() { return make_cell(TypeId::none); }
inline Value unset_value() { return make_cell(TypeId::unset); }
inline Value logic_value(bool b) { return cell_of(cell_header(TypeId::logic), b ? 1 : 0); }
inline Value integer_value(int64_t n) { return cell_of(cell_header(TypeId::integer), static_cast<uint64_t>(n)); }
inline Value decimal_value(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return cell_of(cell_header(TypeId::decimal), bits);
}
inline Value money_value(int64_t ten_thousandths) {
    return cell_of(cell_header(TypeId::money), static_cast<uint64_t>(ten_thousandths));
}
inline Value char_value(uint8_t c) { return cell_of(cell_header(TypeId::char_), c); }
inline Value pair_value(int64_t x, int64_t y) {
    return cell_of(cell_header(TypeId::pair), static_cast<uint64_t>(x), static_cast<uint64_t>(y));
}
// A tuple from four bytes: three components when a is 255, else four.
inline Value tuple_value(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint64_t len = a == 255 ? 3 : 4;
    return cell_of(cell_header(TypeId::tuple) | len << 16,
                   r | uint64_t{g} << 8 | uint64_t{b} << 16 | uint64_t{a} << 24);
}
inline Value time_value(int64_t secs, int32_t nanos) {
    return cell_of(cell_header(TypeId::time), static_cast<uint64_t>(secs), static_cast<uint32_t>(nanos));
}
inline Value date_value(int64_t days) { return cell_of(cell_header(TypeId::date), static_cast<uint64_t>(days)); }
inline Value datatype_value(TypeId id) { return cell_of(cell_header(TypeId::datatype), static_cast<uint8_t>(id)); }
inline Value context_value(TypeId t, Context* c) { return cell_of(cell_header(t), pointer_word(c)); }
inline Value object_value(Context* c) { return context_value(TypeId::object, c); }
inline Value callable_value(TypeId t, Callable* c) { return cell_of(cell_header(t), pointer_word(c)); }
inline Value series_value(TypeId t, Series* s, int32_t index = 0) {
    return cell_of(cell_header(t, index), pointer_word(s));
}
inline Value word_value(TypeId t, Symbol* sym, Context* binding = nullptr) {
    return cell_of(cell_header(t), pointer_word(sym), pointer_word(is_bindable_word(t) ? binding : nullptr));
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
