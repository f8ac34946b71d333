// read, write, load and save: whole transfers between values and files. read and write move
// raw text or bytes; load and save move values as source text, and images as image files.
//
// Files are opened in binary mode only, so no line ending is ever translated, and each native
// opens, transfers and closes its file before it returns. There are no ports and no streaming.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "eval/api.h"
#include "graphics/image_files.h"
#include "host/files.h"
#include "host/fs.h"
#include "host/library.h"
#include "host/net.h"
#include "text/molder.h"
#include "text/scanner.h"

namespace vanto::host {

namespace {

// read and write take the argument blocks the boot script gives them and find their refinements
// at these cell positions:
//   read   source /binary /string /direct /no-wait /lines /part size /with end-of-line
//          /mode args /custom params /skip length
//   write  destination value /binary /string /direct /append /no-wait /lines /part size
//          /with end-of-line /allow access /mode args /custom params
// Before the boot script runs, the native table's shorter argument texts are in force; a cell beyond
// the call's count is a refinement not given.
constexpr int kReadBinary = 1;
constexpr int kReadLines = 5;
constexpr int kReadPart = 6;
constexpr int kWriteAppend = 5;
constexpr int kWriteLines = 7;
constexpr int kWritePart = 8;


// The integer argument of a refinement whose flag is at `flag`, when it is given as one.
bool integer_after(const Call& c, int flag, int64_t& out) {
    if (!c.given(flag) || flag + 1 >= c.count || !c.is(flag + 1, TypeId::integer)) return false;
    out = c.args[flag + 1].integer;
    return true;
}

// load and save have no fixed layout (scripts may respecify them), so they look their one
// meaningful refinement up by name in the argument block of the running native. A refinement that
// block does not have counts as not given.
bool refinement_by_name(const Call& c, std::string_view name) {
    const Callable* fn = g_interp.running_native;
    if (!fn) return false;
    for (int r = 0; r < fn->ref_count; ++r) {
        if (!names_equal_nocase(fn->refs[r].name->view(), name)) continue;
        return c.given(fn->arg_count + r + fn->refs[r].first_arg);
    }
    return false;
}

// --- whole-file transfers --------------------------------------------------------------------

// The file's bytes in a new series of the given kind, at most `limit` of them unless it is
// negative; null when the file cannot be opened. A read error ends the data where it happened.
Series* read_file(const char* name, SeriesKind kind, int64_t limit) {
    fs::File f(name, fs::File::Mode::read);
    if (!f.is_open()) return nullptr;
    uint64_t want = limit < 0 ? UINT64_MAX : static_cast<uint64_t>(limit);
    // One byte beyond the known size leaves room for the read that finds the end, so a file
    // of known size never makes the storage grow.
    uint64_t first = std::min(static_cast<uint64_t>(f.size_hint()) + 1, want);
    Series* s = series_new(kind, static_cast<int64_t>(std::min<uint64_t>(first, kMaxSeriesBytes - 1)));
    while (static_cast<uint64_t>(s->length) < want) {
        if (s->length == s->capacity) series_reserve(s, static_cast<int64_t>(s->length) + 1);
        uint64_t room = std::min(static_cast<uint64_t>(series_room(s)), want - s->length);
        int64_t got = f.read(s->bytes() + s->length, static_cast<size_t>(room));
        if (got <= 0) break;
        series_set_length(s, s->length + got);
    }
    return s;
}

Series* read_standard_input(SeriesKind kind, int64_t limit) {
    Series* s = series_new(kind, 64);
    for (int64_t n = 0; limit < 0 || n < limit; ++n) {
        int ch = std::getc(stdin);
        if (ch == EOF) break;
        series_append_byte(s, static_cast<uint8_t>(ch));
    }
    return s;
}

// False when the file cannot be opened; a failing write after that is not reported, as
// neither write nor save reports host failures.
bool write_file(const std::string& name, std::string_view bytes, bool append) {
    fs::File f(name.c_str(), append ? fs::File::Mode::append : fs::File::Mode::write);
    if (!f.is_open()) return false;
    f.write_all(bytes.data(), bytes.size());
    return true;
}

// --- image files ----------------------------------------------------------------------------
// The graphics subsystem decodes and encodes; moving the bytes to and from files stays here.

// Writes the image as a PNG file. False when there is nothing to write or the file cannot be
// opened; save ignores either, so a failed save leaves no file rather than a molded image.
bool write_png(const std::string& name, const Value& image) {
    std::string png;
    if (!graphics::encode_png(image.image, png)) return false;
    return write_file(name, png, false);
}

bool names_png(std::string_view name) {
    return name.size() > 3 && names_equal_nocase(name.substr(name.size() - 4), ".png");
}

// read and load of a name that is a directory: its listing when the name says it is one
// ("dir/"), else the access error with the absolute name, so that a file name mistyped for a
// directory's never reads as an empty file. False when the name is no directory.
bool directory_result(const std::string& name, Value& out) {
    fs::Status st;
    if (!fs::status(name.c_str(), st) || !st.is_directory) return false;
    if (names_directory(name)) {
        out = list_directory(name.c_str());
        return true;
    }
    std::string full;
    if (!absolute_name(name, full)) full = name;
    raise_error(ErrorId::cannot_open, full.c_str());
}

// Lines split at line feeds; a carriage return before one goes with it, and a final line feed
// ends the last line rather than starting an empty one.
Value split_lines(std::string_view data) {
    Value block = block_value(16);
    while (!data.empty()) {
        size_t lf = data.find('\n');
        std::string_view line = data.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        series_append(block.series, string_value(line));
        data = lf == std::string_view::npos ? std::string_view{} : data.substr(lf + 1);
    }
    return block;
}

// One value loads as itself; anything else as the block.
Value one_or_block(const Value& block) {
    if (block.series->length == 1) return block.series->cells()[0];
    return block;
}

Value load_source(std::string_view text) { return one_or_block(text::load_text(text)); }

// --- urls ------------------------------------------------------------------------------------

// A url from its index names a host to look up ("dns://name", the scheme in any letter case)
// or a page to fetch over HTTP. Either way the result is a string, or none for whatever
// failed: a script tests a read url with none? rather than guarding it with try. No
// refinement applies; a body is always text, its bytes as the server sent them.
// A positive number of seconds from an integer, a decimal or a time; 0 for anything else.
long seconds_of(const Value& v) {
    double s = v.type == TypeId::integer ? static_cast<double>(v.integer)
               : v.type == TypeId::decimal ? v.decimal
               : v.type == TypeId::time    ? static_cast<double>(v.time.secs) + v.time.nanos / 1e9
                                           : 0.0;
    if (!(s > 0)) return 0;
    return s >= 1e9 ? 1000000000L : std::max(1L, static_cast<long>(s + 0.5));
}

long positive_env(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    return *end == '\0' && n > 0 ? n : 0;
}

// How long a fetch may take: the defaults, then VX_HTTP_TIMEOUT (seconds) and VX_HTTP_MIN_RATE
// (bytes a second), then the `timeout` of the url's scheme object (system/schemes/http or
// https) when a script has set it.
net::HttpLimits http_limits(std::string_view url) {
    net::HttpLimits limits;
    if (long t = positive_env("VX_HTTP_TIMEOUT")) limits.total_seconds = t;
    if (long r = positive_env("VX_HTTP_MIN_RATE")) limits.min_bytes_per_second = r;
    const Value* system = context_find(g_interp.root, intern("system"));
    if (!system || system->type != TypeId::object) return limits;
    const Value* schemes = context_find(system->context, intern("schemes"));
    if (!schemes || schemes->type != TypeId::object) return limits;
    const char* name = url.size() >= 6 && names_equal_nocase(url.substr(0, 6), "https:") ? "https" : "http";
    const Value* scheme = context_find(schemes->context, intern(name));
    if (!scheme || scheme->type != TypeId::object) return limits;
    if (const Value* t = context_find(scheme->context, intern("timeout")))
        if (long s = seconds_of(*t)) limits.total_seconds = s;
    return limits;
}

Value read_url(std::string_view url) {
    constexpr std::string_view dns = "dns://";
    std::string text;
    bool ok;
    if (url.size() >= dns.size() && names_equal_nocase(url.substr(0, dns.size()), dns))
        ok = net::dns_resolve(url.substr(dns.size()), text);
    else
        ok = net::http_get(url, text, kMaxSeriesBytes - 1, http_limits(url));  // a text keeps a byte for its NUL
    return ok ? string_value(text) : none_value();
}

}  // namespace

void n_read(Call& c) {
    const Value& source = c.arg(0);
    if (source.type == TypeId::url) {
        c.set(read_url(source.series->view(source.index)));
        return;
    }
    if (!names_local_file(source)) {
        c.set_none();
        return;
    }
    std::string name = name_text(source);
    Value listing;
    if (directory_result(name, listing)) {
        c.set(listing);
        return;
    }
    int64_t limit = -1;  // a negative size, as an unsigned count, is more than any file holds
    integer_after(c, kReadPart, limit);
    bool binary = c.given(kReadBinary);
    bool lines = !binary && c.given(kReadLines);
    SeriesKind kind = binary || lines ? SeriesKind::bytes : SeriesKind::text;
    // Standard input is read through the buffer the console reads it with, so a script's
    // input and the console's lines never overtake each other.
    Series* data = name == "/dev/stdin" ? read_standard_input(kind, limit) : read_file(name.c_str(), kind, limit);
    // A file that cannot be opened is an error, as for load: a none here would reach the
    // script as an empty or missing text far from the failed read.
    if (!data) raise_error(ErrorId::cannot_open, name.c_str());
    if (binary) c.set(series_value(TypeId::binary, data));
    else if (lines) c.set(split_lines(data->view()));
    else c.set(series_value(TypeId::string, data));
}

void n_write(Call& c) {
    const Value& destination = c.arg(0);
    const Value& value = c.arg(1);
    c.set_none();
    if (!names_local_file(destination)) return;
    // The bytes are made before the file is opened: a value that cannot be molded (a block
    // holding itself) raises its error without having emptied the file.
    std::string_view bytes;
    Series* text = nullptr;
    if (c.given(kWriteLines)) {
        text = series_new(SeriesKind::text, 64);
        if (value.type == TypeId::block) {
            for (int32_t i = value.index; i < value.series->length; ++i) {
                text::append_value_text(text, value.series->cells()[i], false);
                series_append_byte(text, '\n');
            }
        } else {
            text::append_value_text(text, value, false);
            series_append_byte(text, '\n');
        }
    } else if (value.type == TypeId::string || value.type == TypeId::binary) {
        bytes = value.series->view(value.index);
        int64_t size;
        if (integer_after(c, kWritePart, size) && size >= 0 && static_cast<uint64_t>(size) <= bytes.size())
            bytes = bytes.substr(0, static_cast<size_t>(size));
    } else {
        text = series_new(SeriesKind::text, 64);
        text::append_value_text(text, value, true);
    }
    if (text) bytes = text->view();
    if (write_file(name_text(destination), bytes, c.given(kWriteAppend))) c.set(destination);
}

void n_load(Call& c) {
    const Value& source = c.arg(0);
    bool names_text = source.type == TypeId::string || source.type == TypeId::file;
    if (names_text && refinement_by_name(c, "library")) {
        c.set(load_library(name_text(source)));
        return;
    }
    switch (source.type) {
    case TypeId::string: c.set(load_source(source.series->view(source.index))); return;
    case TypeId::binary: {
        std::string_view bytes = source.series->view(source.index);
        Value image = graphics::load_image_bytes(bytes);
        c.set(image.type == TypeId::image ? image : load_source(bytes));
        return;
    }
    case TypeId::file: {
        std::string name = name_text(source);
        Value result;
        if (directory_result(name, result)) {
            c.set(result);
            return;
        }
        Series* data = read_file(name.c_str(), SeriesKind::bytes, -1);
        if (!data) raise_error(ErrorId::cannot_open, name.c_str());
        result = graphics::load_image_bytes(data->view());
        if (result.type == TypeId::image) {
            c.set(result);
            return;
        }
        // Source text goes through the scanner's own file loading, which also passes over a
        // "#!" first line as running a script does.
        c.set(one_or_block(text::load_file(name.c_str())));
        return;
    }
    default: c.set(source);
    }
}

void n_save(Call& c) {
    const Value& where = c.arg(0);
    const Value& value = c.arg(1);
    c.set(where);
    if (!names_local_file(where)) return;
    std::string name = name_text(where);
    if (value.type == TypeId::image && (names_png(name) || refinement_by_name(c, "png"))) {
        write_png(name, value);
        return;
    }
    std::string_view bytes;
    Series* text = nullptr;
    if (value.type == TypeId::string) {
        bytes = value.series->view(value.index);
    } else {
        // A block saves as its elements without brackets, so that load reads it back as the
        // same elements; a header is never written.
        text = series_new(SeriesKind::text, 64);
        if (value.type == TypeId::block) {
            for (int32_t i = value.index; i < value.series->length; ++i) {
                if (i > value.index) series_append_byte(text, ' ');
                text::append_value_text(text, value.series->cells()[i], true);
            }
        } else {
            text::append_value_text(text, value, true);
        }
        bytes = text->view();
    }
    write_file(name, bytes, false);
}

}  // namespace vanto::host
