// Images to and from files: decoding PNG, JPEG, GIF, BMP, PSD and TGA data into image records,
// recognising the size of an image whose data cannot be decoded, and encoding PNG.
//
// Decoded files follow the record's convention (R, G, B, T with T = 255 - alpha). A pixel the
// file makes fully transparent comes back as 0.0.0.255 whatever colour the file gave it, so
// that all fully transparent pixels compare equal. Encoding writes alpha = 255 - T.
//
// Nothing here touches the file system: the host layer reads the bytes and writes the PNG text
// this module gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/value.h"
#include "core/image.h"

namespace vanto::graphics {

// The most pixels an image read from a file may have: 2^26 (8192 x 8192). Decoding a 16-bit
// RGBA file holds two buffers of 8 bytes a pixel at once (its inflated data and its pixels),
// so this keeps the worst file near 1 GB of memory however its header lies.
inline constexpr int64_t kMaxFilePixels = int64_t{1} << 26;

// A new image of width x height pixels copied from `rgbt` (4 bytes a pixel, already in the
// record's convention), or zero-filled (opaque black) when `rgbt` is null. None when a side is
// 0 or less; raises "no-memory" above `kMaxFilePixels`.
Value image_from_rgba(int64_t width, int64_t height, const uint8_t* rgbt);

// An image! value of a new record of width x height pixels (both at least 1, already checked
// against the caller's limits), copied from rgbt when given, else zero-filled.
Value image_value(int32_t width, int32_t height, const uint8_t* rgbt);

// The image a PNG, JPEG, GIF (its first frame), BMP, PSD or TGA file held in memory decodes to,
// or none when the data is not one of those, is damaged, or names more than `kMaxFilePixels`
// pixels. `how` tells the last case apart, which load reports instead of guessing a size.
enum class Decoded { image, failed, too_large };
Value decode_image(std::string_view bytes, Decoded& how);
Value decode_image(std::string_view bytes);

// What load and make image! make of bytes: the decoded image; else, when the bytes begin with
// a GIF, PNG, BMP or JPEG header that names a size, a blank image of that size (sides below 1
// become 1); else none. An image too large to hold raises "no-memory", as make image! does.
Value load_image_bytes(std::string_view bytes);

// The PNG file (8-bit RGBA, one IDAT) of an image. False for a missing record or when memory
// for the encoding runs out; `out` is then unspecified.
bool encode_png(const ImageRecord* image, std::string& out);

}  // namespace vanto::graphics
