// The draw dialect's command loop: per-call pens and widths, the process-wide transform and clip
// with their push stack, the reading of each command's arguments, and the `draw` native.
#include "graphics/draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/context.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "eval/api.h"
#include "graphics/raster.h"
#include "numbers/make.h"

namespace vanto::graphics {

namespace {

// The transform and clip. A saved entry is exactly these fields; the anti-alias flag and the
// line-cap mode are reset with them but never saved.
struct DrawGraphicsState {
    // Translation offsets, added after scaling and rotation; each translate command replaces them
    // rather than adding to them.
    double tx, ty;
    double sx, sy;
    double rotation;  // degrees
    // Nonzero makes canvas_for intersect the image bounds with the rectangle below; reset leaves
    // it 0, with a rectangle of 0 .. 0.
    int32_t clip;
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;  // inclusive, not transformed
};

// Identity scale 1 by 1, no translation or rotation, clip off.
constexpr DrawGraphicsState kResetState = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
// A push beyond this depth is dropped without notice, and a pop with nothing saved does nothing.
constexpr int kStackDepth = 32;

// Process-wide rather than per call, so canvas_for and plot, called outside a draw, see whatever
// transform and clip the last draw left behind.
DrawGraphicsState g_state = kResetState;
DrawGraphicsState g_stack[kStackDepth];
int g_depth = 0;
bool g_anti_alias = true;
LineCap g_line_cap = LineCap::butt;

// Run at the start of each run_draw and by the reset command; the stack entries stay in memory,
// but a depth of 0 makes them unreachable.
void reset_state() {
    g_state = kResetState;
    g_depth = 0;
    g_anti_alias = true;
    g_line_cap = LineCap::butt;
}

// What lives for one call only.
struct Pens {
    // A white pen, with filling off until a fill-pen command turns it on; a new Pens is made for
    // each Interpreter, so none of this outlives one draw.
    Rgb pen{255, 255, 255};
    Rgb fill{255, 255, 255};
    bool fill_on = false;
    int64_t width = 1;
    int64_t font_size = 12;

