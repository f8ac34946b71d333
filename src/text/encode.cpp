// Base 2, 16 and 64 encoding. The output size is known up front, so each call reserves once and
// writes straight into the series storage.
#include "text/encode.h"

namespace vanto::text {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

size_t encoded_size(size_t n, int base) {
    if (base == 2) return n * 8;
    if (base == 16) return n * 2;
    return (n + 2) / 3 * 4;
}

void encode_base2(char* d, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        for (int bit = 7; bit >= 0; --bit) *d++ = static_cast<char>('0' + ((p[i] >> bit) & 1));
    }
}

void encode_base16(char* d, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        *d++ = kHexDigits[p[i] >> 4];
        *d++ = kHexDigits[p[i] & 15];
    }
}

void encode_base64(char* d, const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t g = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        *d++ = kBase64Digits[(g >> 18) & 63];
        *d++ = kBase64Digits[(g >> 12) & 63];
        *d++ = kBase64Digits[(g >> 6) & 63];
        *d++ = kBase64Digits[g & 63];
    }
    if (size_t rest = n - i) {
        uint32_t g = uint32_t{p[i]} << 16;
        if (rest == 2) g |= uint32_t{p[i + 1]} << 8;
        *d++ = kBase64Digits[(g >> 18) & 63];
        *d++ = kBase64Digits[(g >> 12) & 63];
        *d++ = rest == 2 ? kBase64Digits[(g >> 6) & 63] : '=';
        *d++ = '=';
    }
}

}  // namespace

void base_encode(Series* out, const uint8_t* p, size_t n, int base) {
    if (n == 0) return;
    int64_t start = out->length;
    int64_t size = static_cast<int64_t>(encoded_size(n, base));
    // `p` may point into `out` itself; the reserve copies to new storage and leaves the old block
    // alive (the collector sees `p`), so reading from `p` afterwards stays correct.
    series_reserve(out, start + size);
    char* d = out->text() + start;
    if (base == 2) encode_base2(d, p, n);
    else if (base == 16) encode_base16(d, p, n);
    else encode_base64(d, p, n);
    series_set_length(out, start + size);
}

}  // namespace vanto::text
