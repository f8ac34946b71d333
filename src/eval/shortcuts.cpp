// Guarded shortcuts for the library's hottest function calls.
//
// Some functions of the boot script do nothing on a plain call but hand their arguments to a
// native: `append` without /only or /dup,
//
//     either only [...] [either dup [...] [head native series :value]]
//
// and the conversions `to-integer`, `to-string` and the rest, each `to <datatype> :value`.
// Scripts call them in their inner loops, and running such a body costs a frame switch and a walk
// through its blocks around the native call that does the work. A call that meets every
// condition below is answered by calling the natives directly:
//   - the function is one start-up recognised, with every argument cell given, and for append
//     neither /only nor /dup set (judged as `either` judges them);
//   - its body, and the blocks a plain call runs, hold exactly the cells they held at start-up:
//     the same words with the same bindings, the same blocks and literals;
//   - the body's function words find the very natives they found at start-up, looked up as the
//     body looks them up;
//   - the evaluation depth leaves room for the levels the body would add, and no refinement
//     named by a path, break or return is pending that the body's evaluation would heed.
// Any other call runs the body. The natives run with the state the body would give them (the
// function's frame current, the same position for diagnostics), so a script cannot tell the
// two ways apart.
//
// `rejoin` is taken over later: its body reduces the block first, which runs the script's own
// code, so that statement is left to the evaluator and only the joining statement after it is
// answered by the natives, under the same conditions checked once the reduce is done.
#include "eval/shortcuts.h"

#include "core/memory.h"
#include "core/native_table.h"
#include "eval/depth.h"
#include "eval/eval.h"
#include "eval/plan.h"

