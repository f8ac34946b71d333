// Interned names. Every distinct name text is stored once; a word's payload is a `Symbol*`.
//
// Names are case-sensitive in the table ("Foo" and "foo" are two symbols) but every context
// search ignores ASCII letter case. To keep lookups to a pointer compare, each symbol points to
// its `folded` symbol: the interned lower-case form of its text (a lower-case name is its own
// folded symbol). Two names match in a context exactly when their folded pointers are equal.
//
// Symbols live until the process ends and hold no collected pointers, so they are allocated
// outside the collector.
#pragma once

#include <cstdint>
#include <string_view>

namespace vanto {

struct Context;

struct Symbol {
    Symbol* folded;
    // Kept on folded symbols: the first context given a slot of this name, and whether any other
    // context has been given one since. While `shared` is false, `holder` is the only context that
    // can hold the name, so a search along a chain only has to see whether that context is on it.
    // The collector does not see `holder`: it is only ever compared with live contexts, and never
    // read through (a holder no longer reachable may be gone, its memory another record's).
    Context* holder;
    bool shared;
    // Whether `holder` is the root, noted while it was surely alive.
    bool holder_is_root;
    // Assignments to this exact name are reported when VX_SETTRACE is set (eval.cpp).
    bool traced;
    uint32_t length;
    char text[1];  // NUL-terminated, `length` bytes

    std::string_view view() const { return {text, length}; }
    const char* c_str() const { return text; }
};

Symbol* intern(std::string_view text);
size_t symbol_count();

// ASCII-only folding: bytes above 127 are left alone, as the language defines no letters there.
inline char fold_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool names_equal_nocase(std::string_view a, std::string_view b);

// Symbols the interpreter itself compares against, interned once at start-up.
namespace sym {
extern Symbol* self;
extern Symbol* local;
extern Symbol* system;
extern Symbol* vanto;
}  // namespace sym
void intern_builtin_symbols();

}  // namespace vanto
