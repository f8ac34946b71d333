// Context slots, the name index of large contexts, and the binding walks.
#include "core/context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/memory.h"
#include "core/series.h"
#include "core/stack.h"
#include "core/visited.h"

namespace vanto {

uint64_t g_context_epoch = 1;

void expose_chain(Context* c, const Value* slot) {
    for (; c; c = c->parent) {
        c->exposed = true;
        if (slot && slot >= c->values && slot < c->values + c->count) return;
    }
}

void lookup_cache_fault(const Symbol* name) {
    std::fprintf(stderr, "lookup cache: a remembered slot of '%s' is not where a search finds it\n", name->c_str());
    std::abort();
}
LookupEntry g_lookup_cache[kLookupCacheSize];

namespace {

inline size_t hash_symbol(const Symbol* s) {
    auto p = reinterpret_cast<uintptr_t>(s);
    return static_cast<size_t>((p >> 4) * 0x9E3779B97F4A7C15ull >> 20);
}

void index_insert(Context* c, int32_t slot) {
    const Symbol* f = c->names[slot]->folded;
    size_t j = hash_symbol(f) & c->index_mask;
    while (int32_t e = c->index[j]) {
        if (c->names[e - 1]->folded == f) break;  // a newer slot replaces the older one
        j = (j + 1) & c->index_mask;
    }
    c->index[j] = slot + 1;
}

void build_index(Context* c) {
    int32_t cap = 64;
    while (cap < c->count * 3) cap *= 2;
    c->index = static_cast<int32_t*>(gc_alloc_atomic(sizeof(int32_t) * cap));
    std::memset(c->index, 0, sizeof(int32_t) * cap);
    c->index_mask = cap - 1;
    for (int32_t i = 0; i < c->count; ++i) index_insert(c, i);
}

}  // namespace

// A context has been given a slot of this name: the first such context becomes its holder, any
// other marks it shared (see Symbol::holder).
static void note_holder(Context* c, const Symbol* name) {
    Symbol* f = name->folded;
    if (!f->holder) {
        f->holder = c;
        f->holder_is_root = c->is_root;
    } else if (f->holder != c) {
        f->shared = true;
    }
}

// The record and its first slots are one allocation: a context is mostly read together with its
// slots, and scripts that walk many objects run at the speed of the memory they touch. Slot
// storage that outgrows them is allocated apart.
Context* context_new(Context* parent, int32_t capacity) {
    if (capacity < 1) capacity = 1;
    static_assert(sizeof(Context) % alignof(Value) == 0);
    auto* at = static_cast<char*>(gc_alloc(sizeof(Context) + (sizeof(Value) + sizeof(Symbol*)) * capacity));
    auto* c = reinterpret_cast<Context*>(at);
    c->capacity = capacity;
    c->values = reinterpret_cast<Value*>(at + sizeof(Context));
    c->names = reinterpret_cast<Symbol**>(at + sizeof(Context) + sizeof(Value) * capacity);
    c->parent = parent;
    c->under_root = parent && parent->under_root;
    return c;
}

int32_t context_append(Context* c, Symbol* name, const Value& v) {
    Value copy = v;  // v may be a slot of this context
    if (c->count == c->capacity) {
        int32_t cap = c->capacity * 2;
        auto* names = static_cast<Symbol**>(gc_alloc_atomic(sizeof(Symbol*) * cap));
        auto* values = static_cast<Value*>(gc_alloc(sizeof(Value) * cap));
        std::memcpy(names, c->names, sizeof(Symbol*) * c->count);
        std::memcpy(values, c->values, sizeof(Value) * c->count);
        c->names = names;
        c->values = values;
        c->capacity = cap;
    }
    if (c->exposed) ++g_context_epoch;
    note_holder(c, name);
    if (!c->has_duplicates && c->count && context_find_index(c, name) >= 0) c->has_duplicates = true;
    int32_t i = c->count++;
    c->names[i] = name;
    c->values[i] = copy;
    if (c->index) {
        if (c->count * 2 > c->index_mask + 1) build_index(c);
        else index_insert(c, i);
    } else if (c->count > kIndexThreshold) {
        build_index(c);
    }
    return i;
}

void context_copy_slots(Context* to, const Context* from) {
    if (to->count != 0 || from->count == 0) return;
    int32_t n = from->count;
    if (to->capacity < n) {
        to->names = static_cast<Symbol**>(gc_alloc_atomic(sizeof(Symbol*) * n));
        to->values = static_cast<Value*>(gc_alloc(sizeof(Value) * n));
        to->capacity = n;
    }
    std::memcpy(to->names, from->names, sizeof(Symbol*) * n);
    std::memcpy(static_cast<void*>(to->values), from->values, sizeof(Value) * n);
    to->count = n;
    to->has_duplicates = from->has_duplicates;
    if (to->exposed) ++g_context_epoch;
    // Every name now has one more holder than the context it came from.
    for (int32_t i = 0; i < n; ++i) note_holder(to, to->names[i]);
    if (n > kIndexThreshold) build_index(to);
}

int32_t context_find_index(const Context* c, const Symbol* name) {
    const Symbol* f = name->folded;
    if (c->index) {
        size_t j = hash_symbol(f) & c->index_mask;
        while (int32_t e = c->index[j]) {
            if (c->names[e - 1]->folded == f) return e - 1;
            j = (j + 1) & c->index_mask;
        }
        return -1;
    }
    for (int32_t i = c->count - 1; i >= 0; --i)
        if (c->names[i]->folded == f) return i;
    return -1;
}

void context_set(Context* c, Symbol* name, const Value& v) {
    int32_t i = context_find_index(c, name);
    if (i >= 0) c->values[i] = v;
    else context_append(c, name, v);
}

Value* chain_find(Context* c, const Symbol* name) {
    const Symbol* f = name->folded;
    if (!f->shared) {
        Context* h = f->holder;
        if (f->holder_is_root && c && c->under_root) c = h;
        while (c && c != h) c = c->parent;
        if (!c) return nullptr;
        int32_t i = context_find_index(c, name);
        return i < 0 ? nullptr : c->values + i;
    }
    for (; c; c = c->parent) {
        int32_t i = context_find_index(c, name);
        if (i >= 0) return c->values + i;
    }
    return nullptr;
}

void context_truncate(Context* c, int32_t count) {
    if (count >= c->count) return;
    if (c->exposed) ++g_context_epoch;
    std::memset(c->values + count, 0, sizeof(Value) * (c->count - count));
    c->count = count;
    if (c->index) {
        c->index = nullptr;
        if (c->count > kIndexThreshold) build_index(c);
    }
}

// --- binding walks ----------------------------------------------------------------------------

namespace {

constexpr bool descends(TypeId t) { return is_any_block(t); }

// The walks recurse on nested blocks; a block that holds itself would recurse for ever, so the
// depth is bounded (well above any real nesting).
constexpr int kMaxBindDepth = 2000;

// Each distinct block is walked once: binding it again would change nothing, and a tree of
// shared blocks would otherwise cost a visit per path.
template <class Pred>
void walk_at(Series* s, Context* ctx, Pred& pred, int depth, VisitedSeries& seen) {
    if (!s || depth > kMaxBindDepth || stack_exhausted() || !seen.enter(s)) return;
    for (int32_t i = 0; i < s->length; ++i) {
        const Value& v = s->cells()[i];
        if (is_bindable_word(v.type)) {
            if (pred(v) && v.word.binding != ctx) s->cells_to_write()[i].word.binding = ctx;
        } else if (descends(v.type)) {
            walk_at(v.series, ctx, pred, depth + 1, seen);
        }
    }
}

template <class Pred>
void walk(Series* s, Context* ctx, Pred&& pred, int depth) {
    VisitedSeries seen;
    walk_at(s, ctx, pred, depth, seen);
}

}  // namespace

void bind_known(Series* block, Context* ctx) {
    walk(block, ctx, [ctx](const Value& v) { return context_find_index(ctx, v.word.sym) >= 0; }, 0);
}

void bind_all(Series* block, Context* ctx) {
    walk(block, ctx, [](const Value&) { return true; }, 0);
}

void bind_by_names(Series* block, Context* ctx, Symbol* const* names, int count) {
    // Many names (a large description block names hundreds of fields, and its function bodies
    // hold thousands of words) are searched sorted, by their folded symbols; a few, in turn.
    constexpr int kFew = 16, kSorted = 512;
    const Symbol* sorted[kSorted];
    bool by_search = count > kFew && count <= kSorted;
    if (by_search) {
        for (int i = 0; i < count; ++i) sorted[i] = names[i]->folded;
        std::sort(sorted, sorted + count, std::less<const Symbol*>());
    }
    walk(block, ctx, [&](const Value& v) {
        if (v.word.binding == ctx) return true;
        if (context_find_index(ctx, v.word.sym) >= 0) return true;
        const Symbol* f = v.word.sym->folded;
        if (by_search) return std::binary_search(sorted, sorted + count, f, std::less<const Symbol*>());
        for (int i = 0; i < count; ++i)
            if (names[i]->folded == f) return true;
        return false;
    }, 0);
}

void bind_unbound(Series* block, Context* ctx) {
    walk(block, ctx, [](const Value& v) { return v.word.binding == nullptr; }, 0);
}

void add_set_words(Series* block, Context* ctx) {
    if (!block) return;
    for (int32_t i = 0; i < block->length; ++i) {
        const Value& v = block->cells()[i];
        if (v.type == TypeId::set_word && context_find_index(ctx, v.word.sym) < 0)
            context_append(ctx, v.word.sym, none_value());
    }
}

namespace {

struct Skipped {
    const Symbol* const* names;  // folded
    int count;
    bool has(const Symbol* sym) const {
        for (int i = 0; i < count; ++i)
            if (names[i] == sym->folded) return true;
        return false;
    }
};

Context* first_binding_at(Series* s, int depth, VisitedSeries& seen, const Skipped& skip) {
    if (!s || depth > kMaxBindDepth || stack_exhausted() || !seen.enter(s)) return nullptr;
    for (int32_t i = 0; i < s->length; ++i) {
        const Value& v = s->cells()[i];
        if (is_bindable_word(v.type) && v.word.binding && !skip.has(v.word.sym)) return v.word.binding;
        if (descends(v.type))
            if (Context* c = first_binding_at(v.series, depth + 1, seen, skip)) return c;
    }
    return nullptr;
}

}  // namespace

Context* first_binding(Series* block) {
    VisitedSeries seen;
    return first_binding_at(block, 0, seen, Skipped{nullptr, 0});
}

Context* first_binding_except(Series* block, const Symbol* const* folded_names, int count) {
    VisitedSeries seen;
    return first_binding_at(block, 0, seen, Skipped{folded_names, count});
}

}  // namespace vanto
