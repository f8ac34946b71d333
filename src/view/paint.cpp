/*
 * Paints faces onto a graphics Surface in face-local coordinates, from 0,0 across a w by h area:
 * window backgrounds, canvas-style faces and bevelled buttons. Each painter reads the face's
 * fields through fld or graphics::field, and a missing or mistyped field keeps a built-in default
 * instead of failing. paint_canvas draws its layers in a fixed order, so later layers cover
 * earlier ones: colour, gradient, arrows, draw effects, edge, image, then text. paint_text does
 * its own layout: it expands tabs, wraps words, aligns, casts a shadow, then draws line by line.
 */
#include "view/paint.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/series.h"
#include "core/symbol.h"
#include "graphics/face_fields.h"
#include "graphics/image_files.h"
#include "graphics/render.h"
#include "graphics/text_metrics.h"
#include "view/state.h"

namespace vanto::view {

using graphics::Rgb;
using graphics::Surface;

namespace {

// Needs at least three components. On failure `out` is left unchanged, which callers rely on to
// keep their defaults.
bool tuple_of(const Value& v, Rgb& out) {
    if (v.type != TypeId::tuple || v.tuple_len < 3) return false;
    out = {v.tuple[0], v.tuple[1], v.tuple[2]};
    return true;
}

bool is_word(const Value& v, const char* name) { return is_any_word(v.type) && names_equal_nocase(v.word.sym->view(), name); }

// The two colours after `gradient` in an effect block (an optional pair first).
bool gradient_of(const Value& effect, Rgb& c1, Rgb& c2) {
    if (effect.type != TypeId::block) return false;
    const Value* cells = effect.series->cells();
    int32_t n = effect.series->length;
    for (int32_t i = effect.index; i < n; ++i) {
        if (!is_word(cells[i], "gradient")) continue;
        int32_t j = i + 1;
        if (j < n && cells[j].type == TypeId::pair) ++j;
        if (j + 1 < n && tuple_of(cells[j], c1) && tuple_of(cells[j + 1], c2)) return true;
    }
    return false;
}

void blit_image(Surface& s, const ImageRecord* img, int x, int y, int w, int h) {
    std::vector<uint8_t> rgba;
    // Nothing is drawn when the image cannot be scaled to w by h.
    if (graphics::scale_to_rgba(img, w, h, rgba)) s.blit_rgba(x, y, w, h, rgba.data());
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t round_away(double v) { return static_cast<int64_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// Reads what follows "arrow" in order: an optional colour, an optional size, then an optional
// "rotate" and its degrees. The arrow is filled in its colour, black by default.
void paint_arrow(Surface& s, const Value& effect, int32_t at, int w, int h) {
    const Value* cells = effect.series->cells();
    int32_t n = effect.series->length, j = at + 1;
    Rgb colour{0, 0, 0};
    double size = 0.7, degrees = 0;
    if (j < n && tuple_of(cells[j], colour)) ++j;
    if (j < n && (cells[j].type == TypeId::integer || cells[j].type == TypeId::decimal)) {
        size = cells[j].type == TypeId::integer ? static_cast<double>(cells[j].integer) : cells[j].decimal;
        // A size above 1 counts as a percentage: 70 gives 0.7.
        if (size > 1) size /= 100;
        ++j;
    }
    if (j + 1 < n && is_word(cells[j], "rotate")) {
        const Value& d = cells[j + 1];
        if (d.type == TypeId::integer) degrees = static_cast<double>(d.integer);
        else if (d.type == TypeId::decimal) degrees = std::trunc(d.decimal);
    }
    // Seven outline points around the centre, with the tip at y -0.9, which is up on screen.
    // Example: 100x60 at size 0.7 gives r 21, and the unrotated tip lands at 50x11.
    static const double kUnit[7][2] = {{-0.2, 0.9}, {0.2, 0.9}, {0.2, -0.15}, {0.5, -0.15}, {0, -0.9}, {-0.5, -0.15}, {-0.2, -0.15}};
    double r = std::min(w, h) * size * 0.5, cx = w / 2.0, cy = h / 2.0, t = degrees * M_PI / 180;
    graphics::SurfacePoint pts[7];
    for (int i = 0; i < 7; ++i) {
        double px = kUnit[i][0], py = kUnit[i][1];
        // A standard rotation; since screen y grows downward, positive degrees turn clockwise, so
        // 90 points the tip right.
        pts[i] = {static_cast<int>(round_away(cx + r * px * std::cos(t) - r * py * std::sin(t))),
                  static_cast<int>(round_away(cy + r * px * std::sin(t) + r * py * std::cos(t)))};
    }
    s.polygon(pts, 7, colour, colour);
}

void paint_text(const Value& face, const graphics::FontSpec& font, Surface& s, int w, int h) {
    std::string text = face_text(face);
    if (text.empty()) return;
    const auto& fn = graphics::face_names();
    Value f = graphics::field(face, fn.font), para = graphics::field(face, fn.para);
    Rgb colour{0, 0, 0};
    if (f.type == TypeId::object) tuple_of(graphics::field(f, fn.color), colour);
    Rgb shadow_colour{static_cast<uint8_t>(colour.r / 4), static_cast<uint8_t>(colour.g / 4), static_cast<uint8_t>(colour.b / 4)};
    int64_t ox = 0, oy = 0, mx = 0, my = 0, tabs = 40;
    bool wrap = false;
    if (para.type == TypeId::object) {
        // A para object switches origin and margin from 0 to 2 and turns wrapping on unless wrap?
        // is a logic false. Without a para object there is no wrap and tabs stay 40.
        Value o = graphics::field(para, fn.origin), m = graphics::field(para, fn.margin), t = graphics::field(para, fn.tabs),
              wr = graphics::field(para, fn.wrap_q);
        ox = oy = mx = my = 2;
        if (o.type == TypeId::pair) ox = o.pair.x, oy = o.pair.y;
        if (m.type == TypeId::pair) mx = m.pair.x, my = m.pair.y;
        if (t.type == TypeId::integer && t.integer > 0) tabs = std::min(t.integer, graphics::kMaxTabWidth);
        wrap = wr.type == TypeId::logic ? wr.logic : true;
    }
    // Clamping keeps the sums below within the int range used when drawing.
    ox = std::clamp<int64_t>(ox, -100000, 100000), oy = std::clamp<int64_t>(oy, -100000, 100000);
    mx = std::clamp<int64_t>(mx, -100000, 100000), my = std::clamp<int64_t>(my, -100000, 100000);
    int align = 0, valign = 0;  // left/center/right; top/middle/bottom
    int64_t sx = 0, sy = 0;
    if (f.type == TypeId::object) {
        Value a = graphics::field(f, intern("align")), v = graphics::field(f, intern("valign")), sh = graphics::field(f, intern("shadow"));
        if (is_word(a, "center")) align = 1;
        if (is_word(a, "right")) align = 2;
        if (is_word(v, "middle")) valign = 1;
        if (is_word(v, "bottom")) valign = 2;
        if (sh.type == TypeId::pair) sx = std::clamp<int64_t>(sh.pair.x, -1000, 1000), sy = std::clamp<int64_t>(sh.pair.y, -1000, 1000);
    }
    graphics::FontFacts facts = graphics::font_facts(face);
    int64_t size = facts.size;
    bool fixed = facts.fixed;
    int64_t lh = std::max(6, s.line_height(font));
    int64_t avail = std::max<int64_t>(w - ox - mx, 8);
    int64_t space = graphics::char_width(' ', size, fixed);
    if (space < 1) space = 4;
    // Lines with tabs expanded. An unwrapped line also keeps the runs between its tabs, each at its
    // tab stop, so that columns line up exactly (spaces only come close to a stop).
    struct Piece {
        int64_t x;
        std::string text;
    };
    std::vector<std::string> lines;
    std::vector<std::vector<Piece>> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string para_text;
        // An unwrapped line's tab stops, exact (x), beside the spaces that stand for its tabs (run).
        std::vector<int64_t> stops;
        int64_t run = 0, x = 0;
        for (size_t i = start; i < end; ++i) {
            char c = text[i];
            if (c == '\t') {
                // Spaces are added until the run reaches the next tab stop, always at least one.
                // Example: with spaces 4 wide, tabs 40 and run 30, three spaces bring the run to
                // 42.
                int64_t next = (run / tabs + 1) * tabs;
                do {
                    para_text += ' ';
                    run += space;
                } while (run < next);
                // The exact stop for the same tab: x 30 gives 40.
                if (!wrap) stops.push_back(x = (x / tabs + 1) * tabs);
            } else {
                para_text += c;
                int64_t cw = graphics::char_width(static_cast<unsigned char>(c), size, fixed);
                run += cw;
                x += cw;
            }
        }
        if (!wrap) {
            lines.push_back(para_text);
            std::vector<Piece> runs;
            if (!stops.empty()) {
                size_t from = start;
                // The first piece starts at x 0 and runs up to the first tab; each later piece
                // starts at its tab's stop, and the last ends at the line's end.
                for (size_t k = 0; k <= stops.size(); ++k) {
                    size_t to = k < stops.size() ? text.find('\t', from) : end;
                    runs.push_back({k ? stops[k - 1] : 0, text.substr(from, to - from)});
                    from = to + 1;
                }
            }
            pieces.push_back(std::move(runs));
        } else {
            size_t pos = 0;
            if (para_text.empty()) lines.emplace_back();
            // Greedy fill that takes at least one character even when that is wider than avail. A
            // line that is not the last then backs up to its last space, and the spaces after a
            // break are skipped.
            while (pos < para_text.size()) {
                size_t len = 1;
                while (pos + len < para_text.size() &&
                       graphics::text_width(size, fixed, std::string_view(para_text).substr(pos, len + 1)) <= avail)
                    ++len;
                if (pos + len < para_text.size()) {
                    size_t sp = para_text.rfind(' ', pos + len - 1);
                    if (sp != std::string::npos && sp > pos) len = sp - pos;
                }
                lines.push_back(para_text.substr(pos, len));
                pos += len;
                while (pos < para_text.size() && para_text[pos] == ' ') ++pos;
            }
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    // Wrapped lines get no pieces, so they draw as whole lines.
    pieces.resize(lines.size());  // wrapped lines keep their spaces
    int64_t total = lh * static_cast<int64_t>(lines.size());
    int64_t y = oy;
    // Middle centres the text between origin and margin, and neither middle nor bottom ever starts
    // above the origin.
    if (valign == 1) y = std::max(oy, oy + (h - oy - my - total) / 2);
    if (valign == 2) y = std::max(oy, h - my - total);
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        int64_t lw = graphics::text_width(size, fixed, line), x = ox;
        // Centring and right alignment use avail, so a line wider than avail starts left of the
        // origin.
        if (align == 1) x = ox + (avail - lw) / 2;
        if (align == 2) x = ox + avail - lw;
        auto draw = [&](int64_t at_x, int64_t at_y, Rgb c) {
            if (k < pieces.size() && !pieces[k].empty()) {
                for (const Piece& p : pieces[k])
                    if (!p.text.empty()) s.text(static_cast<int>(at_x + p.x), static_cast<int>(at_y), p.text, font, c);
            } else {
                s.text(static_cast<int>(at_x), static_cast<int>(at_y), line, font, c);
            }
        };
        // The shadow is drawn first, so the text lands over it.
        if (sx || sy) draw(x + sx, y + sy, shadow_colour);
        draw(x, y, colour);
        y += lh;
        // Stops once lines lie far below the face, bounding the work for a huge text.
        if (y > h + 100000) break;
    }
}

}  // namespace

void paint_window_background(const Value& window, Surface& s, int top, int w, int h, int client_h) {
    Rgb c1, c2;
    if (gradient_of(fld(window, names().effect), c1, c2)) {
        // The gradient spans the whole client height; `top` places this surface within it, so
        // strips painted separately join up. Example: client_h 101 and top 50 give v 127 on the
        // first row.
        int denom = std::max(client_h - 1, 1);
        for (int y = 0; y < h; ++y) {
            int64_t v = static_cast<int64_t>(top + y) * 255 / denom;
            auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * (255 - v) + b * v) / 255); };
            s.hline(0, y, w, {mix(c1.r, c2.r), mix(c1.g, c2.g), mix(c1.b, c2.b)});
        }
        return;
    }
    // Without a gradient, the window colour fills the surface, light grey by default.
    Rgb c{224, 224, 224};
    tuple_of(fld(window, names().color), c);
    s.fill_rect(0, 0, w, h, c);
}

