// Spans, aliased lines and polygons, and the anti-aliased coverage buffer with its polygon
// scan, strokes and compositing.
#include "graphics/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vanto::graphics {

namespace {

using i128 = __int128;

constexpr int kSubScanlines = 32;
constexpr double kFar = static_cast<double>(kCoordLimit);
// A coverage buffer larger than this (in cells) is given back after its shape rather than kept
// for the next one: a drawing of small shapes should not hold the memory of one huge image.
constexpr size_t kKeepCells = size_t{1} << 22;
// Caps and dots are polygons of this many vertices whatever their size.
constexpr int kCapVertices = 48;

uint32_t packed(Rgb c) { return c.r | uint32_t{c.g} << 8 | uint32_t{c.b} << 16; }

double pull_in(double v) { return v < -kFar ? -kFar : (v > kFar ? kFar : v); }

bool all_finite(const Pt* pts, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) return false;
    return true;
}

struct Edge {
    double xa, ya;
    double slope;        // dx / dy
    double top, bottom;  // the smaller and the larger of the two ends' y
    int dir;

    double x_at(double y) const { return xa + (y - ya) * slope; }
};

struct Crossing {
    double x;
    int dir;
};

// The coverage buffer of the shape being drawn. There is one shape at a time (drawing is
// single-threaded and never re-entered), so its storage is kept between shapes: the cells are
// zero between shapes, compositing clears the ones a shape touched.
class CoverageBuffer {
public:
    // Sets the buffer over the box grown by `margin`, cut to the canvas. False when nothing of
    // it lies on the canvas (or the box is not finite): the shape then paints nothing.
    bool open(const Canvas& cv, double min_x, double min_y, double max_x, double max_y, double margin) {
        if (cv.empty()) return false;
        double lo_x = std::max(std::floor(min_x - margin), static_cast<double>(cv.x1));
        double hi_x = std::min(std::ceil(max_x + margin), static_cast<double>(cv.x2) + 1);
        double lo_y = std::max(std::floor(min_y - margin), static_cast<double>(cv.y1));
        double hi_y = std::min(std::ceil(max_y + margin), static_cast<double>(cv.y2) + 1);
        // Written so that a NaN anywhere also refuses.
        if (!(hi_x > lo_x) || !(hi_y > lo_y)) return false;
        x0_ = static_cast<int64_t>(lo_x);
        y0_ = static_cast<int64_t>(lo_y);
        cols_ = static_cast<int64_t>(hi_x) - x0_;
        rows_ = static_cast<int64_t>(hi_y) - y0_;
        size_t need = static_cast<size_t>(cols_) * static_cast<size_t>(rows_);
        if (cells_.size() < need) cells_.resize(need, 0.0f);
        if (delta_.size() < static_cast<size_t>(cols_) + 1) delta_.resize(static_cast<size_t>(cols_) + 1, 0);
        row_lo_.assign(static_cast<size_t>(rows_), cols_);
        row_hi_.assign(static_cast<size_t>(rows_), -1);
        return true;
    }

