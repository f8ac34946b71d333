// The process-wide table of interned names: an open-addressing hash table keyed by the exact
// text, so "Foo" and "foo" stay distinct while lookups cost one hash and a compare.
#include "core/symbol.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <gc/gc.h>

namespace vanto {

namespace sym {
Symbol* self;
Symbol* local;
Symbol* system;
Symbol* vanto;
}  // namespace sym

namespace {

Symbol** s_slots = nullptr;
size_t s_capacity = 0;  // a power of two
size_t s_count = 0;

uint64_t hash_text(std::string_view t) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : t) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Symbols and the table are kept in the collector's heap, though they are never collected nor
// scanned: start-up makes thousands of symbols, and there they share the huge pages start-up
// faults in at once instead of touching pages of their own one by one.
void* table_alloc(size_t n) { return GC_MALLOC_ATOMIC_UNCOLLECTABLE(n); }

// Symbols are allocated from large blocks: there are thousands of them and none is ever freed.
char* s_arena = nullptr;
size_t s_arena_left = 0;

void* arena_alloc(size_t n) {
    n = (n + 15) & ~size_t{15};
    if (n > s_arena_left) {
        size_t block = n > 65536 ? n : 65536;
        s_arena = static_cast<char*>(table_alloc(block));
        if (!s_arena) throw std::bad_alloc();
        s_arena_left = block;
    }
    void* p = s_arena;
    s_arena += n;
    s_arena_left -= n;
    return p;
}

void grow_table() {
    size_t cap = s_capacity ? s_capacity * 2 : 1024;
    auto* slots = static_cast<Symbol**>(table_alloc(cap * sizeof(Symbol*)));
    if (!slots) throw std::bad_alloc();
    std::memset(static_cast<void*>(slots), 0, cap * sizeof(Symbol*));
    for (size_t i = 0; i < s_capacity; ++i) {
        Symbol* s = s_slots[i];
        if (!s) continue;
        size_t j = hash_text(s->view()) & (cap - 1);
        while (slots[j]) j = (j + 1) & (cap - 1);
        slots[j] = s;
    }
    if (s_slots) GC_FREE(s_slots);
    s_slots = slots;
    s_capacity = cap;
}

Symbol* intern_exact(std::string_view text) {
    if ((s_count + 1) * 2 > s_capacity) grow_table();
    size_t j = hash_text(text) & (s_capacity - 1);
    while (Symbol* s = s_slots[j]) {
        if (s->length == text.size() && std::memcmp(s->text, text.data(), text.size()) == 0) return s;
        j = (j + 1) & (s_capacity - 1);
    }
    auto* s = static_cast<Symbol*>(arena_alloc(sizeof(Symbol) + text.size()));
    s->length = static_cast<uint32_t>(text.size());
    std::memcpy(s->text, text.data(), text.size());
    s->text[text.size()] = '\0';
    s->folded = nullptr;
    s->holder = nullptr;
    s->shared = false;
    s->holder_is_root = false;
    s->traced = false;
    s_slots[j] = s;
    ++s_count;
    return s;
}

}  // namespace

Symbol* intern(std::string_view text) {
    Symbol* s = intern_exact(text);
    if (s->folded) return s;
    bool has_upper = false;
    for (char c : text) has_upper |= (c >= 'A' && c <= 'Z');
    if (!has_upper) {
        s->folded = s;
        return s;
    }
    char small[128];
    char* buf = text.size() <= sizeof small ? small : static_cast<char*>(std::malloc(text.size()));
    if (!buf) throw std::bad_alloc();
    for (size_t i = 0; i < text.size(); ++i) buf[i] = fold_char(text[i]);
    Symbol* f = intern(std::string_view(buf, text.size()));
    if (buf != small) std::free(buf);
    s->folded = f;
    return s;
}

size_t symbol_count() { return s_count; }

bool names_equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold_char(a[i]) != fold_char(b[i])) return false;
    return true;
}

void intern_builtin_symbols() {
    sym::self = intern("self");
    sym::local = intern("local");
    sym::system = intern("system");
    sym::vanto = intern("vanto");
}

}  // namespace vanto
