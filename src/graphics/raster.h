// The draw dialect's rasterizer: aliased plotting on spans, and anti-aliased polygons whose
// coverage is gathered in a buffer and composited once.
//
// Every operation takes a `Canvas`: the image and the rectangle of it that may be written (the
// image intersected with the standing clip). Shapes work out their rows and columns from that
// rectangle before they allocate or loop, so geometry far outside the image costs next to
// nothing whatever its coordinates.
//
// Coordinates. Aliased operations take integers; callers keep them within +-2^61 (`kCoordLimit`)
// so that sums of a coordinate and a half width cannot overflow. Anti-aliased operations take
// doubles with pixel centres at n + 0.5; a shape with a coordinate that is not finite paints
// nothing, and finite coordinates beyond +-2^61 are pulled in to that bound.
//
// Coverage (anti-aliased shapes): each pixel row is sampled on 32 sub-scanlines; along each one
// the polygon's nonzero-winding spans add their exact horizontal overlap with each cell, 1/32 at
// most. A stroke adds all of its segments into one buffer before compositing, so a pixel that two
// segments cover is not painted twice: coverage above 1 counts as 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/draw.h"
#include "core/image.h"

namespace vanto::graphics {

inline constexpr int64_t kCoordLimit = int64_t{1} << 61;

struct Canvas {
    ImageRecord* image;
    // The writable rectangle, inclusive; empty when x2 < x1 or y2 < y1.
    int64_t x1, y1, x2, y2;

    bool empty() const { return !image || x2 < x1 || y2 < y1; }
};

struct Pt {
    double x, y;
};
struct IPt {
    int64_t x, y;
};

enum class LineCap { butt = 0, square = 1, round = 2 };

// The canvas of an image under the clip the most recent draw call left standing (draw.cpp).
Canvas canvas_for(ImageRecord* image);

// Pixels x1 .. x2 of row y, as far as they lie in the canvas, become c (opaque).
void fill_span(const Canvas& cv, int64_t y, int64_t x1, int64_t x2, Rgb c);
// Every writable pixel becomes c.
void fill_canvas(const Canvas& cv, Rgb c);

// The integer line from (x0, y0) to (x1, y1), both ends included, each of its points a square of
// half side h (0 for single pixels). Costs one span per row of the canvas the line crosses.
void aliased_line(const Canvas& cv, IPt a, IPt b, int64_t h, Rgb c);
// Rows from the smallest to the largest vertex y; on each, the crossings of the closed vertex
// loop (an edge crosses row y when its lower end is at or above y and its upper end below it),
// rounded and paired, the pixels from each first to each second crossing inclusive.
void aliased_polygon(const Canvas& cv, const IPt* pts, size_t n, Rgb c);

// Anti-aliased fill of the polygon (3 or more points; fewer paint nothing).
void aa_fill(const Canvas& cv, const Pt* pts, size_t n, Rgb c);
// Anti-aliased stroke of width w through the points, closing back to the first when `closed`.
// A single point is a segment from the point to itself; w below 0.01 paints nothing.
void aa_stroke(const Canvas& cv, const Pt* pts, size_t n, double w, bool closed, LineCap cap, Rgb c);

}  // namespace vanto::graphics
