// The pixel helpers of face rendering that scripts cannot reach: scaling for the window system,
// blending at extreme offsets, and rendering from a given depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "eval/eval.h"
#include "graphics/image_files.h"
#include "graphics/render.h"
#include "text/scanner.h"

using namespace vanto;

namespace {

// An image from R, G, B, T quadruples, row by row.
Value image_of(int w, int h, std::vector<uint8_t> rgbt) {
    return graphics::image_from_rgba(w, h, rgbt.data());
}

std::string rgba_text(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        if (i) s += ' ';
        s += std::to_string(bytes[i]) + "." + std::to_string(bytes[i + 1]) + "." + std::to_string(bytes[i + 2]) + "." +
             std::to_string(bytes[i + 3]);
    }
    return s;
}

Value evaluate(const char* code) { return do_block(text::load_text(code), g_interp.root); }

}  // namespace

TEST(ScaleToRgba, ShrinkingAveragesByOpacity) {
    // Red, blue / transparent, white: the transparent pixel lends no colour, only its alpha.
    Value img = image_of(2, 2, {255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0});
    std::vector<uint8_t> out;
    ASSERT_TRUE(graphics::scale_to_rgba(img.image, 1, 1, out));
    EXPECT_EQ("170.85.170.191", rgba_text(out));
    // Alpha is straight: a half-transparent pixel keeps its colour.
    Value half = image_of(1, 1, {10, 20, 30, 128});
    ASSERT_TRUE(graphics::scale_to_rgba(half.image, 1, 1, out));
    EXPECT_EQ("10.20.30.127", rgba_text(out));
    // All transparent: no colour at all.
    Value clear = image_of(2, 1, {9, 9, 9, 255, 7, 7, 7, 255});
    ASSERT_TRUE(graphics::scale_to_rgba(clear.image, 1, 1, out));
    EXPECT_EQ("0.0.0.0", rgba_text(out));
}

TEST(ScaleToRgba, EnlargingRepeatsTheNearestPixel) {
    Value img = image_of(2, 1, {255, 0, 0, 0, 0, 0, 255, 0});
    std::vector<uint8_t> out;
    ASSERT_TRUE(graphics::scale_to_rgba(img.image, 5, 2, out));
    EXPECT_EQ("255.0.0.255 255.0.0.255 255.0.0.255 0.0.255.255 0.0.255.255 "
              "255.0.0.255 255.0.0.255 255.0.0.255 0.0.255.255 0.0.255.255",
              rgba_text(out));
    // One side shrinks while the other grows: columns are averaged, rows repeated.
    Value wide = image_of(4, 1, {0, 0, 0, 0, 200, 0, 0, 0, 0, 100, 0, 0, 0, 0, 50, 0});
    ASSERT_TRUE(graphics::scale_to_rgba(wide.image, 2, 2, out));
    EXPECT_EQ("100.0.0.255 0.50.25.255 100.0.0.255 0.50.25.255", rgba_text(out));
}

TEST(ScaleToRgba, RefusesWhatCannotBeMade) {
    Value img = image_of(1, 1, {1, 2, 3, 0});
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(graphics::scale_to_rgba(nullptr, 1, 1, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(graphics::scale_to_rgba(img.image, 0, 5, out));
    EXPECT_FALSE(graphics::scale_to_rgba(img.image, 5, -1, out));
    EXPECT_FALSE(graphics::scale_to_rgba(img.image, 1 << 15, 1 << 15, out));
    ImageRecord empty{1, 1, nullptr};
    EXPECT_FALSE(graphics::scale_to_rgba(&empty, 1, 1, out));
}

TEST(BlendImage, OnlyPixelsOnTheTargetAreTouched) {
    Value target = image_of(3, 2, std::vector<uint8_t>(24, 0));
    Value source = image_of(1, 1, {255, 255, 255, 0});
    const int64_t far[] = {INT64_MIN, INT64_MIN + 1, -(int64_t{1} << 40), -1, 0, 2, 3, INT64_MAX};
    for (int64_t x : far)
        for (int64_t y : far) graphics::blend_image(target.image, source.image, x, y, INT64_MAX, INT64_MAX);
    // Every offset at or left of/above the target with an endless size covers it all.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(255, target.image->pixels[i * 4]) << i;
    // A sized blend lands exactly where it is put.
    Value fresh = image_of(3, 2, std::vector<uint8_t>(24, 0));
    graphics::blend_image(fresh.image, source.image, 2, 1, 5, 5);
    graphics::blend_image(fresh.image, source.image, -4, 0, 5, 1);
    std::string lit;
    for (int i = 0; i < 6; ++i) lit += fresh.image->pixels[i * 4] ? '#' : '.';
    EXPECT_EQ("#....#", lit);
    // Missing records are nothing to do.
    graphics::blend_image(nullptr, source.image, 0, 0, 0, 0);
    graphics::blend_image(fresh.image, nullptr, 0, 0, 0, 0);
}

TEST(RenderFace, DepthLimitsTheFaceAndItsPane) {
    Value face = evaluate("make object! [size: 2x1 color: 255.0.0 pane: make object! [size: 1x1 color: 0.0.255]]");
    ASSERT_EQ(TypeId::object, face.type);
    EXPECT_EQ(TypeId::none, graphics::render_face(face, graphics::kMaxFaceDepth).type);
    // One level above the limit the face is drawn and its pane is not.
    Value last = graphics::render_face(face, graphics::kMaxFaceDepth - 1);
    ASSERT_EQ(TypeId::image, last.type);
    EXPECT_EQ(255, last.image->pixels[0]);
    Value top = graphics::render_face(face, 0);
    ASSERT_EQ(TypeId::image, top.type);
    EXPECT_EQ(0, top.image->pixels[0]);
    EXPECT_EQ(255, top.image->pixels[2]);
    EXPECT_EQ(TypeId::none, graphics::render_face(integer_value(3)).type);
}

TEST(RenderFace, TheBudgetCutsASelfListingPaneShort) {
    // 64 copies of itself at 9 levels would be 64^8 faces; the budget stops far sooner, and the
    // faces it reached are drawn.
    Value face = evaluate("f: make object! [size: 3x1 offset: 1x0 color: 0.255.0] f/pane: array/initial 64 f f");
    ASSERT_EQ(TypeId::object, face.type);
    Value img = graphics::render_face(face);
    ASSERT_EQ(TypeId::image, img.type);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(255, img.image->pixels[i * 4 + 1]);
}
