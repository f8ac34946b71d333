// Colour-space conversions between R.G.B and H.S.V tuples, every component scaled to 0 .. 255.
#include <algorithm>
#include <cmath>

#include "core/native.h"

namespace vanto::graphics {

namespace {

// A component of a tuple; those a short tuple lacks are 0.
int component(const Value& t, int i) { return i < t.tuple_len ? t.tuple[i] : 0; }

// Truncation of a value already known to lie in 0 .. 255.
uint8_t byte_of(double d) { return static_cast<uint8_t>(std::clamp(d, 0.0, 255.0)); }

}  // namespace

void n_rgb_to_hsv(Call& c) {
    Value rgb = c.at(0);
    if (rgb.type != TypeId::tuple) return c.set(rgb);
    double r = component(rgb, 0) / 255.0, g = component(rgb, 1) / 255.0, b = component(rgb, 2) / 255.0;
    double max = std::max({r, g, b});
    double delta = max - std::min({r, g, b});
    double saturation = max == 0 ? 0 : delta / max;
    double hue = 0;
    if (delta != 0) {
        // Ties between maxima resolve to red, then green.
        if (r == max) hue = (g - b) / delta * 60;
        else if (g == max) hue = (b - r) / delta * 60 + 120;
        else hue = (r - g) / delta * 60 + 240;
        if (hue < 0) hue += 360;
        // Pure red sits at the top of the scale, not at 0, which stays for greys.
        if (hue == 0) hue = 360;
    }
    // The small addition keeps values such as 0.2 * 255 from truncating one step low.
    c.set(tuple_value(byte_of(hue * 255 / 360), byte_of(saturation * 255 + 0.0001), byte_of(max * 255 + 0.0001), 255));
}

void n_hsv_to_rgb(Call& c) {
    Value hsv = c.at(0);
    if (hsv.type != TypeId::tuple) return c.set(hsv);
    // Multiplied before dividing: (85 / 255) * 360 falls just short of the sector boundary 120.
    double hue = component(hsv, 0) * 360.0 / 255;
    double s = component(hsv, 1) / 255.0, v = component(hsv, 2) / 255.0;
    double chroma = v * s;
    double x = chroma * (1 - std::fabs(std::fmod(hue / 60, 2.0) - 1));
    double m = v - chroma;
    double r, g, b;
    if (hue < 60) r = chroma, g = x, b = 0;
    else if (hue < 120) r = x, g = chroma, b = 0;
    else if (hue < 180) r = 0, g = chroma, b = x;
    else if (hue < 240) r = 0, g = x, b = chroma;
    else if (hue < 300) r = x, g = 0, b = chroma;
    else r = chroma, g = 0, b = x;
    c.set(tuple_value(byte_of((r + m) * 255 + 0.5), byte_of((g + m) * 255 + 0.5), byte_of((b + m) * 255 + 0.5), 255));
}

}  // namespace vanto::graphics
