// Image records from decoded or sniffed files, and the PNG encoder.
#include "graphics/image_files.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

#include "core/error.h"
#include "core/memory.h"

namespace vanto::graphics {

namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
}
int32_t be32(const uint8_t* p) {
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

struct Size {
    int64_t width, height;
};

// The size a JPEG's first start-of-frame segment (baseline, extended, progressive or lossless)
// names. The scan hops from segment to segment by their lengths and steps over other bytes one
// at a time, and always stops with room for the size fields before the end of the data.
bool jpeg_size(const uint8_t* b, size_t n, Size& size) {
    size_t pos = 2;
    while (pos + 9 < n) {
        if (b[pos] != 0xFF) {
            ++pos;
            continue;
        }
        uint8_t marker = b[pos + 1];
        if (marker >= 0xC0 && marker <= 0xC3) {
            size.height = be16(b + pos + 5);
            size.width = be16(b + pos + 7);
            return true;
        }
        uint32_t length = be16(b + pos + 2);
        // A length below 2 would not move the scan past the marker.
        if (length < 2) return false;
        pos += length + 2;
    }
    return false;
}

// The size an image file's header names, for data the decoder could not read (most often a
// file cut short). Only formats whose header says the size in a fixed place are recognised.
bool sniff_size(std::string_view bytes, Size& size) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    if (n > 10 && std::memcmp(b, "GIF8", 4) == 0) {
        size = {le16(b + 6), le16(b + 8)};
        return true;
    }
    if (n > 10 && b[0] == 0x89) {
        if (n < 25 || std::memcmp(b + 1, "PNG", 3) != 0) return false;
        size = {be32(b + 16), be32(b + 20)};  // IHDR's width and height
        return true;
    }
    if (n > 26 && b[0] == 'B') {
        if (b[1] != 'M') return false;
        // A negative height marks rows stored top-down; the image is as tall either way.
        size = {le32(b + 18), std::llabs(int64_t{le32(b + 22)})};
        return true;
    }
    if (n > 4 && b[0] == 0xFF && b[1] == 0xD8) return jpeg_size(b, n, size);
    return false;
}

// A PNG chunk: length, type, data and the CRC-32 of type and data, all numbers big-endian.
void put_be32(std::string& out, uint32_t v) {
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, 4);
}

void set_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uLong chunk_crc(const char* type, const uint8_t* data, size_t n) {
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    // zlib takes a null buffer as a request for the initial value, not as no data.
    return n > 0 ? crc32_z(crc, data, n) : crc;
}

void put_chunk(std::string& out, const char* type, const uint8_t* data, size_t n) {
    put_be32(out, static_cast<uint32_t>(n));
    out.append(type, 4);
    if (n > 0) out.append(reinterpret_cast<const char*>(data), n);
    put_be32(out, static_cast<uint32_t>(chunk_crc(type, data, n)));
}

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// Deflate level of the IDAT stream: the balance zlib itself defaults to.
constexpr int kPngCompression = 6;

}  // namespace

Value image_value(int32_t width, int32_t height, const uint8_t* rgbt) {
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    auto* pixels = static_cast<uint8_t*>(gc_alloc_atomic(bytes));
    if (rgbt) std::memcpy(pixels, rgbt, bytes);
    else std::memset(pixels, 0, bytes);
    auto* record = gc_new<ImageRecord>();
    record->width = width;
    record->height = height;
    record->pixels = pixels;
    Value v = make_cell(TypeId::image);
    v.image = record;
    return v;
}

Value image_from_rgba(int64_t width, int64_t height, const uint8_t* rgbt) {
    if (width < 1 || height < 1) return none_value();
    if (width > kMaxFilePixels || height > kMaxFilePixels || width * height > kMaxFilePixels) raise_error(ErrorId::no_memory);
    return image_value(static_cast<int32_t>(width), static_cast<int32_t>(height), rgbt);
}

Value load_image_bytes(std::string_view bytes) {
    Decoded how;
    Value image = decode_image(bytes, how);
    if (how == Decoded::image) return image;
    if (how == Decoded::too_large) raise_error(ErrorId::no_memory);
    Size size;
    if (!sniff_size(bytes, size)) return none_value();
    // A header may name a side of 0 or a negative one; the blank image has at least one pixel.
    return image_from_rgba(size.width < 1 ? 1 : size.width, size.height < 1 ? 1 : size.height, nullptr);
}

bool encode_png(const ImageRecord* image, std::string& out) {
    if (!image || !image->pixels || image->width < 1 || image->height < 1) return false;
    size_t width = static_cast<size_t>(image->width);
    size_t height = static_cast<size_t>(image->height);
    size_t row = 4 * width + 1;
    try {
        // Every row has filter type 0 (none) and carries alpha, the complement of T.
        std::string raw(row * height, '\0');
        for (size_t y = 0; y < height; ++y) {
            auto* dst = reinterpret_cast<uint8_t*>(raw.data()) + y * row + 1;
            const uint8_t* src = image->pixels + y * width * 4;
            for (size_t x = 0; x < width; ++x, dst += 4, src += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = static_cast<uint8_t>(255 - src[3]);
            }
        }
        uint8_t header[13] = {};
        set_be32(header, static_cast<uint32_t>(width));
        set_be32(header + 4, static_cast<uint32_t>(height));
        header[8] = 8;  // bits per channel
        header[9] = 6;  // colour type: RGB with alpha; compression, filter and interlace stay 0
        out.clear();
        out.append(kPngSignature, 8);
        put_chunk(out, "IHDR", header, sizeof header);
        // The zlib stream is compressed straight into its chunk, after room for the length and
        // type, so the largest buffer is never copied.
        uLongf packed = compressBound(static_cast<uLong>(raw.size()));
        size_t at = out.size();
        out.resize(at + 8 + packed);
        auto* chunk = reinterpret_cast<uint8_t*>(out.data()) + at;
        if (compress2(chunk + 8, &packed, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), kPngCompression) != Z_OK)
            return false;
        // A chunk's length is a 31-bit number.
        if (packed > 0x7fffffffu) return false;
        set_be32(chunk, static_cast<uint32_t>(packed));
        std::memcpy(chunk + 4, "IDAT", 4);
        uLong crc = chunk_crc("IDAT", chunk + 8, packed);
        out.resize(at + 8 + packed);
        put_be32(out, static_cast<uint32_t>(crc));
        put_chunk(out, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace vanto::graphics
