// Faces rendered into images in software, and the blending and scaling of images.
#include "graphics/render.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/series.h"
#include "eval/api.h"
#include "graphics/draw.h"
#include "graphics/face_fields.h"
#include "graphics/image_files.h"
#include "numbers/make.h"

namespace vanto::graphics {

namespace {

// Work left to one `to image!`; see `kRenderBudget`.
struct Budget {
    int64_t left = kRenderBudget;
};

Rgb rgb_of(const Value& t) {
    auto at = [&](int i) -> uint8_t { return i < t.tuple_len ? t.tuple[i] : 0; };
    return {at(0), at(1), at(2)};
}

bool is_word_named(const Value& v, const Symbol* name) {
    return v.type == TypeId::word && v.word.sym->folded == name->folded;
}

void make_transparent(ImageRecord* image) {
    size_t n = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    for (size_t i = 0; i < n; ++i) image->pixels[i * 4 + 3] = 255;
}

void plot_all(ImageRecord* image, Rgb c) {
    for (int64_t y = 0; y < image->height; ++y)
        for (int64_t x = 0; x < image->width; ++x) plot(image, x, y, c);
}

// The amount of a colorize: an integer, or a decimal truncated, clamped to 0 .. 255; half for
// anything else.
int colorize_amount(const Value& v) {
    if (v.type == TypeId::integer) return static_cast<int>(std::clamp<int64_t>(v.integer, 0, 255));
    if (v.type == TypeId::decimal) return static_cast<int>(std::clamp<int64_t>(double_to_int64(v.decimal), 0, 255));
    return 128;
}

// Moves the colour of every pixel toward `c` by d / 255, keeping its transparency.
void colorize(ImageRecord* image, Rgb c, int d) {
    size_t n = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    const int toward[3] = {c.r, c.g, c.b};
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = image->pixels + i * 4;
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * (255 - d) + toward[k] * d) / 255);
    }
}

// Every `colorize tuple amount` of an effect block, in order. The amount must be there: a
// colorize at the end of the block, or an effect block of fewer than three values, does nothing.
void apply_colorizes(ImageRecord* image, const Value& effect) {
    if (effect.type != TypeId::block || !effect.series) return;
    const Value* cells = effect.series->cells();
    int32_t end = effect.series->length;
    const Symbol* name = face_names().colorize;
    for (int32_t i = std::max(effect.index, 0); i + 2 < end; ++i)
        if (is_word_named(cells[i], name) && cells[i + 1].type == TypeId::tuple)
            colorize(image, rgb_of(cells[i + 1]), colorize_amount(cells[i + 2]));
}

// The block a draw effect names: a block itself, or the block a word's value is, looked up where
// the word is bound and then among the global words. None for anything else.
Value draw_block_of(const Value& v) {
    if (v.type == TypeId::block) return v;
    if (v.type != TypeId::word && v.type != TypeId::get_word && v.type != TypeId::lit_word) return none_value();
    const Value* slot = nullptr;
    if (Context* bound = bound_context(v.word.binding)) slot = chain_find(bound, v.word.sym);
    if (!slot && g_interp.root) slot = context_find(g_interp.root, v.word.sym);
    return slot && slot->type == TypeId::block ? *slot : none_value();
}

// Text with the built-in font, centred on the face: a string on one line, a block of strings
// one per line (a value that is no string leaves its line empty).
void draw_face_text(ImageRecord* image, const Value& face) {
    const FaceNames& n = face_names();
    Value text = field(face, n.text);
    if (text.type != TypeId::string && text.type != TypeId::block) return;
    if (!text.series) return;
    Value font = field(face, n.font);
    Value size = field(font, n.size);
    int64_t points = size.type == TypeId::integer   ? size.integer
                     : size.type == TypeId::decimal ? double_to_int64(size.decimal)
                                                    : 0;
    // Scale 8 is reached at 68; larger sizes are left out of (size + 4) / 9, which could wrap.
    int scale = points <= 4 ? 1 : static_cast<int>(std::min<int64_t>(points, 100) + 4) / 9;
    scale = std::min(scale, 8);
    Value colour = field(font, n.color);
    Rgb c = colour.type == TypeId::tuple ? rgb_of(colour) : Rgb{0, 0, 0};

    // A difference of -1 halves to 0 either way; any more negative pins the text to the edge.
    auto centred = [](int64_t room) { return room < -1 ? 0 : room / 2; };
    int64_t y = centred(image->height - 8 * scale);
    auto draw_line = [&](const Value& line, int64_t at_y) {
        if (line.type != TypeId::string || !line.series) return;
        std::string_view bytes = line.series->view(line.index);
        int64_t x = centred(image->width - 6 * int64_t{scale} * static_cast<int64_t>(bytes.size()));
        draw_glyphs(image, x, at_y, scale, bytes, c);
    };
    if (text.type == TypeId::string) return draw_line(text, y);
    const Value* cells = text.series->cells();
    for (int32_t i = std::max(text.index, 0), line = 0; i < text.series->length; ++i, ++line) {
        int64_t at_y = y + 9 * int64_t{scale} * line;
        // Lines only go down from here, and glyphs down from their line.
        if (at_y >= image->height) break;
        draw_line(cells[i], at_y);
    }
}

