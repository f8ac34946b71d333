// Path evaluation. Each step applies one key to the current value, by the value's datatype.
#include "eval/path.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/series.h"
#include "eval/eval.h"
#include "core/image.h"
#include "host/library.h"
#include "text/molder.h"

namespace vanto {

namespace {

// The name used in error messages: a word's own spelling, or "path" for any other key.
const char* key_name(const Value& k) { return is_any_word(k.type) ? k.word.sym->c_str() : "path"; }

// get-word keys yield their word's value, lit-word keys a plain word; other keys stand as they are.
Value path_key(const Value& e) {
    // A get-word key is read through its own binding; when it has no value, the get-word itself
    // becomes the key.
    if (e.type == TypeId::get_word) {
        if (Value* slot = lookup_word(e.word.sym, e.word.binding)) return *slot;
        return e;
    }
    if (e.type == TypeId::lit_word) return word_value(TypeId::word, e.word.sym);
    return e;
}

// Only a plain word matches, compared without case. Lit-word keys still match because path_key has
// already turned them into plain words.
bool word_is(const Value& k, const char* name) {
    return k.type == TypeId::word && names_equal_nocase(k.word.sym->view(), name);
}

// The cells from the value's index to the tail. An index past the tail gives 0, so every range
// check below fails on such a value.
int32_t remaining(const Value& v) {
    int32_t n = v.series->length - v.index;
    return n < 0 ? 0 : n;
}

// The refinements of a function named by a path: the word elements after the function.
void take_refinements(Series* path, int32_t from) {
    // Only word elements count. Other elements are skipped, and words past the 32nd are dropped.
    g_interp.pending_count = 0;
    for (int32_t i = from; i < path->length; ++i) {
        const Value& e = path->cells()[i];
        if (e.type == TypeId::word && g_interp.pending_count < 32)
            g_interp.pending_refs[g_interp.pending_count++] = e.word.sym;
    }
}

Value call_with_path_refinements(const Value& fn, Series* path, int32_t from, Series* block, int32_t& pos) {
    take_refinements(path, from);
    Value r = gather_and_call(fn, block, pos);
    // Cleared after the call so that a later call does not see these refinements.
    g_interp.pending_count = 0;
    return r;
}

// Appends the key to the text from cur's index, adding '/' only when the base is non-empty and
// does not already end in one. %dir with key 3 gives %dir/3, %dir/ with 'a gives %dir/a, and an
// empty base gives just the key. The +2 covers the slash.
Value file_join(const Value& cur, const Value& key) {
    std::string_view base = cur.series->view(cur.index);
    char num[32];
    std::string_view add;
    if (key.type == TypeId::integer) {
        std::snprintf(num, sizeof num, "%" PRId64, key.integer);
        add = num;
    } else if (is_any_string(key.type)) {
        // Any text key joins, so dir/:name works when name holds a file.
        add = key.series->view(key.index);
    } else if (key.type == TypeId::word || key.type == TypeId::lit_word) {
        add = key.word.sym->view();
    } else {
        // Decimals, blocks and any other key kinds cannot name a path part.
        raise_error(ErrorId::invalid_path, "path");
    }
    Series* s = series_new(SeriesKind::text, static_cast<int64_t>(base.size() + add.size() + 2));
    series_append_text(s, base);
    if (!base.empty() && base.back() != '/') series_append_byte(s, '/');
    series_append_text(s, add);
    // The new series keeps cur's datatype, so a url stays a url!.
    return series_value(cur.type, s);
}

// Only word keys name fields. Anything else raises invalid_path before the date is split into
// year, month and day.
Value date_field(const Value& d, const Value& key) {
    if (!is_any_word(key.type)) raise_error(ErrorId::invalid_path, "path");
    int64_t y;
    int m, day;
    days_to_date(d.date.days, y, m, day);
    if (word_is(key, "year")) return integer_value(y);
    if (word_is(key, "month")) return integer_value(m);
    if (word_is(key, "day")) return integer_value(day);
    if (word_is(key, "date")) return date_value(d.date.days);
    // A date with no time part gives none here, not a zero time.
    if (word_is(key, "time")) return d.has_time ? time_value(d.date.secs, d.date.nanos) : none_value();
    // The double modulo keeps negative day counts in 1..7. Days 0 give (3 % 7 + 7) % 7 + 1 = 4,
    // and days -4 give (-1 + 7) % 7 + 1 = 7.
    if (word_is(key, "weekday")) return integer_value(((d.date.days + 3) % 7 + 7) % 7 + 1);
    // Counted from January 1 of the same year, which gives 1.
    if (word_is(key, "yearday")) return integer_value(d.date.days - date_to_days(y, 1, 1) + 1);
    // The zone is kept in minutes and returned as a time in seconds: zone 90 gives 5400 seconds.
    if (word_is(key, "zone")) return time_value(int64_t{d.date.zone} * 60, 0);
    raise_error(ErrorId::no_field, key.word.sym->c_str());
}

// Secs 3725 with nanos 500000000 give hour 1, minute 2 and second 5.5. Non-word keys reach the
// final raise.
Value time_field(const Value& t, const Value& key) {
    if (word_is(key, "hour")) return integer_value(t.time.secs / 3600);
    if (word_is(key, "minute")) return integer_value((t.time.secs % 3600) / 60);
    if (word_is(key, "second")) return decimal_value(static_cast<double>(t.time.secs % 60) + t.time.nanos / 1e9);
    raise_error(ErrorId::no_field, key_name(key));
}

// Word keys read the size fields. An integer key is a 1-based pixel number, with four bytes per
// pixel, from 1 to width*height. A null record raises for both.
Value image_field(const Value& img, const Value& key) {
    ImageRecord* r = img.image;
    if (key.type == TypeId::word) {
        if (!r) raise_error(ErrorId::no_field, key.word.sym->c_str());
        if (word_is(key, "size")) return pair_value(r->width, r->height);
        if (word_is(key, "width")) return integer_value(r->width);
        if (word_is(key, "height")) return integer_value(r->height);
        raise_error(ErrorId::no_field, key.word.sym->c_str());
    }
    if (key.type == TypeId::integer) {
        int64_t n = key.integer;
        // n = 1 reads bytes 0..3; n = width*height reads the last four.
        if (!r || n < 1 || n > int64_t{r->width} * r->height) raise_error(ErrorId::out_of_range);
        const uint8_t* p = r->pixels + (n - 1) * 4;
        Value t = tuple_value(p[0], p[1], p[2], p[3]);
        // The tuple carries all four bytes, alpha included.
        t.tuple_len = 4;
        return t;
    }
    raise_error(ErrorId::invalid_path, "path");
}

// One selection step of a path. `fn_out` receives a function met in an object field.
Value select_step(const Value& cur, const Value& key, bool& is_function) {
    // is_function can only become true for an object field. The other datatypes leave it false.
    is_function = false;
    switch (cur.type) {
    case TypeId::object: {
        // An object can only be stepped into by a word key; "?" stands in the message for any
        // other key.
        if (!is_any_word(key.type)) raise_error(ErrorId::no_field, "?");
        Value* slot = context_find(cur.context, key.word.sym);
        if (!slot) raise_error(ErrorId::no_field, key.word.sym->c_str());
        is_function = is_any_function(slot->type);
        return *slot;
    }
    case TypeId::file:
    case TypeId::url:
    case TypeId::email: return file_join(cur, key);
    case TypeId::string:
    case TypeId::binary:
        if (key.type == TypeId::integer) {
            // A 1-based byte counted from the series' index, returned as a char! for binaries too.
            if (key.integer < 1 || key.integer > remaining(cur)) raise_error(ErrorId::out_of_range);
            return char_value(cur.series->bytes()[cur.index + key.integer - 1]);
        }
        // A word key raises; any other key kind leaves the series unchanged as the step's result.
        if (key.type == TypeId::word) raise_error(ErrorId::invalid_path, key.word.sym->c_str());
        return cur;
    case TypeId::block:
        if (key.type == TypeId::integer) {
            if (key.integer < 1 || key.integer > remaining(cur)) raise_error(ErrorId::out_of_range);
            // A 1-based pick from the block's index. A word key selects the cell after the first
            // matching name, and other keys leave the block unchanged.
            return cur.series->cells()[cur.index + key.integer - 1];
        }
        if (key.type == TypeId::word) {
            int32_t at = block_field_at(cur, key);
            if (at < 0) raise_error(ErrorId::no_field, key.word.sym->c_str());
            return cur.series->cells()[at + 1];
        }
        return cur;
    case TypeId::image: return image_field(cur, key);
    case TypeId::struct_:
        if (key.type == TypeId::word) return host::struct_get(cur, key.word.sym);
        raise_error(ErrorId::invalid_path, key_name(key));
    case TypeId::tuple:
        if (key.type == TypeId::integer) {
            // Positions 1..tuple_len, each read as an integer 0..255.
            if (key.integer < 1 || key.integer > cur.tuple_len) raise_error(ErrorId::out_of_range);
            return integer_value(cur.tuple[key.integer - 1]);
        }
        raise_error(ErrorId::invalid_path, key_name(key));
    case TypeId::date: return date_field(cur, key);
    case TypeId::time: return time_field(cur, key);
    case TypeId::pair:
        if (key.type == TypeId::word) {
            if (word_is(key, "x")) return integer_value(cur.pair.x);
            if (word_is(key, "y")) return integer_value(cur.pair.y);
            raise_error(ErrorId::no_field, key.word.sym->c_str());
        }
        // 1 gives x and 2 gives y; any other integer gives 0 rather than raising.
        if (key.type == TypeId::integer) return integer_value(key.integer == 1 ? cur.pair.x : key.integer == 2 ? cur.pair.y : 0);
        raise_error(ErrorId::invalid_path, "path");
    default:
        if (key.type == TypeId::word) raise_error(ErrorId::invalid_path, key.word.sym->c_str());
        raise_error(ErrorId::invalid_path, "path");
    }
}

// Halves round away from zero: 2.5 gives 3, -2.5 gives -3, 2.4 gives 2.
int64_t round_half_away(double d) { return static_cast<int64_t>(d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5)); }

void set_date_field(Value& d, const Value& key, const Value& v) {
    int64_t y;
    int m, day;
    days_to_date(d.date.days, y, m, day);
    // A value that is not an integer falls back to the current part, so setting year to a string
    // leaves the date as it was.
    auto int_of = [&](int64_t fallback) { return v.type == TypeId::integer ? v.integer : fallback; };
    if (word_is(key, "year")) d.date.days = date_to_days(int_of(y), m, day);
    else if (word_is(key, "month")) d.date.days = date_to_days(y, int_of(m), day);
    else if (word_is(key, "day")) d.date.days = date_to_days(y, m, int_of(day));
    else if (word_is(key, "date")) {
        if (v.type != TypeId::date) raise_error(ErrorId::invalid_arg, "date");
        d.date.days = v.date.days;
    } else if (word_is(key, "zone")) {
        // The zone is stored in minutes. A time is divided down (1:30 gives 90), and an integer
        // counts hours (2 gives 120).
        if (v.type == TypeId::time) d.date.zone = static_cast<int32_t>(v.time.secs / 60);
        else if (v.type == TypeId::date) d.date.zone = v.date.zone;
        else if (v.type == TypeId::integer) d.date.zone = static_cast<int32_t>(v.integer * 60);
        else raise_error(ErrorId::invalid_arg, "zone");
    } else if (word_is(key, "time")) {
        switch (v.type) {
        // Clearing the time also clears the zone and marks the date as date-only.
        case TypeId::none:
            d.date.secs = 0;
            d.date.nanos = 0;
            d.date.zone = 0;
            d.has_time = 0;
            return;
        case TypeId::time:
            d.date.secs = v.time.secs;
            d.date.nanos = v.time.nanos;
            break;
        case TypeId::date:
            d.date.secs = v.date.secs;
            d.date.nanos = v.date.nanos;
            d.date.zone = v.date.zone;
            break;
        case TypeId::integer:
            d.date.secs = v.integer;
            d.date.nanos = 0;
            break;
        // The whole seconds come from floor and the fraction becomes nanoseconds. 12.25 gives 12
        // and 250000000; -1.5 gives -2 and 500000000.
        case TypeId::decimal: {
            double secs = std::floor(v.decimal);
            d.date.secs = static_cast<int64_t>(secs);
            d.date.nanos = static_cast<int32_t>(round_half_away((v.decimal - secs) * 1e9));
            break;
        }
        default: raise_error(ErrorId::invalid_arg, "time");
        }
        // Every accepted kind except none leaves the date with a time part.
        d.has_time = 1;
    } else {
        raise_error(ErrorId::no_field, key_name(key));
    }
}

// The final assignment of a set-path. `slot` is the variable or field holding `container`, or
// null when there is none (scalar changes are then lost, as there is nowhere to keep them).
void assign_step(Value* slot, Value container, const Value& key, const Value& v) {
    // Objects, series, images and structs change in place through their shared storage. Dates,
    // pairs and tuples change only this local copy, which is then written back through slot when
    // there is one.
    switch (container.type) {
    case TypeId::object:
        // A non-word key on an object is ignored without an error.
        if (is_any_word(key.type)) context_set(container.context, key.word.sym, v);
        return;
    case TypeId::string:
    case TypeId::binary:
        if (key.type != TypeId::integer) return;
        if (key.integer < 1 || key.integer > remaining(container)) raise_error(ErrorId::out_of_range);
        {
            uint8_t b;
            // A char gives its code, and an integer keeps its low byte (300 gives 44). Anything
            // else gives the first byte of its formed text.
            if (v.type == TypeId::char_) b = v.chr;
            else if (v.type == TypeId::integer) b = static_cast<uint8_t>(v.integer);
            else b = static_cast<uint8_t>(text::form_to_text(v)[0]);
            container.series->bytes()[container.index + key.integer - 1] = b;
        }
        return;
    case TypeId::block:
    case TypeId::paren:
        if (key.type == TypeId::integer) {
            if (key.integer < 1 || key.integer > remaining(container)) raise_error(ErrorId::out_of_range);
            container.series->cells_to_write()[container.index + key.integer - 1] = v;
            return;
        }
        // A word key works only on a block! (not a paren). It replaces the value after the first
        // matching name, or appends the name and value: [a 1] set at b to 2 becomes [a 1 b 2].
        if (key.type == TypeId::word && container.type == TypeId::block && container.series) {
            Series* s = container.series;
            if (int32_t at = block_field_at(container, key); at >= 0) {
                s->cells_to_write()[at + 1] = v;
                return;
            }
            series_append(s, word_value(TypeId::word, key.word.sym));
            series_append(s, v);
        }
        return;
    case TypeId::image: {
        ImageRecord* r = container.image;
        // Unlike reading, writing a wrong key, a non-tuple value or an out-of-range pixel does
        // nothing. A three-byte tuple writes alpha 0.
        if (key.type != TypeId::integer || v.type != TypeId::tuple || !r) return;
        if (key.integer < 1 || key.integer > int64_t{r->width} * r->height) return;
        uint8_t* p = r->pixels + (key.integer - 1) * 4;
        p[0] = v.tuple[0];
        p[1] = v.tuple[1];
        p[2] = v.tuple[2];
        p[3] = v.tuple_len > 3 ? v.tuple[3] : 0;
        return;
    }
    case TypeId::struct_:
        if (key.type == TypeId::word) host::struct_set(container, key.word.sym, v);
        return;
    case TypeId::date:
        if (!is_any_word(key.type)) return;
        set_date_field(container, key, v);
        if (slot) *slot = container;
        return;
    case TypeId::pair:
        if (!is_any_word(key.type)) return;
        {
            // Integers are taken as they are and decimals rounded (2.5 gives 3). Other values set
            // the coordinate to 0.
            int64_t n = v.type == TypeId::integer ? v.integer
                        : v.type == TypeId::decimal ? round_half_away(v.decimal) : 0;
            if (word_is(key, "x")) container.pair.x = n;
            else if (word_is(key, "y")) container.pair.y = n;
            else raise_error(ErrorId::no_field, key_name(key));
        }
        if (slot) *slot = container;
        return;
    case TypeId::tuple:
        if (key.type != TypeId::integer) return;
        // Positions 1..10 are accepted whatever tuple_len is. A non-integer value writes 0, and an
        // integer keeps its low byte.
        if (key.integer < 1 || key.integer > 10) raise_error(ErrorId::out_of_range);
        container.tuple[key.integer - 1] = v.type == TypeId::integer ? static_cast<uint8_t>(v.integer) : 0;
        if (slot) *slot = container;
        return;
    default: return;
    }
}

}  // namespace

