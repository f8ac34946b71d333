// Math natives: rounding, random values, trigonometry in degrees, logarithms, shifts.
// None of them raises an error: domain problems give the IEEE results as decimals.
#include "numbers/math.h"

#include <cmath>
#include <cstdint>
#include <random>

#include "core/native.h"
#include "core/native_table.h"
#include "core/series.h"
#include "core/callable.h"

namespace vanto::numbers {

namespace {

// Used only to build the degree and radian scales of the trigonometric descriptions below.
constexpr double kPi = 3.141592653589793;

// Integers, decimals and money read as numbers; anything else has no number.
bool number_of(const Value& v, double& out) {
    // Money is held as an integer count of ten-thousandths, so a stored 12500 reads as 1.25.
    switch (v.type) {
    case TypeId::integer: out = static_cast<double>(v.integer); return true;
    case TypeId::decimal: out = v.decimal; return true;
    case TypeId::money: out = static_cast<double>(v.money) / 10000.0; return true;
    default: return false;
    }
}


// Rounds halves away from zero: 2.5 becomes floor(3.0) = 3 and -2.5 becomes ceil(-3.0) = -3, while
// 2.4 stays 2 and -2.4 stays -2.
int64_t round_half_away(long double d) { return double_to_int64(d < 0 ? std::ceil(d - 0.5L) : std::floor(d + 0.5L)); }

// The refinement positions of round: n /even /down /half-down /floor /ceiling /half-ceiling /to scale.
enum RoundFlag { kEven = 1, kDown, kHalfDown, kFloor, kCeiling, kHalfCeiling, kTo, kScale };

// A value with no number gives none rather than an error, and the result is always a decimal, even
// for integer input, so sine 30 gives a decimal.
void unary(Call& c, const PureMath& m) {
    double x;
    if (!number_of(c.arg(0), x)) {
        c.set_none();
        return;
    }
    c.set(decimal_value(m.apply(x)));
}

double sine_of(double x) { return std::sin(x); }
double cosine_of(double x) { return std::cos(x); }
double tangent_of(double x) { return std::tan(x); }
double arcsine_of(double x) { return std::asin(x); }
double arccosine_of(double x) { return std::acos(x); }
double arctangent_of(double x) { return std::atan(x); }
double exp_of(double x) { return std::exp(x); }
double log_e_of(double x) { return std::log(x); }
double log_10_of(double x) { return std::log10(x); }
// Natural log divided by ln 2, so 8 gives 2.0794... / 0.6931... = 3.
double log_2_of(double x) { return std::log(x) / 0.6931471805599452862; }
double square_root_of(double x) { return std::sqrt(x); }

// The trigonometric natives take and give degrees unless /radians is given.
constexpr PureMath kSine{sine_of, kPi / 180.0, 1.0}, kSineRadians{sine_of, 1.0, 1.0};
// Degree forms scale the input by pi/180 before the function, so cosine 60 computes cos(1.0472) =
// 0.5. The inverse forms instead scale their radian result by 180/pi, so arccosine 0.5 gives 60.
constexpr PureMath kCosine{cosine_of, kPi / 180.0, 1.0}, kCosineRadians{cosine_of, 1.0, 1.0};
constexpr PureMath kTangent{tangent_of, kPi / 180.0, 1.0}, kTangentRadians{tangent_of, 1.0, 1.0};
constexpr PureMath kArcsine{arcsine_of, 1.0, 180.0 / kPi}, kArcsineRadians{arcsine_of, 1.0, 1.0};
constexpr PureMath kArccosine{arccosine_of, 1.0, 180.0 / kPi}, kArccosineRadians{arccosine_of, 1.0, 1.0};
constexpr PureMath kArctangent{arctangent_of, 1.0, 180.0 / kPi}, kArctangentRadians{arctangent_of, 1.0, 1.0};
constexpr PureMath kExp{exp_of, 1.0, 1.0};
constexpr PureMath kLogE{log_e_of, 1.0, 1.0};
constexpr PureMath kLog10{log_10_of, 1.0, 1.0};
constexpr PureMath kLog2{log_2_of, 1.0, 1.0};
constexpr PureMath kSquareRoot{square_root_of, 1.0, 1.0};

// Refinement position 1 is /radians; when it is given, the unscaled description is applied.
void trig(Call& c, const PureMath& degrees, const PureMath& radians) { unary(c, c.given(1) ? radians : degrees); }

// One function-local generator serves random, random/seed and random-seed alike, so seeding
// affects every later draw in the process.
std::mt19937_64& generator() {
    // A fixed seed until a script seeds it, so runs repeat unless asked not to.
    static std::mt19937_64 gen(1);
    return gen;
}

// A uniform draw in 0..n-1 (n > 0).
uint64_t draw(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(generator()); }

void seed_from(const Value& v) {
    uint64_t s = 0;
    switch (v.type) {
    case TypeId::integer: s = static_cast<uint64_t>(v.integer); break;
    case TypeId::decimal: s = static_cast<uint64_t>(double_to_int64(v.decimal * 1e6)); break;
    case TypeId::date: s = static_cast<uint64_t>(v.date.days * 86400 + v.date.secs) ^ static_cast<uint64_t>(v.date.nanos); break;
    case TypeId::time: s = static_cast<uint64_t>(v.time.secs) * 1000000000u + static_cast<uint64_t>(v.time.nanos); break;
    default:
        if (is_series(v.type) && v.series->kind != SeriesKind::values)
            for (char ch : v.series->view(v.index)) s = s * 131 + static_cast<unsigned char>(ch);
        break;
    }
    generator().seed(s);
}

Value random_of(const Value& v) {
    switch (v.type) {
    // Draws in 1..n, so random 6 draws 0..5 and adds 1; zero or a negative integer gives 0.
    case TypeId::integer: return integer_value(v.integer <= 0 ? 0 : static_cast<int64_t>(draw(static_cast<uint64_t>(v.integer)) + 1));
    case TypeId::decimal: {
        // A uniform fraction in [0, 1) times the decimal, so random 10.0 stays below 10 and a
        // negative decimal gives values between it and 0.
        double u = std::uniform_real_distribution<double>(0.0, 1.0)(generator());
        return decimal_value(u * v.decimal);
    }
    case TypeId::pair: {
        // Each component is drawn independently in 1..n; y is drawn before x, which fixes what a
        // seeded run produces.
        int64_t y = v.pair.y <= 0 ? 0 : static_cast<int64_t>(draw(static_cast<uint64_t>(v.pair.y)) + 1);
        int64_t x = v.pair.x <= 0 ? 0 : static_cast<int64_t>(draw(static_cast<uint64_t>(v.pair.x)) + 1);
        return pair_value(x, y);
    }
    case TypeId::tuple: {
        Value t = v;
        // Each cell n becomes a draw in 0..n-1 and a zero cell stays 0; no more than ten cells are
        // touched.
        for (int i = 0; i < t.tuple_len && i < 10; ++i) t.tuple[i] = t.tuple[i] ? static_cast<uint8_t>(draw(t.tuple[i])) : 0;
        return t;
    }
    // Other types come back unchanged.
    default: return v;
    }
}

// One element of a series chosen at random, or none when it is at its tail.
Value random_element(const Value& v) {
    if (!is_series(v.type)) return random_of(v);
    // Counts the elements from the current index to the tail.
    int64_t n = v.series->length - v.index;
    if (n <= 0) return none_value();
    // The offset is relative to the current index, so the chosen element is never before it.
    int64_t i = v.index + static_cast<int64_t>(draw(static_cast<uint64_t>(n)));
    if (v.series->kind == SeriesKind::values) return v.series->cells()[i];
    // A binary gives its byte as an integer in 0..255; any other byte series gives it as a char.
    if (v.type == TypeId::binary) return integer_value(v.series->bytes()[i]);
    return char_value(v.series->bytes()[i]);
}

}  // namespace

void n_sine(Call& c) { trig(c, kSine, kSineRadians); }
void n_cosine(Call& c) { trig(c, kCosine, kCosineRadians); }
void n_tangent(Call& c) { trig(c, kTangent, kTangentRadians); }
void n_arcsine(Call& c) { trig(c, kArcsine, kArcsineRadians); }
void n_arccosine(Call& c) { trig(c, kArccosine, kArccosineRadians); }
void n_arctangent(Call& c) { trig(c, kArctangent, kArctangentRadians); }
void n_exp(Call& c) { unary(c, kExp); }
void n_log_e(Call& c) { unary(c, kLogE); }
void n_log_10(Call& c) { unary(c, kLog10); }
void n_log_2(Call& c) { unary(c, kLog2); }
void n_square_root(Call& c) { unary(c, kSquareRoot); }

// Only plain natives with a table entry qualify; routines and natives with a negative index give
// null. Each trait maps to the degree form, since a call without refinements works in degrees.
const PureMath* pure_math(const Callable* c) {
    if (!c->is_native || c->is_routine || c->native_index < 0) return nullptr;
    switch (kNativeTable[c->native_index].trait) {
    case NativeTrait::math_sine: return &kSine;
    case NativeTrait::math_cosine: return &kCosine;
    case NativeTrait::math_tangent: return &kTangent;
    case NativeTrait::math_arcsine: return &kArcsine;
    case NativeTrait::math_arccosine: return &kArccosine;
    case NativeTrait::math_arctangent: return &kArctangent;
    case NativeTrait::math_exp: return &kExp;
    case NativeTrait::math_log_e: return &kLogE;
    case NativeTrait::math_log_10: return &kLog10;
    case NativeTrait::math_log_2: return &kLog2;
    case NativeTrait::math_square_root: return &kSquareRoot;
    default: return nullptr;
    }
}

// Rounds n to a multiple of s, where s is 1 unless /to supplies a scale: m = x / s is turned into
// a whole k by the chosen mode, and the result is k * s.
void n_round(Call& c) {
    const Value& n = c.arg(0);
    long double s = 1;
    bool integer_result = true;
    if (c.given(kTo)) {
        // A call with too few cells reads the scale as none, which leaves s at 1.
        const Value& scale = kScale < c.count ? c.arg(kScale) : none_value();
        switch (scale.type) {
        case TypeId::integer: s = scale.integer; break;
        // Any non-integer scale makes the result a decimal even for integer n, unless n is money
        // or time.
        case TypeId::decimal: s = scale.decimal; integer_result = false; break;
        case TypeId::money: s = scale.money / 10000.0L; integer_result = false; break;
        case TypeId::time: s = scale.time.secs + scale.time.nanos / 1e9L; integer_result = false; break;
        default: break;
        }
        // A zero scale would divide by zero, so it falls back to 1.
        if (s == 0) s = 1;
    }
    long double x;
    switch (n.type) {
    case TypeId::integer: x = n.integer; break;
    case TypeId::decimal: x = n.decimal; break;
    case TypeId::money: x = n.money / 10000.0L; break;
    case TypeId::time: x = n.time.secs + n.time.nanos / 1e9L; break;
    // Values that are not numbers, money or time come back unchanged.
    default: c.set(n); return;
    }
    long double m = x / s;
    long double r = std::floor(m);
    long double k;
    // /down truncates toward zero, and /floor and /ceiling ignore the fraction. The other modes
    // differ only at exact halves: /even picks the even neighbour (2.5 to 2, 3.5 to 4), /half-down
    // goes toward zero, /half-ceiling goes up, and plain round goes away from zero (-2.5 to -3).
    if (c.given(kDown)) k = std::trunc(m);
    else if (c.given(kFloor)) k = r;
    else if (c.given(kCeiling)) k = std::ceil(m);
    else if (m - r > 0.5L) k = r + 1;
    else if (m - r < 0.5L) k = r;
    else if (c.given(kEven)) k = std::fmod(r, 2.0L) != 0 ? r + 1 : r;
    else if (c.given(kHalfDown)) k = m < 0 ? r + 1 : r;
    else if (c.given(kHalfCeiling)) k = r + 1;
    else k = m >= 0 ? r + 1 : r;
    // For example, round/to 7.3 0.5 has m = 14.6, k = 15 and o = 7.5, which comes back as a
    // decimal.
    double o = static_cast<double>(k * s);
    if (n.type == TypeId::money) {
        // The money result is rounded again to whole ten-thousandths, to absorb the error of the
        // double product.
        c.set(money_value(round_half_away(static_cast<long double>(o) * 10000)));
    } else if (n.type == TypeId::time) {
        double whole = std::floor(o);
        // The value is split into floored seconds and nanoseconds, so -1.25 becomes -2 s and
        // 750000000 ns; the block below turns that into -1 s and -250000000 ns.
        c.set(time_value(double_to_int64(whole), static_cast<int32_t>(round_half_away((o - whole) * 1e9L))));
        // Keep seconds and nanoseconds of one sign: a negative time holds whole seconds
        // rounded toward zero and a negative fraction.
        Value& t = c.result;
        if (t.time.secs < 0 && t.time.nanos > 0) {
            t.time.secs += 1;
            t.time.nanos -= 1000000000;
        }
        // Rounding the fraction can reach a full 1e9 nanoseconds, for example from 0.9999999999,
        // and the excess is carried into seconds.
        if (t.time.nanos >= 1000000000) {
            t.time.secs += 1;
            t.time.nanos -= 1000000000;
        }
    } else if (integer_result) {
        // With an integer scale, o is already a whole multiple, and this turns it into an integer.
        c.set_integer(round_half_away(o));
    } else {
        c.set(decimal_value(o));
    }
}

// random value /seed /secure /only
void n_random(Call& c) {
    const Value& v = c.arg(0);
    // Refinement 1 is /seed: the value seeds the generator and the result is none. Refinement 3,
    // /only, picks an element instead of a value.
    if (c.given(1)) {
        seed_from(v);
        c.set_none();
    } else if (c.given(3)) {
        c.set(random_element(v));
    } else {
        c.set(random_of(v));
    }
}

// Behaves the same as random/seed.
void n_random_seed(Call& c) {
    seed_from(c.arg(0));
    c.set_none();
}

// shift data bits /left /logical /part length: a positive count shifts left, a negative one
// right (arithmetic, or logical with /logical).
void n_shift(Call& c) {
    const Value& v = c.arg(0);
    const Value& b = c.arg(1);
    // Non-integer data or a non-integer count returns the data unchanged.
    if (v.type != TypeId::integer || b.type != TypeId::integer) {
        c.set(v);
        return;
    }
    bool logical = c.given(3);
    // Shifts work on the unsigned bits, so a left shift into the sign bit is well defined.
    auto u = static_cast<uint64_t>(v.integer);
    if (b.integer >= 0) {
        // Counts are taken modulo 64, so shift 1 65 equals shift 1 1, which is 2.
        c.set_integer(static_cast<int64_t>(u << (b.integer % 64)));
    } else {
        // The count is negated through unsigned arithmetic, so the most negative count cannot
        // overflow. shift -8 -1 gives -4 arithmetically, but with /logical zeros fill from the
        // left and the result is a large positive value.
        unsigned n = static_cast<unsigned>((0 - static_cast<uint64_t>(b.integer)) % 64);
        if (logical) c.set_integer(static_cast<int64_t>(u >> n));
        else c.set_integer(v.integer >> n);
    }
}

}  // namespace vanto::numbers
