// Molding and forming: the text of every datatype, appended straight into one text series, and
// the natives `mold` and `form`.
#include "text/molder.h"

#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/context.h"
#include "core/interp.h"
#include "core/error.h"
#include "core/stack.h"
#include "core/native.h"
#include "core/symbol.h"
#include "core/callable.h"
#include "core/image.h"
#include "text/encode.h"

namespace vanto::text {

namespace {
StructMolder s_struct_molder = nullptr;
}  // namespace

void set_struct_molder(StructMolder fn) { s_struct_molder = fn; }

namespace {

// Nesting deeper than this raises "stack-overflow". Real data nests a few dozen levels; the bound
// keeps the recursion (two small frames per level) far inside the C++ stack, also when molding
// starts from deep inside an evaluation.
constexpr int kMaxMoldDepth = 3000;

// Objects beyond this many nested ones are not checked against the "make object! [...]" rule
// (the check of the active chain below still stops a cycle through them).
constexpr int kMaxCountedObjects = 64;

// A fresh output string starts this large; most molded values fit without a regrowth.
constexpr int64_t kInitialCapacity = 32;

// One block, paren or object being written. Frames live on the C++ stack and link outwards, so
// the chain costs no allocation and the collector sees the containers they point to.
struct ActiveFrame {
    const void* container;  // `Series*` of a block or paren, `Context*` of an object
    int32_t index;          // a block's start position; -1 for an object
    bool counted;           // an object that the "make object! [...]" rule sees
    ActiveFrame* outer;
};

// Global because the indentation and the object stack belong to one molding, however deep the
// recursion; `Nest` keeps them consistent on every way out, errors included.
struct MoldState {
    int depth;             // indentation level of object fields, 0 at top level
    int counted_objects;   // counted frames on the chain (the 64-context stack)
    ActiveFrame* active;   // innermost container being written
};
MoldState s_state;

class Nest {
public:
    Nest(const void* container, int32_t index, bool counted)
        : m_frame{container, index, counted, s_state.active} {
        if (s_state.depth >= kMaxMoldDepth || stack_exhausted()) raise_error(ErrorId::stack_overflow);
        ++s_state.depth;
        if (counted) ++s_state.counted_objects;
        s_state.active = &m_frame;
    }
    ~Nest() {
        --s_state.depth;
        if (m_frame.counted) --s_state.counted_objects;
        s_state.active = m_frame.outer;
    }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

private:
    ActiveFrame m_frame;
};

const ActiveFrame* find_active(const void* container, int32_t index) {
    for (const ActiveFrame* f = s_state.active; f; f = f->outer) {
        if (f->container == container && f->index == index) return f;
    }
    return nullptr;
}

void emit(Series* out, const Value& v, bool mold);

// --- output primitives ----------------------------------------------------------------------

void put(Series* out, std::string_view t) { series_append_text(out, t); }
void put(Series* out, char c) { series_append_byte(out, static_cast<uint8_t>(c)); }

[[gnu::format(printf, 2, 3)]] void put_format(Series* out, const char* format, ...) {
    char buf[96];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return;
    put(out, std::string_view(buf, n < static_cast<int>(sizeof buf) ? static_cast<size_t>(n) : sizeof buf - 1));
}

// Integers are the commonest values formed; they skip the formatted-print machinery.
void put_integer(Series* out, int64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    put(out, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void put_indent(Series* out, int depth) {
    int64_t start = out->length;
    int64_t n = int64_t{4} * depth;
    series_reserve(out, start + n);
    std::memset(out->text() + start, ' ', static_cast<size_t>(n));
    series_set_length(out, start + n);
}

void put_name(Series* out, const Symbol* s) {
    if (s) put(out, s->view());
}

// The characters of a series value from its index (clamped) to the end.
std::string_view rest_of(const Value& v) {
    return v.series ? v.series->view(v.index) : std::string_view();
}

// The character that follows "^" for byte c in mold, or 0 when c is written as it is.
char escape_code(uint8_t c) {
    if (c == '^') return '^';
    if (c == '\n') return '/';
    if (c == '\t') return '-';
    if (c < 32) return static_cast<char>(c + 64);
    if (c == 127) return '~';
    return 0;
}

// Copies runs of plain characters in one piece. `t` may lie in `out` itself (a string appended
// to its own series): a regrowth leaves the old storage alive while `t` refers to it, and
// without one the appended bytes land beyond the end of `t`.
void put_escaped(Series* out, std::string_view t) {
    size_t run = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        char e = escape_code(static_cast<uint8_t>(t[i]));
        if (!e) continue;
        put(out, t.substr(run, i - run));
        const char pair[2] = {'^', e};
        put(out, std::string_view(pair, 2));
        run = i + 1;
    }
    put(out, t.substr(run));
}

// --- scalars --------------------------------------------------------------------------------

void put_decimal(Series* out, double d) {
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%.15g", d);
    put(out, std::string_view(buf, static_cast<size_t>(n)));
    // Keep the text a decimal when read back: "100" would scan as an integer. Also covers
    // "nan" and "inf", which are not to get a ".0".
    if (!std::strpbrk(buf, ".eni")) put(out, ".0");
}

void put_tuple(Series* out, const Value& v) {
    int n = v.tuple_len == 0 ? 3 : v.tuple_len > 10 ? 10 : v.tuple_len;
    for (int i = 0; i < n; ++i) {
        if (i > 0) put(out, '.');
        put_format(out, "%d", v.tuple[i]);
    }
}

void put_money(Series* out, int64_t amount) {
    uint64_t mag = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    put_format(out, "%s$%" PRIu64 ".%02" PRIu64, amount < 0 ? "-" : "", mag / 10000, mag % 10000 / 100);
}

// "." and the nine-digit nanoseconds without their trailing zeros.
void put_fraction(Series* out, int64_t nanos) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, ".%09" PRId64, nanos);
    while (n > 1 && buf[n - 1] == '0') --n;
    put(out, std::string_view(buf, static_cast<size_t>(n)));
}

void put_time(Series* out, int64_t secs, int32_t nanos) {
    // Whole seconds and fraction of opposite signs (left by arithmetic on times) are written as
    // the one time they make, in a form whose sign covers both.
    if (secs > 0 && nanos < 0) {
        secs -= 1;
        nanos += 1000000000;
    } else if (secs < 0 && nanos > 0) {
        secs += 1;
        nanos -= 1000000000;
    }
    if (secs == 0 && nanos == 0) {
        put(out, "0:00");
        return;
    }
    // A time under a second before zero has only its fraction to carry the sign.
    if (secs < 0 || (secs == 0 && nanos < 0)) put(out, '-');
    uint64_t mag = secs < 0 ? 0 - static_cast<uint64_t>(secs) : static_cast<uint64_t>(secs);
    uint64_t h = mag / 3600, m = mag / 60 % 60, s = mag % 60;
    if (s != 0 || nanos != 0) put_format(out, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, h, m, s);
    else put_format(out, "%" PRIu64 ":%02" PRIu64, h, m);
    // A negative time's fraction carries the minus sign too; after the "-" its magnitude is what
    // reads back as the same time.
    if (nanos > 0) put_fraction(out, nanos);
    else if (nanos < 0 && secs <= 0) put_fraction(out, -int64_t{nanos});
}

void put_date(Series* out, const Value& v) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int64_t year;
    int month, day;
    days_to_date(v.date.days, year, month, day);
    put_format(out, "%d-%s-%04" PRId64, day, month >= 1 && month <= 12 ? kMonths[month - 1] : "Jan", year);
    if (!v.has_time) return;
    int64_t secs = v.date.secs;
    int64_t h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    if (v.date.nanos > 0) {
        put_format(out, "/%" PRId64 ":%02" PRId64 ":%02" PRId64, h, m, s);
        put_fraction(out, v.date.nanos);
    } else if (s == 0) {
        put_format(out, "/%" PRId64 ":%02" PRId64, h, m);
    } else {
        put_format(out, "/%" PRId64 ":%02" PRId64 ":%02" PRId64, h, m, s);
    }
    if (int32_t zone = v.date.zone) {
        int32_t mag = zone < 0 ? -zone : zone;
        put_format(out, "%s%d:%02d", zone < 0 ? "-" : "+", mag / 60, mag % 60);
    }
}