void paint_canvas(const Value& face, int kind, const graphics::FontSpec& font, Surface& s, int w, int h) {
    Rgb c;
    if (tuple_of(fld(face, names().color), c)) s.fill_rect(0, 0, w, h, c);
    Value effect = fld(face, names().effect);
    Rgb g1, g2;
    if (h > 0 && gradient_of(effect, g1, g2)) {
        for (int y = 0; y < h; ++y) {
            // t runs from 0 on the top row to 255 on the bottom row, and a one-row face uses the
            // first colour.
            int t = h == 1 ? 0 : y * 255 / (h - 1);
            auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>((b * t + a * (255 - t)) / 255); };
            s.hline(0, y, w, {mix(g1.r, g2.r), mix(g1.g, g2.g), mix(g1.b, g2.b)});
        }
    }
    bool tile = false, fit = false;
    if (effect.type == TypeId::block) {
        for (int32_t i = effect.index; i < effect.series->length; ++i) {
            const Value& e = effect.series->cells()[i];
            if (is_word(e, "arrow")) paint_arrow(s, effect, i, w, h);
            if (is_word(e, "tile") || is_word(e, "tile-view")) tile = true;
            if (is_word(e, "fit")) fit = true;
        }
    }
    if (w > 0 && h > 0 && (effect.type == TypeId::block || effect.type == TypeId::object)) {
        // An object effect always draws, while a block effect draws only when it holds the word
        // "draw".
        bool has_draw = effect.type == TypeId::object;
        if (effect.type == TypeId::block)
            for (int32_t i = effect.index; i < effect.series->length; ++i)
                if (is_word(effect.series->cells()[i], "draw")) has_draw = true;
        if (has_draw) {
            Value img = graphics::image_value(w, h, nullptr);
            ImageRecord* rec = img.image;
            // Every pixel's fourth byte is set to 255 before the draws run, so parts they leave
            // untouched blit as opaque.
            for (int64_t i = 0; i < int64_t{w} * h; ++i) rec->pixels[i * 4 + 3] = 255;
            graphics::run_face_draws(img, effect);
            blit_image(s, rec, 0, 0, w, h);
        }
    }
    Value edge = fld(face, names().edge);
    if (edge.type == TypeId::object) {
        Value es = fld(edge, names().size);
        if (es.type == TypeId::pair && (es.pair.x > 0 || es.pair.y > 0)) {
            Rgb ec{110, 120, 130};
            tuple_of(fld(edge, names().color), ec);
            // Drawn only when the edge size has a positive component, inset one pixel, and only
            // when both sides exceed 2.
            if (w > 2 && h > 2) s.frame_rect(1, 1, w - 2, h - 2, ec);
        }
    }
    Value image = fld(face, graphics::face_names().image);
    if (image.type == TypeId::image && image.image && image.image->pixels) {
        const ImageRecord* im = image.image;
        int iw = im->width, ih = im->height;
        // A tiled image repeats at its own size from 0,0. One that is fitted or already fits is
        // stretched to the face, and a larger one is centred at its own size.
        if (tile) {
            for (int y = 0; y < h; y += ih)
                for (int x = 0; x < w; x += iw) blit_image(s, im, x, y, iw, ih);
        } else if (fit || (iw <= w && ih <= h)) {
            if (w > 0 && h > 0) blit_image(s, im, 0, 0, w, h);
        } else {
            blit_image(s, im, (w - iw) / 2, (h - ih) / 2, iw, ih);
        }
    }
    // Text is painted only for kind 0, after every other layer.
    if (kind == 0) paint_text(face, font, s, w, h);
}

