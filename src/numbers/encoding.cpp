// Byte-level conversions: base encodings, URL decoding, hex issues, shared-storage casts,
// checksums and compression.
#include <zlib.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "numbers/digest.h"
#include "text/encode.h"

namespace vanto::numbers {

namespace {

// The bytes of a string or binary from its index.
std::string_view bytes_of(const Value& v) { return v.series->view(v.index); }

// Checksums accept binary data or any string datatype; n_checksum applies this test to both the
// data and the /key value.
bool is_checksum_data(TypeId t) { return t == TypeId::binary || is_any_string(t); }

// The base comes from an integer given after the refinement in slot 1. Without one, or with a
// non-integer, the base is 64.
int base_argument(Call& c) {
    if (c.count > 2 && c.refinement(1) && c.is(2, TypeId::integer)) return static_cast<int>(c.arg(2).integer);
    return 64;
}

// Gives the value of a hex digit in either case, or -1 when the character is not one, so callers
// can tell a digit apart from other text.
int hex_value(unsigned char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Any base other than 16 or 2 takes the base-64 branch. The capacity of half the text plus one is
// only a starting size, because appends grow the series.
Value decode(std::string_view t, int base) {
    Series* out = series_new(SeriesKind::bytes, static_cast<int64_t>(t.size() / 2 + 1));
    if (base == 16) {
        // Characters are read in pairs and a lone trailing character is dropped. A character that
        // is not a hex digit counts as 0, so "4G" gives the byte 0x40.
        for (size_t i = 0; i + 1 < t.size(); i += 2) {
            int hi = hex_value(static_cast<unsigned char>(t[i]));
            int lo = hex_value(static_cast<unsigned char>(t[i + 1]));
            series_append_byte(out, static_cast<uint8_t>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo)));
        }
    } else if (base == 2) {
        // Characters other than '0' and '1' are skipped. Bits collect most significant first, and
        // leftover bits that never make a full byte are dropped.
        unsigned acc = 0, bits = 0;
        for (char ch : t) {
            if (ch != '0' && ch != '1') continue;
            acc = acc << 1 | static_cast<unsigned>(ch == '1');
            if (++bits == 8) {
                series_append_byte(out, static_cast<uint8_t>(acc));
                acc = bits = 0;
            }
        }
    } else {
        // Characters outside the alphabet, '=' padding included, are skipped. Bits that never
        // reach a full byte at the end are discarded.
        uint32_t acc = 0;
        int bits = 0;
        for (unsigned char ch : t) {
            int v;
            if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
            else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
            else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
            else if (ch == '+') v = 62;
            else if (ch == '/') v = 63;
            else continue;
            // Only the last 24 bits are kept, which is enough because at most 13 unread bits are
            // ever pending. Trace of "TQ": T=19 and Q=16 give acc=19<<6|16=1232 and bits=12. Then
            // bits becomes 4 and the byte emitted is 1232>>4=77.
            acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                series_append_byte(out, static_cast<uint8_t>(acc >> bits));
            }
        }
    }
    return series_value(TypeId::binary, out);
}

// --- checksums ----------------------------------------------------------------------------------

uint32_t crc24(std::string_view d) {
    // The table is built on the first call and reused by later calls through these statics.
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t c = 0; c < 256; ++c) {
            uint32_t r = c << 16;
            for (int k = 0; k < 8; ++k) {
                bool top = r & 0x800000;
                r = (r << 1) & 0xFFFFFF;
                if (top) r ^= 0x864CFB;
            }
            table[c] = r;
        }
        ready = true;
    }
    // Empty data returns 0 without using the seed below. The seed needs d[0], which empty data
    // does not have.
    if (d.empty()) return 0;
    // The starting value mixes in the length and the first byte, masked to 24 bits. Data that
    // differs only in length therefore starts from different states.
    uint32_t h = static_cast<uint32_t>((d.size() + static_cast<unsigned char>(d[0])) & 0xFFFFFF);
    for (unsigned char b : d) h = ((h & 0xFFFF) << 8) ^ table[((h >> 16) ^ b) & 0xFF];
    return h & 0xFFFFFF;
}