// Where a word key names a value in a block: the position of the first word equal to it (any
// case) that has a cell after it, or -1. Equality of a word is this and no more, so the general
// comparison is not called for every cell passed over.
int32_t block_field_at(const Value& block, const Value& key) {
    // Matching compares folded symbols, so Name and name are equal. The i + 1 bound means a word
    // in the last cell, with no value after it, is never found. In [name "x" age], 'name gives 0
    // and 'age gives -1. A negative index starts the scan at the head.
    const Series* s = block.series;
    if (!s) return -1;
    const Symbol* folded = key.word.sym->folded;
    const Value* cells = s->cells();
    for (int32_t i = block.index < 0 ? 0 : block.index; i + 1 < s->length; ++i)
        if (cells[i].type == TypeId::word && cells[i].word.sym->folded == folded) return i;
    return -1;
}

// A head word is found through the hint cell of the path itself. A function there is called with
// the rest of the path as refinements, taking its arguments from block at pos. Any other head is
// evaluated by eval_value.
Value eval_path(const Value& path, Series* block, int32_t& pos) {
    Series* p = path.series;
    if (!p || p->length == 0) return none_value();
    Value first = p->cells()[0];
    Value cur;
    if (first.type == TypeId::word) {
        Value* slot = lookup_cell(p->cells_for_hints()[0]);
        if (!slot) raise_error(ErrorId::not_defined, first.word.sym->c_str());
        if (is_any_function(slot->type)) return call_with_path_refinements(*slot, p, 1, block, pos);
        cur = *slot;
    } else {
        cur = eval_value(first);
    }
    for (int32_t i = 1; i < p->length; ++i) {
        Value& cell = p->cells_for_hints()[i];
        if (cell.type == TypeId::word) {
            // An object field named by a plain word: through the slot the path cell remembers.
            if (cur.type == TypeId::object) {
                // When the hinted lookup finds nothing, control falls to select_step, which
                // searches again and raises no_field for a missing name.
                if (Value* slot = context_find_hinted(cur.context, cell)) {
                    if (is_any_function(slot->type)) return call_with_path_refinements(*slot, p, i + 1, block, pos);
                    cur = *slot;
                    continue;
                }
            } else if (cur.type == TypeId::block) {
                // A record kept as a block of names and values; a missing name raises below.
                if (int32_t at = block_field_at(cur, cell); at >= 0) {
                    cur = cur.series->cells()[at + 1];
                    continue;
                }
            }
        }
        // Every key not handled above goes through path_key and select_step, which raise on a
        // missing field or an index out of range.
        Value key = path_key(cell);
        bool is_function;
        Value next = select_step(cur, key, is_function);
        // A function met in an object field is called at once. The elements after it become
        // refinements, not further keys.
        if (is_function && cur.type == TypeId::object) return call_with_path_refinements(next, p, i + 1, block, pos);
        cur = next;
    }
    return cur;
}