void put_char(Series* out, uint8_t c, bool mold) {
    if (!mold) {
        put(out, static_cast<char>(c));
        return;
    }
    put(out, "#\"");
    if (c == '"') put(out, "^\"");
    else put_escaped(out, std::string_view(reinterpret_cast<const char*>(&c), 1));
    put(out, '"');
}

// --- strings and binaries -------------------------------------------------------------------

void put_string_mold(Series* out, std::string_view t) {
    size_t quotes = 0, lines = 0, opens = 0, closes = 0;
    for (char c : t) {
        quotes += c == '"';
        lines += c == '\n';
        opens += c == '{';
        closes += c == '}';
    }
    if (t.size() <= 50 && quotes == 0 && lines < 3) {
        put(out, '"');
        put_escaped(out, t);
        put(out, '"');
        return;
    }
    // Braces that nest read back as they are; any others would end the string early ("}{" has
    // as many of each) or never, so then each gets a caret. A NUL would end the text.
    bool caret_braces = opens != closes;
    for (size_t i = 0, depth = 0; i < t.size() && !caret_braces; ++i) {
        if (t[i] == '{') ++depth;
        else if (t[i] == '}' && depth-- == 0) caret_braces = true;
    }
    put(out, '{');
    size_t run = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c != '^' && c != '\0' && !(caret_braces && (c == '{' || c == '}'))) continue;
        put(out, t.substr(run, i - run));
        put(out, '^');
        put(out, c ? c : '@');
        run = i + 1;
    }
    put(out, t.substr(run));
    put(out, '}');
}

