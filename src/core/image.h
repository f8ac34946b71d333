// The image record: width, height and a buffer of pixels of four bytes each, stored as red,
// green, blue and T, where T is transparency (255 minus alpha), so a zero-filled image is opaque
// black.
#pragma once

#include <cstdint>

namespace vanto {

struct ImageRecord {
    int32_t width;   // at least 1
    int32_t height;  // at least 1
    uint8_t* pixels; // width * height * 4 bytes, collected atomic storage
};

}  // namespace vanto