Value render(const Value& face, int depth, Budget& budget);

// The faces of a pane (a block of faces, or one face), each at its offset and its own size.
void render_pane(ImageRecord* image, const Value& pane, int depth, Budget& budget) {
    auto child = [&](const Value& f) {
        Value img = render(f, depth + 1, budget);
        if (img.type != TypeId::image || !img.image) return;
        Point at = pair_field(f, face_names().offset);
        blend_image(image, img.image, at.x, at.y, 0, 0);
    };
    if (pane.type == TypeId::object) return child(pane);
    if (pane.type != TypeId::block || !pane.series) return;
    // Rendering evaluates nothing, so the block cannot change while it is walked.
    for (int32_t i = std::max(pane.index, 0); i < pane.series->length; ++i) child(pane.series->cells()[i]);
}

Value render(const Value& face, int depth, Budget& budget) {
    if (depth >= kMaxFaceDepth || face.type != TypeId::object || !face.context) return none_value();
    const FaceNames& n = face_names();

    // 1. Size: the face's, its sides raised to 1; a side below 1 gives way to the image's size.
    int64_t width = 1, height = 1;
    Value size = field(face, n.size);
    Value picture = field(face, n.image);
    bool has_picture = picture.type == TypeId::image && picture.image && picture.image->pixels;
    if (size.type == TypeId::pair) {
        width = std::max<int64_t>(size.pair.x, 1);
        height = std::max<int64_t>(size.pair.y, 1);
        if ((size.pair.x < 1 || size.pair.y < 1) && has_picture) {
            width = std::max(picture.image->width, 1);
            height = std::max(picture.image->height, 1);
        }
    }
    // A face too large to be an image is an error wherever it stands, as it is for make image!.
    if (width > numbers::kMaxImagePixels || height > numbers::kMaxImagePixels ||
        width * height > numbers::kMaxImagePixels)
        raise_error(ErrorId::no_memory);
    // The top face is always drawn; the faces of panes only while the budget lasts.
    int64_t cost = width * height + kFaceCost;
    if (depth > 0 && cost > budget.left) return none_value();
    budget.left -= cost;

    // 2. A transparent image.
    Value result = numbers::new_image(width, height);
    ImageRecord* image = result.image;
    make_transparent(image);

    // 3. Background colour, through the standing clip of the draw dialect.
    Value color = field(face, n.color);
    if (color.type == TypeId::tuple) plot_all(image, rgb_of(color));

    // 4. The face's image stretched to the face, colorized, then laid over the background.
    Value effect = field(face, n.effect);
    if (has_picture) {
        Value layer = image_value(static_cast<int32_t>(width), static_cast<int32_t>(height), nullptr);
        make_transparent(layer.image);
        blend_image(layer.image, picture.image, 0, 0, width, height);
        apply_colorizes(layer.image, effect);
        blend_image(image, layer.image, 0, 0, 0, 0);
    }

    // 5. Draw effects, straight onto the face's image.
    run_face_draws(result, effect);

    // 6. A one-pixel frame in the edge's colour, whatever the edge's width.
    Value edge = field(face, n.edge);
    Value edge_color = field(edge, n.color);
    Value edge_size = field(edge, n.size);
    if (edge_color.type == TypeId::tuple && edge_size.type == TypeId::pair &&
        (edge_size.pair.x > 0 || edge_size.pair.y > 0)) {
        Rgb c = rgb_of(edge_color);
        for (int64_t x = 0; x < width; ++x) {
            plot(image, x, 0, c);
            plot(image, x, height - 1, c);
        }
        for (int64_t y = 0; y < height; ++y) {
            plot(image, 0, y, c);
            plot(image, width - 1, y, c);
        }
    }

    // 7. Text, 8. the pane.
    draw_face_text(image, face);
    render_pane(image, field(face, n.pane), depth, budget);
    return result;
}

}  // namespace