void put_any_string(Series* out, const Value& v, bool mold) {
    std::string_view t = rest_of(v);
    switch (v.type) {
    case TypeId::string:
        if (mold) put_string_mold(out, t);
        else put(out, t);
        return;
    case TypeId::tag:
        put(out, '<');
        if (mold) put_escaped(out, t);
        else put(out, t);
        put(out, '>');
        return;
    default:
        if (!mold) {
            put(out, t);
            return;
        }
        if (v.type == TypeId::file) put(out, '%');
        else if (v.type == TypeId::issue) put(out, '#');
        put_escaped(out, t);
        return;
    }
}

// Read at every binary molded, so a script's change of the option shows at once.
int binary_base() {
    static Symbol* const options = intern("options");
    static Symbol* const binary_base = intern("binary-base");
    Value* sys = context_find(g_interp.root, sym::system);
    if (!sys || sys->type != TypeId::object) return 16;
    Value* opts = context_find(sys->context, options);
    if (!opts || opts->type != TypeId::object) return 16;
    Value* base = context_find(opts->context, binary_base);
    if (!base || base->type != TypeId::integer) return 16;
    return base->integer == 2 || base->integer == 64 ? static_cast<int>(base->integer) : 16;
}

void put_binary(Series* out, const Value& v) {
    std::string_view t = rest_of(v);
    auto* p = reinterpret_cast<const uint8_t*>(t.data());
    size_t n = t.size();
    int base = binary_base();
    if (base != 64) {
        put(out, base == 2 ? "2#{" : "#{");
        base_encode(out, p, n, base);
        put(out, '}');
        return;
    }
    // 48 bytes make exactly one 64-digit line, so encoding line by line gives the same digits
    // as one call, with no scratch copy to split afterwards.
    constexpr size_t kLineBytes = 48;
    put(out, "64#{");
    if (n > kLineBytes) {
        put(out, '\n');
        for (size_t i = 0; i < n; i += kLineBytes) {
            base_encode(out, p + i, n - i < kLineBytes ? n - i : kLineBytes, 64);
            put(out, '\n');
        }
    } else {
        base_encode(out, p, n, 64);
    }
    put(out, '}');
}

