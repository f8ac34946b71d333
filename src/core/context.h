// Contexts: ordered lists of named value slots with an optional parent.
//
// Objects, function frames, `use` blocks, the system object and the root are all contexts.
// Slots are only appended (never removed, except that a function call drops the slots its body
// added), a name may stand twice, and every search finds the newest slot of a name. Names match
// without regard to ASCII letter case: the search compares `Symbol::folded` pointers.
//
// Large contexts (the root holds several hundred names) carry a hash index from folded symbol to
// newest slot, built once a context passes `kIndexThreshold` slots and kept up to date on
// append; a shrink drops it. Small contexts (frames, most objects) are scanned linearly, which is
// faster for them.
#pragma once

#include <cstdint>

#include "core/symbol.h"
#include "core/value.h"

namespace vanto {

struct Context {
    int32_t count;
    int32_t capacity;
    Symbol** names;   // atomic storage: symbols are not collected
    Value* values;    // scanned storage
    Context* parent;
    int32_t* index;   // slot + 1 per bucket, or 0; null when not indexed
    int32_t index_mask;
    // Flags, kept to one byte so that the record with its first slots stays small (scripts
    // make many small objects).
    bool is_frame : 1;  // a function's frame: not a home for functions defined while it runs
    // Some name stands twice (set for good once it happens). While it is clear, a slot whose
    // name matches is the only slot of that name, which lets a word remember its slot.
    bool has_duplicates : 1;
    // A stand-in: the binding of the words of a method body that copies of the method share.
    // It has no slots of its own; while one of those copies runs, `parent` is the context the
    // words mean for that copy (its object or its frame), and null otherwise. It counts as
    // having duplicates, so that no word remembers a slot in it.
    bool standin : 1;
    // The root context, and every context with the root on its parent chain (parents are set
    // once, at creation; only stand-ins change theirs, and they start outside the root).
    bool is_root : 1;
    bool under_root : 1;
    // Set for good once a cache remembers a lookup that went through this context or a slot of
    // it (expose_chain). Until then no remembered answer depends on its slots, so gaining or
    // losing one, or moving them, leaves every cache standing: objects and frames made in a loop
    // are filled before anything looks into them.
    bool exposed : 1;