ButtonColours button_colours(const Value& face, bool pressed, bool disabled) {
    ButtonColours c{{212, 208, 200}, {0, 0, 0}, {110, 120, 130}, {218, 221, 223}, {55, 60, 65}};
    tuple_of(fld(face, names().color), c.face);
    Value f = fld(face, names().font);
    if (f.type == TypeId::object) tuple_of(fld(f, names().color), c.text);
    Value edge = fld(face, names().edge);
    Rgb e;
    if (edge.type == TypeId::object && tuple_of(fld(edge, names().color), e)) {
        c.edge = e;
        // Three quarters of the way toward white: 100 gives 216. The dark shade is half the edge
        // colour.
        auto light = [](uint8_t v) { return static_cast<uint8_t>((v + 765) / 4); };
        c.light = {light(e.r), light(e.g), light(e.b)};
        c.dark = {static_cast<uint8_t>(e.r / 2), static_cast<uint8_t>(e.g / 2), static_cast<uint8_t>(e.b / 2)};
    }
    // Disabled overrides pressed: the face drops to two thirds and the text turns grey, while
    // pressed only drops the face to three quarters.
    if (disabled) {
        c.face = {static_cast<uint8_t>(c.face.r * 2 / 3), static_cast<uint8_t>(c.face.g * 2 / 3), static_cast<uint8_t>(c.face.b * 2 / 3)};
        c.text = {120, 120, 120};
    } else if (pressed) {
        c.face = {static_cast<uint8_t>(c.face.r * 3 / 4), static_cast<uint8_t>(c.face.g * 3 / 4), static_cast<uint8_t>(c.face.b * 3 / 4)};
    }
    return c;
}

void paint_button(const Value& face, const graphics::FontSpec& font, Surface& s, int w, int h, bool pressed, bool disabled) {
    ButtonColours c = button_colours(face, pressed, disabled);
    s.fill_rect(0, 0, w, h, c.face);
    s.frame_rect(0, 0, w, h, c.edge);
    // The bevel sits inside the frame, light on top and left, dark on bottom and right, so a
    // button is drawn raised whether or not it is pressed.
    if (w > 2 && h > 2) {
        s.hline(1, 1, w - 2, c.light);
        s.vline(1, 1, h - 2, c.light);
        s.hline(1, h - 2, w - 2, c.dark);
        s.vline(w - 2, 1, h - 2, c.dark);
    }
    std::string text = face_text(face);
    // The text is centred in the area inset 3 pixels on each side and 1 pixel top and bottom.
    if (!text.empty() && w > 6 && h > 2) s.text_centred(3, 1, w - 6, h - 2, text, font, c.text);
}

}  // namespace vanto::view