// A path of fewer than two elements, or one whose head word has no value, assigns nothing. slot
// follows the variable or field that holds cur, so that date, pair and tuple changes can be stored
// back.
void eval_set_path(const Value& path, const Value& v) {
    Series* p = path.series;
    if (!p || p->length < 2) return;
    int32_t last_at = p->length - 1;
    Value key = path_key(p->cells()[last_at]);
    Value first = p->cells()[0];
    Value* slot = nullptr;
    Value cur;
    if (first.type == TypeId::word) {
        slot = lookup_cell(p->cells_for_hints()[0]);
        if (!slot) return;
        cur = *slot;
    } else {
        cur = eval_value(first);
    }
    for (int32_t i = 1; i < p->length - 1; ++i) {
        Value k = path_key(p->cells()[i]);
        // A struct field holding another struct leads into that struct, as a field does in C.
        if (cur.type == TypeId::struct_ && k.type == TypeId::word) {
            // A struct's field is no slot of ours, so a scalar change made past this step is not
            // stored back.
            slot = nullptr;
            cur = host::struct_get(cur, k.word.sym);
            continue;
        }
        if (cur.type != TypeId::object) break;  // the last key applies to this value
        if (!is_any_word(k.type)) raise_error(ErrorId::no_field, "?");
        slot = context_find(cur.context, k.word.sym);
        if (!slot) raise_error(ErrorId::no_field, k.word.sym->c_str());
        cur = *slot;
    }
    // A field named by a plain word: through the slot the path cell remembers (the cell read
    // again, as evaluating the path's head may have changed the path).
    if (cur.type == TypeId::object && key.type == TypeId::word && last_at < p->length) {
        Value& last = p->cells_for_hints()[last_at];
        if (last.type == TypeId::word && last.word.sym == key.word.sym) {
            if (Value* field = context_find_hinted(cur.context, last)) {
                *field = v;
                return;
            }
        }
    }
    // Every other case, including an object field the hint could not find, goes through
    // assign_step.
    assign_step(slot, cur, key, v);
}

