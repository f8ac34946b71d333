// Guarded shortcuts for the library's hottest function calls.
//
// The boot script's `append` is a function whose plain call (no refinement used) hands its two
// arguments to the native that appends at the tail and returns the head of the result:
//
//     either only [...] [either dup [...] [head native series :value]]
//
// Scripts call it in their inner loops, and running that body costs a frame switch, two
// conditionals, two blocks and two native calls around the one that does the work. A call that
// meets every condition below is answered by calling the two natives directly:
//   - the function is the one the boot script made, with every argument cell given, and neither
//     /only nor /dup is set (judged as `either` judges them);
//   - its body and the two blocks the plain call runs hold exactly the cells they held at
//     start-up: the same words with the same bindings, the same blocks;
//   - `either` (both of them), `head` and the native's word find the very natives they found at
//     start-up, looked up as the body looks them up;
//   - the evaluation depth leaves room for the levels the body would add.
// Any other call runs the body. The natives run with the state the body would give them (the
// function's frame current, the same position for diagnostics), so a script cannot tell the
// two ways apart.
#include "eval/shortcuts.h"

#include <cstring>

#include "core/native_table.h"
#include "eval/depth.h"
#include "eval/eval.h"

namespace vanto {

Callable* g_quick_append = nullptr;

namespace {

// Levels the body adds below the call: the body, each either's call and its branch, head's call
// and the native's call.
constexpr int kBodyLevels = 7;

// The natives' argument cells fit in a small array.
constexpr int kMaxNativeCells = 8;

struct AppendShape {
    Series* body;    // either only [...] B
    Series* plain;   // B: either dup [...] D
    Series* call;    // D: head native series :value
    Value body_cells[4];
    Value plain_cells[4];
    Value call_cells[4];
    Callable* either;
    Callable* head;
    Callable* native;
    // The slots the body's four function words find, and the context epoch they were found
    // in: while no context gains or loses slots, the same words find the same slots.
    uint32_t epoch;
    Value* slots[4];
};

AppendShape g_append;

bool is_word_named(const Value& v, TypeId t, const char* name) {
    return v.type == t && v.word.sym->folded == intern(name)->folded;
}

bool is_block_cell(const Value& v) { return v.type == TypeId::block && v.series; }

// Whether a block still holds the four cells it held at start-up, as the evaluator reads them:
// the same kind of cell, the same word and binding, or the same block at the same position. (A
// word cell's remembered slot number is not compared: lookups rewrite it.)
inline __attribute__((always_inline)) bool unchanged(Series* s, const Value* cells) {
    if (s->length != 4) return false;
    const Value* now = s->cells();
    for (int i = 0; i < 4; ++i) {
        const Value& a = now[i];
        const Value& b = cells[i];
        if (a.type != b.type || a.raw[0] != b.raw[0] || a.raw[1] != b.raw[1]) return false;
        if (!is_any_word(b.type) && a.index != b.index) return false;
    }
    return true;
}

// What the body's evaluation finds for a word cell: from its binding when it has one, else from
// the current context, which is the frame while the body runs.
Value* resolve(const Value& word, Context* frame) {
    return chain_find_cached(word.word.binding ? word.word.binding : frame, word.word.sym);
}

bool holds(const Value* slot, const Callable* n) { return slot && slot->type == TypeId::native && slot->callable == n; }

Callable* native_found(const Value& word, Context* frame) {
    Value* slot = resolve(word, frame);
    return slot && slot->type == TypeId::native ? slot->callable : nullptr;
}

bool plain_arguments(const Callable* n, int count) {
    if (n->arg_count != count || n->total > kMaxNativeCells) return false;
    for (int i = 0; i < count; ++i)
        if (n->args[i].kind != ParamKind::evaluated) return false;
    return true;
}

// The argument position whose cell the frame slot of `word` receives, or -1.
int position_of(const Callable* c, const Value& word) {
    if (word.word.binding != c->frame) return -1;
    int32_t slot = context_find_index(c->frame, word.word.sym);
    for (int i = 0; i < c->total; ++i)
        if (c->frame_slot[i] == slot) return i;
    return -1;
}

void capture_append() {
    Value* v = context_find(g_interp.root, intern("append"));
    if (!v || v->type != TypeId::function) return;
    Callable* c = v->callable;
    if (!c->frame || !c->frame_slot || c->passes_return || c->total != 5 || !is_block_cell(c->body)) return;
    Series* body = c->body.series;
    if (body->length != 4) return;
    const Value* b = body->cells();
    if (!is_word_named(b[0], TypeId::word, "either") || !is_word_named(b[1], TypeId::word, "only") ||
        !is_block_cell(b[2]) || !is_block_cell(b[3]) || b[3].series->length != 4)
        return;
    const Value* p = b[3].series->cells();
    if (!is_word_named(p[0], TypeId::word, "either") || !is_word_named(p[1], TypeId::word, "dup") ||
        !is_block_cell(p[2]) || !is_block_cell(p[3]) || p[3].series->length != 4)
        return;
    const Value* d = p[3].series->cells();
    if (!is_word_named(d[0], TypeId::word, "head") || d[1].type != TypeId::word ||
        !is_word_named(d[2], TypeId::word, "series") || !is_word_named(d[3], TypeId::get_word, "value"))
        return;
    // The frame words take the cells a plain call fills: series, value, then the two flags.
    if (position_of(c, d[2]) != 0 || position_of(c, d[3]) != 1 || position_of(c, b[1]) != 2 ||
        position_of(c, p[1]) != 3)
        return;
    AppendShape s{};
    s.either = native_found(b[0], c->frame);
    s.head = native_found(d[0], c->frame);
    s.native = native_found(d[1], c->frame);
    if (!s.either || !s.head || !s.native || native_found(p[0], c->frame) != s.either) return;
    if (s.either->native_index != find_native("either") || s.head->native_index != find_native("head") ||
        s.native->native_index != find_native("append"))
        return;
    // Each takes its plain arguments evaluated, as the body hands them over.
    if (!plain_arguments(s.either, 3) || !plain_arguments(s.head, 1) || !plain_arguments(s.native, 2)) return;
    s.body = body;
    s.plain = b[3].series;
    s.call = p[3].series;
    std::memcpy(static_cast<void*>(s.body_cells), b, sizeof s.body_cells);
    std::memcpy(static_cast<void*>(s.plain_cells), p, sizeof s.plain_cells);
    std::memcpy(static_cast<void*>(s.call_cells), d, sizeof s.call_cells);
    g_append = s;
    g_quick_append = c;
}

// Calls a native with its plain argument cells; its refinement cells are none, as for a call
// written without refinements.
Value call_native(Callable* n, const Value* given, int count) {
    Value args[kMaxNativeCells];
    for (int i = 0; i < n->total; ++i) args[i] = i < count ? given[i] : none_value();
    return invoke(n, args, n->total);
}

class CurrentSwap {
public:
    explicit CurrentSwap(Context* c) : m_saved(g_interp.current) { g_interp.current = c; }
    ~CurrentSwap() { g_interp.current = m_saved; }
    CurrentSwap(const CurrentSwap&) = delete;
    CurrentSwap& operator=(const CurrentSwap&) = delete;

private:
    Context* m_saved;
};

}  // namespace

void capture_shortcuts() { capture_append(); }

bool quick_append(Callable* c, const Value* args, int count, Value& out) {
    const AppendShape& s = g_append;
    // A function in `series` would be called by the word that reads it.
    if (c != g_quick_append || count < 5 || is_true(args[2]) || is_true(args[3]) || is_any_function(args[0].type))
        return false;
    if (g_interp.depth + kBodyLevels > g_depth_limit) return false;
    if (c->body.type != TypeId::block || c->body.series != s.body || !unchanged(s.body, s.body_cells) ||
        !unchanged(s.plain, s.plain_cells) || !unchanged(s.call, s.call_cells))
        return false;
    Context* frame = c->frame;
    AppendShape& m = g_append;
    if (m.epoch != g_context_epoch) {
        m.slots[0] = resolve(s.body_cells[0], frame);
        m.slots[1] = resolve(s.plain_cells[0], frame);
        m.slots[2] = resolve(s.call_cells[0], frame);
        m.slots[3] = resolve(s.call_cells[1], frame);
        m.epoch = g_context_epoch;
    }
    if (!holds(m.slots[0], s.either) || !holds(m.slots[1], s.either) || !holds(m.slots[2], s.head) ||
        !holds(m.slots[3], s.native))
        return false;
    CurrentSwap current(frame);
    // The body's last operand before the natives run is :value, the call block's fourth cell.
    g_interp.last_block = s.call;
    g_interp.last_index = 3;
    Value appended = call_native(s.native, args, 2);
    out = call_native(s.head, &appended, 1);
    return true;
}

}  // namespace vanto