    // Used by flood, by anti-aliased ellipses and by text, so those take the fill colour whenever
    // filling is on.
    Rgb shape_colour() const { return fill_on ? fill : pen; }
};

// none stands for any word that is not a command name, and the command loop ignores it.
enum class Cmd {
    none, pen, fill_pen, line_width, color, flood, line, box, polygon, triangle, circle, ellipse,
    curve, spline, image, gradient, text, font, translate, scale, rotate, skew, line_join,
    line_pattern, clip, push, pop, reset, anti_alias, line_cap, arc,
};

struct Names {
    struct Entry {
        Symbol* sym;
        Cmd cmd;
    };
    std::vector<Entry> commands;
    Symbol *off, *false_, *none, *round, *square, *projecting, *closed, *size;
    // The text command skips these words and draws the same way whatever they are.
    Symbol* alignments[6];
};

// Command and keyword names, interned once. Interned lower-case names are their own folded
// symbols, so a word matches one of them, whatever its letter case, when its folded symbol is
// that pointer.
const Names& names() {
    // Built once, on first use, by a static local initialiser; every later call returns the same
    // table.
    static Names n = [] {
        Names t;
        const std::pair<const char*, Cmd> table[] = {
            {"pen", Cmd::pen}, {"fill-pen", Cmd::fill_pen}, {"line-width", Cmd::line_width},
            {"color", Cmd::color}, {"flood", Cmd::flood}, {"line", Cmd::line}, {"box", Cmd::box},
            {"polygon", Cmd::polygon}, {"triangle", Cmd::triangle}, {"circle", Cmd::circle},
            {"ellipse", Cmd::ellipse}, {"curve", Cmd::curve}, {"spline", Cmd::spline}, {"image", Cmd::image},
            {"gradient", Cmd::gradient}, {"text", Cmd::text}, {"font", Cmd::font},
            {"translate", Cmd::translate}, {"scale", Cmd::scale}, {"rotate", Cmd::rotate}, {"skew", Cmd::skew},
            {"line-join", Cmd::line_join}, {"line-pattern", Cmd::line_pattern}, {"clip", Cmd::clip},
            {"push", Cmd::push}, {"pop", Cmd::pop}, {"reset", Cmd::reset}, {"anti-alias", Cmd::anti_alias},
            {"line-cap", Cmd::line_cap}, {"arc", Cmd::arc},
        };
        // Only the folded symbol is kept, which is what command_of and is_word compare against.
        for (const auto& [name, cmd] : table) t.commands.push_back({intern(name)->folded, cmd});
        t.off = intern("off")->folded;
        t.false_ = intern("false")->folded;
        t.none = intern("none")->folded;
        t.round = intern("round")->folded;
        t.square = intern("square")->folded;
        t.projecting = intern("projecting")->folded;
        t.closed = intern("closed")->folded;
        t.size = intern("size")->folded;
        const char* aligns[6] = {"center", "right", "middle", "top", "bottom", "left"};
        for (int i = 0; i < 6; ++i) t.alignments[i] = intern(aligns[i])->folded;
        return t;
    }();
    return n;
}

// A linear scan over the thirty names; a word that matches none gives Cmd::none.
Cmd command_of(const Symbol* sym) {
    const Symbol* folded = sym->folded;
    for (const auto& e : names().commands)
        if (e.sym == folded) return e.cmd;
    return Cmd::none;
}

bool is_word(const Value& v, const Symbol* folded) { return v.type == TypeId::word && v.word.sym->folded == folded; }

// A non-tuple gives black; missing components are 0, and any component after the third is ignored.
Rgb colour_of(const Value& v) {
    if (v.type != TypeId::tuple) return {0, 0, 0};
    auto part = [&](int k) -> uint8_t { return k < v.tuple_len ? v.tuple[k] : 0; };
    return {part(0), part(1), part(2)};
}

bool is_number(const Value& v) { return v.type == TypeId::integer || v.type == TypeId::decimal; }

// An integer, or a decimal truncated toward zero (saturating; NaN gives 0).
int64_t number_of(const Value& v) {
    return v.type == TypeId::integer ? v.integer : double_to_int64(std::trunc(v.decimal));
}

// A decimal truncated toward zero keeps its size as a double (1e300 stays 1e300); NaN stays NaN
// and makes the shapes it touches paint nothing.
double number_as_double(const Value& v) {
    return v.type == TypeId::integer ? static_cast<double>(v.integer) : std::trunc(v.decimal);
}

// Narrows to 32 bits by saturating, so 5e9 becomes INT32_MAX instead of wrapping.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Scale, then rotation, then translation, each from its own command.
Pt transform(int64_t x, int64_t y) {
    double xs = static_cast<double>(x) * g_state.sx;
    double ys = static_cast<double>(y) * g_state.sy;
    if (g_state.rotation == 0) return {xs + g_state.tx, ys + g_state.ty};
    double theta = g_state.rotation * M_PI / 180;
    double c = std::cos(theta), s = std::sin(theta);
    return {c * xs - s * ys + g_state.tx, s * xs + c * ys + g_state.ty};
}

// Rounds to the nearest integer and then clamps to plus or minus kCoordLimit, so far-off points
// still give bounded device coordinates.
int64_t to_device(double v) { return std::clamp(double_to_int64(std::round(v)), -kCoordLimit, kCoordLimit); }

// The integer transform of the aliased shapes, text and images.
IPt device_point(int64_t x, int64_t y) {
    Pt p = transform(x, y);
    return {to_device(p.x), to_device(p.y)};
}

// The anti-aliased shapes put integer coordinates on pixel centres.
Pt aa_point(int64_t x, int64_t y) {
    // The half-pixel offset puts the point 0 by 0 at the centre of the first pixel, not on its
    // corner.
    Pt p = transform(x, y);
    return {p.x + 0.5, p.y + 0.5};
}

// Point lists reused from shape to shape.
std::vector<Pt> g_points;
std::vector<IPt> g_ipoints;
std::vector<Pt> g_samples;

// Called after each run_draw; a buffer that grew past 65536 elements gives its memory back, while
// smaller ones keep their capacity for the next call.
void release_if_large() {
    constexpr size_t kKeep = size_t{1} << 16;
    if (g_points.capacity() > kKeep) std::vector<Pt>().swap(g_points);
    if (g_ipoints.capacity() > kKeep) std::vector<IPt>().swap(g_ipoints);
    if (g_samples.capacity() > kKeep) std::vector<Pt>().swap(g_samples);
}

// --- curves -----------------------------------------------------------------------------------

constexpr int kPieceSamples = 24;

// A quadratic Bezier point at t in 0 .. 1, with p1 as the control point.
Pt quadratic(const Pt& p0, const Pt& p1, const Pt& p2, double t) {
    double u = 1 - t;
    return {u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y};
}

// A cubic Bezier point from four control points at p, with the Bernstein weights a to d.
Pt cubic(const Pt* p, double t) {
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

Pt midpoint(const Pt& a, const Pt& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Three or four open points become a single Bezier of 25 samples; any other count becomes a chain
// of quadratic pieces. Callers pass at least two points.
void sample_curve(const std::vector<Pt>& p, bool closed, std::vector<Pt>& out) {
    size_t n = p.size();
    out.clear();
    if (!closed && (n == 3 || n == 4)) {
        for (int k = 0; k <= kPieceSamples; ++k) {
            double t = static_cast<double>(k) / kPieceSamples;
            out.push_back(n == 3 ? quadratic(p[0], p[1], p[2], t) : cubic(p.data(), t));
        }
        return;
    }
    // One quadratic piece per point, from the midpoint before it to the midpoint after it.
    for (size_t i = 0; i < n; ++i) {
        // An open curve's first piece starts at p[0] and its last piece ends at p[n-1]. For
        // example, five open points give five pieces of 24 samples each, plus the final point: 121
        // samples in all.
        Pt from = closed || i > 0 ? midpoint(p[(i + n - 1) % n], p[i]) : p[0];
        Pt to = closed || i + 1 < n ? midpoint(p[i], p[(i + 1) % n]) : p[n - 1];
        for (int k = 0; k < kPieceSamples; ++k)
            out.push_back(quadratic(from, p[i], to, static_cast<double>(k) / kPieceSamples));
    }
    // The closing sample makes a closed curve end exactly where it began, and an open one end on
    // its last point.
    out.push_back(closed ? out.front() : p[n - 1]);
}

// A Catmull-Rom spline that passes through every point; each segment from p1 to p2 takes its
// tangents from the neighbouring points p0 and p3. Needs at least two points, for p[1] and p[n-2].
void sample_spline(const std::vector<Pt>& p, bool closed, std::vector<Pt>& out) {
    size_t n = p.size();
    out.clear();
    auto at = [&](int64_t i) -> Pt {
        // The double modulo keeps negative indices in range; for example, i of -1 with n of 4
        // gives (-1 + 4) % 4, which is 3, the last point.
        if (closed) return p[static_cast<size_t>(((i % static_cast<int64_t>(n)) + static_cast<int64_t>(n)) %
                                                 static_cast<int64_t>(n))];
        // Open ends continue the first and the last step straight on.
        if (i < 0) return {2 * p[0].x - p[1].x, 2 * p[0].y - p[1].y};
        if (i >= static_cast<int64_t>(n)) return {2 * p[n - 1].x - p[n - 2].x, 2 * p[n - 1].y - p[n - 2].y};
        return p[static_cast<size_t>(i)];
    };
    // A closed spline has one more segment than an open one: the segment from the last point back
    // to the first.
    size_t segments = closed ? n : n - 1;
    for (size_t s = 0; s < segments; ++s) {
        auto i = static_cast<int64_t>(s);
        Pt p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        for (int k = 0; k < kPieceSamples; ++k) {
            double t = static_cast<double>(k) / kPieceSamples, t2 = t * t, t3 = t2 * t;
            auto eval = [&](double a, double b, double c, double d) {
                // At t 0 this gives b, and at t 1 it gives c, so consecutive segments meet exactly
                // at the given points.
                return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (3 * b - a - 3 * c + d) * t3);
            };
            out.push_back({eval(p0.x, p1.x, p2.x, p3.x), eval(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    out.push_back(closed ? out.front() : p[n - 1]);
}

// --- the interpreter --------------------------------------------------------------------------

class Interpreter {
public:
    // The cells belong to the caller's series and must stay alive and unchanged while run
    // executes; index is the first cell to read and length is one past the last.
    Interpreter(ImageRecord* image, const Value* cells, int32_t index, int32_t length)
        : image_(image), v_(cells), i_(index), n_(length) {}

    // Only words are taken as commands; any other value between commands is skipped. A command's
    // argument that goes unread is looked at again here in the next pass.
    void run() {
        while (i_ < n_) {
            const Value& cell = v_[i_++];
            if (cell.type != TypeId::word) continue;
            if (!command(command_of(cell.word.sym))) return;
        }
    }

private:
    bool at_end() const { return i_ >= n_; }
    const Value& peek() const { return v_[i_]; }
    bool next_is(TypeId t) const { return i_ < n_ && v_[i_].type == t; }
    Canvas canvas() const { return canvas_for(image_); }

    // Runs one command; false ends the call (a command that needed an argument met the end).
    bool command(Cmd cmd) {
        switch (cmd) {
        case Cmd::none: return true;
        case Cmd::pen:
            // Commands that need an argument check for the end before reading it, and stop the
            // whole draw when the block runs out.
            if (at_end()) return false;
            pens_.pen = colour_of(v_[i_++]);
            return true;
        case Cmd::fill_pen:
            if (at_end()) return false;
            pens_.fill = colour_of(v_[i_++]);
            pens_.fill_on = true;
            return true;
        case Cmd::line_width: {
            if (at_end()) return false;
            const Value& v = v_[i_++];
            // A non-number resets the width to 1; zero and negative widths are stored as given,
            // and the aliased shapes draw them one pixel wide.
            pens_.width = is_number(v) ? number_of(v) : 1;
            return true;
        }
        case Cmd::color: {
            if (at_end()) return false;
            // Fills the whole clipped canvas, whether or not the fill pen is on.
            fill_canvas(canvas(), colour_of(v_[i_++]));
            return true;
        }
        case Cmd::flood: fill_canvas(canvas(), pens_.shape_colour()); return true;
        case Cmd::line:
            // The end check requires some value after line, but line may still read no pairs and
            // draw nothing.
            if (at_end()) return false;
            line();
            return true;
        case Cmd::box: box(); return true;
        case Cmd::polygon:
            if (at_end()) return false;
            polygon();
            return true;
        case Cmd::triangle: return triangle();
        case Cmd::circle:
        case Cmd::ellipse: ellipse(); return true;
        case Cmd::curve:
        case Cmd::spline: curve(cmd == Cmd::spline); return true;
        case Cmd::image: return blit();
        case Cmd::gradient: gradient(); return true;
        case Cmd::text: return text();
        case Cmd::font:
            if (at_end()) return false;
            font(v_[i_++]);
            return true;
        case Cmd::translate:
            if (at_end()) return false;
            // A non-pair is not consumed, and the run loop reads it next as a possible command.
            if (next_is(TypeId::pair)) {
                g_state.tx = static_cast<double>(peek().pair.x);
                g_state.ty = static_cast<double>(peek().pair.y);
                ++i_;
            }
            return true;
        case Cmd::scale: {
            if (at_end()) return false;
            const Value& v = v_[i_++];
            if (v.type == TypeId::pair) {
                g_state.sx = static_cast<double>(v.pair.x);
                g_state.sy = static_cast<double>(v.pair.y);
            } else {
                // A single number scales both axes by the same amount; a decimal is truncated
                // first, so 2.7 scales by 2. Any other value resets the scale to 1.
                g_state.sx = g_state.sy = is_number(v) ? number_as_double(v) : 1;
            }
            return true;
        }
        case Cmd::rotate: {
            if (at_end()) return false;
            const Value& v = v_[i_++];
            // Degrees, replacing the earlier rotation; a non-number resets it to 0.
            g_state.rotation = is_number(v) ? number_as_double(v) : 0;
            return true;
        }
        case Cmd::skew:
        case Cmd::line_join:
        case Cmd::line_pattern:
            if (at_end()) return false;
            // These three read one value each and have no effect on drawing.
            ++i_;
            return true;
        case Cmd::clip:
            // Without a size pair, the corner changes but the far corner keeps its earlier value.
            if (next_is(TypeId::pair)) {
                const Value& corner = v_[i_++];
                g_state.clip_x1 = clamp32(corner.pair.x);
                g_state.clip_y1 = clamp32(corner.pair.y);
                if (next_is(TypeId::pair)) {
                    const Value& size = v_[i_++];
                    // The corner plus the size, with both 32-bit-clamped so their sum fits in 64
                    // bits; corner 10 by 20 with size 5 by 5 gives 15 by 25, which the inclusive
                    // bounds make six pixels wide.
                    g_state.clip_x2 = clamp32(g_state.clip_x1 + std::clamp<int64_t>(size.pair.x, INT32_MIN, INT32_MAX));
                    g_state.clip_y2 = clamp32(g_state.clip_y1 + std::clamp<int64_t>(size.pair.y, INT32_MIN, INT32_MAX));
                }
            }
            // Clipping turns on even when no pairs follow, using whatever rectangle is stored;
            // right after a reset that rectangle is the single pixel 0 by 0.
            g_state.clip = 1;
            return true;
        case Cmd::push:
            // Saves only the transform and clip; anti-aliasing and line cap are not restored by
            // pop.
            if (g_depth < kStackDepth) g_stack[g_depth++] = g_state;
            return true;
        case Cmd::pop:
            if (g_depth > 0) g_state = g_stack[--g_depth];
            return true;
        case Cmd::reset: reset_state(); return true;
        case Cmd::anti_alias: {
            if (at_end()) return false;
            const Value& v = peek();
            if (v.type == TypeId::word) {
                const Names& t = names();
                const Symbol* s = v.word.sym->folded;
                // Only off, false and none turn anti-aliasing off; any other word turns it on. A
                // value that is neither a word nor a logic is left for the run loop.
                g_anti_alias = !(s == t.off || s == t.false_ || s == t.none);
                ++i_;
            } else if (v.type == TypeId::logic) {
                g_anti_alias = v.logic;
                ++i_;
            }
            return true;
        }
        case Cmd::line_cap: {
            if (at_end()) return false;
            const Value& v = peek();
            if (v.type == TypeId::word) {
                const Names& t = names();
                const Symbol* s = v.word.sym->folded;
                // round and square, with projecting as a second name for square, are recognised;
                // any other word selects butt.
                g_line_cap = s == t.round ? LineCap::round
                             : (s == t.square || s == t.projecting) ? LineCap::square
                                                                     : LineCap::butt;
                ++i_;
            }
            return true;
        }
        case Cmd::arc:
            // Consumes up to six values that could be arc arguments, stopping at the first of
            // another type; nothing is drawn.
            for (int k = 0; k < 6 && i_ < n_; ++k) {
                TypeId t = peek().type;
                if (t != TypeId::pair && t != TypeId::word && t != TypeId::integer && t != TypeId::decimal) break;
                ++i_;
            }
            return true;
        }
        return true;
    }

    // The pairs that follow, transformed for the anti-aliased shapes.
    std::vector<Pt>& aa_pairs() {
        g_points.clear();
        while (next_is(TypeId::pair)) {
            const Value& v = v_[i_++];
            g_points.push_back(aa_point(v.pair.x, v.pair.y));
        }
        return g_points;
    }

    double width() const { return static_cast<double>(pens_.width); }

    // The fill goes down first, so the closed outline in the pen colour is painted over its edge.
    void fill_and_stroke(const std::vector<Pt>& pts) {
        Canvas cv = canvas();
        if (pens_.fill_on) aa_fill(cv, pts.data(), pts.size(), pens_.fill);
        aa_stroke(cv, pts.data(), pts.size(), width(), true, g_line_cap, pens_.pen);
    }

    void line() {
        if (g_anti_alias) {
            std::vector<Pt>& pts = aa_pairs();
            aa_stroke(canvas(), pts.data(), pts.size(), width(), false, g_line_cap, pens_.pen);
            return;
        }
        Canvas cv = canvas();
        // Half the width, rounded down: width 5 gives 2, while widths of 1 or less give 0, a
        // one-pixel line.
        int64_t h = (pens_.width > 0 ? pens_.width : 1) / 2;
        bool have_previous = false;
        IPt previous{};
        while (next_is(TypeId::pair)) {
            const Value& v = v_[i_++];
            IPt p = device_point(v.pair.x, v.pair.y);
            // Each pair is joined to the one before it, so a single pair draws nothing.
            if (have_previous) aliased_line(cv, previous, p, h, pens_.pen);
            previous = p;
            have_previous = true;
        }
    }

    // Always drawn aliased, whatever the anti-alias setting. Missing pairs default to 0 by 0, so a
    // single pair gives a box from that point to the origin.
    void box() {
        int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (next_is(TypeId::pair)) {
            x1 = peek().pair.x;
            y1 = peek().pair.y;
            ++i_;
            if (next_is(TypeId::pair)) {
                x2 = peek().pair.x;
                y2 = peek().pair.y;
                ++i_;
            }
        }
        // The four corners are transformed one by one, so a rotation gives a rotated outline
        // rather than an upright box.
        IPt corners[4] = {device_point(x1, y1), device_point(x2, y1), device_point(x2, y2), device_point(x1, y2)};
        Canvas cv = canvas();
        if (pens_.fill_on) aliased_polygon(cv, corners, 4, pens_.fill);
        int64_t h = (pens_.width > 0 ? pens_.width : 1) / 2;
        for (int k = 0; k < 4; ++k) aliased_line(cv, corners[k], corners[(k + 1) % 4], h, pens_.pen);
    }

    void polygon() {
        std::vector<Pt>& pts = aa_pairs();
        // With fewer than three points nothing is drawn, but the pairs have still been consumed.
        if (pts.size() >= 3) fill_and_stroke(pts);
    }

    // Reaching the end before the third pair stops the draw; meeting a non-pair first abandons the
    // triangle and drops the points already read.
    bool triangle() {
        g_points.clear();
        for (int k = 0; k < 3; ++k) {
            if (at_end()) return false;
            if (peek().type != TypeId::pair) return true;  // drawing resumes at that value
            const Value& v = v_[i_++];
            g_points.push_back(aa_point(v.pair.x, v.pair.y));
        }
        fill_and_stroke(g_points);
        return true;
    }

    void ellipse() {
        int64_t cx = 0, cy = 0;
        if (next_is(TypeId::pair)) {
            cx = peek().pair.x;
            cy = peek().pair.y;
            ++i_;
        }
        // The value after the centre is always consumed; a value that is neither a pair nor a
        // number leaves both radii at 0.
        double rx0 = 0, ry0 = 0;
        if (!at_end()) {
            const Value& v = v_[i_++];
            if (v.type == TypeId::pair) {
                rx0 = static_cast<double>(v.pair.x);
                ry0 = static_cast<double>(v.pair.y);
            } else if (is_number(v)) {
                // Truncated to an integer radius, as an integer radius would be.
                rx0 = ry0 = static_cast<double>(number_of(v));
            }
        }
        if (g_anti_alias) aa_ellipse(cx, cy, rx0, ry0);
        else aliased_ellipse(cx, cy, rx0, ry0);
    }

    // The centre goes through the full transform, but the radii are only multiplied by the
    // absolute scale, so rotation never tilts an aliased ellipse.
    void aliased_ellipse(int64_t cx0, int64_t cy0, double rx0, double ry0) {
        IPt c = device_point(cx0, cy0);
        auto radius = [](double r) { return std::clamp<int64_t>(double_to_int64(r), 0, kCoordLimit); };
        int64_t rx = radius(std::fabs(g_state.sx) * rx0);
        int64_t ry = radius(std::fabs(g_state.sy) * ry0);
        Canvas cv = canvas();
        if (cv.empty()) return;
        // Only the rows of the canvas are visited, however tall the ellipse.
        int64_t first = std::max(-ry, cv.y1 - c.y), last = std::min(ry, cv.y2 - c.y);
        // The half-width of the row at dy from the centre; for example, rx 10, ry 5 and dy 3 give
        // f 0.6, q 0.64, and 10 times 0.8, which is 8.
        auto half_at = [&](int64_t dy) -> int64_t {
            if (ry == 0) return 0;
            double f = static_cast<double>(dy) / static_cast<double>(ry);
            double q = 1 - f * f;
            return double_to_int64(static_cast<double>(rx) * std::sqrt(q < 0 ? 0 : q));
        };
        if (pens_.fill_on)
            for (int64_t dy = first; dy <= last; ++dy) {
                int64_t half = half_at(dy);
                fill_span(cv, c.y + dy, c.x - half, c.x + half, pens_.fill);
            }
        for (int64_t dy = first; dy <= last; ++dy) {
            int64_t half = half_at(dy);
            // The outline marks only the two end pixels of each row.
            fill_span(cv, c.y + dy, c.x - half, c.x - half, pens_.pen);
            fill_span(cv, c.y + dy, c.x + half, c.x + half, pens_.pen);
        }
        fill_span(cv, c.y - ry, c.x - rx, c.x + rx, pens_.pen);
        fill_span(cv, c.y + ry, c.x - rx, c.x + rx, pens_.pen);
    }

    void aa_ellipse(int64_t cx0, int64_t cy0, double rx0, double ry0) {
        Pt c = aa_point(cx0, cy0);
        // The absolute value keeps negative scales from giving negative radii.
        double rx = std::fabs(rx0 * g_state.sx), ry = std::fabs(ry0 * g_state.sy);
        double larger = std::max(rx, ry);
        // Written so that NaN takes the smallest count.
        int count = larger * 2 >= 720 ? 720 : (larger * 2 >= 32 ? static_cast<int>(larger * 2) : 32);
        g_points.clear();
        for (int k = 0; k < count; ++k) {
            double angle = 2 * M_PI * k / count;
            g_points.push_back({c.x + rx * std::cos(angle), c.y + ry * std::sin(angle)});
        }
        Canvas cv = canvas();
        // Both fill and stroke take the fill colour when filling is on, unlike polygon and
        // triangle, which stroke in the pen colour.
        Rgb colour = pens_.shape_colour();
        if (pens_.fill_on) aa_fill(cv, g_points.data(), g_points.size(), colour);
        aa_stroke(cv, g_points.data(), g_points.size(), width(), true, g_line_cap, colour);
    }

    void curve(bool spline) {
        bool closed = false;
        // An optional closed word comes first, then an optional integer, which is skipped unread.
        if (i_ < n_ && is_word(peek(), names().closed)) {
            closed = true;
            ++i_;
        }
        if (next_is(TypeId::integer)) ++i_;
        std::vector<Pt>& pts = aa_pairs();
        // Fewer than two points draws nothing, which also meets the samplers' minimum of two.
        if (pts.size() < 2) return;
        if (spline) sample_spline(pts, closed, g_samples);
        else sample_curve(pts, closed, g_samples);
        Canvas cv = canvas();
        // Only a closed curve is filled; an open one is only stroked, even with the fill pen on.
        if (closed && pens_.fill_on) aa_fill(cv, g_samples.data(), g_samples.size(), pens_.fill);
        aa_stroke(cv, g_samples.data(), g_samples.size(), width(), false, g_line_cap, pens_.pen);
    }

    bool blit() {
        if (at_end()) return false;
        // A non-image is not consumed, so the run loop reads it next.
        if (peek().type != TypeId::image) return true;  // drawing resumes at that value
        ImageRecord* src = v_[i_++].image;
        int64_t px = 0, py = 0;
        if (next_is(TypeId::pair)) {
            px = peek().pair.x;
            py = peek().pair.y;
            ++i_;
        }
        bool sized = false;
        int64_t w = 0, h = 0;
        if (next_is(TypeId::pair)) {
            sized = true;
            w = peek().pair.x;
            h = peek().pair.y;
            ++i_;
        }
        // Checked after the position and size are read, so a bad source still consumes its
        // arguments.
        if (!src || !src->pixels || src->width < 1 || src->height < 1) return true;
        // A missing or zero size scales the source by the absolute scale: a 40-pixel-wide source
        // with scale 2 gives 80. A result below 1, including a negative size, falls back to the
        // source's own size.
        if (!sized || w == 0) w = double_to_int64(static_cast<double>(src->width) * std::fabs(g_state.sx));
        if (!sized || h == 0) h = double_to_int64(static_cast<double>(src->height) * std::fabs(g_state.sy));
        if (w < 1) w = src->width;
        if (h < 1) h = src->height;
        IPt at = device_point(px, py);
        Canvas cv = canvas();
        if (cv.empty()) return true;
        // Only the destination rows and columns that land on the canvas.
        int64_t x_first = std::max<int64_t>(0, cv.x1 - at.x), x_last = std::min<int64_t>(w - 1, cv.x2 - at.x);
        int64_t y_first = std::max<int64_t>(0, cv.y1 - at.y), y_last = std::min<int64_t>(h - 1, cv.y2 - at.y);
        // Nearest-neighbour sampling, rounding down; the 128-bit product cannot overflow. For
        // example, a source 40 wide drawn 80 wide maps x 3 to 120 / 80, which is column 1.
        auto source_index = [](int64_t side, int64_t k, int64_t size) {
            return static_cast<int64_t>(static_cast<__int128>(side) * k / size);
        };
        for (int64_t y = y_first; y <= y_last; ++y) {
            int64_t sy = source_index(src->height, y, h);
            const uint8_t* srow = src->pixels + static_cast<size_t>(sy) * static_cast<size_t>(src->width) * 4;
            uint8_t* drow = image_->pixels + static_cast<size_t>(at.y + y) * static_cast<size_t>(image_->width) * 4;
            for (int64_t x = x_first; x <= x_last; ++x) {
                const uint8_t* s = srow + source_index(src->width, x, w) * 4;
                uint8_t* d = drow + (at.x + x) * 4;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
        }
        return true;
    }

    // A leading pair is skipped unread. The colours default to the pen and the fill colour, the
    // latter whether or not filling is on.
    void gradient() {
        if (next_is(TypeId::pair)) ++i_;
        Rgb from = pens_.pen, to = pens_.fill;
        if (next_is(TypeId::tuple)) from = colour_of(v_[i_++]);
        if (next_is(TypeId::tuple)) to = colour_of(v_[i_++]);
        Canvas cv = canvas();
        if (cv.empty()) return;
        // The blend runs down the full image height, not the clip, so a clipped gradient shows
        // only its part of the ramp.
        int64_t height = image_->height;
        for (int64_t y = cv.y1; y <= cv.y2; ++y) {
            // With a height of 256, t equals y, so row 255 gets exactly the second colour; a
            // one-row image is given t 0 to avoid dividing by zero.
            int64_t t = height == 1 ? 0 : y * 255 / (height - 1);
            auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * (255 - t) + b * t) / 255); };
            fill_span(cv, y, cv.x1, cv.x2, {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)});
        }
    }

    bool text() {
        const Names& t = names();
        // Leading alignment words are skipped and change nothing about where the text is placed.
        while (i_ < n_ && peek().type == TypeId::word) {
            const Symbol* s = peek().word.sym->folded;
            if (std::find(std::begin(t.alignments), std::end(t.alignments), s) == std::end(t.alignments)) break;
            ++i_;
        }
        int64_t px = 0, py = 0;
        if (next_is(TypeId::pair)) {
            px = peek().pair.x;
            py = peek().pair.y;
            ++i_;
        }
        if (at_end()) return false;
        // A non-string is not consumed; a block after the string is skipped.
        if (peek().type != TypeId::string) return true;
        const Value& str = v_[i_++];
        if (next_is(TypeId::block)) ++i_;
        int64_t size = std::clamp<int64_t>(pens_.font_size, 0, 1000);
        // The glyph scale from the font size: 12 gives (12 + 4) / 9, which is 1, and 22 gives 2;
        // sizes up to 4 give 1. It is then multiplied by the absolute x scale, rounded, and held
        // within 1 .. 8.
        int64_t base = size <= 4 ? 1 : (size + 4) / 9;
        int64_t s = std::clamp<int64_t>(double_to_int64(std::round(static_cast<double>(base) * std::fabs(g_state.sx))), 1, 8);
        IPt at = device_point(px, py);
        // A string with no series draws as empty text.
        draw_glyphs(image_, at.x, at.y, static_cast<int>(s), str.series ? str.series->view(str.index) : std::string_view(),
                    pens_.shape_colour());
        return true;
    }

    // An integer is taken as given, even if negative, and text later clamps it to 0 .. 1000. In a
    // block, the first size set-word directly followed by an integer counts; any other value
    // leaves the size unchanged.
    void font(const Value& v) {
        if (v.type == TypeId::integer) {
            pens_.font_size = v.integer;
        } else if (v.type == TypeId::block && v.series) {
            const Value* cells = v.series->cells();
            for (int32_t k = v.index; k + 1 < v.series->length; ++k)
                if (cells[k].type == TypeId::set_word && cells[k].word.sym->folded == names().size &&
                    cells[k + 1].type == TypeId::integer) {
                    pens_.font_size = cells[k + 1].integer;
                    break;
                }
        } else if (v.type == TypeId::word) {
            // The one place a word is looked up: a font object held in a variable.
            const Value* slot = lookup_word(v.word.sym, v.word.binding);
            if (slot && slot->type == TypeId::object && slot->context) {
                const Value* size = context_find(slot->context, names().size);
                if (size && size->type == TypeId::integer) pens_.font_size = size->integer;
            }
        }
    }

    ImageRecord* image_;
    const Value* v_;
    int32_t i_;
    int32_t n_;
    Pens pens_;
};

}  // namespace

// An unusable image gives a canvas whose bounds run from 0 to -1, so it covers no pixels; clipping
// can likewise leave x1 above x2.
Canvas canvas_for(ImageRecord* image) {
    if (!image || !image->pixels || image->width < 1 || image->height < 1) return {nullptr, 0, 0, -1, -1};
    Canvas cv{image, 0, 0, image->width - 1, image->height - 1};
    if (g_state.clip) {
        cv.x1 = std::max<int64_t>(cv.x1, g_state.clip_x1);
        cv.y1 = std::max<int64_t>(cv.y1, g_state.clip_y1);
        cv.x2 = std::min<int64_t>(cv.x2, g_state.clip_x2);
        cv.y2 = std::min<int64_t>(cv.y2, g_state.clip_y2);
    }
    return cv;
}

// A single-pixel span, so plot respects the current clip.
void plot(ImageRecord* image, int64_t x, int64_t y, Rgb c) { fill_span(canvas_for(image), y, x, x, c); }

// Returns the image unchanged in every case, drawn on or not; bad arguments return before anything
// is done.
Value run_draw(const Value& image, const Value& commands) {
    if (image.type != TypeId::image || !image.image || commands.type != TypeId::block || !commands.series)
        return image;
    Series* s = commands.series;
    // An index at or past the end returns before the reset, so the process-wide state stays as the
    // last draw left it.
    if (commands.index >= s->length) return image;
    reset_state();
    // A negative block index starts reading at the first cell.
    Interpreter(image.image, s->cells(), std::max(commands.index, 0), s->length).run();
    release_if_large();
    return image;
}

void n_draw(Call& call) {
    Value target = call.at(0);
    // A pair makes a new image of that size to draw on; any other non-image value is returned
    // untouched, with no drawing done.
    if (target.type == TypeId::pair) target = numbers::new_image(target.pair.x, target.pair.y);
    if (target.type == TypeId::image) run_draw(target, call.at(1));
    call.set(target);
}

}  // namespace vanto::graphics
