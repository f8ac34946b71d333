// Callables: argument-block parsing, function creation, argument gathering and invocation.
//
// Functions use shallow dynamic binding: each function owns one frame context for its life; a
// call saves the frame's values, stores the arguments, runs the body with the frame current and
// puts the saved values back, on every way out (a normal end, a return, an error or a throw), so
// a later call never starts with an interrupted call's values.
#include <alloca.h>

#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/memory.h"
#include "core/native_table.h"
#include "eval/depth.h"
#include "eval/eval.h"
#include "eval/shared_body.h"
#include "eval/shortcuts.h"
#include "host/library.h"
#include "text/preload.h"
#include "text/scanner.h"

namespace vanto {

int g_depth_limit = 10000;

namespace {

template <class T>
T* gc_array(int n) {
    return static_cast<T*>(gc_alloc(sizeof(T) * (n > 0 ? n : 1)));
}

void parse_spec(Callable* c, const Value& spec) {
    Param args[kMaxArgs];
    Param ref_args[kMaxRefinementArgs];
    Refinement refs[kMaxRefinements];
    Symbol* locals[kMaxLocals];
    int na = 0, nr = 0, nra = 0, nl = 0;
    enum { kArgs, kRefArgs, kLocals } mode = kArgs;
    bool ref_open = false;  // false after an excess refinement: its arguments are dropped
    if (spec.type == TypeId::block) {
        Series* s = spec.series;
        for (int32_t i = 0; i < s->length; ++i) {
            const Value& v = s->cells()[i];
            if (v.type == TypeId::block && mode == kArgs && na == 0 && nr == 0) {
                // An attribute block such as [catch] or [throw] before the first argument.
                Series* attrs = v.series;
                for (int32_t k = 0; k < attrs->length; ++k) {
                    const Value& a = attrs->cells()[k];
                    if (a.type == TypeId::word && names_equal_nocase(a.word.sym->view(), "throw")) c->passes_return = true;
                }
                continue;
            }
            if (v.type == TypeId::refinement) {
                if (v.word.sym->folded == sym::local) {
                    mode = kLocals;
                } else {
                    mode = kRefArgs;
                    ref_open = nr < kMaxRefinements;
                    if (ref_open) refs[nr++] = Refinement{v.word.sym, static_cast<int16_t>(nra), 0};
                }
                continue;
            }
            ParamKind kind;
            if (v.type == TypeId::word) kind = ParamKind::evaluated;
            else if (v.type == TypeId::lit_word) kind = ParamKind::quoted;
            else if (v.type == TypeId::get_word) kind = ParamKind::literal;
            else continue;  // doc strings, datatype blocks and the like
            if (mode == kLocals) {
                if (nl < kMaxLocals) locals[nl++] = v.word.sym;
            } else if (mode == kArgs) {
                if (na < kMaxArgs) args[na++] = Param{v.word.sym, kind};
            } else if (ref_open && nra < kMaxRefinementArgs) {
                ref_args[nra++] = Param{v.word.sym, kind};
                refs[nr - 1].arg_count++;
            }
        }
    }
    c->arg_count = static_cast<int16_t>(na);
    c->ref_count = static_cast<int16_t>(nr);
    c->ref_arg_total = static_cast<int16_t>(nra);
    c->local_count = static_cast<int16_t>(nl);
    c->args = gc_array<Param>(na);
    c->refs = gc_array<Refinement>(nr);
    c->ref_args = gc_array<Param>(nra);
    c->locals = gc_array<Symbol*>(nl);
    std::memcpy(c->args, args, sizeof(Param) * na);
    std::memcpy(c->refs, refs, sizeof(Refinement) * nr);
    std::memcpy(c->ref_args, ref_args, sizeof(Param) * nra);
    std::memcpy(c->locals, locals, sizeof(Symbol*) * nl);
    int total = na + nr + nra;
    c->total = total > kMaxCallCells ? kMaxCallCells : total;
}

Callable* new_callable() {
    Callable* c = gc_new<Callable>();
    c->native_index = -1;
    return c;
}

// Appends the frame slots in argument-cell order, then the locals, and records which slot each
// position fills (the newest of its name, should an argument block repeat one).
void build_frame(Callable* c) {
    Context* f = c->frame;
    for (int i = 0; i < c->arg_count; ++i) context_append(f, c->args[i].name, none_value());
    for (int r = 0; r < c->ref_count; ++r) {
        const Refinement& ref = c->refs[r];
        context_append(f, ref.name, none_value());
        for (int k = 0; k < ref.arg_count; ++k) context_append(f, c->ref_args[ref.first_arg + k].name, none_value());
    }
    for (int i = 0; i < c->local_count; ++i) context_append(f, c->locals[i], none_value());
    int n = f->count;
    c->frame_slot = static_cast<int32_t*>(gc_alloc_atomic(sizeof(int32_t) * (n > 0 ? n : 1)));
    for (int i = 0; i < n; ++i) c->frame_slot[i] = context_find_index(f, f->names[i]);
}

}  // namespace

Callable* make_function(const Value& spec, const Value& body) {
    // A call runs the body as a block of cells: any other body (a number, a pair, a string)
    // would be read as one, so it is refused here rather than walked later.
    if (!is_any_block(body.type)) raise_error(ErrorId::invalid_arg, type_name(body.type));
    Callable* c = new_callable();
    c->spec = spec;
    c->body = body;
    parse_spec(c, spec);
    // The definition context is where the body's own words were bound before this function.
    // Words the new frame takes over do not count: a body made into a function again (a func
    // inside a loop or a function) still holds the last function's frame in those words, and
    // taking that frame as the parent would chain every function made from the body to the
    // frames of all the earlier ones.
    Context* def = nullptr;
    if (body.type == TypeId::block || body.type == TypeId::paren) {
        std::vector<const Symbol*> own;
        for (int i = 0; i < c->arg_count; ++i) own.push_back(c->args[i].name->folded);
        for (int r = 0; r < c->ref_count; ++r) {
            own.push_back(c->refs[r].name->folded);
            for (int k = 0; k < c->refs[r].arg_count; ++k) own.push_back(c->ref_args[c->refs[r].first_arg + k].name->folded);
        }
        for (int i = 0; i < c->local_count; ++i) own.push_back(c->locals[i]->folded);
        def = first_binding_except(body.series, own.data(), static_cast<int>(own.size()));
    }
    if (!def && spec.type == TypeId::block) def = first_binding(spec.series);
    if (!def) def = g_interp.home ? g_interp.home : g_interp.current;
    c->definition = def;
    c->frame = context_new_child(def);
    c->frame->is_frame = true;
    build_frame(c);
    if (is_any_block(body.type)) {
        if (c->passes_return) bind_unbound(body.series, def);
        bind_known(body.series, c->frame);
    }
    return c;
}

Callable* make_native_callable(const Value& spec) {
    Callable* c = new_callable();
    c->is_native = true;
    c->spec = spec;
    parse_spec(c, spec);
    return c;
}

Callable* native_from_table(int index) {
    const NativeEntry& e = kNativeTable[index];
    Value spec;
    if (!text::preloaded_native_spec(index, spec)) spec = text::load_text(e.spec);
    spec.series->tail_newline = 0;
    Callable* c = make_native_callable(spec);
    c->name = intern(e.name);
    c->native_index = find_native(e.name);
    return c;
}

// --- invocation -------------------------------------------------------------------------------

namespace {

// Frames are mostly a few slots: a plain loop beats a call to memcpy for them, and a frame of
// one slot, the commonest, skips the loop too.
inline void copy_cells(Value* to, const Value* from, int32_t n) {
    if (n == 1) {
        to[0] = from[0];
        return;
    }
    if (n > 8) {
        std::memcpy(static_cast<void*>(to), from, sizeof(Value) * n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) to[i] = from[i];
}

// Puts a function's frame back as it was before the call, on every way out of the body.
class FrameRestore {
public:
    FrameRestore(Context* frame, Value* saved, int32_t count) : m_frame(frame), m_saved(saved), m_count(count) {}
    ~FrameRestore() {
        if (m_frame->count > m_count) context_truncate(m_frame, m_count);
        copy_cells(m_frame->values, m_saved, m_count);
    }
    FrameRestore(const FrameRestore&) = delete;
    FrameRestore& operator=(const FrameRestore&) = delete;

private:
    Context* m_frame;
    Value* m_saved;
    int32_t m_count;
};

// Frames up to this many slots are saved on the C++ stack (scanned by the collector).
constexpr int kStackFrameSlots = 16;

// do_block for a body run in its function's frame. The frame's caller puts the current context
// back; a frame is never a home, so the home stays as it is.
inline Value run_body(const Value& body, Context* frame) {
    DepthGuard depth;
    Series* s = body.series;
    if (!s) return unset_value();
    g_interp.current = frame;
    return run_block(s);
}

// run_body with a look at each statement boundary: `after(pos, result, s)` runs after every
// statement, may change the series the rest is read from, and ends the body by returning true.
template <typename After>
Value run_statements(Series* s, Context* frame, After after) {
    DepthGuard depth;
    Value result = unset_value();
    g_interp.current = frame;
    int32_t pos = 0;
    while (pos < s->length && g_interp.unwind == Unwind::none) {
        result = eval_expression(s, pos);
        if (after(pos, result, s)) break;
    }
    return result;
}

// run_body for a library function whose shortcut may take over at a statement boundary.
[[gnu::noinline]] Value run_body_with_shortcut(Callable* c, Context* frame) {
    int32_t at = body_shortcut_at(c);
    if (at < 0) return run_body(c->body, frame);
    return run_statements(c->body.series, frame, [&](int32_t pos, Value& result, Series*&) {
        return pos == at && run_body_shortcut(c, frame, result);
    });
}

// run_body for a copy of a method running the body it shares with the other copies.
[[gnu::noinline]] Value run_shared_body(Callable* c, Context* frame) {
    const SharedBody* shared = c->shared;
    StandinScope standins(shared, c->definition, frame);
    // The body is read from the record the copies share (the copy's `body` is the same), which
    // one copy after another keeps in the cache.
    return run_statements(shared->body.series, frame, [&](int32_t, Value&, Series*& s) {
        // Given a body of its own meanwhile (its body was read as a block): go on in that one,
        // which holds the same cells.
        if (!c->runs_shared) s = c->body.series;
        return false;
    });
}

}  // namespace

Value invoke_function(Callable* c, Value* args, int count) {
    if (c->quick) {
        Value out;
        if (run_quick(c, args, count, out)) return out;
    }
    Context* frame = c->frame;
    if (!frame) {
        frame = context_new_child(g_interp.current);
        frame->is_frame = true;
    }
    int32_t n = frame->count;
    Value stack_saved[kStackFrameSlots];
    Value* saved = n <= kStackFrameSlots ? stack_saved : static_cast<Value*>(gc_alloc(sizeof(Value) * n));
    copy_cells(saved, frame->values, n);
    FrameRestore restore(frame, saved, n);
    CurrentRestore current;

    if (c->frame_slot) {
        int cells = count < c->total ? count : c->total;
        // One argument, the commonest, without the loop.
        if (cells == 1) frame->values[c->frame_slot[0]] = args[0];
        else
            for (int i = 0; i < cells; ++i) frame->values[c->frame_slot[i]] = args[i];
        // Locals start as none at every call, whatever a caller left in them.
        int end = c->total + c->local_count;
        for (int i = c->total; i < end && i < n; ++i) frame->values[c->frame_slot[i]] = none_value();
    }
    Value result = c->passes_return ? do_block(c->body, g_interp.current)
                   : c->quick          ? run_body_with_shortcut(c, frame)
                   : c->runs_shared    ? run_shared_body(c, frame)
                                       : run_body(c->body, frame);
    if (g_interp.unwind == Unwind::return_ && !c->passes_return) {
        g_interp.unwind = Unwind::none;
        result = g_interp.return_value;
        g_interp.return_value = none_value();
    }
    return result;
}

bool g_native_cut_off[kNativeCount];

Value invoke(Callable* c, Value* args, int count) {
    if (c->is_native) {
        // A routine is a native too, one whose code is in a library.
        if (c->is_routine) {
            try {
                return host::invoke_routine(c, args, count);
            } catch (const std::exception&) {
                raise_error(ErrorId::no_memory);
            }
        }
        if (c->native_index < 0) raise_error(ErrorId::native_not_implemented, c->name ? c->name->c_str() : "?");
        const NativeEntry& e = kNativeTable[c->native_index];
        if (!e.fn || g_native_cut_off[c->native_index]) raise_error(ErrorId::native_not_implemented, e.name);
        // The running native is put back on every way out: a return, an error, a throw.
        struct Running {
            Callable* saved = g_interp.running_native;
            ~Running() { g_interp.running_native = saved; }
        } running;
        g_interp.running_native = c;
        Value result = none_value();
        Call call{result, args, count};
        try {
            e.fn(call);
        } catch (const std::exception&) {
            // The library's own failures (memory, lengths) reach scripts as the one error the
            // language has for them.
            g_interp.running_native = running.saved;
            raise_error(ErrorId::no_memory);
        }
        return result;
    }
    return invoke_function(c, args, count);
}

// --- argument gathering -----------------------------------------------------------------------

namespace {

// Natives whose calls the gathering below treats apart, by native-table index. do and make read
// their arguments their own way; either and if run their chosen branch straight from here, which
// saves the native call around every branch (their results are exactly the natives').
enum class CallShape : uint8_t { plain, do_, make, either, if_ };
CallShape g_call_shape[kNativeCount];

inline CallShape call_shape(const Callable* c) {
    return c->is_native && c->native_index >= 0 ? g_call_shape[c->native_index] : CallShape::plain;
}

Value gather_quoted(Series* block, int32_t& pos) {
    if (pos >= block->length) return unset_value();
    Value cell = block->cells()[pos++];
    switch (cell.type) {
    case TypeId::word:
    case TypeId::set_word:
    case TypeId::lit_word: return word_value(TypeId::word, cell.word.sym, bound_context(cell.word.binding));
    case TypeId::get_word: {
        Value* slot = lookup_word(cell.word.sym, cell.word.binding);
        return slot ? *slot : unset_value();
    }
    default: return cell;
    }
}

Value gather_one(ParamKind kind, Series* block, int32_t& pos) {
    switch (kind) {
    case ParamKind::evaluated: return eval_expression(block, pos);
    case ParamKind::quoted: return gather_quoted(block, pos);
    case ParamKind::literal: {
        if (pos >= block->length) return unset_value();
        Value cell = block->cells()[pos++];
        pin_binding(cell);
        return cell;
    }
    }
    return unset_value();
}

// Cell position of refinement r's flag.
int refinement_position(const Callable* c, int r) { return c->arg_count + r + c->refs[r].first_arg; }

int find_refinement(const Callable* c, const Symbol* name) {
    for (int r = 0; r < c->ref_count; ++r)
        if (c->refs[r].name->folded == name->folded) return r;
    return -1;
}

// Reads the refinements written after the arguments (f 1 /ref 2), then sets the flag cell of
// every refinement used, those a path named (`used`) included. Refinement cells start as none.
void finish_refinements(Callable* c, Value* args, int total, Series* block, int32_t& pos, uint64_t used) {
    while (pos < block->length && block->cells()[pos].type == TypeId::refinement) {
        int r = find_refinement(c, block->cells()[pos].word.sym);
        if (r < 0 || (used >> r & 1)) break;
        ++pos;
        used |= uint64_t{1} << r;
        int at = refinement_position(c, r);
        const Refinement& ref = c->refs[r];
        for (int a = 0; a < ref.arg_count; ++a) {
            Value v = gather_one(c->ref_args[ref.first_arg + a].kind, block, pos);
            if (at + 1 + a < total) args[at + 1 + a] = v;
        }
    }
    for (int r = 0; used && r < c->ref_count; ++r) {
        int at = refinement_position(c, r);
        if ((used >> r & 1) && at < total) args[at] = logic_value(true);
    }
}

// An argument that is one self-evaluating cell with no word after it (so no operator can
// follow): read as eval_expression would give it, without the call. False, with nothing read,
// for any other argument.
inline bool literal_argument(Series* block, int32_t& pos, Value& out) {
    int32_t p = pos, len = block->length;
    if (p >= len) return false;
    const Value* cells = block->cells();
    if (!kSelfEvaluating[static_cast<uint8_t>(cells[p].type)]) return false;
    if (p + 1 < len && cells[p + 1].type == TypeId::word) return false;
    g_interp.last_block = block;
    g_interp.last_index = p;
    pos = p + 1;
    out = cells[p];
    return true;
}

// either's call: its branches are mostly literal blocks, read in place; only the chosen one runs.
[[gnu::noinline]] Value gather_either(Series* block, int32_t& pos) {
    DepthGuard depth;
    Value condition = eval_expression(block, pos);
    Value yes, no;
    if (!literal_argument(block, pos, yes)) yes = eval_expression(block, pos);
    if (!literal_argument(block, pos, no)) no = eval_expression(block, pos);
    return run_branch(is_true(condition) ? yes : no);
}

// if on its gathered cells, as the native reads them: its /else flag and block follow its two
// plain arguments, and a position past `total` counts as not given.
Value run_if(const Value* args, int total) {
    if (is_true(args[0])) return run_branch(args[1]);
    if (total > 3 && Call::is_flag(args[2])) return run_branch(args[3]);
    return none_value();
}

// if's call, as for either: its block read in place when literal; an /else written after it is
// taken as any refinement written after the arguments is.
[[gnu::noinline]] Value gather_if(Callable* c, Series* block, int32_t& pos) {
    DepthGuard depth;
    Value args[4];
    args[0] = eval_expression(block, pos);
    if (!literal_argument(block, pos, args[1])) args[1] = eval_expression(block, pos);
    args[2] = none_value();
    args[3] = none_value();
    if (pos < block->length && block->cells()[pos].type == TypeId::refinement)
        finish_refinements(c, args, 4, block, pos, 0);
    return run_if(args, 4);
}

// A function of one evaluated argument, gathered without the general loop.
[[gnu::noinline]] Value call_with_one(Callable* c, Series* block, int32_t& pos) {
    DepthGuard depth;
    Value arg = eval_expression(block, pos);
    return invoke_function(c, &arg, 1);
}

// The natives' own argument blocks for either (three evaluated arguments) and if (two, then
// /else with one): the shapes the two functions above gather.
bool plain_either(const Callable* c) {
    return c->total == 3 && c->arg_count == 3 && c->args[0].kind == ParamKind::evaluated &&
           c->args[1].kind == ParamKind::evaluated && c->args[2].kind == ParamKind::evaluated;
}
bool plain_if(const Callable* c) {
    return c->total == 4 && c->arg_count == 2 && c->ref_count == 1 && c->refs[0].arg_count == 1 &&
           c->args[0].kind == ParamKind::evaluated && c->args[1].kind == ParamKind::evaluated &&
           c->ref_args[c->refs[0].first_arg].kind == ParamKind::evaluated;
}

}  // namespace

PlanBranch conditional_call(const Callable* c) {
    CallShape shape = call_shape(c);
    if (shape == CallShape::either && plain_either(c)) return PlanBranch::either;
    if (shape == CallShape::if_ && plain_if(c)) return PlanBranch::if_;
    return PlanBranch::none;
}

void init_call_shapes() {
    for (int i = 0; i < kNativeCount; ++i) {
        switch (kNativeTable[i].trait) {
        case NativeTrait::shape_do: g_call_shape[i] = CallShape::do_; break;
        case NativeTrait::shape_make: g_call_shape[i] = CallShape::make; break;
        case NativeTrait::shape_either: g_call_shape[i] = CallShape::either; break;
        case NativeTrait::shape_if: g_call_shape[i] = CallShape::if_; break;
        default: g_call_shape[i] = CallShape::plain; break;
        }
    }
}

namespace {

// Calls with few argument cells gather them into a fixed array: no dynamic stack allocation, and
// a frame the compiler can keep small.
constexpr int kSmallCallCells = 6;

// Every call the quick path below does not take: refinements named by a path, do and make, and
// calls with many argument cells.
[[gnu::noinline]] Value gather_and_call_general(const Value& fn, Series* block, int32_t& pos, CallShape shape);

// A call with few argument cells and no refinement named by a path.
[[gnu::noinline]] Value gather_small(Callable* c, CallShape shape, Series* block, int32_t& pos) {
    DepthGuard depth;
    int total = c->total;
    Value args[kSmallCallCells];
    int na = c->arg_count < total ? c->arg_count : total;
    // Plain arguments are all written below; only refinement cells start as none.
    for (int i = na; i < total; ++i) args[i] = none_value();
    for (int i = 0; i < na; ++i) {
        ParamKind kind = c->args[i].kind;
        // Built in place: the cell is returned straight into the argument array.
        if (kind == ParamKind::evaluated) new (&args[i]) Value(eval_expression(block, pos));
        else new (&args[i]) Value(gather_one(kind, block, pos));
    }
    // Refinements written after the arguments (f 1 /ref 2); none named by a path here.
    if (c->ref_count && pos < block->length && block->cells()[pos].type == TypeId::refinement)
        finish_refinements(c, args, total, block, pos, 0);
    if (shape == CallShape::either && total >= 3) return run_branch(is_true(args[0]) ? args[1] : args[2]);
    if (shape == CallShape::if_ && total >= 2) return run_if(args, total);
    if (!c->is_native) return invoke_function(c, args, total);
    return invoke(c, args, total);
}

// How a callable's calls are gathered when no refinement is named by a path. It depends only on
// the argument block and the native-table index, fixed once the callable is named, so it is
// worked out at the first call and kept in the record (`Callable::gather`).
uint8_t gather_way(const Callable* c) {
    CallShape shape = call_shape(c);
    if (!c->is_native && c->total == 1 && c->arg_count == 1 && c->args[0].kind == ParamKind::evaluated)
        return kGatherOne;
    if (shape == CallShape::either && plain_either(c)) return kGatherEither;
    if (shape == CallShape::if_ && plain_if(c)) return kGatherIf;
    if (shape != CallShape::do_ && shape != CallShape::make && c->total <= kSmallCallCells) return kGatherSmall;
    return kGatherGeneral;
}

}  // namespace

// Only chooses how the call is gathered: each way is a function of its own, so that the large
// frames of the general ones are not paid by the common calls.
Value gather_and_call(const Value& fn, Series* block, int32_t& pos) {
    Callable* c = fn.callable;
    if (g_interp.pending_count == 0) {
        uint8_t way = c->gather;
        if (way == kGatherUnknown) way = c->gather = gather_way(c);
        switch (way) {
        case kGatherOne: return call_with_one(c, block, pos);
        case kGatherEither: return gather_either(block, pos);
        case kGatherIf: return gather_if(c, block, pos);
        case kGatherSmall: return gather_small(c, call_shape(c), block, pos);
        default: break;
        }
    }
    return gather_and_call_general(fn, block, pos, call_shape(c));
}

namespace {

Value gather_and_call_general(const Value& fn, Series* block, int32_t& pos, CallShape shape) {
    DepthGuard depth;
    Callable* c = fn.callable;
    // No refinements named by a path, not do or make: only too many cells for the quick path.
    if (g_interp.pending_count == 0 && shape != CallShape::do_ && shape != CallShape::make) {
        int total = c->total;
        auto* args = static_cast<Value*>(alloca(sizeof(Value) * (total > 0 ? total : 1)));
        int na = c->arg_count < total ? c->arg_count : total;
        if (total > na) std::memset(static_cast<void*>(args + na), 0, sizeof(Value) * (total - na));
        for (int i = 0; i < na; ++i) {
            ParamKind kind = c->args[i].kind;
            if (kind == ParamKind::evaluated) new (&args[i]) Value(eval_expression(block, pos));
            else new (&args[i]) Value(gather_one(kind, block, pos));
        }
        if (c->ref_count) finish_refinements(c, args, total, block, pos, 0);
        return invoke(c, args, total);
    }
    Symbol* refs[32];
    int nrefs = g_interp.pending_count;
    if (nrefs) std::memcpy(refs, g_interp.pending_refs, sizeof(Symbol*) * nrefs);
    g_interp.pending_count = 0;

    Value preset;
    bool has_preset = false;
    if (shape == CallShape::do_ || shape == CallShape::make) {
        if (shape == CallShape::do_) {
            // do's argument is one whole expression; a function that comes out of it is called
            // in its place with the arguments that follow.
            Value v = eval_expression(block, pos);
            if (v.type == TypeId::function || v.type == TypeId::native) return gather_and_call(v, block, pos);
            preset = v;
            has_preset = true;
        }
        if (shape == CallShape::make) {
            int cells = c->total > 4 ? c->total : 4;
            auto* args = static_cast<Value*>(alloca(sizeof(Value) * cells));
            std::memset(static_cast<void*>(args), 0, sizeof(Value) * cells);
            int n = 0;
            args[n++] = eval_expression(block, pos);
            int more = 1;
            if (args[0].type == TypeId::datatype) {
                switch (args[0].datatype) {
                case TypeId::function: more = 2; break;
                case TypeId::routine: more = 3; break;
                default: more = 1; break;
                }
            }
            for (int i = 0; i < more; ++i) args[n++] = eval_expression(block, pos);
            if (args[0].type == TypeId::datatype && args[0].datatype == TypeId::function && pos < block->length) {
                const Value& next = block->cells()[pos];
                if ((next.type == TypeId::word && names_equal_nocase(next.word.sym->view(), "make")) ||
                    next.type == TypeId::paren)
                    args[n++] = eval_expression(block, pos);
            }
            if (args[0].type == TypeId::datatype && args[0].datatype == TypeId::struct_)
                args[n++] = pos < block->length ? eval_expression(block, pos) : none_value();
            return invoke(c, args, n);
        }
    }

    int total = c->total;
    auto* args = static_cast<Value*>(alloca(sizeof(Value) * (total > 0 ? total : 1)));
    int na = c->arg_count < total ? c->arg_count : total;
    // Plain arguments are all written below; only refinement cells start as none.
    if (total > na) std::memset(static_cast<void*>(args + na), 0, sizeof(Value) * (total - na));
    for (int i = 0; i < na; ++i) {
        if (i == 0 && has_preset) args[0] = preset;
        else args[i] = gather_one(c->args[i].kind, block, pos);
    }

    uint64_t used = 0;  // one bit per refinement (at most 64)
    for (int k = 0; k < nrefs; ++k) {
        int r = find_refinement(c, refs[k]);
        if (r < 0 || (used >> r & 1)) continue;
        used |= uint64_t{1} << r;
        int at = refinement_position(c, r);
        for (int a = 0; a < c->refs[r].arg_count; ++a)
            if (at + 1 + a < total) args[at + 1 + a] = eval_expression(block, pos);
    }
    finish_refinements(c, args, total, block, pos, used);
    return invoke(c, args, total);
}

}  // namespace

}  // namespace vanto
