// The text-width model and the natives that place carets and size faces by it.
#include "graphics/text_metrics.h"

#include <algorithm>
#include <string>

#include "core/native.h"
#include "core/series.h"
#include "graphics/face_fields.h"

namespace vanto::graphics {

namespace {

// Proportional widths of the codes 32 .. 126: in twelfths of the size below 20 ...
constexpr uint8_t kWidthsSmall[95] = {
    5,  5,  6,  9,  9,  13, 10, 4,  6,  6,  7,  9,  5,  6,  5,  5,   // 32-47
    9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  5,  5,  9,  9,  9,  9,   // 48-63
    14, 10, 10, 11, 11, 10, 9,  11, 11, 5,  8,  10, 9,  12, 11, 11,  // 64-79
    10, 11, 11, 10, 9,  11, 10, 13, 10, 10, 9,  5,  5,  5,  8,  9,   // 80-95
    6,  9,  9,  8,  9,  9,  5,  9,  9,  5,  5,  8,  5,  12, 9,  9,   // 96-111
    9,  9,  6,  8,  5,  9,  8,  11, 8,  8,  8,  6,  5,  6,  9,       // 112-126
};
// ... and in twenty-fourths of the size from 20 on, where the small table's rounding shows.
constexpr uint8_t kWidthsLarge[95] = {
    9,  10, 13, 15, 15, 23, 19, 8,  10, 10, 11, 16, 9,  10, 9,  9,   // 32-47
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 10, 10, 16, 16, 16, 17,  // 48-63
    25, 19, 19, 19, 19, 18, 17, 21, 19, 9,  15, 19, 17, 22, 19, 21,  // 64-79
    18, 21, 19, 18, 17, 19, 18, 25, 18, 18, 17, 10, 9,  10, 16, 15,  // 80-95
    10, 15, 17, 15, 17, 15, 10, 17, 17, 9,  9,  15, 9,  23, 17, 17,  // 96-111
    17, 17, 11, 15, 10, 17, 15, 21, 15, 15, 14, 11, 9,  11, 16,      // 112-126
};
// The size from which the large table applies.
constexpr int64_t kLargeFrom = 20;

int64_t clamp_size(int64_t s) { return std::clamp<int64_t>(s, 1, kMaxFontSize); }

// The face's text: `face/text` when it is a string, from its index on.
struct FaceText {
    Series* series = nullptr;  // null when the face has no string text
    int32_t index = 0;         // the text's own index, within the series
    std::string_view bytes;
};
FaceText face_text(const Value& face) {
    Value t = field(face, face_names().text);
    if (t.type != TypeId::string || !t.series) return {};
    FaceText ft;
    ft.series = t.series;
    ft.index = std::clamp<int32_t>(t.index, 0, t.series->length);
    ft.bytes = t.series->view(ft.index);
    return ft;
}

int64_t positive_integer_field(const Value& object, const Symbol* name, int64_t fallback) {
    Value v = field(object, name);
    return v.type == TypeId::integer && v.integer > 0 ? v.integer : fallback;
}

// Sum of full character widths (no overlap), as caret placement counts them.
int64_t full_width(const FontFacts& f, std::string_view text) {
    int64_t sum = 0;
    for (unsigned char c : text) sum += char_width(c, f.size, f.fixed);
    return sum;
}

// The position just after the first `lines` line feeds of `text` (the position after the last
// one when there are fewer).
size_t skip_lines(std::string_view text, int64_t lines) {
    size_t at = 0;
    for (; lines > 0; --lines) {
        size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) break;
        at = lf + 1;
    }
    return at;
}

}  // namespace

int64_t char_width(int c, int64_t size, bool fixed) {
    int64_t s = clamp_size(size);
    if (fixed) return (7 * s + 6) / 12;
    bool printable = c >= 32 && c <= 126;
    if (s < kLargeFrom) return ((printable ? kWidthsSmall[c - 32] : 6) * s + 6) / 12;
    return ((printable ? kWidthsLarge[c - 32] : 14) * s + 12) / 24;
}

int64_t text_width(int64_t size, bool fixed, std::string_view text) {
    if (text.empty()) return 0;
    int64_t sum = char_width(static_cast<unsigned char>(text[0]), size, fixed);
    for (size_t i = 1; i < text.size(); ++i)
        sum += std::max<int64_t>(char_width(static_cast<unsigned char>(text[i]), size, fixed) - 2, 0);
    return sum;
}

int64_t line_height(int64_t size) {
    int64_t s = clamp_size(size);
    return s < kLargeFrom ? (14 * s + 6) / 12 : (27 * s + 12) / 24;
}

bool is_fixed_font_name(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = fold_char(c);
    for (std::string_view key : {"courier", "fixed", "mono"})
        if (folded.find(key) != std::string::npos) return true;
    return false;
}

FontFacts font_facts(const Value& face) {
    const FaceNames& n = face_names();
    FontFacts f;
    Value font = field(face, n.font);
    f.size = clamp_size(positive_integer_field(font, n.size, kDefaultFontSize));
    Value name = field(font, n.name);
    f.fixed = is_any_string(name.type) && name.series && is_fixed_font_name(name.series->view(name.index));
    f.line_height = line_height(f.size);
    Point origin = pair_field(field(face, n.para), n.origin);
    Point shift = pair_field(font, n.offset);
    f.origin_x = sat_add(origin.x, shift.x);
    f.origin_y = sat_add(origin.y, shift.y);
    return f;
}

