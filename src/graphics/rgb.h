// A colour as three bytes, shared by the rasterizer and the on-screen painters.
#pragma once

#include <cstdint>

namespace vanto::graphics {

struct Rgb {
    uint8_t r, g, b;
};

}  // namespace vanto::graphics
