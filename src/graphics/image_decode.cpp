// Decoding image files with stb_image. This is the one file that compiles the library, so its
// configuration lives here and nowhere else.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "graphics/image_files.h"

namespace {

// No legitimate allocation of the decoder exceeds the largest image we accept at 8 bytes a
// pixel (16-bit RGBA), plus a row filter byte per line. A header may lie about its size and a
// zlib stream may inflate without limit, so every request is checked here rather than trusted.
constexpr size_t kMaxDecoderAllocation = static_cast<size_t>(vanto::graphics::kMaxFilePixels) * 8 + (size_t{1} << 20);

// Memory comes zeroed: on damaged data the JPEG loader can decode with a Huffman table that no
// segment defined, and the TGA loader can return pixels the file never set. Zeroed, an
// undefined table decodes every code as symbol 0 instead of indexing with whatever was there,
// and unset pixels are black instead of old heap contents.
void* bounded_malloc(size_t n) { return n <= kMaxDecoderAllocation ? std::calloc(1, n) : nullptr; }
// Refusing leaves the old block to its owner, as a failed realloc does.
void* bounded_realloc(void* p, size_t n) { return n <= kMaxDecoderAllocation ? std::realloc(p, n) : nullptr; }

}  // namespace

// Only the formats the system reads; the others (HDR, PIC, PNM) are not compiled in, so no data
// can reach their loaders. Files come from memory only, and the library's failure texts are
// never shown.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_ONLY_PSD
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_FAILURE_STRINGS
// 65536 is the largest side GIF and JPEG can express; `kMaxFilePixels` bounds the area.
#define STBI_MAX_DIMENSIONS (1 << 16)
#define STBI_MALLOC(n) bounded_malloc(n)
#define STBI_REALLOC(p, n) bounded_realloc(p, n)
#define STBI_FREE(p) std::free(p)
// The library's assertions check its own bookkeeping, not the input; a debug build must not
// abort where a release build would go on to report a damaged file.
#define STBI_ASSERT(x) ((void)0)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// The PSD loader takes the white matte off half-transparent pixels in floating point and casts
// results outside 0..255 straight to a byte: a garbage colour for a pixel that was never
// consistent, but undefined behaviour that a sanitizer build would stop at on fuzzed data.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("float-cast-overflow"))), apply_to = function)
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

namespace vanto::graphics {

namespace {

// The JPEG loader trusts a Huffman table's code counts: counts adding up to more than 256
// symbols make it write past the table's arrays. So before a JPEG reaches it, every table of
// every DHT segment it could read is checked here. The walk follows the loader's reading:
// segment lengths skip segment payloads (headers and thumbnails in them included), and between
// segments, in entropy-coded data, a 0xFF is a marker unless a 0x00 (a stuffed data byte), a
// restart marker or another 0xFF (fill) follows; the loader stops at EOI. Walking further than
// the loader only ever rejects data it would also reject.
bool jpeg_tables_fit(const uint8_t* b, size_t n) {
    // The loader reads a 0 for every byte past the end.
    auto at = [&](size_t i) -> unsigned { return i < n ? b[i] : 0; };
    size_t pos = 0;
    if (at(pos) != 0xFF) return true;
    while (at(pos) == 0xFF && pos < n) ++pos;
    if (at(pos) != 0xD8) return true;  // no start of image: the loader takes it for no JPEG
    ++pos;
    while (pos + 1 < n) {
        if (b[pos] != 0xFF) {
            ++pos;
            continue;
        }
        unsigned marker = b[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9) return true;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        int64_t length = (at(pos + 2) << 8) | at(pos + 3);
        if (marker == 0xC4) {
            // The loader reads tables while its count of the segment's bytes stays positive.
            int64_t left = length - 2;
            size_t table = pos + 4;
            while (left > 0) {
                unsigned q = at(table);
                if ((q >> 4) > 1 || (q & 15) > 3) break;  // rejected by the loader itself
                int64_t symbols = 0;
                for (size_t i = 1; i <= 16; ++i) symbols += at(table + i);
                if (symbols > 256) return false;
                table += static_cast<size_t>(17 + symbols);
                left -= 17 + symbols;
            }
        }
        pos += static_cast<size_t>(2 + (length < 2 ? 0 : length));
    }
    return true;
}

// The PNG loader copies each data chunk onto the end of a buffer it makes on the first chunk
// that needs room, so an empty data chunk before any other reaches that copy with a null
// buffer: harmless for no bytes, but undefined all the same. Such chunks carry nothing; this
// gives a copy of the file without them, or false when there are none to drop. Chunks are
// walked by their lengths, as the loader walks them.
bool drop_empty_leading_idat(std::string_view bytes, std::string& out) {
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.substr(0, 8) != kSignature) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    std::vector<std::pair<size_t, size_t>> dropped;  // offset and size of each chunk to drop
    size_t pos = 8;
    while (pos + 8 <= bytes.size()) {
        uint64_t length = (uint64_t{b[pos]} << 24) | (b[pos + 1] << 16) | (b[pos + 2] << 8) | b[pos + 3];
        std::string_view type = bytes.substr(pos + 4, 4);
        if (type == "IDAT") {
            if (length > 0) break;  // from here on the loader has its buffer
            dropped.emplace_back(pos, 12);
        }
        if (type == "IEND") break;
        pos += 12 + length;
    }
    if (dropped.empty()) return false;
    out.clear();
    size_t from = 0;
    for (auto [at, size] : dropped) {
        out.append(bytes.substr(from, at - from));
        from = std::min(at + size, bytes.size());
    }
    out.append(bytes.substr(from));
    return true;
}

}  // namespace

Value decode_image(std::string_view bytes, Decoded& how) {
    how = Decoded::failed;
    std::string repaired;
    if (drop_empty_leading_idat(bytes, repaired)) bytes = repaired;
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return none_value();
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int len = static_cast<int>(bytes.size());
    if (!jpeg_tables_fit(data, bytes.size())) return none_value();
    int w = 0, h = 0, channels = 0;
    // The header's size is checked before any pixel memory is taken; a file whose header the
    // check cannot read is still decoded, under the allocation bound.
    if (stbi_info_from_memory(data, len, &w, &h, &channels) && int64_t{w} * h > kMaxFilePixels) {
        how = Decoded::too_large;
        return none_value();
    }
    stbi_uc* rgba = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
    if (!rgba) return none_value();
    if (w < 1 || h < 1 || int64_t{w} * h > kMaxFilePixels) {
        stbi_image_free(rgba);
        how = w < 1 || h < 1 ? Decoded::failed : Decoded::too_large;
        return none_value();
    }
    size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (stbi_uc* p = rgba; n > 0; --n, p += 4) {
        p[3] = static_cast<stbi_uc>(255 - p[3]);
        if (p[3] == 255) p[0] = p[1] = p[2] = 0;
    }
    // The pixels move to collected memory so the record lives as long as a value refers to it;
    // the decoder's buffer goes back at once, also when the copy raises "no-memory".
    struct Release {
        stbi_uc* p;
        ~Release() { stbi_image_free(p); }
    } release{rgba};
    Value image = image_from_rgba(w, h, rgba);
    how = Decoded::image;
    return image;
}

Value decode_image(std::string_view bytes) {
    Decoded how;
    return decode_image(bytes, how);
}

}  // namespace vanto::graphics