TextSize measure_face_text(const Value& face) {
    const FaceNames& n = face_names();
    FontFacts f = font_facts(face);
    std::string_view text = face_text(face).bytes;

    // Wrapping limit (0: none) and tab width.
    int64_t limit = 0;
    int64_t tabs = kDefaultTabWidth;
    Value para = field(face, n.para);
    if (para.type == TypeId::object) {
        tabs = std::min(positive_integer_field(para, n.tabs, kDefaultTabWidth), kMaxTabWidth);
        Value wrap = field(para, n.wrap_q);
        Value size = field(face, n.size);
        if (wrap.type == TypeId::logic && wrap.logic && size.type == TypeId::pair && size.pair.x > 8) {
            int64_t room = sat_sub(sat_sub(size.pair.x, pair_field(para, n.origin).x), pair_field(para, n.margin).x);
            limit = std::max<int64_t>(room, 16);
        }
    }

    int64_t t = 0;  // width of the line being laid out
    int64_t u = 0;  // widest finished line
    int64_t v = 1;  // lines
    size_t line_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            u = std::max(u, t);
            ++v;
            t = 0;
            line_start = i + 1;
            continue;
        }
        if (c == '\t') {
            t = tabs * (t / tabs + 1);
            continue;
        }
        int64_t k = char_width(c, f.size, f.fixed);
        int64_t reduced = std::max<int64_t>(k - 2, 0);
        int64_t before = t;
        t += t <= 0 ? k : reduced;
        if (limit > 0 && t > limit) {
            // The word the character belongs to moves to the next line whole, unless the line
            // has no space to break at.
            size_t j = i;
            while (j > line_start && text[j - 1] != ' ') --j;
            if (j > line_start) {
                int64_t carried = full_width(f, text.substr(j, i - j));
                u = std::max(u, before - carried);
                t = carried + reduced;
                line_start = j;
            } else {
                u = std::max(u, before);
                t = reduced;
                line_start = i;
            }
            ++v;
        }
    }
    return {std::max(t, u), f.line_height * v};
}

// --- natives ----------------------------------------------------------------------------------

void n_size_text(Call& c) {
    TextSize s = measure_face_text(c.at(0));
    c.set(pair_value(s.width, s.height));
}

void n_caret_to_offset(Call& c) {
    Value face = c.at(0);
    FaceText text = face_text(face);
    if (!text.series) return c.set(pair_value(0, 0));
    FontFacts f = font_facts(face);
    Value offset = c.at(1);
    int64_t n;
    if (offset.type == TypeId::integer) n = offset.integer == INT64_MIN ? INT64_MIN : offset.integer - 1;
    else if (offset.type == TypeId::string && offset.series == text.series) n = offset.index;
    else return c.set(pair_value(f.origin_x, f.origin_y));

    std::string_view before = text.bytes.substr(0, static_cast<size_t>(std::clamp<int64_t>(n, 0, text.bytes.size())));
    size_t last_lf = before.rfind('\n');
    int64_t lines = static_cast<int64_t>(std::count(before.begin(), before.end(), '\n'));
    std::string_view last_line = last_lf == std::string_view::npos ? before : before.substr(last_lf + 1);
    c.set(pair_value(sat_add(f.origin_x, full_width(f, last_line)), sat_add(f.origin_y, lines * f.line_height)));
}

void n_offset_to_caret(Call& c) {
    Value face = c.at(0);
    FaceText text = face_text(face);
    if (!text.series) return c.set(field(face, face_names().text));
    FontFacts f = font_facts(face);
    Value offset = c.at(1);
    Point p = offset.type == TypeId::pair ? Point{offset.pair.x, offset.pair.y} : Point{};
    int64_t y = sat_sub(p.y, f.origin_y);
    size_t i = skip_lines(text.bytes, std::max<int64_t>(y, 0) / f.line_height);

    // Stop before the first character whose middle lies right of the point; compared doubled,
    // so that half a width needs no rounding (in 128 bits: the point may be anywhere).
    __int128 target = __int128{sat_sub(p.x, f.origin_x)} * 2;
    int64_t sum = 0;
    for (; i < text.bytes.size() && text.bytes[i] != '\n'; ++i) {
        int64_t k = char_width(static_cast<unsigned char>(text.bytes[i]), f.size, f.fixed);
        if (target < __int128{sum} * 2 + k) break;
        sum += k;
    }
    c.set(series_value(TypeId::string, text.series, static_cast<int32_t>(text.index + i)));
}

void n_textinfo(Call& c) {
    c.set_none();
    Value face = c.at(0);
    Value info = c.at(1);
    FaceText text = face_text(face);
    if (!text.series || info.type != TypeId::object || !info.context) return;
    FontFacts f = font_facts(face);

    Value line = c.at(2);
    int64_t skip = 0;
    if (line.type == TypeId::integer) skip = line.integer;
    else if (line.type == TypeId::string && line.series == text.series) skip = line.index;
    size_t start = skip_lines(text.bytes, skip);
    size_t end = text.bytes.find('\n', start);
    std::string_view chars = text.bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);

    // Only the fields the object has are filled: an object does not grow by being filled.
    const FaceNames& n = face_names();
    auto fill = [&](const Symbol* name, const Value& v) {
        if (Value* slot = context_find(info.context, name)) *slot = v;
    };
    fill(n.start, series_value(TypeId::string, text.series, static_cast<int32_t>(text.index + start)));
    fill(n.num_chars, integer_value(static_cast<int64_t>(chars.size())));
    fill(n.offset, pair_value(f.origin_x, f.origin_y));
    fill(n.size, pair_value(full_width(f, chars), f.line_height));
}

}  // namespace vanto::graphics
