// The scanner: source text to values. The only reader of the language's literal syntax.
//
// It never raises an error and never reads past the end of its text, whatever the bytes:
// malformed input becomes words, issues, none or a shorter value and scanning goes on. A NUL
// byte ends the text exactly as its end does. Words are interned and unbound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/value.h"

namespace vanto::text {

struct Cursor {
    const char* p;
    const char* end;  // one past the last byte; a NUL before it also ends the text
    // Set when a search for the ">" that closes a tag fails: no ">" lies between this point and
    // the end of the text, so a later "<" needs no search. Without it a text full of unclosed
    // "<" would cost time quadratic in its length. It describes this text: a cursor moved to
    // another text starts again with null.
    const char* no_tag_close_from = nullptr;
    // Set when the text ended inside a block, a paren or a braced string: more text would
    // have continued it (the console keeps reading lines while it is set).
    bool open_at_end = false;

    bool at_end() const { return p >= end || *p == '\0'; }
    uint8_t peek(size_t ahead = 0) const {
        return p + ahead < end ? static_cast<uint8_t>(p[ahead]) : 0;
    }
};

// Scans the whole text into a new block (tail-newline flag set). When the text starts with a
// header (the word vanto, any case, followed by a block), the header block goes to *header and
// both values are removed; *header is none when there is no header. header may be null.
// With a source name, each block loaded remembers the lines its values came from (text/lines.h).
Value load_text(std::string_view text, Value* header = nullptr, const char* source_name = nullptr);
// load_text for a text whose first line is line `first_line` of its source.
Value load_lines(std::string_view text, Value* header, const char* source_name, int first_line);

// Reads the whole file and loads it, its blocks remembering their lines under the path. A first
// line starting with "#!" is skipped, so scripts run directly. Raises "cannot-open" with the path
// when the file cannot be read.
Value load_file(const char* path, Value* header = nullptr);

// Whether the text ends inside a block, a paren or a braced string, as the scanner reads it (a
// bracket inside a string, a char or a comment opens nothing). Stray closers are passed over.
bool is_incomplete(std::string_view text);

// One value at the cursor (after whitespace and comments); unset at the end of the text and at
// a closing ")" or "]" (consumed).
Value scan_value(Cursor& c);
void skip_space(Cursor& c);
// One character of a string or char literal, decoding a "^" escape. At the end of the text it
// returns 0 and leaves the cursor; a "^" that ends the text stands for itself.
uint8_t scan_escaped_char(Cursor& c);
// The bytes that end a bare token; NUL is one of them.
bool is_delimiter(uint8_t c);
// An issue keeps at most this many characters; the rest of the run is the next value.
inline constexpr size_t kIssueMax = 60;
// A "#[...]" construct reads at most this many characters before its "]".
inline constexpr size_t kConstructMax = 30;

// Calls `fn` with the text (after the ";", without the line break) and the 1-based line of every
// comment, as the scanner sees them: a ";" inside a string, char, tag or binary is not a comment.
// Like `load_file` it passes over a first line starting with "#!", and unlike a load it goes on
// past a stray ")" or "]". Used by the test runner to find its directives.
void for_each_comment(std::string_view text, const std::function<void(std::string_view, int)>& fn);

}  // namespace vanto::text
