// The text-width model: character widths estimated from the font size alone (a proportional
// table for sizes below 20, another for 20 and above, and one width for fixed fonts), so that
// text measures the same on every machine. The metric natives (size-text, caret-to-offset,
// offset-to-caret, textinfo) and the on-screen painter's wrapping and alignment all measure
// through `char_width` and `text_width`.
//
// Sizes are clamped to `kMaxFontSize` and tab widths to `kMaxTabWidth` before any arithmetic:
// with a text of at most 2^31 bytes every sum then stays far inside 64 bits, whatever numbers a
// script puts in a face.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/value.h"

namespace vanto::graphics {

inline constexpr int64_t kDefaultFontSize = 12;
inline constexpr int64_t kDefaultTabWidth = 40;
inline constexpr int64_t kMaxFontSize = int64_t{1} << 24;
inline constexpr int64_t kMaxTabWidth = int64_t{1} << 30;

// Width in pixels of the character with code c (0 .. 255) at font size s (1 .. kMaxFontSize).
int64_t char_width(int c, int64_t size, bool fixed);

// Width of a run of text: the first character at full width, every following one 2 pixels
// narrower (the overlap of neighbouring glyphs), terms below 0 left out; 0 for no text.
int64_t text_width(int64_t size, bool fixed, std::string_view text);

// Line height of a font size: (14s + 6) / 12 below 20, else (27s + 12) / 24.
int64_t line_height(int64_t size);

// What a face's font and para say about its text.
struct FontFacts {
    int64_t size = kDefaultFontSize;  // `font/size` when a positive integer, clamped
    bool fixed = false;               // `font/name` names a fixed-pitch font
    int64_t line_height = 0;
    int64_t origin_x = 0, origin_y = 0;  // `para/origin` + `font/offset`
};
FontFacts font_facts(const Value& face);

// Whether a font name names a fixed-pitch font: it contains "courier", "fixed" or "mono",
// ignoring letter case.
bool is_fixed_font_name(std::string_view name);

// The face's text as size-text measures it: `face/text` from its index when it is a string,
// else empty; with the face's font and para.
struct TextSize {
    int64_t width, height;
};
TextSize measure_face_text(const Value& face);

}  // namespace vanto::graphics
