// What the on-screen painters draw on: a window system's drawing calls in the local coordinates
// of the area being painted, clipped to it. Colours are exact. This header stands alone (no
// interpreter types): window-system modules include it.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/rgb.h"

namespace vanto::graphics {

struct SurfacePoint {
    int x, y;
};

struct FontSpec {
    std::string_view name;
    int px;
    bool bold, italic, underline;
};

class Surface {
public:
    virtual void fill_rect(int x, int y, int w, int h, Rgb) = 0;
    virtual void frame_rect(int x, int y, int w, int h, Rgb) = 0;  // 1-pixel outline inside the rectangle
    virtual void hline(int x, int y, int w, Rgb) = 0;
    virtual void vline(int x, int y, int h, Rgb) = 0;
    // Any simple polygon, filled, with a 1-pixel outline.
    virtual void polygon(const SurfacePoint* pts, int n, Rgb fill, Rgb outline) = 0;
    // Transparent text with its top-left at (x, top).
    virtual void text(int x, int top, std::string_view bytes, const FontSpec&, Rgb) = 0;
    // One line centred in the rectangle, no prefix characters, clipped to it.
    virtual void text_centred(int x, int y, int w, int h, std::string_view bytes, const FontSpec&, Rgb) = 0;
    virtual int line_height(const FontSpec&) = 0;  // height plus external leading
    virtual void blit_rgba(int x, int y, int w, int h, const uint8_t* rgba) = 0;  // straight alpha, 1:1

protected:
    ~Surface() = default;
};

}  // namespace vanto::graphics