// Sums big-endian 16-bit words and folds the carries back into the low 16 bits, then returns the
// ones' complement. Example: bytes 00 01 F2 03 sum to 0xF204, giving 0x0DFB. Empty data gives
// 0xFFFF.
uint32_t internet_checksum(std::string_view d) {
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < d.size(); i += 2)
        sum += static_cast<uint32_t>(static_cast<unsigned char>(d[i]) << 8 | static_cast<unsigned char>(d[i + 1]));
    // An odd final byte counts as the high half of a word whose low half is zero.
    if (i < d.size()) sum += static_cast<uint32_t>(static_cast<unsigned char>(d[i]) << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(~sum & 0xFFFF);
}

// Folds bytes before hashing so that case variants hash alike. ASCII lowercase becomes uppercase,
// and the listed high bytes map to the values shown. Every other byte passes unchanged.
uint8_t hash_upper(uint8_t b) {
    if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 32);
    if (b == 0x9A || b == 0x9D || b == 0x9E) return static_cast<uint8_t>(b - 0x10);
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<uint8_t>(b - 0x20);
    if (b == 0xFF) return 0x9F;
    return b;
}

// Each of a, b and c is updated in turn from the other two using wrapping subtraction, shifts and
// xors. The order of the steps is part of the hash, so reordering them changes every result.
void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
}

// All three state words start from the same constant. Full 12-byte blocks are added as three
// little-endian words of folded bytes and mixed after each block.
uint32_t table_hash(std::string_view d) {
    uint32_t a = 0x9E3779B9, b = a, c = a;
    auto byte = [&](size_t i) { return static_cast<uint32_t>(hash_upper(static_cast<uint8_t>(d[i]))); };
    auto word = [&](size_t i) { return byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24; };
    size_t i = 0;
    // The loop cannot underflow because i never passes d.size().
    for (; d.size() - i >= 12; i += 12) {
        a += word(i);
        b += word(i + 4);
        c += word(i + 8);
        mix(a, b, c);
    }
    // The total length is added to c, so inputs that differ only by trailing zero bytes still hash
    // differently.
    c += static_cast<uint32_t>(d.size());
    size_t k = d.size() - i;
    // t(j) reads the remaining bytes from the end and gives 0 past them. With leftover "XYZ",
    // t(0)=Z and t(2)=X, so a gains X<<16|Y<<8|Z.
    auto t = [&](size_t j) { return j < k ? byte(d.size() - 1 - j) : 0u; };
    c += t(10) << 24 | t(9) << 16 | t(8) << 8;
    b += t(7) << 24 | t(6) << 16 | t(5) << 8 | t(4);
    a += t(3) << 24 | t(2) << 16 | t(1) << 8 | t(0);
    mix(a, b, c);
    return c;
}

// Records the expected type text before raising, and never returns. Callers therefore continue
// only when the argument is valid.
[[noreturn]] void expect_arg(const char* which, const char* type) {
    g_expected_type_text = type;
    raise_error(ErrorId::expect_arg, "checksum", which);
}

Value binary_of(const std::string& s) { return binary_value(s.data(), s.size()); }

// Output beyond this is refused: a small input that claims to inflate to gigabytes is not data
// anyone meant to load whole.
constexpr size_t kMaxInflated = size_t{1} << 30;

}  // namespace

// A value that is neither string nor binary yields an empty string rather than an error.
void n_enbase(Call& c) {
    const Value& v = c.arg(0);
    Series* out = series_new(SeriesKind::text, 16);
    if (v.type == TypeId::string || v.type == TypeId::binary) {
        std::string_view b = bytes_of(v);
        text::base_encode(out, reinterpret_cast<const uint8_t*>(b.data()), b.size(), base_argument(c));
    }
    c.set(series_value(TypeId::string, out));
}

// A non-string input gives an empty binary. Only strings are decoded, so binary input is not
// accepted here.
void n_debase(Call& c) {
    const Value& v = c.arg(0);
    if (v.type != TypeId::string) {
        c.set(series_value(TypeId::binary, series_new(SeriesKind::bytes, 1)));
        return;
    }
    c.set(decode(bytes_of(v), base_argument(c)));
}

