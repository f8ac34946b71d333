// The text natives that build a new string from a string: trim, split and the case changes.
// None of them modifies its argument.
#include <bitset>
#include <string>
#include <string_view>

#include "core/native.h"
#include "core/series.h"
#include "series/modify.h"

namespace vanto::series {

namespace {

bool is_space(uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }
bool is_indent(uint8_t b) { return b == ' ' || b == '\t'; }

// The text of a string from its index (the index clamped to the series).
std::string_view rest_text(const Value& v) { return v.series->view(static_cast<int32_t>(index_in(v))); }

std::string trim_all(std::string_view t, const std::bitset<256>& drop) {
    std::string out;
    for (char ch : t)
        if (!drop[static_cast<uint8_t>(ch)]) out += ch;
    return out;
}

// Drops the leading blank lines, then takes from every line up to the indentation of the first
// line left.
std::string trim_auto(std::string_view t) {
    size_t start = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(t[i]);
        if (b == '\n') start = i + 1;
        else if (!is_indent(b) && b != '\r') break;
        if (i + 1 == t.size()) start = t.size();  // nothing but blank lines
    }
    t.remove_prefix(start);
    size_t indent = 0;
    while (indent < t.size() && is_indent(static_cast<uint8_t>(t[indent]))) ++indent;
    std::string out;
    size_t at_line = 0;  // indentation characters taken from the current line so far
    bool line_start = true;
    for (char ch : t) {
        if (ch == '\n') {
            out += ch;
            line_start = true;
            at_line = 0;
            continue;
        }
        if (line_start && at_line < indent && is_indent(static_cast<uint8_t>(ch))) {
            ++at_line;
            continue;
        }
        line_start = false;
        out += ch;
    }
    return out;
}

// Every run of whitespace inside the text becomes one space; runs at either end go.
std::string trim_lines(std::string_view t) {
    std::string out;
    bool gap = false;
    for (char ch : t) {
        if (is_space(static_cast<uint8_t>(ch))) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += ch;
    }
    return out;
}

std::string trim_ends(std::string_view t, bool head, bool tail) {
    if (head)
        while (!t.empty() && is_space(static_cast<uint8_t>(t.front()))) t.remove_prefix(1);
    if (tail)
        while (!t.empty() && is_space(static_cast<uint8_t>(t.back()))) t.remove_suffix(1);
    return std::string(t);
}

// The characters /with adds to the whitespace: a string's from its index, or a char. False when
// the argument is neither, so the refinement is not in force.
bool add_with(const Value& str, std::bitset<256>& set) {
    if (str.type == TypeId::char_) {
        set.set(str.chr);
        return true;
    }
    if (!is_any_string(str.type)) return false;
    for (char ch : rest_text(str)) set.set(static_cast<uint8_t>(ch));
    return true;
}

uint8_t upper(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b; }
uint8_t lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b; }

// A new string of the text from the index with the case of its first /part characters (all of
// them without /part) changed; a char changes alone; anything else is left as it is.
template <uint8_t (*Change)(uint8_t)>
void change_case(Call& c) {
    const Value& v = c.at(0);
    if (v.type == TypeId::char_) {
        c.set(char_value(Change(v.chr)));
        return;
    }
    if (v.type != TypeId::string) {
        c.set(v);
        return;
    }
    std::string_view t = rest_text(v);
    int64_t n = part_or(c, 1, v, static_cast<int64_t>(t.size()));
    Value out = string_value(t);
    uint8_t* b = out.series->bytes();
    for (int64_t i = 0; i < n; ++i) b[i] = Change(b[i]);
    c.set(out);
}

}  // namespace

void n_trim(Call& c) {
    const Value& v = c.at(0);
    if (v.type != TypeId::string) {
        c.set(v);
        return;
    }
    std::string_view t = rest_text(v);
    std::bitset<256> white;
    for (char ch : {' ', '\t', '\r', '\n'}) white.set(static_cast<uint8_t>(ch));
    bool with = c.given(6) && add_with(c.at(7), white);
    bool head = c.given(1), tail = c.given(2), automatic = c.given(3), lines = c.given(4);
    std::string out;
    if (c.given(5) || with) out = trim_all(t, white);
    else if (automatic) out = trim_auto(t);
    else if (lines) out = trim_lines(t);
    else if (!head && !tail) out = trim_ends(t, true, true);
    else out = trim_ends(t, head, tail);
    c.set(string_value(out));
}

void n_split(Call& c) {
    const Value& v = c.at(0);
    Value out = block_value();
    if (v.type != TypeId::string) {
        c.set(out);
        return;
    }
    const Value& d = c.at(1);
    char delimiter = ' ';
    if (d.type == TypeId::char_) {
        delimiter = static_cast<char>(d.chr);
    } else if (d.type == TypeId::string) {
        std::string_view dt = rest_text(d);
        if (!dt.empty()) delimiter = dt.front();
    }
    std::string_view t = rest_text(v);
    for (;;) {
        size_t end = t.find(delimiter);
        series_append(out.series, string_value(t.substr(0, end)));
        if (end == std::string_view::npos) break;
        t.remove_prefix(end + 1);
    }
    c.set(out);
}

void n_uppercase(Call& c) { change_case<upper>(c); }
void n_lowercase(Call& c) { change_case<lower>(c); }

}  // namespace vanto::series
