// The PNG encoder's chunk checksums, which the decoder does not verify and so no round trip
// through a script can check.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "graphics/image_files.h"

using namespace vanto;

namespace {

// CRC-32 of the PNG standard, computed bit by bit, independently of the encoder's zlib.
uint32_t bitwise_crc(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

}  // namespace

TEST(Png, EveryChunkCarriesTheCrcOfItsTypeAndData) {
    // Wide enough that the data chunk is far longer than the header.
    Value img = graphics::image_from_rgba(97, 3, nullptr);
    ASSERT_EQ(TypeId::image, img.type);
    for (int i = 0; i < 97 * 3 * 4; ++i) img.image->pixels[i] = static_cast<uint8_t>(i * 31);
    std::string png;
    ASSERT_TRUE(graphics::encode_png(img.image, png));
    const auto* b = reinterpret_cast<const uint8_t*>(png.data());
    std::string types;
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        uint32_t n = be32(b + pos);
        ASSERT_LE(pos + 12 + n, png.size());
        types += png.substr(pos + 4, 4) + " ";
        EXPECT_EQ(bitwise_crc(b + pos + 4, n + 4), be32(b + pos + 8 + n)) << png.substr(pos + 4, 4);
        pos += 12 + n;
    }
    EXPECT_EQ(png.size(), pos);
    EXPECT_EQ("IHDR IDAT IEND ", types);
}

TEST(Png, NothingToEncode) {
    std::string png;
    EXPECT_FALSE(graphics::encode_png(nullptr, png));
    EXPECT_EQ(TypeId::none, graphics::image_from_rgba(0, 5, nullptr).type);
}