// Decodes %XX escapes into single bytes and copies everything else unchanged. For example, "a%20b"
// becomes "a b", while "%zz" and a "%4" at the end stay as written. A non-string input is returned
// as is.
void n_dehex(Call& c) {
    const Value& v = c.arg(0);
    if (v.type != TypeId::string) {
        c.set(v);
        return;
    }
    std::string_view t = bytes_of(v);
    Series* out = series_new(SeriesKind::text, static_cast<int64_t>(t.size()) + 1);
    for (size_t i = 0; i < t.size(); ++i) {
        int hi, lo;
        // hi and lo are only read after the short-circuit has assigned both of them.
        if (t[i] == '%' && i + 2 < t.size() && (hi = hex_value(static_cast<unsigned char>(t[i + 1]))) >= 0 &&
            (lo = hex_value(static_cast<unsigned char>(t[i + 2]))) >= 0) {
            series_append_byte(out, static_cast<uint8_t>(hi * 16 + lo));
            i += 2;
        } else {
            series_append_byte(out, static_cast<uint8_t>(t[i]));
        }
    }
    c.set(series_value(TypeId::string, out));
}

// Writes the value as eight uppercase hex digits of its low 32 bits. For example, 255 gives
// "000000FF" and -1 gives "FFFFFFFF". Other types give "00000000".
void n_to_hex(Call& c) {
    const Value& v = c.arg(0);
    uint32_t n = 0;
    if (v.type == TypeId::integer) n = static_cast<uint32_t>(v.integer);
    else if (v.type == TypeId::char_) n = v.chr;
    else if (v.type == TypeId::decimal) {
        double d = v.decimal;
        // A decimal is rounded half away from zero, so 2.5 becomes 3. Values outside the range of
        // int64 become 0 instead of overflowing the conversion.
        double r = d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5);
        n = (r >= -9.2e18 && r <= 9.2e18) ? static_cast<uint32_t>(static_cast<int64_t>(r)) : 0;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08" PRIX64, static_cast<uint64_t>(n));
    c.set(string_value(buf, TypeId::issue));
}

// Returns a binary view of the same storage, so later changes through either value show in the
// other. The index is reset to 0, and the refcount counts the extra holder.
void n_as_binary(Call& c) {
    Value v = c.arg(0);
    if (v.type == TypeId::string) {
        v.series->refcount++;
        c.set(series_value(TypeId::binary, v.series, 0));
    } else {
        c.set(v);
    }
}

// Works like n_as_binary in the other direction, but here the storage itself may be converted to
// text storage so the terminator has room.
void n_as_string(Call& c) {
    Value v = c.arg(0);
    if (v.type == TypeId::binary) {
        v.series->refcount++;
        // Text keeps a NUL after its last byte; a plain byte series has no room for it. Turn the
        // shared storage into text storage (one byte kept back for the terminator), which byte
        // operations through the binary value use just the same.
        if (v.series->kind == SeriesKind::bytes) {
            Series* s = v.series;
            series_reserve(s, int64_t{s->length} + 1);
            s->capacity -= 1;
            s->kind = SeriesKind::text;
            s->bytes()[s->length] = 0;
        }
        c.set(series_value(TypeId::string, v.series, 0));
    } else {
        c.set(v);
    }
}

// checksum data /tcp /secure /hash size /method word /key key-value
void n_checksum(Call& c) {
    const Value& data = c.arg(0);
    // The checks run in a fixed order of priority: /key, then /method, /secure, /tcp and /hash,
    // with the 24-bit CRC as the default.
    if (!is_checksum_data(data.type)) expect_arg("data", "any-string!");
    std::string_view d = bytes_of(data);
    const auto* p = reinterpret_cast<const uint8_t*>(d.data());
    bool md5 = false;
    if (c.given(5)) {
        const Value& w = c.arg(6);
        if (w.type != TypeId::word && w.type != TypeId::lit_word) expect_arg("word", "word!");
        if (names_equal_nocase(w.word.sym->view(), "md5")) md5 = true;
        else if (!names_equal_nocase(w.word.sym->view(), "sha1")) raise_error(ErrorId::invalid_arg, w.word.sym->c_str());
    }
    if (c.given(7)) {
        const Value& key = c.arg(8);
        if (!is_checksum_data(key.type)) expect_arg("key-value", "any-string!");
        std::string_view k = bytes_of(key);
        // When /secure and /key are both given, the HMAC uses SHA-1 even if /method md5 was
        // requested.
        DigestKind kind = md5 && !c.given(2) ? DigestKind::md5 : DigestKind::sha1;
        c.set(binary_of(hmac(kind, reinterpret_cast<const uint8_t*>(k.data()), k.size(), p, d.size())));
        return;
    }
    if (c.given(5)) {
        c.set(binary_of(digest(md5 ? DigestKind::md5 : DigestKind::sha1, p, d.size())));
        return;
    }
    if (c.given(2)) {
        c.set(binary_of(digest(DigestKind::sha1, p, d.size())));
        return;
    }
    if (c.given(1)) {
        c.set_integer(internet_checksum(d));
        return;
    }
    if (c.given(3)) {
        const Value& size = c.arg(4);
        if (size.type != TypeId::integer) expect_arg("size", "integer!");
        // A size of 1 or less gives 0, which also avoids a modulo by zero. Otherwise the hash is
        // reduced into the range 0 to size-1.
        c.set_integer(size.integer > 1 ? static_cast<int64_t>(table_hash(d) % static_cast<uint64_t>(size.integer)) : 0);
        return;
    }
    c.set_integer(crc24(d));
}