    // Nonzero-winding coverage of the closed polygon, added to the cells.
    //
    // Only crossings within the buffer's columns are sorted. An edge wholly to the right of
    // the buffer can only end spans there, so it is dropped; one wholly to the left only
    // changes the winding a sub-scanline starts with, which is kept as a running sum of its
    // start and end events. A polygon of many points far beside the image then costs its
    // edges once, not once per sub-scanline.
    void add_polygon(const Pt* p, size_t n) {
        if (n < 3) return;
        edges_.clear();
        left_events_.clear();
        const double left = static_cast<double>(x0_), right = static_cast<double>(x0_ + cols_);
        double min_y = INFINITY, max_y = -INFINITY;
        for (size_t k = 0; k < n; ++k) {
            // The loop's first edge runs from the last vertex back to the first.
            const Pt& a = p[k == 0 ? n - 1 : k - 1];
            const Pt& b = p[k];
            if (!std::isfinite(a.x) || !std::isfinite(a.y)) return;
            double xa = pull_in(a.x), ya = pull_in(a.y), xb = pull_in(b.x), yb = pull_in(b.y);
            min_y = std::min(min_y, yb);
            max_y = std::max(max_y, yb);
            if (ya == yb) continue;  // never crosses a sub-scanline: ya <= y < yb is empty
            if (std::min(xa, xb) >= right) continue;
            int dir = ya < yb ? 1 : -1;
            double top = std::min(ya, yb), bottom = std::max(ya, yb);
            if (std::max(xa, xb) < left) {
                left_events_.push_back({top, dir});
                left_events_.push_back({bottom, -dir});
                continue;
            }
            edges_.push_back({xa, ya, (xb - xa) / (yb - ya), top, bottom, dir});
        }
        if (edges_.empty() && left_events_.empty()) return;
        double first = std::max(std::floor(min_y), static_cast<double>(y0_));
        double last = std::min(static_cast<double>(y0_ + rows_), std::ceil(max_y));
        if (!(last > first)) return;
        std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
        std::sort(left_events_.begin(), left_events_.end(),
                  [](const Crossing& a, const Crossing& b) { return a.x < b.x; });

        // Sweep down the sub-scanlines keeping only the edges that span the current one. The
        // active set changes only where an edge starts or ends, so it is revised only there.
        active_.clear();
        size_t next = 0, next_event = 0;
        int left_winding = 0;
        double revise_at = -INFINITY;  // the next y at which an edge starts or an active one ends
        for (auto r = static_cast<int64_t>(first); r < static_cast<int64_t>(last); ++r) {
            size_t rr = static_cast<size_t>(r - y0_);
            float* row = cells_.data() + rr * static_cast<size_t>(cols_);
            delta_lo_ = cols_;
            delta_hi_ = -1;
            for (int j = 0; j < kSubScanlines; ++j) {
                double y = static_cast<double>(r) + (j + 0.5) / kSubScanlines;
                // An edge spans y when top <= y < bottom: its start event is passed, its end not.
                while (next_event < left_events_.size() && left_events_[next_event].x <= y)
                    left_winding += left_events_[next_event++].dir;
                if (y >= revise_at) {
                    while (next < edges_.size() && edges_[next].top <= y) {
                        if (edges_[next].bottom > y) active_.push_back(static_cast<uint32_t>(next));
                        ++next;
                    }
                    size_t kept = 0;
                    revise_at = next < edges_.size() ? edges_[next].top : INFINITY;
                    for (uint32_t e : active_)
                        if (edges_[e].bottom > y) {
                            active_[kept++] = e;
                            revise_at = std::min(revise_at, edges_[e].bottom);
                        }
                    active_.resize(kept);
                }
                // Two edges and nothing to the left, the usual case of a convex shape: one span
                // between them when they wind opposite ways.
                if (active_.size() == 2 && left_winding == 0) {
                    const Edge& e0 = edges_[active_[0]];
                    const Edge& e1 = edges_[active_[1]];
                    if (e0.dir != e1.dir) {
                        double a = e0.x_at(y), b = e1.x_at(y);
                        if (b < a) std::swap(a, b);
                        if (a < right && b >= left) add_span(rr, row, std::max(a, left), std::min(b, right));
                        continue;
                    }
                }
                int winding = left_winding;
                crossings_.clear();
                for (uint32_t e : active_) {
                    const Edge& g = edges_[e];
                    double x = g.x_at(y);
                    if (x < left) winding += g.dir;
                    else if (x < right) crossings_.push_back({x, g.dir});
                }
                if (crossings_.empty() && winding == 0) continue;
                sort_crossings();
                double span_start = left;
                for (const Crossing& c : crossings_) {
                    int before = winding;
                    winding += c.dir;
                    if (before == 0 && winding != 0) span_start = c.x;
                    else if (before != 0 && winding == 0) add_span(rr, row, span_start, c.x);
                }
                if (winding != 0) add_span(rr, row, span_start, right);
            }
            // The cells a span covers whole were counted in `delta_`, in sub-scanlines.
            int32_t whole = 0;
            for (int64_t c = delta_lo_; c <= delta_hi_; ++c) {
                whole += delta_[static_cast<size_t>(c)];
                delta_[static_cast<size_t>(c)] = 0;
                if (whole) row[c] += static_cast<float>(whole) / kSubScanlines;
            }
        }
    }

