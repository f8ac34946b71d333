// Any bytes as source text: scanning never fails and never reads past the end; what it loads
// molds, and the molded text loads again as a value that molds the same.
//
// Equal is judged by the molded text, not by `equal?`: a none or logic value written in
// construction syntax (`#[none]`, `#[true]`) molds as its word, which loads back as a word.
// Exceptions, each an answer rather than a fault:
// - a path molds each element as its bare name, without the colon or quote of a get-word or
//   lit-word element; an element whose bare name reads back as something else (empty, starting
//   with a colon or quote, digits with an optional sign, ending with a colon) changes on the way,
//   so a text holding such a path is not compared;
// - a file, url, email, tag or issue holding a caret or a control byte molds with an escape
//   that the scanner reads as the caret and a letter;
// - an issue made by a construct ("#[a b]") molds as "#" and its characters, which read back as
//   a shorter issue, a colour or more values when they hold a delimiter or six hex digits or run
//   past the issue's length cap;
// - a one-element path molds as its element alone (a word), and a set-word whose name starts
//   like a number, a money or another literal ("5:" from ":5:") molds as that literal;
// - a block nested beyond the molder's limit raises instead of molding;
// - only a block fresh from load molds with a line break before its "]": the molded text is
//   compared (a fixed point: the second mold gives the text of the first) with that break left
//   out of both.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "text/molder.h"
#include "text/scanner.h"

namespace {

bool bare_name_reads_back(std::string_view name) {
    if (name.empty() || name[0] == ':' || name[0] == '\'' || name.back() == ':') return false;
    size_t i = name[0] == '+' || name[0] == '-' ? 1 : 0;
    if (i == name.size()) return true;
    for (; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return true;
    return false;
}

// Whether "name:" reads back as the set-word of that name.
bool set_word_reads_back(std::string_view name) {
    if (name.empty()) return true;
    auto at = [&](size_t i) { return i < name.size() ? static_cast<uint8_t>(name[i]) : 0; };
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    uint8_t c = at(0);
    if (digit(c) || c == '$' || c == '<' || c == '#' || c == '%' || c == '\'' || c == '"' || c == ':') return false;
    if (c == '+' || c == '-' || c == '.') {
        size_t k = c == '.' ? 0 : 1;
        if (digit(at(k)) || (at(k) == '.' && digit(at(k + 1)))) return false;
    }
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return !(letter && (name.find("://") != std::string_view::npos || name.find('@') != std::string_view::npos));
}

bool text_reads_back(vanto::TypeId type, std::string_view t) {
    using vanto::TypeId;
    size_t hex = 0;
    for (char ch : t) {
        auto c = static_cast<uint8_t>(ch);
        if (c == '^' || c < 32 || c == 127) return false;
        if (type == TypeId::issue && vanto::text::is_delimiter(c)) return false;
        hex += std::isxdigit(c) != 0;
    }
    return type != TypeId::issue || (t.size() <= vanto::text::kIssueMax && !(t.size() == 6 && hex == 6));
}

// Whether the value holds something whose molded text cannot give it back (above). A walk with
// its own stack: loaded blocks nest as deep as the text says.
bool holds_lossy_value(const vanto::Value& top) {
    using namespace vanto;
    std::vector<Series*> pending;
    auto visit = [&](const Value& v) {
        switch (v.type) {
        case TypeId::set_word: return !set_word_reads_back(v.word.sym->view());
        case TypeId::file:
        case TypeId::url:
        case TypeId::email:
        case TypeId::tag:
        case TypeId::issue:
            return v.series && !text_reads_back(v.type, std::string_view(v.series->text(), v.series->length));
        default: break;
        }
        if (!holds_series(v.type) || !v.series || v.series->kind != SeriesKind::values) return false;
        bool path = v.type == TypeId::path || v.type == TypeId::set_path || v.type == TypeId::get_path ||
                    v.type == TypeId::lit_path;
        if (path) {
            if (v.series->length == 1) return true;
            for (int32_t i = 0; i < v.series->length; ++i) {
                const Value& e = v.series->cells()[i];
                if (is_any_word(e.type) && !bare_name_reads_back(e.word.sym->view())) return true;
            }
        }
        pending.push_back(v.series);
        return false;
    };
    if (visit(top)) return true;
    while (!pending.empty()) {
        Series* s = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < s->length; ++i)
            if (visit(s->cells()[i])) return true;
    }
    return false;
}

// Shows the two texts that differ (the fuzzer keeps the input), then stops as a crash.
[[noreturn]] void fail(const char* molded, const char* again) {
    std::fprintf(stderr, "round trip: molded\n%s\nloads and molds as\n%s\n", molded, again);
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vanto;
    fuzz::start();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ++g_interp.error_guards;
    try {
        Value block = text::load_text(text);
        const char* molded = text::mold_to_text(block);
        if (!holds_lossy_value(block)) {
            // The molded block loads as a block holding it.
            Value outer = text::load_text(molded);
            if (outer.series->length != 1) fail(molded, text::mold_to_text(outer));
            Value again = outer.series->cells()[0];
            // Only the block fresh from load breaks the line before its "]"; the one inside
            // does not.
            block.series->tail_newline = 0;
            const char* first = text::mold_to_text(block);
            const char* second = text::mold_to_text(again);
            if (std::strcmp(first, second) != 0) fail(first, second);
        }
    } catch (ScriptError&) {
    }
    --g_interp.error_guards;
    return 0;
}