Value render_face(const Value& face, int depth) {
    Budget budget;
    return render(face, std::max(depth, 0), budget);
}

void run_face_draws(const Value& image, const Value& effect) {
    const Symbol* draw = face_names().draw;
    if (effect.type == TypeId::object) {
        Value block = field(effect, draw);
        if (block.type == TypeId::block) run_draw(image, block);
        return;
    }
    if (effect.type != TypeId::block || !effect.series) return;
    // Draw blocks are not evaluated, so the effect block cannot change while it is walked.
    const Series* s = effect.series;
    for (int32_t i = std::max(effect.index, 0); i < s->length; ++i) {
        if (!is_word_named(s->cells()[i], draw) || i + 1 >= s->length) continue;
        Value block = draw_block_of(s->cells()[++i]);
        if (block.type == TypeId::block) run_draw(image, block);
    }
}

void blend_image(ImageRecord* target, const ImageRecord* source, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (!target || !target->pixels || !source || !source->pixels || source->width < 1 || source->height < 1) return;
    if (w <= 0) w = source->width;
    if (h <= 0) h = source->height;
    // Only the rows and columns that land on the target are visited, so a far offset or a huge
    // size costs nothing; 128-bit bounds because x and y may be anywhere in 64 bits.
    using Wide = __int128;
    Wide wide_i0 = std::max<Wide>(0, -Wide{y}), wide_i1 = std::min<Wide>(h, Wide{target->height} - y);
    Wide wide_j0 = std::max<Wide>(0, -Wide{x}), wide_j1 = std::min<Wide>(w, Wide{target->width} - x);
    if (wide_i0 >= wide_i1 || wide_j0 >= wide_j1) return;
    // Both ends now lie within 0 .. INT64_MAX.
    auto i0 = static_cast<int64_t>(wide_i0), i1 = static_cast<int64_t>(wide_i1);
    auto j0 = static_cast<int64_t>(wide_j0), j1 = static_cast<int64_t>(wide_j1);
    for (int64_t i = i0; i < i1; ++i) {
        auto sy = static_cast<int64_t>(Wide{i} * source->height / h);
        uint8_t* row = target->pixels + (static_cast<size_t>(y + i) * target->width) * 4;
        const uint8_t* src_row = source->pixels + static_cast<size_t>(sy) * source->width * 4;
        for (int64_t j = j0; j < j1; ++j) {
            auto sx = static_cast<int64_t>(Wide{j} * source->width / w);
            const uint8_t* s = src_row + sx * 4;
            double a = 1 - s[3] / 255.0;
            if (a <= 0) continue;
            uint8_t* d = row + (x + j) * 4;
            for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(std::lround(a * s[k] + (1 - a) * d[k]));
        }
    }
}

bool scale_to_rgba(const ImageRecord* image, int w, int h, std::vector<uint8_t>& out) {
    out.clear();
    if (!image || !image->pixels || image->width < 1 || image->height < 1 || w < 1 || h < 1 ||
        int64_t{w} * h > numbers::kMaxImagePixels)
        return false;
    const int64_t sw = image->width, sh = image->height;
    out.resize(static_cast<size_t>(w) * h * 4);
    // The source span a target cell covers: [from, to), at least one pixel. Shrinking, the span
    // holds the pixels averaged into the cell; enlarging, it is the one nearest pixel.
    auto span = [](int64_t cell, int64_t source_side, int64_t target_side, int64_t& from, int64_t& to) {
        from = cell * source_side / target_side;
        to = std::max((cell + 1) * source_side / target_side, from + 1);
    };
    uint8_t* o = out.data();
    for (int64_t ty = 0; ty < h; ++ty) {
        int64_t y0, y1;
        span(ty, sh, h, y0, y1);
        for (int64_t tx = 0; tx < w; ++tx, o += 4) {
            int64_t x0, x1;
            span(tx, sw, w, x0, x1);
            uint64_t alpha = 0, colour[3] = {};
            for (int64_t sy = y0; sy < y1; ++sy) {
                const uint8_t* p = image->pixels + (sy * sw + x0) * 4;
                for (int64_t sx = x0; sx < x1; ++sx, p += 4) {
                    uint64_t a = 255 - p[3];
                    alpha += a;
                    for (int k = 0; k < 3; ++k) colour[k] += p[k] * a;
                }
            }
            uint64_t count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
            for (int k = 0; k < 3; ++k) o[k] = alpha ? static_cast<uint8_t>((colour[k] + alpha / 2) / alpha) : 0;
            o[3] = static_cast<uint8_t>((alpha + count / 2) / count);
        }
    }
    return true;
}

}  // namespace vanto::graphics