    // Blends the colour into every touched pixel by its coverage, and clears the cells.
    void composite(const Canvas& cv, Rgb c) {
        const double nr = c.r, ng = c.g, nb = c.b;
        const uint32_t full = packed(c);
        for (int64_t rr = 0; rr < rows_; ++rr) {
            int64_t lo = row_lo_[static_cast<size_t>(rr)], hi = row_hi_[static_cast<size_t>(rr)];
            if (lo > hi) continue;
            float* row = cells_.data() + static_cast<size_t>(rr * cols_);
            uint8_t* px = cv.image->pixels + (static_cast<size_t>(y0_ + rr) * static_cast<size_t>(cv.image->width) +
                                              static_cast<size_t>(x0_ + lo)) * 4;
            for (int64_t col = lo; col <= hi; ++col, px += 4) {
                double g = row[col];
                row[col] = 0.0f;
                if (!(g > 0)) continue;
                if (g >= 1) {
                    std::memcpy(px, &full, 4);
                    continue;
                }
                // Rounded half away from zero; all terms are non-negative.
                double keep = 1.0 - g;
                px[0] = static_cast<uint8_t>(keep * px[0] + g * nr + 0.5);
                px[1] = static_cast<uint8_t>(keep * px[1] + g * ng + 0.5);
                px[2] = static_cast<uint8_t>(keep * px[2] + g * nb + 0.5);
                px[3] = static_cast<uint8_t>(keep * px[3] + 0.5);
            }
        }
        if (cells_.size() > kKeepCells) std::vector<float>().swap(cells_);
        if (delta_.size() > kKeepCells) std::vector<int32_t>().swap(delta_);
    }

private:
    void sort_crossings() {
        // Few crossings per sub-scanline in all but pathological polygons: insertion sort.
        if (crossings_.size() > 32) {
            std::sort(crossings_.begin(), crossings_.end(),
                      [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
            return;
        }
        for (size_t i = 1; i < crossings_.size(); ++i) {
            Crossing c = crossings_[i];
            size_t k = i;
            for (; k > 0 && crossings_[k - 1].x > c.x; --k) crossings_[k] = crossings_[k - 1];
            crossings_[k] = c;
        }
    }

    // One sub-scanline's span from a to b: the cells it covers in part get their overlap now,
    // the ones it covers whole are counted for the end of the row.
    void add_span(size_t rr, float* row, double a, double b) {
        if (!(b > a)) return;
        double first = std::max(std::floor(a), static_cast<double>(x0_));
        double last = std::min(std::ceil(b) - 1, static_cast<double>(x0_ + cols_ - 1));
        if (!(last >= first)) return;
        auto cs = static_cast<int64_t>(first) - x0_;
        auto ce = static_cast<int64_t>(last) - x0_;
        double cs_x = static_cast<double>(cs + x0_), ce_x = static_cast<double>(ce + x0_);
        if (cs == ce) {
            double amount = (std::min(b, cs_x + 1) - std::max(a, cs_x)) / kSubScanlines;
            if (amount > 0) row[cs] += static_cast<float>(amount);
        } else {
            double head = (cs_x + 1 - std::max(a, cs_x)) / kSubScanlines;
            double tail = (std::min(b, ce_x + 1) - ce_x) / kSubScanlines;
            if (head > 0) row[cs] += static_cast<float>(head);
            if (tail > 0) row[ce] += static_cast<float>(tail);
            if (ce - cs >= 2) {
                ++delta_[static_cast<size_t>(cs + 1)];
                --delta_[static_cast<size_t>(ce)];
                delta_lo_ = std::min(delta_lo_, cs + 1);
                delta_hi_ = std::max(delta_hi_, ce);
            }
        }
        row_lo_[rr] = std::min(row_lo_[rr], cs);
        row_hi_[rr] = std::max(row_hi_[rr], ce);
    }

    int64_t x0_ = 0, y0_ = 0, cols_ = 1, rows_ = 1;
    std::vector<float> cells_;
    std::vector<int32_t> delta_;
    int64_t delta_lo_ = 0, delta_hi_ = -1;
    std::vector<int64_t> row_lo_, row_hi_;
    std::vector<Edge> edges_;
    std::vector<uint32_t> active_;
    std::vector<Crossing> crossings_;
    std::vector<Crossing> left_events_;  // y and winding change of the edges left of the buffer
};

CoverageBuffer g_buffer;

struct Box {
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    void add(const Pt& p) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        max_x = std::max(max_x, p.x);
        max_y = std::max(max_y, p.y);
    }
};

Box box_of(const Pt* pts, size_t n) {
    Box box;
    for (size_t i = 0; i < n; ++i) box.add({pull_in(pts[i].x), pull_in(pts[i].y)});
    return box;
}

const Pt* unit_circle() {
    static Pt table[kCapVertices];
    static bool ready = false;
    if (!ready) {
        for (int k = 0; k < kCapVertices; ++k) {
            double angle = 2 * M_PI * k / kCapVertices;
            table[k] = {std::cos(angle), std::sin(angle)};
        }
        ready = true;
    }
    return table;
}

void add_disc(Pt centre, double r) {
    const Pt* unit = unit_circle();
    Pt poly[kCapVertices];
    for (int k = 0; k < kCapVertices; ++k) poly[k] = {centre.x + r * unit[k].x, centre.y + r * unit[k].y};
    g_buffer.add_polygon(poly, kCapVertices);
}

void add_segment(Pt a, Pt b, double w, LineCap cap) {
    a = {pull_in(a.x), pull_in(a.y)};
    b = {pull_in(b.x), pull_in(b.y)};
    double half = w / 2;
    double dx = b.x - a.x, dy = b.y - a.y;
    double length = std::hypot(dx, dy);
    if (length < 1e-9) {
        if (cap == LineCap::round) {
            add_disc(a, half);
        } else {
            Pt square[4] = {{a.x - half, a.y - half}, {a.x + half, a.y - half}, {a.x + half, a.y + half},
                            {a.x - half, a.y + half}};
            g_buffer.add_polygon(square, 4);
        }
        return;
    }
    double ux = dx / length, uy = dy / length;
    Pt start = a, end = b;
    if (cap == LineCap::square) {
        start = {a.x - ux * half, a.y - uy * half};
        end = {b.x + ux * half, b.y + uy * half};
    }
    double nx = -uy * half, ny = ux * half;
    Pt body[4] = {{start.x + nx, start.y + ny}, {end.x + nx, end.y + ny}, {end.x - nx, end.y - ny},
                  {start.x - nx, start.y - ny}};
    g_buffer.add_polygon(body, 4);
    if (cap == LineCap::round) {
        add_disc(a, half);
        add_disc(b, half);
    }
}

}  // namespace