// Missing object fields give none, and an out-of-range block index or an unmatched key kind leaves
// the value as it is rather than raising. A function reached this way is returned, not called, and
// a head word without a value gives none.
Value eval_get_path(const Value& path) {
    Series* p = path.series;
    if (!p || p->length == 0) return none_value();
    Value first = p->cells()[0];
    Value cur;
    if (first.type == TypeId::word) {
        Value* slot = lookup_cell(p->cells_for_hints()[0]);
        if (!slot) return none_value();
        cur = *slot;
    } else {
        cur = eval_value(first);
    }
    for (int32_t i = 1; i < p->length; ++i) {
        Value key = path_key(p->cells()[i]);
        if (cur.type == TypeId::object && is_any_word(key.type)) {
            Value* slot = context_find(cur.context, key.word.sym);
            cur = slot ? *slot : none_value();
        } else if (cur.type == TypeId::block && key.type == TypeId::integer) {
            if (key.integer >= 1 && key.integer <= remaining(cur)) cur = cur.series->cells()[cur.index + key.integer - 1];
        } else if (cur.type == TypeId::struct_ && key.type == TypeId::word) {
            cur = host::struct_get(cur, key.word.sym);
        } else if (cur.type == TypeId::block && key.type == TypeId::word) {
            if (int32_t at = block_field_at(cur, key); at >= 0) cur = cur.series->cells()[at + 1];
        }
    }
    return cur;
}

}  // namespace vanto
