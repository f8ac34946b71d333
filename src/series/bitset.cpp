// Bitsets and the set natives: charset, union, intersect, difference, exclude and complement.
#include "series/bitset.h"

#include <cstring>

#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "series/compare.h"

namespace vanto::series {

namespace {

bool has_bits(const Value& v) { return v.type == TypeId::bitset && v.series; }

// The byte of a bitset at k (0..31), zero beyond a short series.
uint8_t bits_byte(const Value& v, int k) { return k < v.series->length ? v.series->bytes()[k] : 0; }

uint8_t* bits_of(const Value& v) { return v.series->bytes(); }

// The code a range end stands for: a char's own, a word's first character. -1 for anything else.
int range_end(const Value& v) {
    if (v.type == TypeId::char_) return v.chr;
    if (v.type == TypeId::word && v.word.sym->length > 0) return static_cast<uint8_t>(v.word.sym->text[0]);
    return -1;
}

bool is_dash(const Value& v) { return v.type == TypeId::word && v.word.sym->view() == "-"; }

// --- set operations on blocks ---------------------------------------------------------------

// The elements of a block from the head of its series, whatever its index.
struct Elements {
    const Value* at;
    int32_t count;
};
Elements elements_of(const Value& block) { return {block.series->cells(), block.series->length}; }

// Appends each element of `from` that passes `keep`, recording it in `taken` when given.
template <class Keep>
void append_if(Series* out, Elements from, ValueIndex* taken, Keep keep) {
    for (int32_t i = 0; i < from.count; ++i) {
        const Value& e = from.at[i];
        if (!keep(e)) continue;
        series_append(out, e);
        if (taken) taken->add(e);
    }
}

ValueIndex index_of(Elements e) {
    ValueIndex index(ValueIndex::Relation::matches, static_cast<size_t>(e.count));
    for (int32_t i = 0; i < e.count; ++i) index.add(e.at[i]);
    return index;
}

Value block_union(Elements a, Elements b) {
    Value out = block_value(a.count + b.count > 8 ? a.count + b.count : 8);
    ValueIndex taken(ValueIndex::Relation::matches, static_cast<size_t>(a.count + b.count));
    auto fresh = [&](const Value& e) { return !taken.contains(e); };
    append_if(out.series, a, &taken, fresh);
    append_if(out.series, b, &taken, fresh);
    return out;
}

Value block_intersect(Elements a, Elements b) {
    Value out = block_value();
    ValueIndex in_b = index_of(b);
    append_if(out.series, a, nullptr, [&](const Value& e) { return in_b.contains(e); });
    return out;
}

Value block_exclude(Elements a, Elements b) {
    Value out = block_value();
    ValueIndex in_b = index_of(b);
    append_if(out.series, a, nullptr, [&](const Value& e) { return !in_b.contains(e); });
    return out;
}

Value block_difference(Elements a, Elements b) {
    Value out = block_value();
    ValueIndex in_a = index_of(a), in_b = index_of(b);
    ValueIndex taken(ValueIndex::Relation::matches);
    append_if(out.series, a, &taken, [&](const Value& e) { return !in_b.contains(e) && !taken.contains(e); });
    append_if(out.series, b, &taken, [&](const Value& e) { return !in_a.contains(e) && !taken.contains(e); });
    return out;
}

// Two bitsets combine bit by bit, two blocks element by element; any other pair of arguments
// (strings, a bitset with a block) gives set1 back unchanged.
void set_operation(Call& c, BitsetMode bits, Value (*blocks)(Elements, Elements)) {
    const Value& a = c.arg(0);
    const Value& b = c.arg(1);
    if (has_bits(a) && has_bits(b)) {
        c.set(bitset_combine(a, b, bits));
    } else if (a.type == TypeId::block && b.type == TypeId::block) {
        c.set(blocks(elements_of(a), elements_of(b)));
    } else {
        c.set(a);
    }
}

}  // namespace

// --- bitset operations ------------------------------------------------------------------------

Value bitset_new() {
    Series* s = series_new(SeriesKind::bytes, kBitsetBytes);
    series_set_length(s, kBitsetBytes);
    std::memset(s->bytes(), 0, kBitsetBytes);
    Value v = make_cell(TypeId::bitset);
    v.series = s;
    return v;
}

void bitset_set(const Value& bitset, int64_t n) {
    if (!has_bits(bitset) || n < 0 || n > 255 || n / 8 >= bitset.series->length) return;
    bits_of(bitset)[n >> 3] |= static_cast<uint8_t>(1u << (n & 7));
}

bool bitset_test(const Value& bitset, int64_t n) {
    if (!has_bits(bitset) || n < 0 || n > 255) return false;
    return (bits_byte(bitset, static_cast<int>(n >> 3)) >> (n & 7)) & 1;
}

Value bitset_combine(const Value& a, const Value& b, BitsetMode mode) {
    Value out = bitset_new();
    uint8_t* o = bits_of(out);
    for (int k = 0; k < kBitsetBytes; ++k) {
        uint8_t x = bits_byte(a, k), y = bits_byte(b, k);
        switch (mode) {
        case BitsetMode::union_: o[k] = x | y; break;
        case BitsetMode::intersection: o[k] = x & y; break;
        case BitsetMode::exclusion: o[k] = x & static_cast<uint8_t>(~y); break;
        case BitsetMode::symmetric_difference: o[k] = x ^ y; break;
        }
    }
    return out;
}

Value bitset_from_spec(const Value& chars) {
    Value out = bitset_new();
    if (chars.type == TypeId::string || chars.type == TypeId::char_ || chars.type == TypeId::binary) {
        // A lone string, char or binary reads as a block holding it.
        Value block = block_value(1);
        series_append(block.series, chars);
        return bitset_from_spec(block);
    }
    if (chars.type != TypeId::block || !chars.series) return out;
    Series* s = chars.series;
    for (int32_t i = 0; i < s->length; ++i) {
        const Value& e = s->cells()[i];
        // A range: both ends are read as codes, and every code between them is set. Checked
        // first, so that the char at the start of a range is part of the range.
        if (i + 2 < s->length && is_dash(s->cells()[i + 1])) {
            int first = range_end(e), last = range_end(s->cells()[i + 2]);
            if (first >= 0 && last >= 0) {
                for (int code = first; code <= last; ++code) bitset_set(out, code);
                i += 2;
                continue;
            }
        }
        switch (e.type) {
        case TypeId::char_: bitset_set(out, e.chr); break;
        case TypeId::string:
            for (unsigned char b : e.series->view(e.index))
                if (b < 128) bitset_set(out, b);
            break;
        case TypeId::binary:
            for (unsigned char b : e.series->view(0)) bitset_set(out, b);
            break;
        case TypeId::bitset:
            if (has_bits(e))
                for (int k = 0; k < kBitsetBytes; ++k) bits_of(out)[k] |= bits_byte(e, k);
            break;
        default: break;
        }
    }
    return out;
}

// --- natives ------------------------------------------------------------------------------------

void n_charset(Call& c) { c.set(bitset_from_spec(c.arg(0))); }

void n_union(Call& c) { set_operation(c, BitsetMode::union_, block_union); }
void n_intersect(Call& c) { set_operation(c, BitsetMode::intersection, block_intersect); }
void n_exclude(Call& c) { set_operation(c, BitsetMode::exclusion, block_exclude); }
void n_difference(Call& c) { set_operation(c, BitsetMode::symmetric_difference, block_difference); }

void n_complement(Call& c) {
    const Value& v = c.arg(0);
    switch (v.type) {
    case TypeId::integer: c.set_integer(~v.integer); return;
    case TypeId::logic: c.set_logic(!v.logic); return;
    case TypeId::bitset:
        if (has_bits(v)) {
            Value out = bitset_new();
            for (int k = 0; k < kBitsetBytes; ++k) bits_of(out)[k] = static_cast<uint8_t>(~bits_byte(v, k));
            c.set(out);
            return;
        }
        c.set(v);
        return;
    default: c.set(v); return;
    }
}

}  // namespace vanto::series