void fill_span(const Canvas& cv, int64_t y, int64_t x1, int64_t x2, Rgb c) {
    if (cv.empty() || y < cv.y1 || y > cv.y2) return;
    x1 = std::max(x1, cv.x1);
    x2 = std::min(x2, cv.x2);
    if (x1 > x2) return;
    uint32_t value = packed(c);
    uint8_t* px = cv.image->pixels + (static_cast<size_t>(y) * static_cast<size_t>(cv.image->width) +
                                      static_cast<size_t>(x1)) * 4;
    for (int64_t x = x1; x <= x2; ++x, px += 4) std::memcpy(px, &value, 4);
}

void fill_canvas(const Canvas& cv, Rgb c) {
    if (cv.empty()) return;
    for (int64_t y = cv.y1; y <= cv.y2; ++y) fill_span(cv, y, cv.x1, cv.x2, c);
}

void aliased_line(const Canvas& cv, IPt a, IPt b, int64_t h, Rgb c) {
    if (cv.empty()) return;
    h = std::clamp(h, int64_t{0}, 2 * kCoordLimit);
    a = {std::clamp(a.x, -kCoordLimit, kCoordLimit), std::clamp(a.y, -kCoordLimit, kCoordLimit)};
    b = {std::clamp(b.x, -kCoordLimit, kCoordLimit), std::clamp(b.y, -kCoordLimit, kCoordLimit)};
    // The path steps along its major axis; the minor coordinate of step i is i * minor / n
    // rounded half up, the midpoint rule of the incremental form. Written in closed form, each
    // row can find the steps that touch it without walking the steps before them, so a line
    // whose ends lie far outside the canvas costs only the rows it crosses.
    const int64_t dx = b.x - a.x, dy = b.y - a.y;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int64_t step_x = dx < 0 ? -1 : 1, step_y = dy < 0 ? -1 : 1;
    const bool major_x = adx >= ady;
    const int64_t n = major_x ? adx : ady;
    const int64_t minor = major_x ? ady : adx;
    auto offset = [&](int64_t i) -> int64_t {
        return n == 0 ? 0 : static_cast<int64_t>((i128{2} * i * minor + n) / (i128{2} * n));
    };
    // The first step whose minor offset reaches k; n + 1 when none does.
    auto first_reaching = [&](int64_t k) -> int64_t {
        if (k <= 0) return 0;
        if (minor == 0) return n + 1;
        i128 num = (i128{k} * 2 - 1) * n, den = i128{2} * minor;
        i128 i = (num + den - 1) / den;
        return i > n ? n + 1 : static_cast<int64_t>(i);
    };
    auto x_at = [&](int64_t i) { return a.x + step_x * (major_x ? i : offset(i)); };

    int64_t top = std::max(cv.y1, std::min(a.y, b.y) - h);
    int64_t bottom = std::min(cv.y2, std::max(a.y, b.y) + h);
    for (int64_t y = top; y <= bottom; ++y) {
        // The steps whose squares reach row y: distance along y from the start within y -+ h.
        int64_t lo = step_y > 0 ? y - h - a.y : a.y - y - h;
        int64_t hi = step_y > 0 ? y + h - a.y : a.y - y + h;
        lo = std::max(lo, int64_t{0});
        hi = std::min(hi, ady);
        if (lo > hi) continue;
        int64_t first = lo, last = hi;
        if (major_x) {
            first = first_reaching(lo);
            last = std::min(first_reaching(hi + 1) - 1, n);
            if (first > last) continue;
        }
        int64_t xa = x_at(first), xb = x_at(last);
        if (xa > xb) std::swap(xa, xb);
        fill_span(cv, y, xa - h, xb + h, c);
    }
}

