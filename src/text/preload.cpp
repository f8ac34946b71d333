// The build-time image of scanned texts: writing it (build tool) and reading it (start-up).
//
// Layout (native byte order; the image is built and read by the same binary's code):
//   "VNTI" u32 symbol-count { u32 length, bytes }...
//   u32 script-count { u32 name-length, name, u32 blob-length, blob }...
//   u32 native-count { u32 blob-length, blob }...          (blob-length 0: not in the image)
// A blob is one encoded cell. A cell is its 32 bytes with the pointer replaced: a word's symbol
// by its index in the symbol table (its binding is always null), a series by nothing, the
// series record following the cell: u8 kind, u8 tail_newline, u32 length, then the bytes or
// the encoded cells.
#include "text/preload.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/series.h"
#include "core/symbol.h"

// Defined by the generated image source in binaries that carry one.
namespace vanto::text {
extern const unsigned char kPreloadImage[] __attribute__((weak));
extern const size_t kPreloadImageSize __attribute__((weak));
}  // namespace vanto::text

namespace vanto::text {

namespace {

constexpr char kMagic[4] = {'V', 'N', 'T', 'I'};

bool carries_series(TypeId t) { return is_series(t) || t == TypeId::bitset; }

bool pointer_free(TypeId t) {
    switch (t) {
    case TypeId::none:
    case TypeId::unset:
    case TypeId::logic:
    case TypeId::integer:
    case TypeId::decimal:
    case TypeId::char_:
    case TypeId::tuple:
    case TypeId::pair:
    case TypeId::datatype:
    case TypeId::time:
    case TypeId::date:
    case TypeId::money: return true;
    default: return false;
    }
}

void put_u32(std::string& out, uint32_t n) { out.append(reinterpret_cast<const char*>(&n), 4); }

}  // namespace

uint32_t ImageWriter::symbol_index(const Symbol* s) {
    auto [it, added] = m_symbol_ids.emplace(s, static_cast<uint32_t>(m_symbols.size()));
    if (added) m_symbols.push_back(s);
    return it->second;
}

bool ImageWriter::encode(const Value& v, std::string& blob) {
    Value cell = v;
    if (is_any_word(v.type)) {
        if (v.word.binding) return false;
        cell.word.sym = nullptr;
        uint64_t index = symbol_index(v.word.sym);
        std::memcpy(&cell.word.sym, &index, sizeof index);
        blob.append(reinterpret_cast<const char*>(&cell), sizeof cell);
        return true;
    }
    if (pointer_free(v.type)) {
        blob.append(reinterpret_cast<const char*>(&cell), sizeof cell);
        return true;
    }
    if (!carries_series(v.type) || !v.series) return false;
    Series* s = v.series;
    cell.series = nullptr;
    blob.append(reinterpret_cast<const char*>(&cell), sizeof cell);
    blob.push_back(static_cast<char>(s->kind));
    blob.push_back(static_cast<char>(s->tail_newline));
    put_u32(blob, static_cast<uint32_t>(s->length));
    if (s->kind != SeriesKind::values) {
        blob.append(static_cast<const char*>(s->data), static_cast<size_t>(s->length));
        return true;
    }
    for (int32_t i = 0; i < s->length; ++i)
        if (!encode(s->cells()[i], blob)) return false;
    return true;
}

bool ImageWriter::add_script(const std::string& name, const Value& loaded) {
    std::string blob;
    if (!encode(loaded, blob)) return false;
    m_scripts.push_back(Entry{name, std::move(blob)});
    return true;
}

bool ImageWriter::add_native_spec(int index, const Value& loaded) {
    if (index < 0) return false;
    std::string blob;
    if (!encode(loaded, blob)) return false;
    if (m_natives.size() <= static_cast<size_t>(index)) m_natives.resize(index + 1);
    m_natives[index] = std::move(blob);
    return true;
}

std::string ImageWriter::finish() const {
    std::string out(kMagic, 4);
    put_u32(out, static_cast<uint32_t>(m_symbols.size()));
    for (const Symbol* s : m_symbols) {
        put_u32(out, s->length);
        out.append(s->text, s->length);
    }
    put_u32(out, static_cast<uint32_t>(m_scripts.size()));
    for (const Entry& e : m_scripts) {
        put_u32(out, static_cast<uint32_t>(e.name.size()));
        out += e.name;
        put_u32(out, static_cast<uint32_t>(e.blob.size()));
        out += e.blob;
    }
    put_u32(out, static_cast<uint32_t>(m_natives.size()));
    for (const std::string& blob : m_natives) {
        put_u32(out, static_cast<uint32_t>(blob.size()));
        out += blob;
    }
    return out;
}

// --- reading ------------------------------------------------------------------------------------

namespace {

struct Blob {
    const unsigned char* at;
    uint32_t length;
};

// The image's tables, found once: the symbols interned and the blobs located.
struct Image {
    bool ready = false;
    bool usable = false;
    std::vector<Symbol*> symbols;
    std::vector<std::pair<std::string_view, Blob>> scripts;
    std::vector<Blob> natives;
};

uint32_t get_u32(const unsigned char*& p) {
    uint32_t n;
    std::memcpy(&n, p, 4);
    p += 4;
    return n;
}

Image& image() {
    static Image img;
    if (img.ready) return img;
    img.ready = true;
    if (&kPreloadImageSize == nullptr || kPreloadImageSize < 8) return img;
    const char* dir = std::getenv("VANTO_BOOT_DIR");
    if (dir && *dir) return img;  // the scripts come from disk: the image may not match them
    const unsigned char* p = kPreloadImage;
    if (std::memcmp(p, kMagic, 4) != 0) return img;
    p += 4;
    uint32_t nsyms = get_u32(p);
    img.symbols.reserve(nsyms);
    for (uint32_t i = 0; i < nsyms; ++i) {
        uint32_t n = get_u32(p);
        img.symbols.push_back(intern(std::string_view(reinterpret_cast<const char*>(p), n)));
        p += n;
    }
    uint32_t nscripts = get_u32(p);
    for (uint32_t i = 0; i < nscripts; ++i) {
        uint32_t n = get_u32(p);
        std::string_view name(reinterpret_cast<const char*>(p), n);
        p += n;
        uint32_t len = get_u32(p);
        img.scripts.emplace_back(name, Blob{p, len});
        p += len;
    }
    uint32_t nnatives = get_u32(p);
    img.natives.reserve(nnatives);
    for (uint32_t i = 0; i < nnatives; ++i) {
        uint32_t len = get_u32(p);
        img.natives.push_back(Blob{p, len});
        p += len;
    }
    img.usable = true;
    return img;
}

Value decode(const unsigned char*& p, const Image& img) {
    Value cell;
    std::memcpy(static_cast<void*>(&cell), p, sizeof cell);
    p += sizeof cell;
    if (is_any_word(cell.type)) {
        uint64_t index;
        std::memcpy(&index, &cell.word.sym, sizeof index);
        cell.word.sym = img.symbols[index];
        return cell;
    }
    if (!carries_series(cell.type)) return cell;
    auto kind = static_cast<SeriesKind>(p[0]);
    uint8_t tail_newline = p[1];
    p += 2;
    uint32_t length = get_u32(p);
    Series* s = series_new(kind, length);
    series_reserve(s, length);  // filled in place below
    s->tail_newline = tail_newline;
    if (kind != SeriesKind::values) {
        std::memcpy(s->data, p, length);
        p += length;
        s->length = static_cast<int32_t>(length);
        if (kind == SeriesKind::text) s->text()[length] = '\0';
    } else {
        // Filled one cell at a time: the series is reachable (and scanned) as it grows.
        for (uint32_t i = 0; i < length; ++i) {
            Value v = decode(p, img);
            s->cells_to_write()[i] = v;
            s->length = static_cast<int32_t>(i + 1);
        }
    }
    cell.series = s;
    return cell;
}

Value decode_blob(const Blob& b, const Image& img) {
    const unsigned char* p = b.at;
    return decode(p, img);
}

}  // namespace

bool preloaded_script(const char* name, Value& out) {
    const Image& img = image();
    if (!img.usable) return false;
    for (const auto& [entry, blob] : img.scripts) {
        if (entry == name) {
            out = decode_blob(blob, img);
            return true;
        }
    }
    return false;
}

bool preloaded_native_spec(int index, Value& out) {
    const Image& img = image();
    if (!img.usable || index < 0 || static_cast<size_t>(index) >= img.natives.size()) return false;
    const Blob& blob = img.natives[index];
    if (blob.length == 0) return false;
    out = decode_blob(blob, img);
    return true;
}

}  // namespace vanto::text
