// Series navigation and element access. Navigation never copies: a result shares the argument's
// series and differs only in its index. file!, url!, email!, issue! and tag! values are text
// and read like strings.
#include <cstdint>

#include "core/context.h"
#include "core/error.h"
#include "core/native.h"
#include "core/series.h"
#include "core/callable.h"
#include "eval/api.h"
#include "core/image.h"
#include "host/library.h"

namespace vanto::series {

namespace {

// Text and binary hold byte elements, block and paren hold cells. image is kept apart because its
// elements are pixels behind v.image, not in a series.
bool is_text(TypeId t) { return is_any_string(t); }
bool is_elements(TypeId t) { return is_text(t) || t == TypeId::binary || t == TypeId::block || t == TypeId::paren; }
// The datatypes navigation treats as series; paths and bitsets are not among them.
bool navigable(TypeId t) { return is_elements(t) || t == TypeId::image; }

// An image counts one element per pixel, so a 3x2 image has length 6, and a null image has length
// 0. Any other value gives its series' whole length, whatever its index.
int64_t length_of(const Value& v) {
    if (v.type == TypeId::image) return v.image ? int64_t{v.image->width} * v.image->height : 0;
    return v.series->length;
}

// Clamps the target into 0..len before narrowing to the 32-bit index, so no navigation native
// gives an index outside the series. With length 5, i = -2 gives 0 and i = 9 gives 5, the tail.
// The result keeps the argument's series and changes only the index.
Value at_index(Value v, int64_t i) {
    int64_t len = length_of(v);
    v.index = static_cast<int32_t>(i < 0 ? 0 : i > len ? len : i);
    return v;
}

// Each pixel takes 4 bytes, read in order into a 4-element tuple. Nothing here checks i, so
// callers keep it below the pixel count.
Value pixel(const ImageRecord* r, int64_t i) {
    const uint8_t* p = r->pixels + i * 4;
    Value t = tuple_value(p[0], p[1], p[2], p[3]);
    t.tuple_len = 4;
    return t;
}

// The element at absolute position i of a series with elements, or none past the end.
Value element(const Value& v, int64_t i) {
    // Positions are absolute from the series head, so callers add the index themselves. Negative
    // or too-large positions give none.
    if (i < 0 || i >= length_of(v)) return none_value();
    switch (v.type) {
    case TypeId::binary: return integer_value(v.series->bytes()[i]);
    case TypeId::block:
    case TypeId::paren: return v.series->cells()[i];
    case TypeId::image: return pixel(v.image, i);
    // Every text type reads a byte as a char.
    default: return char_value(v.series->bytes()[i]);
    }
}

// Offsets count their low 32 bits; logic counts 1 for true.
int64_t offset_of(const Value& v) {
    // An integer keeps only its low 32 bits, as a signed value, so 2^32 + 3 moves by 3. A decimal
    // goes through double_to_int64 and is narrowed the same way. Any other type moves by 0.
    if (v.type == TypeId::logic) return v.logic ? 1 : 0;
    if (v.type == TypeId::integer) return static_cast<int32_t>(v.integer);
    if (v.type == TypeId::decimal) return static_cast<int32_t>(double_to_int64(v.decimal));
    return 0;
}

Value time_part(const Value& t, int p) {
    switch (p) {
    // Parts 0..2 are hours, minutes and seconds of the total seconds. For example, 3725 seconds
    // and half a second in nanos give 1, 2 and 5.5.
    case 0: return integer_value(t.time.secs / 3600);
    case 1: return integer_value((t.time.secs % 3600) / 60);
    case 2: return decimal_value(static_cast<double>(t.time.secs % 60) + t.time.nanos / 1e9);
    default: return none_value();
    }
}

Value date_part(const Value& d, int p) {
    int64_t y;
    int m, day;
    // days_to_date splits the day count into year, month and day, which parts 0, 1 and 2 return.
    days_to_date(d.date.days, y, m, day);
    switch (p) {
    case 0: return integer_value(y);
    case 1: return integer_value(m);
    case 2: return integer_value(day);
    default: return none_value();
    }
}

bool is_self(const Symbol* s) { return s == sym::self; }

// Part 0 gives the words, part 1 the values, and part 2 a body of set-word and value pairs. The
// loops skip the self field. Parts 0 and 1 put it first anyway, as the word self and as the object
// itself; part 2 leaves it out. That extra first entry is why the block is sized count + 1.
Value object_part(const Value& o, int p) {
    Context* c = o.context;
    Value out = block_value(c->count + 1);
    if (p == 0) {
        series_append(out.series, word_value(TypeId::word, sym::self));
        for (int32_t i = 0; i < c->count; ++i)
            if (!is_self(c->names[i])) series_append(out.series, word_value(TypeId::word, c->names[i]));
    } else if (p == 1) {
        series_append(out.series, o);
        for (int32_t i = 0; i < c->count; ++i)
            if (!is_self(c->names[i])) series_append(out.series, c->values[i]);
    } else if (p == 2) {
        for (int32_t i = 0; i < c->count; ++i) {
            if (is_self(c->names[i])) continue;
            series_append(out.series, word_value(TypeId::set_word, c->names[i]));
            series_append(out.series, c->values[i]);
        }
    } else {
        return none_value();
    }
    return out;
}

// Gives part p of a value, counted from 0: a component for scalars, the element p places after the
// index for series, and spec or body for callables.
Value nth(const Value& v, int p) {
    switch (v.type) {
    case TypeId::tuple: return p < v.tuple_len ? integer_value(v.tuple[p]) : none_value();
    case TypeId::pair: return p == 0 ? integer_value(v.pair.x) : p == 1 ? integer_value(v.pair.y) : none_value();
    case TypeId::time: return time_part(v, p);
    case TypeId::date: return date_part(v, p);
    case TypeId::object: return object_part(v, p);
    case TypeId::struct_: return host::struct_part(v, p);
    case TypeId::function:
    case TypeId::native:
    case TypeId::op:
    case TypeId::routine:
        if (!v.callable) return none_value();
        // Parts 0 and 2 both give the spec. Only a function! has a body, at part 1.
        if (p == 0 || p == 2) return v.callable->spec;
        if (p == 1) return v.type == TypeId::function ? function_body(v.callable) : none_value();
        return none_value();
    default:
        if (is_elements(v.type) || v.type == TypeId::image) {
            if (v.type == TypeId::image && !v.image) return none_value();
            // p is relative to the index, and element turns index + p past the end into none.
            return element(v, int64_t{v.index} + p);
        }
        // Any other value is its own first part and has nothing after it.
        return p == 0 ? v : none_value();
    }
}

void ordinal(Call& c, int p) {
    const Value& v = c.arg(0);
    // Only first raises past_end when a text, binary, block or paren value is at or past its tail.
    // second onward give none there through element.
    if (p == 0 && is_elements(v.type) && v.index >= v.series->length) raise_error(ErrorId::past_end);
    c.set(nth(v, p));
}

// pick's position: true is 1, false is 2, otherwise the integer.
int64_t position_of(const Value& v) {
    // Unlike offset_of, integers are not narrowed here. Zero and negatives are rejected later by
    // the callers.
    if (v.type == TypeId::logic) return v.logic ? 1 : 2;
    if (v.type == TypeId::integer) return v.integer;
    if (v.type == TypeId::decimal) return double_to_int64(v.decimal);
    return 0;
}

}  // namespace

// Each navigation native gives a non-series argument back unchanged.
void n_head(Call& c) { c.set(navigable(c.type(0)) ? at_index(c.arg(0), 0) : c.arg(0)); }
void n_tail(Call& c) { c.set(navigable(c.type(0)) ? at_index(c.arg(0), length_of(c.arg(0))) : c.arg(0)); }
void n_next(Call& c) { c.set(navigable(c.type(0)) ? at_index(c.arg(0), int64_t{c.arg(0).index} + 1) : c.arg(0)); }
void n_back(Call& c) { c.set(navigable(c.type(0)) ? at_index(c.arg(0), int64_t{c.arg(0).index} - 1) : c.arg(0)); }
void n_skip(Call& c) {
    // skip moves from the current index: with index 2 and offset -5, the result clamps to 0.
    c.set(navigable(c.type(0)) ? at_index(c.arg(0), int64_t{c.arg(0).index} + offset_of(c.arg(1))) : c.arg(0));
}
// at counts from the head, 1-based, not from the current index. at 3 gives index 2, and at 0 or
// below clamps to the head.
void n_at(Call& c) { c.set(navigable(c.type(0)) ? at_index(c.arg(0), offset_of(c.arg(1)) - 1) : c.arg(0)); }

// Reports the 1-based position; values that are not series report 1.
void n_index_q(Call& c) { c.set_integer(navigable(c.type(0)) ? int64_t{c.arg(0).index} + 1 : 1); }

void n_length_q(Call& c) {
    const Value& v = c.arg(0);
    if (is_elements(v.type)) {
        // Counts from the index to the end, and gives 0 when the index lies beyond a series that
        // has shrunk.
        int64_t n = v.series->length - v.index;
        c.set_integer(n < 0 ? 0 : n);
        return;
    }
    switch (v.type) {
    case TypeId::tuple: c.set_integer(v.tuple_len); return;
    // An image's length is its pixel count, whatever its index.
    case TypeId::image: c.set_integer(length_of(v)); return;
    case TypeId::object: c.set_integer(v.context->count); return;
    case TypeId::function:
    case TypeId::native:
    // These three report 2; routine is not listed, so it falls to the default of 1.
    case TypeId::op: c.set_integer(2); return;
    default: c.set_integer(1);
    }
}

void n_head_q(Call& c) { c.set_logic(navigable(c.type(0)) && c.arg(0).index == 0); }
// Values that are not series count as being at their tail.
void n_tail_q(Call& c) { c.set_logic(!navigable(c.type(0)) || c.arg(0).index >= length_of(c.arg(0))); }
void n_empty_q(Call& c) {
    const Value& v = c.arg(0);
    // An image is never empty. Other series test their whole length, not what follows the index.
    // Among values that are not series, only none is empty.
    if (v.type == TypeId::image) c.set_logic(false);
    else if (navigable(v.type)) c.set_logic(v.series->length == 0);
    else c.set_logic(v.type == TypeId::none);
}
void n_series_q(Call& c) { c.set_logic(navigable(c.type(0))); }

void n_first(Call& c) { ordinal(c, 0); }
void n_second(Call& c) { ordinal(c, 1); }
void n_third(Call& c) { ordinal(c, 2); }
void n_fourth(Call& c) { ordinal(c, 3); }
void n_fifth(Call& c) { ordinal(c, 4); }
void n_sixth(Call& c) { ordinal(c, 5); }
void n_seventh(Call& c) { ordinal(c, 6); }
void n_eighth(Call& c) { ordinal(c, 7); }
void n_ninth(Call& c) { ordinal(c, 8); }
void n_tenth(Call& c) { ordinal(c, 9); }

void n_last(Call& c) {
    const Value& v = c.arg(0);
    if (is_elements(v.type)) {
        int64_t len = v.series->length;
        // A value at or past its tail gives none. Otherwise the result is the series' final
        // element, whatever the index.
        c.set(v.index >= len ? none_value() : element(v, len - 1));
    } else if (v.type == TypeId::tuple) {
        c.set(v.tuple_len ? integer_value(v.tuple[v.tuple_len - 1]) : none_value());
    } else {
        // An image, like any other type not handled above, gives none.
        c.set_none();
    }
}

void n_pick(Call& c) {
    const Value& v = c.arg(0);
    if (v.type == TypeId::object) {
        const Value& w = c.arg(1);
        // An object takes a word key and looks it up in its context. An unknown word or a key that
        // is not a word gives none.
        Value* slot = w.type == TypeId::word ? context_find(v.context, w.word.sym) : nullptr;
        c.set(slot ? *slot : none_value());
        return;
    }
    int64_t n = position_of(c.arg(1));
    // Positions are 1-based from the index. 0 and negatives give none; false reaches here as 2.
    if (n <= 0) {
        c.set_none();
        return;
    }
    if (is_elements(v.type)) {
        // n must not exceed what remains after the index. With length 5 and index 2, pick 3 reads
        // absolute position 4, and pick 4 is none.
        c.set(n <= v.series->length - v.index ? element(v, v.index + n - 1) : none_value());
    } else if (v.type == TypeId::image) {
        c.set(v.image && n <= length_of(v) ? pixel(v.image, n - 1) : none_value());
    } else if (v.type == TypeId::time || v.type == TypeId::date) {
        // time and date have three parts. tuple and pair pass any n up to 10, and nth gives none
        // past their own lengths.
        c.set(n <= 3 ? nth(v, static_cast<int>(n - 1)) : none_value());
    } else if (v.type == TypeId::tuple || v.type == TypeId::pair) {
        c.set(n <= 10 ? nth(v, static_cast<int>(n - 1)) : none_value());
    } else {
        c.set_none();
    }
}

void n_poke(Call& c) {
    const Value& v = c.arg(0);
    const Value& nv = c.arg(2);
    // The result stays none whenever the write is refused.
    c.set_none();
    switch (v.type) {
    case TypeId::block:
    case TypeId::paren: {
        int64_t n = position_of(c.arg(1));
        if (n >= 1 && n <= v.series->length - v.index) {
            // The position is 1-based from the index, as in pick, and the cell is written through
            // cells_to_write.
            v.series->cells_to_write()[v.index + n - 1] = nv;
            c.set(nv);
        }
        return;
    }
    case TypeId::image: {
        int64_t n = position_of(c.arg(1));
        if (!v.image || n < 1 || n > length_of(v)) return;
        uint8_t* p = v.image->pixels + (n - 1) * 4;
        // A tuple writes its first three bytes, then its fourth or 0. An integer writes its low
        // byte to the first three channels and 0 to the fourth.
        if (nv.type == TypeId::tuple) {
            p[0] = nv.tuple[0];
            p[1] = nv.tuple[1];
            p[2] = nv.tuple[2];
            p[3] = nv.tuple_len > 3 ? nv.tuple[3] : 0;
        } else if (nv.type == TypeId::integer) {
            p[0] = p[1] = p[2] = static_cast<uint8_t>(nv.integer);
            p[3] = 0;
        } else {
            return;
        }
        c.set(nv);
        return;
    }
    case TypeId::pair:
    case TypeId::tuple:
    case TypeId::time:
    // For these types, poke gives what pick gives for the same position and writes nothing.
    case TypeId::date: n_pick(c); return;
    default:
        if (!is_text(v.type) && v.type != TypeId::binary) return;
        // Text and binary take only an integer position. A char writes its code and an integer its
        // low byte; any other value is refused.
        if (c.type(1) != TypeId::integer) return;
        {
            int64_t n = c.arg(1).integer;
            if (n < 1 || n > v.series->length - v.index) return;
            uint8_t b;
            if (nv.type == TypeId::char_) b = nv.chr;
            else if (nv.type == TypeId::integer) b = static_cast<uint8_t>(nv.integer);
            else return;
            v.series->bytes()[v.index + n - 1] = b;
            c.set(nv);
        }
    }
}

void n_clear(Call& c) {
    Value v = c.arg(0);
    // A paren is code more than data: clear leaves it as it is.
    if (is_elements(v.type) && v.type != TypeId::paren && v.index < v.series->length) {
        // Cell storage removes the cells from the index onward through series_remove. Byte storage
        // is cut by setting its length to the index.
        if (v.series->kind == SeriesKind::values) series_remove(v.series, v.index, v.series->length - v.index);
        else series_set_length(v.series, v.index);
    }
    // Returns the argument with its index unchanged. Clearing at or past the tail changes nothing.
    c.set(v);
}

}  // namespace vanto::series