void aliased_polygon(const Canvas& cv, const IPt* pts, size_t n, Rgb c) {
    if (cv.empty() || n == 0) return;
    int64_t min_y = pts[0].y, max_y = pts[0].y;
    for (size_t i = 1; i < n; ++i) {
        min_y = std::min(min_y, pts[i].y);
        max_y = std::max(max_y, pts[i].y);
    }
    constexpr int kMaxCrossings = 64;
    int64_t xs[kMaxCrossings];
    for (int64_t y = std::max(min_y, cv.y1); y <= std::min(max_y, cv.y2); ++y) {
        int count = 0;
        for (size_t k = 0; k < n && count < kMaxCrossings; ++k) {
            const IPt& p = pts[k == 0 ? n - 1 : k - 1];
            const IPt& j = pts[k];
            if (!((j.y <= y && y < p.y) || (p.y <= y && y < j.y))) continue;
            double x = static_cast<double>(j.x) + static_cast<double>(p.x - j.x) * static_cast<double>(y - j.y) /
                                                      static_cast<double>(p.y - j.y);
            xs[count++] = double_to_int64(std::round(x));
        }
        std::sort(xs, xs + count);
        for (int k = 0; k + 1 < count; k += 2) fill_span(cv, y, xs[k], xs[k + 1], c);
    }
}

void aa_fill(const Canvas& cv, const Pt* pts, size_t n, Rgb c) {
    if (n < 3 || !all_finite(pts, n)) return;
    Box box = box_of(pts, n);
    if (!g_buffer.open(cv, box.min_x, box.min_y, box.max_x, box.max_y, 0)) return;
    g_buffer.add_polygon(pts, n);
    g_buffer.composite(cv, c);
}

void aa_stroke(const Canvas& cv, const Pt* pts, size_t n, double w, bool closed, LineCap cap, Rgb c) {
    if (n == 0 || !(w >= 0.01) || !all_finite(pts, n)) return;
    Box box = box_of(pts, n);
    if (!g_buffer.open(cv, box.min_x, box.min_y, box.max_x, box.max_y, 0.75 * w + 1)) return;
    if (n == 1) {
        add_segment(pts[0], pts[0], w, cap);
    } else {
        for (size_t i = 0; i + 1 < n; ++i) add_segment(pts[i], pts[i + 1], w, cap);
        if (closed) add_segment(pts[n - 1], pts[0], w, cap);
    }
    g_buffer.composite(cv, c);
}

}  // namespace vanto::graphics
