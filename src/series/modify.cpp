// Series modification: inserting into, changing, removing from, copying and reversing series, and
// the table versions of append, join, rejoin, reform and replace that the boot library shadows.
//
// Every insertion goes through `splice`, which takes its material as it was before anything
// moved: series storage moves when it grows, and a block inserted into itself must not re-read
// the elements it is busy shifting.
#include "series/modify.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/context.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "core/image.h"
#include "series/compare.h"
#include "text/molder.h"

namespace vanto::series {

std::optional<int64_t> part_count(const Value& target, const Value& range) {
    int64_t n;
    if (range.type == TypeId::integer) {
        n = range.integer;
    } else if (range.type == TypeId::decimal) {
        double d = range.decimal;
        // Beyond the series limit every count means "all of it"; NaN means nothing.
        n = std::isnan(d) ? 0 : d >= 0x1p62 ? (int64_t{1} << 62) : d <= -0x1p62 ? -1 : static_cast<int64_t>(d);
    } else if (is_series(range.type)) {
        n = range.series == target.series ? int64_t{range.index} - index_in(target)
                                          : int64_t{range.series->length} - range.index;
    } else {
        return std::nullopt;
    }
    int64_t rest = remaining(target);
    return n < 0 ? 0 : n > rest ? rest : n;
}

namespace {

// The targets of this file: text takes characters, bytes take bytes, values take cells. Tags and
// issues are text like the rest, so building markup with rejoin and append works.
bool is_text_target(TypeId t) { return is_any_string(t); }
bool is_value_target(TypeId t) { return t == TypeId::block || t == TypeId::paren; }
bool is_target(TypeId t) { return is_text_target(t) || t == TypeId::binary || is_value_target(t); }

size_t element_size(const Series* s) { return s->kind == SeriesKind::values ? sizeof(Value) : 1; }

// What an insertion adds: `count` elements of the target's element size at `data`. `owner` is
// the series the elements are read from, so that an edit of that very series can take them out
// before it shifts or moves its storage.
struct Material {
    const void* data;
    int64_t count;
    const Series* owner;
};

Material whole(const Series* s) { return {s->data, s->length, s}; }

// Copies the material out of `s` when it lies there; call before anything edits `s`.
void detach(Material& m, const Series* s) {
    if (m.owner != s || m.count <= 0) return;
    size_t bytes = static_cast<size_t>(m.count) * element_size(s);
    // Copied cells hold pointers the collector must see; bytes never do.
    void* copy = s->kind == SeriesKind::values ? gc_alloc(bytes) : gc_alloc_atomic(bytes);
    std::memcpy(copy, m.data, bytes);
    m.data = copy;
    m.owner = nullptr;
}

// The formed text of each element of a block from its index, run together, or of any other
// value; it goes into a fresh series, so forming a series into itself reads a stable copy.
Material text_material(const Value& v) {
    // A string forms to its own characters: taken in place (detach copies them if they are
    // about to move).
    if (v.type == TypeId::string) {
        int64_t from = index_in(v);
        return {v.series->bytes() + from, v.series->length - from, v.series};
    }
    Series* out = series_new(SeriesKind::text, 16);
    if (v.type == TypeId::block) {
        for (int64_t i = index_in(v); i < v.series->length; ++i) text::append_value_text(out, v.series->cells()[i], false);
    } else {
        text::append_value_text(out, v, false);
    }
    return whole(out);
}

// Binaries and text give their bytes from the index as they are, a char one byte; everything
// else (issues and blocks too) its formed text.
Material byte_material(const Value& v) {
    switch (v.type) {
    case TypeId::binary:
    case TypeId::string:
    case TypeId::file:
    case TypeId::url:
    case TypeId::email:
    case TypeId::tag: {
        int64_t i = index_in(v);
        return {v.series->bytes() + i, v.series->length - i, v.series};
    }
    case TypeId::char_: {
        Series* s = series_new(SeriesKind::bytes, 1);
        series_append_byte(s, v.chr);
        return whole(s);
    }
    default: {
        Series* s = series_new(SeriesKind::text, 16);
        text::append_value_text(s, v, false);
        return whole(s);
    }
    }
}

// A block's elements from its index, or the value as one element (always so for /only, and for
// a paren or any other non-block value).
Material value_material(const Value& v, bool only) {
    if (v.type == TypeId::block && !only) {
        int64_t i = index_in(v);
        return {v.series->cells() + i, v.series->length - i, v.series};
    }
    // One cell, read where it stands: callers keep `v` alive, outside the series they edit, until
    // the material is used.
    return {&v, 1, nullptr};
}

std::optional<Material> material_for(TypeId target, const Value& v, bool only) {
    if (is_value_target(target)) return value_material(v, only);
    if (is_text_target(target)) return text_material(v);
    if (target == TypeId::binary) return byte_material(v);
    return std::nullopt;
}

// A series may hold kMaxSeriesBytes bytes of storage, cells included. Raises "no-memory" unless
// `dup` copies of `count` elements fit beside the elements already there (less `freed` of them),
// so that an absurd repeat fails before anything is allocated or changed.
void check_room(const Series* s, int64_t count, int64_t dup, int64_t freed = 0) {
    if (count <= 0 || dup <= 0) return;
    int64_t room = kMaxSeriesBytes / static_cast<int64_t>(element_size(s)) - (s->length - freed);
    if (room < count || dup > room / count) raise_error(ErrorId::no_memory);
}

// Inserts `dup` copies of the material at `pos` (clamped to the series); returns the number of
// elements inserted.
int64_t splice(Series* s, int64_t pos, Material m, int64_t dup) {
    if (m.count <= 0 || dup <= 0) return 0;
    check_room(s, m.count, dup);
    size_t es = element_size(s);
    detach(m, s);
    if (pos < 0) pos = 0;
    if (pos > s->length) pos = s->length;
    int64_t total = m.count * dup;
    series_reserve(s, s->length + total);
    auto* base = static_cast<uint8_t*>(s->data);
    std::memmove(base + (pos + total) * es, base + pos * es, static_cast<size_t>(s->length - pos) * es);
    uint8_t* at = base + pos * es;
    size_t chunk = static_cast<size_t>(m.count) * es;
    size_t all = static_cast<size_t>(total) * es;
    std::memcpy(at, m.data, chunk);
    // Doubling the filled run makes a long repeat of a short material a few large copies.
    for (size_t done = chunk; done < all;) {
        size_t n = done < all - done ? done : all - done;
        std::memcpy(at + done, at, n);
        done += n;
    }
    series_set_length(s, s->length + total);
    return total;
}

// The repeat count of /dup: an integer raised to 0 when negative; any other count repeats once.
int64_t dup_count(Call& c, int flag) {
    if (!c.given(flag)) return 1;
    const Value& n = c.at(flag + 1);
    if (n.type != TypeId::integer) return 1;
    return n.integer < 0 ? 0 : n.integer;
}

Value insert_into(const Value& target, const Value& v, bool only, int64_t dup) {
    std::optional<Material> m = material_for(target.type, v, only);
    if (!m) return target;
    Value out = target;
    int64_t pos = index_in(target);
    out.index = static_cast<int32_t>(pos + splice(target.series, pos, *m, dup));
    return out;
}

// Removes `removed` elements at the index and puts `dup` copies of the material there; the
// result stands just past the new material. For cells this is the same as `dup` rounds of
// "remove some, insert the material, step past it", done in one shift however large `dup` is.
Value change_at(const Value& target, Material m, int64_t removed, int64_t dup) {
    Series* s = target.series;
    check_room(s, m.count, dup, removed);
    detach(m, s);
    int64_t pos = index_in(target);
    series_remove(s, pos, removed);
    Value out = target;
    out.index = static_cast<int32_t>(pos + splice(s, pos, m, dup));
    return out;
}

Value change_value(Call& c) {
    const Value& target = c.at(0);
    const Value& v = c.at(1);
    if (!is_target(target.type)) return target;
    int64_t rest = remaining(target);
    int64_t r = part_or(c, 2, target, rest < 1 ? rest : 1);
    if (!is_value_target(target.type)) {
        // Text and bytes take the material once; /only and /dup mean nothing to them.
        Material m = target.type == TypeId::binary ? byte_material(v) : text_material(v);
        return change_at(target, m, r, 1);
    }
    int64_t d = dup_count(c, 5);
    if (d < 1) {
        Value out = target;
        out.index = static_cast<int32_t>(index_in(target));
        return out;
    }
    // Each round removes r of the elements that were there; saturate rather than overflow.
    int64_t removed = r == 0 ? 0 : d > rest / r ? rest : r * d;
    return change_at(target, value_material(v, c.given(4)), removed, d);
}

Value copy_context(const Value& o) {
    Context* from = o.context;
    Context* to = context_new(from->parent, from->count > 0 ? from->count : 1);
    Value out = object_value(to);
    for (int32_t i = 0; i < from->count; ++i) {
        Value v = from->values[i];
        // The copy's own name for itself must not lead back to the original.
        if (from->names[i] == sym::self && v.type == TypeId::object && v.context == from) v = out;
        context_append(to, from->names[i], v);
    }
    return out;
}

Value copy_image(const Value& v) {
    if (!v.image) return v;
    const ImageRecord* from = v.image;
    auto* to = gc_new<ImageRecord>();
    to->width = from->width;
    to->height = from->height;
    size_t bytes = static_cast<size_t>(from->width) * static_cast<size_t>(from->height) * 4;
    to->pixels = static_cast<uint8_t*>(gc_alloc_atomic(bytes));
    std::memcpy(to->pixels, from->pixels, bytes);
    Value out = v;
    out.image = to;
    return out;
}

Value copy_value(const Value& v, std::optional<int64_t> part, bool deep) {
    if (is_any_string(v.type) || v.type == TypeId::binary || is_value_target(v.type)) {
        int64_t from = index_in(v);
        int64_t n = part.value_or(v.series->length - from);
        bool cells = v.series->kind == SeriesKind::values;
        Series* s = series_new(v.series->kind, cells ? n + 1 : n);
        if (cells) {
            // The source cannot change under us: copying an element only reads it.
            for (int64_t i = 0; i < n; ++i) {
                const Value& e = v.series->cells()[from + i];
                series_append(s, deep ? copy_value(e, std::nullopt, false) : e);
            }
        } else {
            series_append_bytes(s, v.series->bytes() + from, static_cast<size_t>(n));
        }
        return series_value(v.type, s);
    }
    switch (v.type) {
    case TypeId::object: return copy_context(v);
    case TypeId::image: return copy_image(v);
    case TypeId::bitset: {
        Value out = v;
        out.series = series_new(v.series->kind, v.series->length);
        series_append_bytes(out.series, v.series->data, static_cast<size_t>(v.series->length));
        return out;
    }
    default: return v;
    }
}

// The end of the reversed run: the tail, or the index plus a count, or the index of a position.
int64_t reverse_end(Call& c, const Value& v) {
    int64_t len = v.series->length;
    int64_t e = len;
    if (c.given(1)) {
        const Value& range = c.at(2);
        if (range.type == TypeId::integer || range.type == TypeId::decimal) {
            e = index_in(v) + part_count(v, range).value_or(0);
        } else if (is_series(range.type)) {
            e = range.index;
        }
    }
    return e > len ? len : e;
}

void reverse_run(Series* s, int64_t from, int64_t to) {
    if (s->kind == SeriesKind::values) {
        Value* c = s->cells_to_write();
        for (int64_t i = from, j = to - 1; i < j; ++i, --j) std::swap(c[i], c[j]);
    } else {
        uint8_t* b = s->bytes();
        for (int64_t i = from, j = to - 1; i < j; ++i, --j) std::swap(b[i], b[j]);
    }
}

// The formed text of every element of a block from its head, with the separator between them.
Value form_elements(const Value& block, const char* separator) {
    Series* out = series_new(SeriesKind::text, 16);
    for (int64_t i = 0; i < block.series->length; ++i) {
        if (i > 0 && separator) series_append_text(out, separator);
        text::append_value_text(out, block.series->cells()[i], false);
    }
    return series_value(TypeId::string, out);
}

// Element equality for replace: text as find sees it by default, without regard to letter case;
// bytes exactly; cells by non-strict value equality.
bool elements_match(const Series* s, int64_t at, const Material& m, bool fold_case) {
    if (s->kind == SeriesKind::values) {
        auto* want = static_cast<const Value*>(m.data);
        for (int64_t i = 0; i < m.count; ++i)
            if (!value_equal(static_cast<const Value*>(s->data)[at + i], want[i], false)) return false;
        return true;
    }
    auto* want = static_cast<const uint8_t*>(m.data);
    const uint8_t* have = static_cast<uint8_t*>(s->data) + at;
    if (!fold_case) return std::memcmp(have, want, static_cast<size_t>(m.count)) == 0;
    auto fold = [](uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b; };
    for (int64_t i = 0; i < m.count; ++i)
        if (fold(have[i]) != fold(want[i])) return false;
    return true;
}

void append_elements(Series* out, const void* data, int64_t count) {
    if (out->kind != SeriesKind::values) {
        series_append_bytes(out, data, static_cast<size_t>(count));
        return;
    }
    for (int64_t i = 0; i < count; ++i) series_append(out, static_cast<const Value*>(data)[i]);
}

// Replaces every occurrence of the search material from the index on, in place; the scan resumes
// after each replacement, so a replacement that contains the search text is not replaced again.
// The new tail is built apart and put back once, keeping many replacements linear.
Value replace_all(const Value& target, const Value& search, const Value& replacement) {
    if (!is_target(target.type)) return target;
    Series* s = target.series;
    Material needle = *material_for(target.type, search, false);
    Material with = *material_for(target.type, replacement, false);
    if (needle.count <= 0) return target;
    bool fold_case = is_text_target(target.type);
    int64_t from = index_in(target);
    Series* out = series_new(s->kind, s->length - from);
    size_t es = element_size(s);
    for (int64_t pos = from; pos < s->length;) {
        if (pos + needle.count <= s->length && elements_match(s, pos, needle, fold_case)) {
            check_room(out, with.count, 1);
            append_elements(out, with.data, with.count);
            pos += needle.count;
        } else {
            append_elements(out, static_cast<uint8_t*>(s->data) + pos * es, 1);
            ++pos;
        }
    }
    series_remove(s, from, s->length - from);
    splice(s, from, whole(out), 1);
    return target;
}

}  // namespace

void n_insert(Call& c) {
    // /part (cells 2 and 3) is accepted and limits nothing: the whole material goes in.
    c.set(insert_into(c.at(0), c.at(1), c.given(4), dup_count(c, 5)));
}

void n_append(Call& c) {
    const Value& target = c.at(0);
    // The table version appends only to blocks among the cell series.
    if (target.type == TypeId::paren) {
        c.set(target);
        return;
    }
    const Value v = c.at(1);
    if (std::optional<Material> m = material_for(target.type, v, false))
        splice(target.series, target.series->length, *m, 1);
    c.set(target);
}

void n_change(Call& c) { c.set(change_value(c)); }

void n_remove(Call& c) {
    const Value& target = c.at(0);
    if (is_target(target.type)) {
        int64_t rest = remaining(target);
        series_remove(target.series, index_in(target), part_or(c, 1, target, rest < 1 ? rest : 1));
    }
    c.set(target);
}

void n_copy(Call& c) {
    const Value& v = c.at(0);
    std::optional<int64_t> part;
    if (is_series(v.type) && c.given(1)) part = part_count(v, c.at(2));
    c.set(copy_value(v, part, c.given(3)));
}

void n_reverse(Call& c) {
    const Value& v = c.at(0);
    if (v.type == TypeId::pair) {
        c.set(pair_value(v.pair.y, v.pair.x));
        return;
    }
    if (v.type == TypeId::string || v.type == TypeId::binary || v.type == TypeId::block) {
        int64_t from = index_in(v);
        int64_t to = reverse_end(c, v);
        if (to > from) reverse_run(v.series, from, to);
    }
    c.set(v);
}

void n_join(Call& c) {
    c.set(c.is(0, TypeId::block) ? form_elements(c.arg(0), nullptr) : string_value(""));
}

void n_rejoin(Call& c) { c.set(c.is(0, TypeId::block) ? form_elements(c.arg(0), nullptr) : c.arg(0)); }

void n_reform(Call& c) { c.set(c.is(0, TypeId::block) ? form_elements(c.arg(0), " ") : c.arg(0)); }

void n_replace(Call& c) { c.set(replace_all(c.at(0), c.at(1), c.at(2))); }

// Blocks keep no line markers of their own, so there is nothing to set or to report.
void n_new_line(Call& c) { c.set(c.arg(0)); }
void n_new_line_q(Call& c) { c.set_logic(false); }

}  // namespace vanto::series
