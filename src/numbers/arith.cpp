// Arithmetic on the scalar datatypes (`arith_binary` and the six natives over it), the sign
// natives, the number predicates and the logic natives.
#include "numbers/arith.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/error.h"
#include "core/native.h"

namespace vanto::numbers {

namespace {

constexpr const char* kOpNames[] = {"add", "subtract", "multiply", "divide", "remainder", "power"};
constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Money is a count of ten-thousandths of the unit.
constexpr double kMoneyScale = 10'000.0;
// Tuples hold at most ten components.
constexpr int kTupleMax = 10;

// --- integers: every result wraps modulo 2^64 -------------------------------------------------
// Signed overflow is undefined in C++; unsigned arithmetic wraps, and converting back is exact.

int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrap_mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t wrap_neg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }
// Truncating division and remainder for a non-zero divisor. The quotient of the most negative
// integer by -1 does not fit (and traps on x86): it wraps to itself, as the product by -1 does.
int64_t wrap_div(int64_t a, int64_t b) { return b == -1 ? wrap_neg(a) : a / b; }
int64_t wrap_rem(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// --- doubles taken as integers ----------------------------------------------------------------

// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
int64_t round_int(double v) { return double_to_int64(std::round(v)); }
int64_t trunc_int(double v) { return double_to_int64(std::trunc(v)); }
int64_t floor_int(double v) { return double_to_int64(std::floor(v)); }

uint8_t clamp_byte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

bool is_number(TypeId t) { return t == TypeId::integer || t == TypeId::decimal; }
double as_double(const Value& v) {
    return v.type == TypeId::integer ? static_cast<double>(v.integer) : v.decimal;
}

// --- failures ---------------------------------------------------------------------------------

// An operand that is itself a datatype is named by the datatype it stands for.
const char* operand_type_name(const Value& v) {
    return type_name(v.type == TypeId::datatype ? v.datatype : v.type);
}

// The error names value1's datatype, except where value1 is one of the datatypes that combine
// with many others: then value2's datatype is the one that did not fit.
[[noreturn]] void cannot_use(Op op, const Value& a, const Value& b) {
    bool name_second = is_number(a.type) || a.type == TypeId::time || a.type == TypeId::date ||
                       a.type == TypeId::money;
    raise_error(ErrorId::cannot_use, op_name(op), operand_type_name(name_second ? b : a));
}

[[noreturn]] void divide_by_zero() { raise_error(ErrorId::divide_by_zero); }

// --- tuples -----------------------------------------------------------------------------------

int tuple_length(const Value& v) { return v.tuple_len > kTupleMax ? kTupleMax : v.tuple_len; }

Value new_tuple(int length) {
    Value r = make_cell(TypeId::tuple);
    r.tuple_len = static_cast<uint8_t>(length);
    return r;
}

// A tuple of three or fewer components keeps 255 in its fourth byte, as the scanner makes it.
Value finish_tuple(Value r) {
    if (r.tuple_len <= 3) r.tuple[3] = 255;
    return r;
}

Value tuple_by_number(Op op, const Value& t, const Value& n) {
    if (op == Op::power) cannot_use(op, t, n);
    double x = as_double(n);
    int64_t k = n.type == TypeId::integer ? n.integer : trunc_int(n.decimal);
    // Every component lies in 0..255 and every result is clamped to it, so a step beyond 256
    // either way acts as 256 does; bounding it keeps the component arithmetic from overflowing.
    if (k > 256) k = 256;
    if (k < -256) k = -256;
    Value r = new_tuple(tuple_length(t));
    for (int i = 0; i < r.tuple_len; ++i) {
        int64_t e = t.tuple[i];
        switch (op) {
        case Op::add: r.tuple[i] = clamp_byte(e + k); break;
        case Op::subtract: r.tuple[i] = clamp_byte(e - k); break;
        case Op::multiply:
            r.tuple[i] = n.type == TypeId::integer ? clamp_byte(e * k) : clamp_byte(round_int(e * x));
            break;
        case Op::divide: r.tuple[i] = x == 0.0 ? 0 : clamp_byte(floor_int(e / x)); break;
        case Op::remainder: r.tuple[i] = k == 0 ? 0 : static_cast<uint8_t>(e % k); break;
        case Op::power: break;
        }
    }
    return finish_tuple(r);
}

Value number_times_tuple(const Value& n, const Value& t) {
    double x = as_double(n);
    Value r = new_tuple(tuple_length(t));
    for (int i = 0; i < r.tuple_len; ++i) r.tuple[i] = clamp_byte(round_int(t.tuple[i] * x));
    return finish_tuple(r);
}

// A component past the shorter tuple's length is the byte stored there: 0, or the 255 that a
// tuple of three or fewer keeps in its fourth byte.
Value tuple_by_tuple(Op op, const Value& a, const Value& b) {
    if (op == Op::power) cannot_use(op, a, b);
    int la = tuple_length(a), lb = tuple_length(b);
    Value r = new_tuple(la > lb ? la : lb);
    for (int i = 0; i < r.tuple_len; ++i) {
        int e1 = a.tuple[i], e2 = b.tuple[i];
        switch (op) {
        case Op::add: r.tuple[i] = clamp_byte(e1 + e2); break;
        case Op::subtract: r.tuple[i] = clamp_byte(e1 - e2); break;
        case Op::multiply: r.tuple[i] = clamp_byte(e1 * e2); break;
        case Op::divide: r.tuple[i] = static_cast<uint8_t>(e2 == 0 ? 0 : e1 / e2); break;
        case Op::remainder: r.tuple[i] = static_cast<uint8_t>(e2 == 0 ? 0 : e1 % e2); break;
        case Op::power: break;
        }
    }
    return finish_tuple(r);
}

Value tuple_op(Op op, const Value& a, const Value& b) {
    if (is_number(b.type)) return tuple_by_number(op, a, b);
    if (b.type == TypeId::tuple) return tuple_by_tuple(op, a, b);
    cannot_use(op, a, b);
}

// --- pairs ------------------------------------------------------------------------------------

Value number_pair(Op op, const Value& n, const Value& p) {
    double x = as_double(n);
    if (op == Op::add) {
        int64_t k = round_int(x);
        return pair_value(wrap_add(k, p.pair.x), wrap_add(k, p.pair.y));
    }
    if (op == Op::multiply) return pair_value(trunc_int(x * p.pair.x), trunc_int(x * p.pair.y));
    cannot_use(op, n, p);
}

Value pair_op(Op op, const Value& a, const Value& b) {
    if (is_number(b.type)) {
        double x = as_double(b);
        int64_t k = round_int(x);
        switch (op) {
        case Op::add: return pair_value(wrap_add(a.pair.x, k), wrap_add(a.pair.y, k));
        case Op::subtract: return pair_value(wrap_sub(a.pair.x, k), wrap_sub(a.pair.y, k));
        case Op::multiply: return pair_value(trunc_int(a.pair.x * x), trunc_int(a.pair.y * x));
        case Op::divide:
            if (x == 0.0) divide_by_zero();
            return pair_value(trunc_int(a.pair.x / x), trunc_int(a.pair.y / x));
        default: break;
        }
    } else if (b.type == TypeId::pair) {
        switch (op) {
        case Op::add: return pair_value(wrap_add(a.pair.x, b.pair.x), wrap_add(a.pair.y, b.pair.y));
        case Op::subtract: return pair_value(wrap_sub(a.pair.x, b.pair.x), wrap_sub(a.pair.y, b.pair.y));
        case Op::multiply: return pair_value(wrap_mul(a.pair.x, b.pair.x), wrap_mul(a.pair.y, b.pair.y));
        case Op::divide:
            if (b.pair.x == 0 || b.pair.y == 0) divide_by_zero();
            return pair_value(wrap_div(a.pair.x, b.pair.x), wrap_div(a.pair.y, b.pair.y));
        default: break;
        }
    }
    cannot_use(op, a, b);
}

// --- times ------------------------------------------------------------------------------------

// A time as one signed count of nanoseconds. It covers about 292 years; beyond that it wraps.
int64_t time_total(const Value& t) { return wrap_add(wrap_mul(t.time.secs, kNanosPerSecond), t.time.nanos); }

// The nanosecond part takes the sign of the total, as every time keeps it.
Value split_time(int64_t total) {
    return time_value(total / kNanosPerSecond, static_cast<int32_t>(total % kNanosPerSecond));
}

// Whole seconds added to a time with a fraction can leave the two parts with opposite signs
// (-0:00:00.5 plus one second); moving one second across restores the time's sign rule without
// the range limit of a nanosecond total.
Value normalized_time(int64_t secs, int32_t nanos) {
    if (secs > 0 && nanos < 0) {
        --secs;
        nanos += kNanosPerSecond;
    } else if (secs < 0 && nanos > 0) {
        ++secs;
        nanos -= kNanosPerSecond;
    }
    return time_value(secs, nanos);
}

Value time_by_number(Op op, const Value& t, const Value& n) {
    double x = as_double(n);
    switch (op) {
    case Op::add: return normalized_time(wrap_add(t.time.secs, round_int(x)), t.time.nanos);
    case Op::subtract: return normalized_time(wrap_sub(t.time.secs, round_int(x)), t.time.nanos);
    case Op::multiply: return split_time(round_int(static_cast<double>(time_total(t)) * x));
    case Op::divide:
        if (x == 0.0) divide_by_zero();
        return split_time(floor_int(static_cast<double>(time_total(t)) / x));
    default: cannot_use(op, t, n);
    }
}

Value date_plus_time(Op op, const Value& d, const Value& t);

Value time_op(Op op, const Value& a, const Value& b) {
    if (is_number(b.type)) return time_by_number(op, a, b);
    if (b.type == TypeId::time) {
        switch (op) {
        case Op::add: return split_time(wrap_add(time_total(a), time_total(b)));
        case Op::subtract: return split_time(wrap_sub(time_total(a), time_total(b)));
        case Op::divide: {
            int64_t divisor = time_total(b);
            if (divisor == 0) divide_by_zero();
            return integer_value(wrap_div(time_total(a), divisor));
        }
        default: break;
        }
    } else if (b.type == TypeId::date && op == Op::add) {
        return date_plus_time(op, b, a);
    }
    cannot_use(op, a, b);
}

// --- dates ------------------------------------------------------------------------------------

// The seconds move the day number: a result before midnight borrows whole days.
Value date_plus_time(Op op, const Value& d, const Value& t) {
    if (!d.has_time) raise_error(ErrorId::cannot_use, op_name(op), type_name(TypeId::date));
    int64_t step = op == Op::add ? t.time.secs : wrap_neg(t.time.secs);
    int64_t secs = wrap_add(d.date.secs, step);
    int64_t days = secs / kSecondsPerDay;
    secs %= kSecondsPerDay;
    if (secs < 0) {
        secs += kSecondsPerDay;
        --days;
    }
    Value r = d;
    r.flags = 0;
    r.date.days = wrap_add(d.date.days, days);
    r.date.secs = secs;
    return r;
}

Value date_op(Op op, const Value& a, const Value& b) {
    if (b.type == TypeId::integer && (op == Op::add || op == Op::subtract)) {
        Value r = a;
        r.flags = 0;
        r.date.days = op == Op::add ? wrap_add(a.date.days, b.integer) : wrap_sub(a.date.days, b.integer);
        return r;
    }
    if (b.type == TypeId::time && (op == Op::add || op == Op::subtract)) return date_plus_time(op, a, b);
    // The difference of two dates counts days alone: times of day and zones are ignored.
    if (b.type == TypeId::date && op == Op::subtract)
        return integer_value(wrap_sub(a.date.days, b.date.days));
    cannot_use(op, a, b);
}

// --- money ------------------------------------------------------------------------------------

Value number_money(Op op, const Value& n, const Value& m) {
    double x = as_double(n);
    switch (op) {
    case Op::add: return money_value(wrap_add(round_int(x * kMoneyScale), m.money));
    case Op::subtract: return money_value(wrap_sub(round_int(x * kMoneyScale), m.money));
    case Op::multiply: return money_value(round_int(static_cast<double>(m.money) * x));
    default: cannot_use(op, n, m);
    }
}

Value money_op(Op op, const Value& a, const Value& b) {
    if (is_number(b.type)) {
        double x = as_double(b);
        switch (op) {
        case Op::add: return money_value(wrap_add(a.money, round_int(x * kMoneyScale)));
        case Op::subtract: return money_value(wrap_sub(a.money, round_int(x * kMoneyScale)));
        case Op::multiply: return money_value(round_int(static_cast<double>(a.money) * x));
        case Op::divide:
            if (x == 0.0) divide_by_zero();
            return money_value(round_int(static_cast<double>(a.money) / x));
        default: break;
        }
    } else if (b.type == TypeId::money) {
        switch (op) {
        case Op::add: return money_value(wrap_add(a.money, b.money));
        case Op::subtract: return money_value(wrap_sub(a.money, b.money));
        case Op::divide:
            if (b.money == 0) divide_by_zero();
            return decimal_value(static_cast<double>(a.money) / static_cast<double>(b.money));
        default: break;
        }
    }
    cannot_use(op, a, b);
}

// --- integers and decimals --------------------------------------------------------------------

Value integer_by_integer(Op op, int64_t a, int64_t b) {
    switch (op) {
    case Op::add: return integer_value(wrap_add(a, b));
    case Op::subtract: return integer_value(wrap_sub(a, b));
    case Op::multiply: return integer_value(wrap_mul(a, b));
    case Op::divide:
        if (b == 0) divide_by_zero();
        if (wrap_rem(a, b) == 0) return integer_value(wrap_div(a, b));
        return decimal_value(static_cast<double>(a) / static_cast<double>(b));
    case Op::remainder:
        if (b == 0) divide_by_zero();
        return integer_value(wrap_rem(a, b));
    case Op::power: return decimal_value(std::pow(static_cast<double>(a), static_cast<double>(b)));
    }
    return none_value();
}

// A NaN divisor is not zero: it divides, and the result is NaN.
Value decimal_by_decimal(Op op, double a, double b) {
    switch (op) {
    case Op::add: return decimal_value(a + b);
    case Op::subtract: return decimal_value(a - b);
    case Op::multiply: return decimal_value(a * b);
    case Op::divide:
        if (b == 0.0) divide_by_zero();
        return decimal_value(a / b);
    case Op::remainder:
        if (b == 0.0) divide_by_zero();
        return decimal_value(std::fmod(a, b));
    case Op::power: return decimal_value(std::pow(a, b));
    }
    return none_value();
}

// A number first: the rows that put the other datatype first are the same operations with the
// operands exchanged (10 + 0:00:05 is 0:00:05 + 10).
Value number_op(Op op, const Value& a, const Value& b) {
    switch (b.type) {
    case TypeId::integer:
        if (a.type == TypeId::integer) return integer_by_integer(op, a.integer, b.integer);
        return decimal_by_decimal(op, a.decimal, as_double(b));
    case TypeId::decimal: return decimal_by_decimal(op, as_double(a), b.decimal);
    case TypeId::pair: return number_pair(op, a, b);
    case TypeId::tuple:
        if (op == Op::multiply) return number_times_tuple(a, b);
        break;
    case TypeId::time:
        if (op == Op::add || op == Op::multiply) return time_by_number(op, b, a);
        break;
    case TypeId::date:
        if (op == Op::add && a.type == TypeId::integer) return date_op(op, b, a);
        break;
    case TypeId::money: return number_money(op, a, b);
    default: break;
    }
    cannot_use(op, a, b);
}

Value char_op(Op op, const Value& a, const Value& b) {
    if (b.type == TypeId::integer && (op == Op::add || op == Op::subtract)) {
        // Modulo 256 in unsigned arithmetic, whatever the size of the integer.
        uint64_t c = a.chr, k = static_cast<uint64_t>(b.integer);
        return char_value(static_cast<uint8_t>(op == Op::add ? c + k : c - k));
    }
    cannot_use(op, a, b);
}


// --- unary operations -------------------------------------------------------------------------

Value negated(const Value& v) {
    switch (v.type) {
    case TypeId::integer: return integer_value(wrap_neg(v.integer));
    case TypeId::decimal: return decimal_value(-v.decimal);
    case TypeId::pair: return pair_value(wrap_neg(v.pair.x), wrap_neg(v.pair.y));
    case TypeId::time: return time_value(wrap_neg(v.time.secs), -v.time.nanos);
    case TypeId::money: {
        Value r = v;
        r.money = wrap_neg(v.money);
        return r;
    }
    default: return v;
    }
}

// Pairs, times and money get their magnitudes too, as the action's argument block admits them.
Value absolute_of(const Value& v) {
    switch (v.type) {
    case TypeId::integer: return v.integer < 0 ? integer_value(wrap_neg(v.integer)) : v;
    case TypeId::decimal: return decimal_value(std::fabs(v.decimal));
    case TypeId::pair:
        return pair_value(v.pair.x < 0 ? wrap_neg(v.pair.x) : v.pair.x,
                          v.pair.y < 0 ? wrap_neg(v.pair.y) : v.pair.y);
    case TypeId::time: return v.time.secs < 0 || v.time.nanos < 0 ? negated(v) : v;
    case TypeId::money: return v.money < 0 ? negated(v) : v;
    default: return v;
    }
}

// The sign of an integer or decimal: -1, 0 or 1; `kNoSign` for every other datatype and for
// NaN, so that every predicate answers false for them.
constexpr int kNoSign = 2;
int number_sign(const Value& v) {
    if (v.type == TypeId::integer) return (v.integer > 0) - (v.integer < 0);
    if (v.type == TypeId::decimal && !std::isnan(v.decimal)) return (v.decimal > 0.0) - (v.decimal < 0.0);
    return kNoSign;
}

}  // namespace

const char* op_name(Op op) { return kOpNames[static_cast<int>(op)]; }

Value arith_binary(Op op, const Value& a, const Value& b) {
    switch (a.type) {
    case TypeId::integer:
    case TypeId::decimal: return number_op(op, a, b);
    case TypeId::money: return money_op(op, a, b);
    case TypeId::time: return time_op(op, a, b);
    case TypeId::date: return date_op(op, a, b);
    case TypeId::pair: return pair_op(op, a, b);
    case TypeId::tuple: return tuple_op(op, a, b);
    case TypeId::char_: return char_op(op, a, b);
    default: cannot_use(op, a, b);
    }
}

// --- natives ----------------------------------------------------------------------------------

// Counting loops add and subtract small integers more than anything else: that case skips the
// general dispatch (overflow still wraps, as in the general path).
void n_add(Call& c) {
    if (c.count >= 2 && c.args[0].type == TypeId::integer && c.args[1].type == TypeId::integer) {
        c.set_integer(static_cast<int64_t>(static_cast<uint64_t>(c.args[0].integer) + static_cast<uint64_t>(c.args[1].integer)));
        return;
    }
    c.set(arith_binary(Op::add, c.at(0), c.at(1)));
}
void n_subtract(Call& c) {
    if (c.count >= 2 && c.args[0].type == TypeId::integer && c.args[1].type == TypeId::integer) {
        c.set_integer(static_cast<int64_t>(static_cast<uint64_t>(c.args[0].integer) - static_cast<uint64_t>(c.args[1].integer)));
        return;
    }
    c.set(arith_binary(Op::subtract, c.at(0), c.at(1)));
}
void n_multiply(Call& c) { c.set(arith_binary(Op::multiply, c.at(0), c.at(1))); }
void n_divide(Call& c) { c.set(arith_binary(Op::divide, c.at(0), c.at(1))); }
void n_remainder(Call& c) { c.set(arith_binary(Op::remainder, c.at(0), c.at(1))); }
void n_power(Call& c) { c.set(arith_binary(Op::power, c.at(0), c.at(1))); }

void n_negate(Call& c) { c.set(negated(c.at(0))); }
void n_absolute(Call& c) { c.set(absolute_of(c.at(0))); }

void n_zero_q(Call& c) { c.set_logic(number_sign(c.at(0)) == 0); }
void n_positive_q(Call& c) { c.set_logic(number_sign(c.at(0)) == 1); }
void n_negative_q(Call& c) { c.set_logic(number_sign(c.at(0)) == -1); }
void n_odd_q(Call& c) {
    Value v = c.at(0);
    c.set_logic(odd_number(v.type, v.raw[0]));
}
void n_even_q(Call& c) {
    Value v = c.at(0);
    c.set_logic(even_number(v.type, v.raw[0]));
}

// Truth alone: none, unset and false are false, everything else (0, "" and [] too) is true.
// No bitwise operation is performed on any datatype.
void n_not(Call& c) { c.set_logic(!is_true(c.at(0))); }
void n_and_tilde(Call& c) { c.set_logic(is_true(c.at(0)) && is_true(c.at(1))); }
void n_or_tilde(Call& c) { c.set_logic(is_true(c.at(0)) || is_true(c.at(1))); }
void n_xor_tilde(Call& c) { c.set_logic(is_true(c.at(0)) != is_true(c.at(1))); }

}  // namespace vanto::numbers