    Value* slot(int32_t i) { return values + i; }
};
static_assert(sizeof(Context) == 48, "a small object is this record and its slots in one allocation");

// The context a bound word's binding means now: a stand-in means what it stands for.
inline Context* bound_context(Context* c) { return c && c->standin ? c->parent : c; }

inline constexpr int32_t kIndexThreshold = 24;

Context* context_new(Context* parent = nullptr, int32_t capacity = 16);
inline Context* context_new_child(Context* parent) { return context_new(parent); }
int32_t context_append(Context* ctx, Symbol* name, const Value& v);
// Gives an empty context the slots of another, names and values, in one step (as appending
// each in turn would).
void context_copy_slots(Context* to, const Context* from);
// Index of the newest slot named like `name` (ignoring case), or -1.
int32_t context_find_index(const Context* ctx, const Symbol* name);
inline Value* context_find(Context* ctx, const Symbol* name) {
    if (!ctx) return nullptr;
    int32_t i = context_find_index(ctx, name);
    return i < 0 ? nullptr : ctx->values + i;
}
void context_set(Context* ctx, Symbol* name, const Value& v);
Value* chain_find(Context* ctx, const Symbol* name);

// Bumped whenever an exposed context gains or loses slots (or moves its slot storage), so a
// remembered lookup result is known to be still right while the epoch is unchanged. 64 bits, so
// that it never wraps round to the epoch a stale entry holds.
extern uint64_t g_context_epoch;

// Marks the contexts a remembered lookup depends on: from `start` up its parents to the one
// holding `slot` (all of them when it is null). Every cache that keeps a lookup's answer calls it.
void expose_chain(Context* start, const Value* slot);

// `chain_find` through a small cache of recent results keyed by name and starting context.
// The evaluator looks the same words up from the same contexts over and over (loop bodies,
// function bodies); between slot changes the answer cannot differ.
struct LookupEntry {
    const Symbol* name;
    Context* start;
    uint64_t epoch;
    int32_t index;  // the slot's number when it is in `start` itself, else -1
    Value* slot;
};
inline constexpr size_t kLookupCacheSize = 1024;
// Reports a remembered lookup that a fresh one contradicts, and aborts (checked build).
[[noreturn]] void lookup_cache_fault(const Symbol* name);
extern LookupEntry g_lookup_cache[kLookupCacheSize];

// With `word`, the slot number is recorded in the word's cell when the name is in `start`
// itself, and -1 otherwise, which makes the next check of the cell fail at once.
inline Value* chain_find_cached(Context* start, const Symbol* name, Value* word = nullptr) {
    auto h = static_cast<size_t>((reinterpret_cast<uintptr_t>(name) >> 4) ^ (reinterpret_cast<uintptr_t>(start) >> 7));
    LookupEntry& e = g_lookup_cache[h & (kLookupCacheSize - 1)];
    if (e.name == name && e.start == start && e.epoch == g_context_epoch) {
#if VANTO_CHECKED
        // The checked build trusts no remembered answer: it must be what a fresh search gives.
        if (chain_find(start, name) != e.slot) lookup_cache_fault(name);
#endif
        if (word) word->index = e.index;
        return e.slot;
    }
    Value* slot = chain_find(start, name);
    int32_t index = slot && start && slot >= start->values && slot < start->values + start->count
                        ? static_cast<int32_t>(slot - start->values)
                        : -1;
    expose_chain(start, slot);
    e = LookupEntry{name, start, g_context_epoch, index, slot};
    if (word) word->index = index;
    return slot;
}
// The slot a word's cell remembers in `ctx` (its `index`, which words do not otherwise use),
// when it is still right: that slot has exactly the word's symbol and `ctx` has no duplicate
// names, so it is the only slot of the name. Null otherwise.
inline Value* remembered_slot(Context* ctx, const Value& word) {
    auto i = static_cast<uint32_t>(word.index);
    if (i < static_cast<uint32_t>(ctx->count) && ctx->names[i] == word.word.sym && !ctx->has_duplicates)
        return ctx->values + i;
    return nullptr;
}
// The slot of a word in its binding context: the remembered one, else searched and remembered
// for the next time. Null when the context has duplicates or lacks the name: the caller then
// takes the general path.
inline __attribute__((always_inline)) Value* context_find_hinted(Context* ctx, Value& word) {
    if (ctx->has_duplicates) return nullptr;
    if (Value* slot = remembered_slot(ctx, word)) return slot;
    int32_t k = context_find_index(ctx, word.word.sym);
    if (k < 0) return nullptr;
    word.index = k;
    return ctx->values + k;
}

// `chain_find` for a word whose name only one context has ever held: whether that context is on
// the chain settles it, and the word's cell remembers the slot there. Returns false, deciding
// nothing, for a name several contexts have held.
inline bool find_sole_holder(Context* start, Value& word, Value*& out) {
    const Symbol* f = word.word.sym->folded;
    if (f->shared) return false;
    Context* h = f->holder;
    // Most such names are the root's, and most lookups start under it.
    if (!(f->holder_is_root && start->under_root)) {
        Context* c = start;
        while (c && c != h) c = c->parent;
        if (!c) {
            out = nullptr;
            return true;
        }
    }
    if (Value* slot = remembered_slot(h, word)) {
        out = slot;
        return true;
    }
    int32_t i = context_find_index(h, word.word.sym);
    if (i >= 0) word.index = i;
    out = i < 0 ? nullptr : h->values + i;
    return true;
}

// Drops slots added after `count` (used when a function call ends).
void context_truncate(Context* ctx, int32_t count);

// Binding walks over a block and its nested blocks, parens and paths (from their first cell).
void bind_known(Series* block, Context* ctx);
void bind_all(Series* block, Context* ctx);
void bind_by_names(Series* block, Context* ctx, Symbol* const* names, int count);
// Binds the words that have no binding yet; bound words keep theirs.
void bind_unbound(Series* block, Context* ctx);
void add_set_words(Series* block, Context* ctx);
Context* first_binding(Series* block);
// The same, passing over words of the given names (folded symbols): those a new function's frame
// takes for its own, whatever they were bound to before.
Context* first_binding_except(Series* block, const Symbol* const* folded_names, int count);

}  // namespace vanto
