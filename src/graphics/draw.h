// The draw dialect: a block of drawing commands run once over an image, and the pieces of it
// that face rendering reuses (plotting through the clip, the built-in glyphs).
//
// The transform and clip state, its push stack, the anti-alias flag and the line-cap mode are
// process-wide and reset at the start of every `run_draw`; plotting honours the clip that the
// most recent call left standing (face rendering relies on that).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/value.h"
#include "core/image.h"
#include "graphics/rgb.h"

namespace vanto::graphics {

// Runs `commands` over the image and returns `image`. An image value without a record, a
// commands value that is not a block, or an empty block does nothing. Never raises.
Value run_draw(const Value& image, const Value& commands);

// Stores an opaque pixel, unless (x, y) lies outside the image or outside the standing clip.
void plot(ImageRecord* image, int64_t x, int64_t y, Rgb c);

// The built-in font: 8 bytes per glyph for the codes 32 to 126, one per row from the top,
// bit 7 the leftmost of at most five columns. Null for any other code.
const uint8_t* glyph(int code);

// Draws `text` with the built-in font at (x, y), the top-left corner of the first glyph, each
// glyph pixel an s x s block, advancing 6s per byte and 9s per line feed; through `plot`.
void draw_glyphs(ImageRecord* image, int64_t x, int64_t y, int scale, std::string_view text, Rgb c);

}  // namespace vanto::graphics