// Produces compressed data followed by the input length as four little-endian bytes. For example,
// a 300-byte input ends with 2C 01 00 00. Values that are not string or binary are returned
// unchanged.
void n_compress(Call& c) {
    const Value& v = c.arg(0);
    if (v.type != TypeId::string && v.type != TypeId::binary) {
        c.set(v);
        return;
    }
    std::string_view in = bytes_of(v);
    uLongf cap = compressBound(static_cast<uLong>(in.size()));
    // The extra four bytes of capacity leave room for the length trailer, so appending it does not
    // need to grow the series.
    Series* out = series_new(SeriesKind::bytes, static_cast<int64_t>(cap) + 4);
    series_reserve(out, static_cast<int64_t>(cap));  // compress2 fills it in place
    // compress2 updates cap to the number of bytes it actually wrote, at level 6. On failure the
    // result is none.
    if (compress2(out->bytes(), &cap, reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()), 6) != Z_OK) {
        c.set_none();
        return;
    }
    // The length is set by hand because compress2 wrote straight into the buffer.
    out->length = static_cast<int32_t>(cap);
    auto n = static_cast<uint32_t>(in.size());
    uint8_t len[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                      static_cast<uint8_t>(n >> 24)};
    series_append_bytes(out, len, 4);
    c.set(series_value(TypeId::binary, out));
}

// The length trailer is only a hint: data is inflated in steps, so a wrong or hostile trailer
// can neither over-allocate nor cut the output short.
void n_decompress(Call& c) {
    const Value& v = c.arg(0);
    if (v.type != TypeId::binary) {
        c.set(v);
        return;
    }
    Series* s = v.series;
    // Input of fewer than two bytes, or one whose first byte is not 0x78, gives none. Those two
    // bytes are skipped below and the rest is inflated as raw deflate, so the stored checksum and
    // the length trailer are never read.
    if (s->length < 2 || s->bytes()[0] != 0x78) {
        c.set_none();
        return;
    }
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        c.set_none();
        return;
    }
    // Copy the input: the collector may not move data, but the series could be changed by no one
    // here; a copy keeps zlib's pointers independent of later growth all the same.
    std::string in(reinterpret_cast<const char*>(s->bytes()) + 2, static_cast<size_t>(s->length - 2));
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    Series* out = series_new(SeriesKind::text, 256);
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Once the cap is reached the loop exits with rc still Z_OK, so the check after the loop
        // returns none.
        if (static_cast<size_t>(out->length) >= kMaxInflated) break;
        // Each step adds 64 KiB of room and records only the bytes that inflate actually produced.
        series_reserve(out, int64_t{out->length} + 65536);
        z.next_out = out->bytes() + out->length;
        z.avail_out = static_cast<uInt>(series_room(out));
        uInt before = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        series_set_length(out, out->length + static_cast<int32_t>(before - z.avail_out));
        // Z_BUF_ERROR with all input consumed means the stream was cut short. The loop stops here
        // and the result is none.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // Any ending other than a complete stream, including a data error or reaching the size cap,
    // gives none.
    if (rc != Z_STREAM_END) {
        c.set_none();
        return;
    }
    c.set(series_value(TypeId::string, out));
}

}  // namespace vanto::numbers