void put_bitset(Series* out, const Value& v) {
    constexpr int32_t kShownBytes = 32;
    Series* s = v.series;
    int32_t n = s ? (s->length < kShownBytes ? s->length : kShownBytes) : 0;
    put(out, "make bitset! #{\n");
    if (n > 0) base_encode(out, s->bytes(), static_cast<size_t>(n), 16);
    if (n == kShownBytes) put(out, '\n');
    put(out, '}');
}

// --- words and paths ------------------------------------------------------------------------

void put_word(Series* out, const Value& v) {
    switch (v.type) {
    case TypeId::get_word: put(out, ':'); break;
    case TypeId::lit_word: put(out, '\''); break;
    case TypeId::refinement: put(out, '/'); break;
    default: break;
    }
    put_name(out, v.word.sym);
    if (v.type == TypeId::set_word) put(out, ':');
}

// Paths are written from their first element whatever their index, and only integers and
// bare word names, so a path never recurses into the molder.
void put_path(Series* out, const Value& v) {
    if (v.type == TypeId::get_path) put(out, ':');
    else if (v.type == TypeId::lit_path) put(out, '\'');
    if (Series* s = v.series) {
        for (int32_t i = 0; i < s->length; ++i) {
            if (i > 0) put(out, '/');
            const Value& e = s->cells()[i];
            if (e.type == TypeId::integer) put_integer(out, e.integer);
            else if (is_any_word(e.type)) put_name(out, e.word.sym);
            else put(out, '?');
        }
    }
    if (v.type == TypeId::set_path) put(out, ':');
}

// Every datatype that holds no other values. Kept out of line so that the number buffers of
// its helpers never sit in the frames of the block and object recursion.
[[gnu::noinline]] void put_leaf(Series* out, const Value& v, bool mold) {
    switch (v.type) {
    case TypeId::none: put(out, "none"); return;
    case TypeId::unset: put(out, "unset"); return;
    case TypeId::logic: put(out, v.logic ? "true" : "false"); return;
    case TypeId::integer: put_integer(out, v.integer); return;
    case TypeId::decimal: put_decimal(out, v.decimal); return;
    case TypeId::char_: put_char(out, v.chr, mold); return;
    case TypeId::tuple: put_tuple(out, v); return;
    case TypeId::pair: put_format(out, "%" PRId64 "x%" PRId64, v.pair.x, v.pair.y); return;
    case TypeId::string:
    case TypeId::file:
    case TypeId::url:
    case TypeId::email:
    case TypeId::issue:
    case TypeId::tag: put_any_string(out, v, mold); return;
    case TypeId::binary: put_binary(out, v); return;
    case TypeId::word:
    case TypeId::set_word:
    case TypeId::get_word:
    case TypeId::lit_word:
    case TypeId::refinement: put_word(out, v); return;
    case TypeId::path:
    case TypeId::set_path:
    case TypeId::get_path:
    case TypeId::lit_path: put_path(out, v); return;
    case TypeId::native: put(out, "?native"); return;
    case TypeId::datatype: {
        std::string_view name = type_name(v.datatype);
        if (!mold && name.size() > 1 && name.back() == '!') name.remove_suffix(1);
        put(out, name);
        return;
    }
    case TypeId::error:
        put(out, "make error! \"");
        if (v.error && v.error->id) put(out, v.error->id);
        put(out, '"');
        return;
    case TypeId::time: put_time(out, v.time.secs, v.time.nanos); return;
    case TypeId::date: put_date(out, v); return;
    case TypeId::money: put_money(out, v.money); return;
    case TypeId::image:
        if (v.image) put_format(out, "make image! [%dx%d]", v.image->width, v.image->height);
        else put(out, "make image! []");
        return;
    case TypeId::bitset: put_bitset(out, v); return;
    case TypeId::library: put(out, "library"); return;
    case TypeId::routine: put(out, "routine"); return;
    case TypeId::struct_:
        if (s_struct_molder) put(out, s_struct_molder(v).series->view());
        else put(out, "make struct! []");
        return;
    default: put(out, '?'); return;
    }
}