namespace vanto {

// The natives' argument cells fit in a small array.
constexpr int kMaxNativeCells = 8;
constexpr int kMaxWatched = 3;
constexpr int kMaxWords = 8;

struct QuickCall {
    enum class Kind : uint8_t { append, convert, rejoin } kind;
    // Levels the body adds below the call.
    int levels;
    // The blocks a plain call runs, each with its stamp at start-up: while the stamps stand, the
    // blocks hold the cells they held then (the same words with the same bindings, the same
    // blocks, the same literals).
    int watched;
    Series* blocks[kMaxWatched];
    uint64_t stamps[kMaxWatched];
    // A conversion's datatype, the body cell the shortcut hands to `to`.
    Value datatype;
    // The function words the body calls, the natives they found at start-up, and the slots
    // they were found in for the context epoch `epoch`: while no context gains or loses slots,
    // the same words find the same slots.
    int words;
    Value word_cells[kMaxWords];
    Callable* natives[kMaxWords];
    uint64_t epoch;
    Value* slots[kMaxWords];
    // Where the body's last operand stands when its natives run (for diagnostics).
    Series* last_block;
    int32_t last_index;
    // rejoin: the body's statement from `tail_at` on is run by the natives; it reads the word
    // `block` and calls the function `joiner` (the library's append), whose slots are found with
    // the others' for `epoch`.
    int32_t tail_at;
    Value block_word;
    Value joiner_word;
    Callable* joiner;
    Value* block_slot;
    Value* joiner_slot;
    // What the evaluator's infix test finds for the word `next`, which follows an operand: it
    // looks the name up from the current context, whatever the word's binding.
    Value* next_as_operator;
};

namespace {

bool is_word_named(const Value& v, TypeId t, const char* name) {
    return v.type == t && v.word.sym->folded == intern(name)->folded;
}

bool is_block_cell(const Value& v) { return v.type == TypeId::block && v.series; }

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

// A native the body calls with `count` evaluated plain arguments.
bool plain_arguments(const Callable* n, int count) {
    if (!n || n->arg_count != count || n->total > kMaxNativeCells) return false;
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

bool usable_function(const Value* v) {
    if (!v || v->type != TypeId::function) return false;
    const Callable* c = v->callable;
    return c->frame && c->frame_slot && !c->passes_return && !c->quick && is_block_cell(c->body);
}

void watch(QuickCall& q, Series* s) {
    q.blocks[q.watched] = s;
    q.stamps[q.watched] = s->stamp;
    ++q.watched;
}

bool unchanged(const QuickCall& q) {
    for (int i = 0; i < q.watched; ++i)
        if (q.blocks[i]->stamp != q.stamps[i]) return false;
    return true;
}

bool add_word(QuickCall& q, const Value& word, Context* frame, const char* native, int arguments) {
    Callable* n = native_found(word, frame);
    if (!n || n->native_index != find_native(native) || !plain_arguments(n, arguments)) return false;
    q.word_cells[q.words] = word;
    q.natives[q.words] = n;
    ++q.words;
    return true;
}

// The function rejoin's body hands its two pieces to: two plain arguments, few cells.
bool usable_joiner(const Value* v) {
    if (!v || v->type != TypeId::function) return false;
    const Callable* c = v->callable;
    return c->arg_count == 2 && c->total <= kMaxNativeCells && c->args[0].kind == ParamKind::evaluated &&
           c->args[1].kind == ParamKind::evaluated;
}

QuickCall* new_record(QuickCall::Kind kind, int levels) {
    auto* q = gc_new<QuickCall>();
    q->kind = kind;
    q->levels = levels;
    return q;
}

void capture_append() {
    Value* v = context_find(g_interp.root, intern("append"));
    if (!usable_function(v)) return;
    Callable* c = v->callable;
    if (c->total != 5) return;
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
    // Levels: the body, each either's call and its branch, head's call and the native's call.
    QuickCall* q = new_record(QuickCall::Kind::append, 7);
    if (!add_word(*q, b[0], c->frame, "either", 3) || !add_word(*q, p[0], c->frame, "either", 3) ||
        !add_word(*q, d[0], c->frame, "head", 1) || !add_word(*q, d[1], c->frame, "append", 2))
        return;
    watch(*q, body);
    watch(*q, b[3].series);
    watch(*q, p[3].series);
    q->last_block = p[3].series;
    q->last_index = 3;
    c->quick = q;
}

// A conversion function: `to <datatype> :value`, its one argument `value`.
void capture_conversion(Value* v) {
    if (!usable_function(v)) return;
    Callable* c = v->callable;
    Series* body = c->body.series;
    if (c->total != 1 || body->length != 3) return;
    const Value* b = body->cells();
    if (!is_word_named(b[0], TypeId::word, "to") || b[1].type != TypeId::datatype ||
        b[2].type != TypeId::get_word || position_of(c, b[2]) != 0)
        return;
    // Levels: the body and to's call.
    QuickCall* q = new_record(QuickCall::Kind::convert, 2);
    if (!add_word(*q, b[0], c->frame, "to", 2)) return;
    watch(*q, body);
    q->datatype = b[1];
    q->last_block = body;
    q->last_index = 2;
    c->quick = q;
}

// The natives rejoin's joining statement calls, in the order capture_rejoin records them.
enum RejoinNative { kEither, kSeriesQ, kFirst, kCopy, kFirstToCopy, kForm, kFirstToForm, kNext };

// rejoin: `if empty? block: reduce block [return block]`, then the statement taken over,
// `append either series? first block [copy first block] [form first block] next block`. Its
// first statement runs user code (the reduce) and is left to the evaluator; the second calls only
// natives that run none, and the library's append, so it can be checked once before it starts.
void capture_rejoin() {
    Value* v = context_find(g_interp.root, intern("rejoin"));
    if (!usable_function(v)) return;
    Callable* c = v->callable;
    Series* body = c->body.series;
    if (c->total != 1 || body->length != 15) return;
    const Value* b = body->cells();
    auto block_word = [&](const Value& w) { return w.type == TypeId::word && position_of(c, w) == 0; };
    auto branch = [&](const Value& cell, const char* conversion) {
        if (!is_block_cell(cell) || cell.series->length != 3) return false;
        const Value* x = cell.series->cells();
        return is_word_named(x[0], TypeId::word, conversion) && is_word_named(x[1], TypeId::word, "first") &&
               block_word(x[2]);
    };
    if (!is_word_named(b[0], TypeId::word, "if") || !is_word_named(b[1], TypeId::word, "empty?") ||
        !is_word_named(b[2], TypeId::set_word, "block") || !is_word_named(b[3], TypeId::word, "reduce") ||
        !block_word(b[4]) || !is_block_cell(b[5]) || !is_word_named(b[6], TypeId::word, "append") ||
        !is_word_named(b[7], TypeId::word, "either") || !is_word_named(b[8], TypeId::word, "series?") ||
        !is_word_named(b[9], TypeId::word, "first") || !block_word(b[10]) || !branch(b[11], "copy") ||
        !branch(b[12], "form") || !is_word_named(b[13], TypeId::word, "next") || !block_word(b[14]))
        return;
    Value* joiner = resolve(b[6], c->frame);
    if (!usable_joiner(joiner)) return;
    const Value* yes = b[11].series->cells();
    const Value* no = b[12].series->cells();
    QuickCall* q = new_record(QuickCall::Kind::rejoin, 0);
    if (!add_word(*q, b[7], c->frame, "either", 3) || !add_word(*q, b[8], c->frame, "series?", 1) ||
        !add_word(*q, b[9], c->frame, "first", 1) || !add_word(*q, yes[0], c->frame, "copy", 1) ||
        !add_word(*q, yes[1], c->frame, "first", 1) || !add_word(*q, no[0], c->frame, "form", 1) ||
        !add_word(*q, no[1], c->frame, "first", 1) || !add_word(*q, b[13], c->frame, "next", 1))
        return;
    watch(*q, body);
    watch(*q, b[11].series);
    watch(*q, b[12].series);
    q->tail_at = 6;
    q->block_word = b[10];
    q->joiner_word = b[6];
    q->joiner = joiner->callable;
    c->quick = q;
}

// Calls a native with its plain argument cells; its refinement cells are none, as for a call
// written without refinements.
Value call_native(Callable* n, const Value* given, int count) {
    Value args[kMaxNativeCells];
    for (int i = 0; i < n->total; ++i) args[i] = i < count ? given[i] : none_value();
    return invoke(n, args, n->total);
}

// The slots of the words a shortcut checks, found again whenever a context has gained or lost
// slots since they were last found.
void refresh_slots(QuickCall& q, Context* frame) {
    if (q.epoch == g_context_epoch) return;
    for (int i = 0; i < q.words; ++i) q.slots[i] = resolve(q.word_cells[i], frame);
    if (q.kind == QuickCall::Kind::rejoin) {
        q.joiner_slot = resolve(q.joiner_word, frame);
        q.block_slot = resolve(q.block_word, frame);
        q.next_as_operator = chain_find_cached(frame, q.word_cells[kNext].word.sym);
    }
    q.epoch = g_context_epoch;
}

bool natives_in_place(const QuickCall& q) {
    for (int i = 0; i < q.words; ++i)
        if (!holds(q.slots[i], q.natives[i])) return false;
    return true;
}

void diagnostic_position(Series* block, int32_t index) {
    g_interp.last_block = block;
    g_interp.last_index = index;
}

}  // namespace

void capture_shortcuts() {
    if (fast_paths_off()) return;
    capture_append();
    capture_rejoin();
    Context* root = g_interp.root;
    static const char kPrefix[] = "to-";
    for (int32_t i = 0; i < root->count; ++i) {
        std::string_view name = root->names[i]->view();
        if (name.size() > 3 && name.compare(0, 3, kPrefix) == 0) capture_conversion(&root->values[i]);
    }
}

bool run_quick(Callable* c, const Value* args, int count, Value& out) {
    QuickCall& q = *c->quick;
    if (q.kind == QuickCall::Kind::rejoin) return false;
    // Every argument cell given, room for the body's levels, and nothing pending that the
    // body's first call or its loop would heed.
    if (count < c->total || g_interp.depth + q.levels > g_depth_limit || g_interp.pending_count != 0 ||
        g_interp.unwind != Unwind::none)
        return false;
    // append: the flags unset, and no function in `series`, which the word reading it would call.
    if (q.kind == QuickCall::Kind::append && (is_true(args[2]) || is_true(args[3]) || is_any_function(args[0].type)))
        return false;
    if (c->body.series != q.blocks[0]) return false;
    Context* frame = c->frame;
    refresh_slots(q, frame);
    if (!unchanged(q) || !natives_in_place(q)) return false;
    CurrentRestore current;
    g_interp.current = frame;
    diagnostic_position(q.last_block, q.last_index);
    if (q.kind == QuickCall::Kind::append) {
        Value appended = call_native(q.natives[3], args, 2);
        out = call_native(q.natives[2], &appended, 1);
    } else {
        Value given[2] = {q.datatype, args[0]};
        out = call_native(q.natives[0], given, 2);
    }
    return true;
}

int32_t body_shortcut_at(const Callable* c) {
    const QuickCall& q = *c->quick;
    return q.kind == QuickCall::Kind::rejoin && c->body.series == q.blocks[0] ? q.tail_at : -1;
}

// rejoin's second statement, with the body's frame current, each native called as the
// evaluator would call it: the same arguments, the same diagnostic position, and the library's
// append one level down, as its gathering would leave it. The deepest the evaluator would go is
// five levels: append's gathering, either's, series?'s, first's; or append's, either's, the
// branch, copy's, first's.
bool run_body_shortcut(Callable* c, Context* frame, Value& result) {
    QuickCall& q = *c->quick;
    if (g_interp.unwind != Unwind::none || g_interp.pending_count != 0 || g_interp.depth + 5 > g_depth_limit)
        return false;
    refresh_slots(q, frame);
    if (!unchanged(q) || !natives_in_place(q) || !q.block_slot || !q.joiner_slot ||
        q.joiner_slot->type != TypeId::function || q.joiner_slot->callable != q.joiner)
        return false;
    const Value* op = q.next_as_operator;
    if (op && op->type == TypeId::native && op->callable->infix) return false;
    Value block = *q.block_slot;
    // A function there would be called by each word that reads it.
    if (is_any_function(block.type)) return false;
    Series* body = q.blocks[0];
    diagnostic_position(body, 10);
    Value head = call_native(q.natives[kFirst], &block, 1);
    Value series = call_native(q.natives[kSeriesQ], &head, 1);
    // either reads its branches in place; the chosen one runs copy or form on the first value.
    bool copied = is_true(series);
    diagnostic_position(copied ? q.blocks[1] : q.blocks[2], 2);
    Value again = call_native(q.natives[copied ? kFirstToCopy : kFirstToForm], &block, 1);
    Value joined = call_native(q.natives[copied ? kCopy : kForm], &again, 1);
    diagnostic_position(body, 14);
    Value rest = call_native(q.natives[kNext], &block, 1);
    Value args[kMaxNativeCells];
    args[0] = joined;
    args[1] = rest;
    for (int i = 2; i < q.joiner->total; ++i) args[i] = none_value();
    DepthGuard depth;
    result = invoke(q.joiner, args, q.joiner->total);
    return true;
}

}  // namespace vanto