// --- containers -----------------------------------------------------------------------------

void put_block(Series* out, const Value& v, bool mold) {
    bool paren = v.type == TypeId::paren;
    bool brackets = mold || paren;
    if (brackets) put(out, paren ? '(' : '[');
    if (Series* s = v.series) {
        int32_t start = v.index < 0 ? 0 : v.index > s->length ? s->length : v.index;
        // Writing a block from a position it is already being written from never ends: it holds
        // itself, directly or through other blocks.
        if (find_active(s, start)) raise_error(ErrorId::stack_overflow);
        Nest nest(s, start, false);
        for (int32_t i = start; i < s->length; ++i) {
            if (i > start) put(out, ' ');
            emit(out, s->cells()[i], mold);
        }
        if (mold && s->tail_newline) put(out, '\n');
    }
    if (brackets) put(out, paren ? ')' : ']');
}

void put_object(Series* out, Context* ctx) {
    put(out, "make object! [");
    if (!ctx) {
        put(out, ']');
        return;
    }
    if (const ActiveFrame* f = find_active(ctx, -1)) {
        if (!f->counted) raise_error(ErrorId::stack_overflow);  // a cycle the 64-context stack cannot see
        put(out, "...]");
        return;
    }
    {
        Nest nest(ctx, -1, s_state.counted_objects < kMaxCountedObjects);
        for (int32_t i = 0; i < ctx->count; ++i) {
            const Symbol* name = ctx->names[i];
            if (name && name->view() == "self") continue;
            put(out, '\n');
            put_indent(out, s_state.depth);
            put_name(out, name);
            put(out, ": ");
            const Value& field = ctx->values[i];
            if (field.type == TypeId::word) {
                put(out, '\'');
                put_name(out, field.word.sym);
            } else {
                emit(out, field, true);
            }
        }
    }
    put(out, '\n');
    put_indent(out, s_state.depth);
    put(out, ']');
}

void emit(Series* out, const Value& v, bool mold) {
    switch (v.type) {
    case TypeId::block:
    case TypeId::paren: put_block(out, v, mold); return;
    case TypeId::object: put_object(out, v.context); return;
    case TypeId::function:
        if (!v.callable) {
            put(out, "?function");
            return;
        }
        put(out, "func ");
        emit(out, v.callable->spec, true);
        emit(out, v.callable->body, true);
        return;
    default: put_leaf(out, v, mold); return;
    }
}

}  // namespace

void append_value_text(Series* out, const Value& v, bool mold) {
    if (s_state.depth == 0) {
        s_state.active = nullptr;
        s_state.counted_objects = 0;
    }
    emit(out, v, mold);
}

Value mold_value(const Value& v, bool mold) {
    Series* s = series_new(SeriesKind::text, kInitialCapacity);
    append_value_text(s, v, mold);
    return series_value(TypeId::string, s);
}

const char* mold_to_text(const Value& v) { return mold_value(v, true).series->text(); }
const char* form_to_text(const Value& v) { return mold_value(v, false).series->text(); }

// mold value /only /all /flat: /all and /flat are accepted and change nothing.
void n_mold(Call& c) {
    Value v = c.arg(0);
    Value text = mold_value(v, true);
    bool only = c.given(1);
    Series* s = text.series;
    if (only && (v.type == TypeId::block || v.type == TypeId::paren) && s->length > 1) {
        series_remove(s, s->length - 1, 1);
        series_remove(s, 0, 1);
    }
    c.set(text);
}

void n_form(Call& c) { c.set(mold_value(c.arg(0), false)); }

}  // namespace vanto::text
