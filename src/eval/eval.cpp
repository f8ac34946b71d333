// The evaluation loop: blocks, words, set-words, infix operators and paths.
//
// The evaluator reads blocks in place through a position index. It keeps no pointer into a
// series across anything that can evaluate: any call may grow the block being walked, so cells
// are copied out before they are acted on.
#include "eval/eval.h"

#include <alloca.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/memory.h"
#include "core/native_table.h"
#include "eval/depth.h"
#include "eval/path.h"
#include "eval/plan.h"
#include "numbers/arith.h"
#include "numbers/math.h"
#include "text/molder.h"

namespace vanto {

Value* lookup_word(const Symbol* name, Context* binding) {
    if (!binding) return chain_find_cached(g_interp.current, name);
    // A stand-in means nothing while no copy runs its body.
    if (binding->standin && !(binding = binding->parent)) return nullptr;
    return chain_find_cached(binding, name);
}

Value do_block(const Value& block) {
    DepthGuard depth;
    Series* s = block.series;
    if (!s) return unset_value();
    return run_block(s);
}

Value do_block(const Value& block, Context* ctx) {
    Context* saved = g_interp.current;
    Context* saved_home = g_interp.home;
    g_interp.current = ctx;
    if (ctx && !ctx->is_frame) g_interp.home = ctx;
    // An error leaves by exception; whoever catches it restores the current context.
    Value result = do_block(block);
    g_interp.current = saved;
    g_interp.home = saved_home;
    return result;
}

// The word just evaluated at pos - 1 has no value: print where, then raise.
[[noreturn]] static void not_defined(const Value& word, Series* block, int32_t pos) {
    Context* root = g_interp.root;
    bool in_root = root && context_find_index(root, word.word.sym) >= 0;
    std::fflush(stdout);
    std::fprintf(stderr, "** not-defined '%s' idx=%d len=%d root?=%d near:", word.word.sym->c_str(), pos,
                 block->length, in_root ? 1 : 0);
    for (int32_t i = (pos > 6 ? pos : 6) - 6; i <= pos + 5; ++i) {
        if (i < 0 || i >= block->length) continue;
        Value cell = block->cells()[i];
        std::fprintf(stderr, " %s", diagnostic_mold(cell));
    }
    std::fputc('\n', stderr);
    raise_error(ErrorId::not_defined, word.word.sym->c_str());
}

void init_set_trace() {
    for (const char* name : {"facet-words", "vid-words", "track"}) intern(name)->traced = true;
}

// Only three names are ever traced, so the environment is consulted only for them.
static void trace_set_word(const Value& w) {
    Symbol* s = w.word.sym;
    if (!s->traced || !std::getenv("VX_SETTRACE")) return;
    std::fprintf(stderr, "SET %s wc=%p Current=%p Root=%p\n", s->c_str(), static_cast<void*>(w.word.binding),
                 static_cast<void*>(g_interp.current), static_cast<void*>(g_interp.root));
}

// A native made by `native`/`action` takes its implementation from the name it is first
// assigned to; a function takes its name from the first set-word it meets.
static void name_callable(Symbol* name, const Value& v) {
    if (v.type == TypeId::native && v.callable && v.callable->native_index < 0) {
        v.callable->native_index = find_native(name->view());
        v.callable->gather = kGatherUnknown;
        v.callable->name = name;
    } else if (v.type == TypeId::function && v.callable && !v.callable->name) {
        v.callable->name = name;
    }
}

// A set-word read from a block: as assign_word, through the remembered slot when it can.
static void assign_cell(Value& w, const Value& v) {
    Context* c = w.word.binding;
    Value* slot = !c ? lookup_unbound_cell(w) : context_find_hinted(c, w);
    if (!slot && c && c->standin && c->parent) slot = context_find_hinted(c->parent, w);
    if (slot) *slot = v;
    else assign_word(w, v);
}

void assign_word(const Value& w, const Value& v) {
    if (Context* c = w.word.binding) {
        if (c->standin && !(c = c->parent)) raise_error(ErrorId::not_defined, w.word.sym->c_str());
        context_set(c, w.word.sym, v);
        return;
    }
    if (Value* slot = chain_find_cached(g_interp.current, w.word.sym)) *slot = v;
    else context_append(g_interp.root, w.word.sym, v);
}

// The cases of eval_next, each apart, so that eval_next itself keeps a minimal frame (the set-word
// case, the commonest, is not slowed by the others' locals). Each reads its cell at pos - 1 and
// copies it before anything can change the block.
namespace {

[[gnu::noinline]] Value next_word(Series* block, int32_t& pos) {
    Value& at = block->cells_for_hints()[pos - 1];
    Value* slot = lookup_cell(at);
    if (!slot) not_defined(at, block, pos);
    if (!is_any_function(slot->type)) return *slot;
    Value fn = *slot;
    return gather_and_call(fn, block, pos);
}

// `settled` is set when no infix operator can follow at pos: the expression has just found none
// there, and the assignment cannot have made one (it changed the value of this name only).
// The assignment of a set-word statement, `cell` the set-word as it stood at at_pos when the
// statement began, once its expression gave `v`.
void store_set_word(Series* block, int32_t at_pos, const Value& cell, const Value& v) {
    trace_set_word(cell);
    name_callable(cell.word.sym, v);
    // The expression may have changed the block: remember the slot only in the cell that is
    // still there.
    if (at_pos < block->length && block->cells()[at_pos].type == TypeId::set_word &&
        block->cells()[at_pos].word.sym == cell.word.sym && block->cells()[at_pos].word.binding == cell.word.binding)
        assign_cell(block->cells_for_hints()[at_pos], v);
    else
        assign_word(cell, v);
}

[[gnu::noinline]] Value next_set_word(Series* block, int32_t& pos, bool& settled) {
    int32_t at_pos = pos - 1;
    Value cell = block->cells()[at_pos];
    Value v = eval_expression(block, pos);
    store_set_word(block, at_pos, cell, v);
    settled = pos >= block->length || block->cells()[pos].type != TypeId::word ||
              block->cells()[pos].word.sym->folded != cell.word.sym->folded;
    return v;
}

[[gnu::noinline]] Value next_value(Series* block, int32_t& pos) {
    Value cell = block->cells()[pos - 1];
    return eval_value(cell);
}

[[gnu::noinline]] Value next_paren(Series* block, int32_t& pos) {
    Value cell = block->cells()[pos - 1];
    return do_block(cell);
}

[[gnu::noinline]] Value next_path(Series* block, int32_t& pos) {
    Value cell = block->cells()[pos - 1];
    return eval_path(cell, block, pos);
}

[[gnu::noinline]] Value next_set_path(Series* block, int32_t& pos) {
    Value cell = block->cells()[pos - 1];
    Value v = eval_expression(block, pos);
    eval_set_path(cell, v);
    return v;
}

[[gnu::noinline]] Value next_get_path(Series* block, int32_t& pos) {
    Value cell = block->cells()[pos - 1];
    return eval_get_path(cell);
}

}  // namespace

Value eval_next(Series* block, int32_t& pos) {
    if (pos >= block->length) return unset_value();
    g_interp.last_block = block;
    g_interp.last_index = pos;
    const Value& at = block->cells()[pos++];
    switch (at.type) {
    case TypeId::word: return next_word(block, pos);
    case TypeId::set_word: {
        bool settled;
        return next_set_word(block, pos, settled);
    }
    case TypeId::get_word:
    case TypeId::lit_word: return next_value(block, pos);
    case TypeId::paren: return next_paren(block, pos);
    case TypeId::path: return next_path(block, pos);
    case TypeId::set_path: return next_set_path(block, pos);
    case TypeId::get_path: return next_get_path(block, pos);
    default: return at;
    }
}

// The infix test looks the word up from the current context, not from its own binding.
static Callable* infix_at(Series* block, int32_t pos) {
    if (pos >= block->length) return nullptr;
    Value& next = block->cells_for_hints()[pos];
    if (next.type != TypeId::word) return nullptr;
    Value* slot = next.word.binding ? chain_find_cached(g_interp.current, next.word.sym) : lookup_unbound_cell(next);
    if (!slot || slot->type != TypeId::native || !slot->callable->infix) return nullptr;
    return slot->callable;
}

// eval_next with its commonest cases, a literal and a word, handled in place: operands of
// expressions are mostly those, and the full call costs more than them. A set-word is taken here
// too, for what it tells of the cell after its expression (`settled`, see next_set_word).
static inline __attribute__((always_inline)) Value eval_operand(Series* block, int32_t& pos, bool& settled) {
    if (pos < block->length) {
        Value& at = block->cells_for_hints()[pos];
        if (kSelfEvaluating[static_cast<uint8_t>(at.type)]) {
            g_interp.last_block = block;
            g_interp.last_index = pos++;
            return at;
        }
        if (at.type == TypeId::word) {
            Value* slot = lookup_cell(at);
            if (slot) {
                g_interp.last_block = block;
                g_interp.last_index = pos++;
                if (!is_any_function(slot->type)) return *slot;
                Value fn = *slot;
                return gather_and_call(fn, block, pos);
            }
        } else if (at.type == TypeId::paren) {
            g_interp.last_block = block;
            g_interp.last_index = pos++;
            return next_paren(block, pos);
        } else if (at.type == TypeId::set_word) {
            g_interp.last_block = block;
            g_interp.last_index = pos++;
            return next_set_word(block, pos, settled);
        }
    }
    return eval_next(block, pos);
}

namespace {

// Operators whose commonest operands are worked out in place, without a call: integers for all
// of them, decimals for all but remainder and equality. The results are those of the natives
// (integer overflow wraps; decimals are ordered through long double, as the natives order them,
// so that an integer beside a decimal keeps every bit; decimal equality keeps its own rules).
enum class FastOp : uint8_t {
    none, add, subtract, multiply, divide, remainder, lesser, greater, lesser_equal, greater_equal, equal, not_equal
};

// By native-table index; filled once at start-up.
FastOp g_fast_ops[kNativeCount];

inline int64_t wrapping(uint64_t n) { return static_cast<int64_t>(n); }

// A number as the quick cases read and make it: its type and its payload word.
struct Scalar {
    TypeId type;
    uint64_t bits;

    int64_t integer() const { return static_cast<int64_t>(bits); }
    double decimal() const {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    static Scalar of(const Value& v) { return Scalar{v.type, v.raw[0]}; }
    Value cell() const { return cell_of(cell_header(type), bits); }
};
inline Scalar integer_scalar(int64_t n) { return Scalar{TypeId::integer, static_cast<uint64_t>(n)}; }
inline Scalar decimal_scalar(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Scalar{TypeId::decimal, bits};
}
inline Scalar logic_scalar(bool b) { return Scalar{TypeId::logic, b ? 1u : 0u}; }
// Whether a condition's value is true, as the conditionals and loops test it.
inline bool scalar_true(Scalar condition) { return condition.type != TypeId::logic || condition.bits != 0; }

// The operator's native, when it has quick cases.
inline FastOp fast_op_of(const Callable* op) {
    return op->native_index < 0 ? FastOp::none : g_fast_ops[op->native_index];
}

// Leaves the result in `left` and returns true when the operator has a fast case for the
// operands.
inline __attribute__((always_inline)) bool fast_op(FastOp f, Scalar& left, Scalar right) {
    if (left.type == TypeId::integer && right.type == TypeId::integer) {
        int64_t a = left.integer(), b = right.integer();
        auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
        switch (f) {
        case FastOp::add: left = integer_scalar(wrapping(ua + ub)); return true;
        case FastOp::subtract: left = integer_scalar(wrapping(ua - ub)); return true;
        case FastOp::multiply: left = integer_scalar(wrapping(ua * ub)); return true;
        // Division by zero, and by -1 (whose quotient may overflow), take the general path.
        case FastOp::divide:
            if (b == 0 || b == -1) return false;
            left = a % b == 0 ? integer_scalar(a / b) : decimal_scalar(static_cast<double>(a) / static_cast<double>(b));
            return true;
        case FastOp::remainder:
            if (b == 0 || b == -1) return false;
            left = integer_scalar(a % b);
            return true;
        case FastOp::lesser: left = logic_scalar(a < b); return true;
        case FastOp::greater: left = logic_scalar(a > b); return true;
        case FastOp::lesser_equal: left = logic_scalar(a <= b); return true;
        case FastOp::greater_equal: left = logic_scalar(a >= b); return true;
        case FastOp::equal: left = logic_scalar(a == b); return true;
        case FastOp::not_equal: left = logic_scalar(a != b); return true;
        default: return false;
        }
    }
    bool ld = left.type == TypeId::decimal, rd = right.type == TypeId::decimal;
    if ((ld && (rd || right.type == TypeId::integer)) || (rd && left.type == TypeId::integer)) {
        double a = ld ? left.decimal() : static_cast<double>(left.integer());
        double b = rd ? right.decimal() : static_cast<double>(right.integer());
        switch (f) {
        case FastOp::add: left = decimal_scalar(a + b); return true;
        case FastOp::subtract: left = decimal_scalar(a - b); return true;
        case FastOp::multiply: left = decimal_scalar(a * b); return true;
        // Division by zero raises its error on the general path.
        case FastOp::divide:
            if (b == 0.0) return false;
            left = decimal_scalar(a / b);
            return true;
        case FastOp::lesser:
        case FastOp::greater:
        case FastOp::lesser_equal:
        case FastOp::greater_equal: {
            long double x = ld ? left.decimal() : static_cast<long double>(left.integer());
            long double y = rd ? right.decimal() : static_cast<long double>(right.integer());
            int order = (x > y) - (x < y);  // 0 for a NaN, as the natives have it
            bool r = f == FastOp::lesser ? order < 0
                     : f == FastOp::greater ? order > 0
                     : f == FastOp::lesser_equal ? order <= 0
                                                 : order >= 0;
            left = logic_scalar(r);
            return true;
        }
        default: return false;
        }
    }
    return false;
}

// fast_op for an operator on cells.
inline __attribute__((always_inline)) bool fast_infix(const Callable* op, Value& left, const Value& right) {
    FastOp f = fast_op_of(op);
    if (f == FastOp::none) return false;
    Scalar result = Scalar::of(left);
    if (!fast_op(f, result, Scalar::of(right))) return false;
    left = result.cell();
    return true;
}

}  // namespace

void init_fast_operators() {
    for (int i = 0; i < kNativeCount; ++i) {
        FastOp op;
        switch (kNativeTable[i].trait) {
        case NativeTrait::op_add: op = FastOp::add; break;
        case NativeTrait::op_subtract: op = FastOp::subtract; break;
        case NativeTrait::op_multiply: op = FastOp::multiply; break;
        case NativeTrait::op_divide: op = FastOp::divide; break;
        case NativeTrait::op_remainder: op = FastOp::remainder; break;
        case NativeTrait::op_lesser: op = FastOp::lesser; break;
        case NativeTrait::op_greater: op = FastOp::greater; break;
        case NativeTrait::op_lesser_equal: op = FastOp::lesser_equal; break;
        case NativeTrait::op_greater_equal: op = FastOp::greater_equal; break;
        case NativeTrait::op_equal: op = FastOp::equal; break;
        case NativeTrait::op_not_equal: op = FastOp::not_equal; break;
        default: continue;
        }
        g_fast_ops[i] = op;
    }
}

// An operator called as a native: apart from the evaluation loop, so that the loop keeps a
// fixed frame and a long chain of operators does not pile its argument cells up on the stack.
[[gnu::noinline]] static Value call_infix(Callable* op, const Value& left, const Value& right) {
    int cells = op->total > 2 ? op->total : 2;
    auto* args = static_cast<Value*>(alloca(sizeof(Value) * cells));
    if (cells > 2) std::memset(static_cast<void*>(args + 2), 0, sizeof(Value) * (cells - 2));
    args[0] = left;
    args[1] = right;
    return invoke(op, args, 2);
}

// The operators after an operand, each applied to the value so far and the operand after it.
static inline __attribute__((always_inline)) void apply_operators(Series* block, int32_t& pos, Value& left) {
    while (Callable* op = infix_at(block, pos)) {
        ++pos;
        bool ignored = false;
        Value right = eval_operand(block, pos, ignored);
        if (!fast_infix(op, left, right)) left = call_infix(op, left, right);
    }
}

Value eval_expression(Series* block, int32_t& pos) {
    bool settled = false;
    Value left = eval_operand(block, pos, settled);
    // An assignment statement is mostly followed by the next statement, which its expression
    // has just looked at.
    if (__builtin_expect(settled, 0)) return left;
    apply_operators(block, pos, left);
    return left;
}

// --- running plans (plan.h) -------------------------------------------------------------------

Callable* infix_operator_at(Series* block, int32_t pos) { return infix_at(block, pos); }

uint8_t quick_operator(const Callable* op) { return static_cast<uint8_t>(fast_op_of(op)); }

Value* path_field_of(const Value& record, Series* path) {
    Value& key = path->cells_for_hints()[1];
    if (record.type == TypeId::object) return context_find_hinted(record.context, key);
    if (record.type == TypeId::block && record.series) {
        int32_t at = block_field_at(record, key);
        // Read here; a set-path writes it through cells_to_write.
        return at >= 0 ? record.series->cells_for_hints() + at + 1 : nullptr;
    }
    return nullptr;
}

namespace {

// An operand of a plan: its number literal, or its word's value when that is a number.
inline bool plan_operand(const PlanInstr& in, Value* const* slots, Scalar& out) {
    if (in.op == PlanOp::number) {
        out = Scalar{in.type, in.bits};
        return true;
    }
    const Value* v = slots[in.slot];
    if (v->type != TypeId::integer && v->type != TypeId::decimal) return false;
    out = Scalar::of(*v);
    return true;
}

// An operator of a plan applied in place, when its word's value is still an infix operator and
// has a quick case for the operands. Mostly it is the very operator planned, whose cases are
// known; an operator is never made plain again, so that one is still infix.
inline __attribute__((always_inline)) bool plan_operator(const PlanInstr& in, Value* const* slots, Scalar& left,
                                                           Scalar right) {
    const Value* v = slots[in.slot];
    if (!v || v->type != TypeId::native) return false;
    FastOp f;
    if (__builtin_expect(v->callable == in.fn, 1)) {
        f = static_cast<FastOp>(in.quick);
    } else {
        if (!v->callable->infix) return false;
        f = fast_op_of(v->callable);
    }
    return fast_op(f, left, right);
}

// The word of a call step still names the native planned, and the walker's call of it would
// neither take refinements named by a path nor overflow the depth.
inline bool plan_callee(const PlanInstr& in, Value* const* slots) {
    const Value* v = slots[in.slot];
    return v->type == TypeId::native && v->callable == in.fn && g_interp.pending_count == 0 &&
           g_interp.depth + in.depth <= g_depth_limit;
}

// A call of a native without effects on the value on top.
inline bool plan_call(const PlanInstr& in, Value* const* slots, Scalar& top) {
    if (!plan_callee(in, slots)) return false;
    switch (static_cast<PlanCall>(in.quick)) {
    case PlanCall::math: {
        double x;
        if (top.type == TypeId::integer) x = static_cast<double>(top.integer());
        else if (top.type == TypeId::decimal) x = top.decimal();
        else return false;
        top = decimal_scalar(in.math->apply(x));
        return true;
    }
    case PlanCall::odd: top = logic_scalar(numbers::odd_number(top.type, top.bits)); return true;
    case PlanCall::even: top = logic_scalar(numbers::even_number(top.type, top.bits)); return true;
    }
    return false;
}

// A field read through a path of two words, when the path is unchanged, its first word names
// a record (object or block) and the field is found in it as the walker's quick cases find it,
// holding a number.
[[gnu::noinline]] bool plan_path(const PlanInstr& in, Value* const* slots, Scalar& out) {
    if (in.series->stamp != in.stamp) return false;
    const Value* field = path_field_of(*slots[in.slot], in.series);
    if (!field || (field->type != TypeId::integer && field->type != TypeId::decimal)) return false;
    out = Scalar::of(*field);
    return true;
}

// The word after the expression names no operator.
inline bool plan_no_operator(const PlanInstr& in, Value* const* slots) {
    const Value* v = slots[in.slot];
    return !(v && v->type == TypeId::native && v->callable->infix);
}

// How the steps of a statement ended: handed back to the walker with nothing done, done, or
// to be taken up by the walker after the last call of a function made (resume_statement).
enum class StepsEnd : uint8_t { bail, done, resume };

// A statement with calls of functions while its steps run (plan.h, PlanSite).
struct CallRun {
    Series* s;          // the statement's block and first cell
    int32_t pos;
    uint64_t stamp;     // the block's stamp when it began
    int base;           // the evaluation depth then
    const PlanSite* site;  // the last call made, or null
    Value value;        // its value
    Scalar lefts[kMaxPlanFrames];  // the values waiting for it, by frame
};

// Sets the evaluation depth for a while, and puts it back on every way out.
class DepthAt {
public:
    explicit DepthAt(int depth) : m_saved(g_interp.depth) { g_interp.depth = depth; }
    ~DepthAt() { g_interp.depth = m_saved; }
    DepthAt(const DepthAt&) = delete;
    DepthAt& operator=(const DepthAt&) = delete;

private:
    int m_saved;
};

// The largest frame a planned call sets up in place: arguments and locals.
constexpr int kInPlaceFrameSlots = 8;

// A small function frame, put back as it was before the call on every way out of the body (as
// invoke_function puts a frame back). `One`: a frame of one slot, the commonest, without loops.
template <bool One>
class SmallFrame {
public:
    __attribute__((always_inline)) explicit SmallFrame(Context* frame) : m_frame(frame), m_count(frame->count) {
        if (One) m_saved[0] = frame->values[0];
        else
            for (int32_t i = 0; i < m_count; ++i) m_saved[i] = frame->values[i];
    }
    __attribute__((always_inline)) ~SmallFrame() {
        if (__builtin_expect(m_frame->count > m_count, 0)) context_truncate(m_frame, m_count);
        if (One) m_frame->values[0] = m_saved[0];
        else
            for (int32_t i = 0; i < m_count; ++i) m_frame->values[i] = m_saved[i];
    }
    SmallFrame(const SmallFrame&) = delete;
    SmallFrame& operator=(const SmallFrame&) = delete;

private:
    Context* m_frame;
    int32_t m_count;
    Value m_saved[One ? 1 : kInPlaceFrameSlots];
};

Value run_function_body(Series* s, Plan* plan);

// The in-place call's frame set up, the body run, the frame put back (call_planned).
template <bool One>
inline Value run_in_place(Callable* c, Context* frame, Series* body, Value* args, int n) {
    SmallFrame<One> restore(frame);
    CurrentRestore current;
    if (One) {
        frame->values[0] = args[0];
    } else {
        for (int i = 0; i < n; ++i) frame->values[c->frame_slot[i]] = args[i];
        // Locals start as none at every call, whatever a caller left in them.
        for (int i = n; i < frame->count; ++i) frame->values[c->frame_slot[i]] = none_value();
    }
    g_interp.current = frame;
    Value result = run_function_body(body, body->plan);
    if (g_interp.unwind == Unwind::return_) {
        g_interp.unwind = Unwind::none;
        result = g_interp.return_value;
        g_interp.return_value = none_value();
    }
    return result;
}

// The single-slot frame, the commonest, inlined into the call; a larger frame apart, so that its
// saved cells do not enlarge every planned call's stack frame (a recursion through planned calls
// must take no more stack a level than the walker's).
__attribute__((always_inline)) inline Value run_in_place_one(Callable* c, Context* frame, Series* body, Value* args,
                                                             int n) {
    return run_in_place<true>(c, frame, body, args, n);
}
[[gnu::noinline]] Value run_in_place_small(Callable* c, Context* frame, Series* body, Value* args, int n) {
    return run_in_place<false>(c, frame, body, args, n);
}

// invoke_function for a planned call, at `depth`, the level the walker's call adds (its room is
// checked). A function given every argument cell (no refinements), whose frame is its arguments
// and locals and is small, without a shortcut, running its own body by a plan in force and
// keeping its returns, is called in place when the body's level leaves room too: what
// invoke_function does for it, without its general frame save, both levels taken at once.
inline __attribute__((always_inline)) Value call_planned(Callable* c, Value* args, int n, int depth) {
    Context* frame = c->frame;
    Series* body = c->body.series;
    if (c->quick || c->passes_return || c->runs_shared || !frame || n != c->total ||
        frame->count != c->total + c->local_count || frame->count > kInPlaceFrameSlots || !c->frame_slot ||
        !body || !plan_in_force(body->plan, body) || depth + 1 > g_depth_limit || stack_exhausted()) {
        DepthAt at(depth);
        return invoke_function(c, args, n);
    }
    DepthAt at(depth + 1);
    return frame->count == 1 ? run_in_place_one(c, frame, body, args, n) : run_in_place_small(c, frame, body, args, n);
}

// A call of a function planned: made as the walker makes it (call_with_one, gather_small) when
// the word still names the function and the depth leaves room; then what the call may have
// changed is looked at before the steps go on: the blocks read, where the words are found, and
// the value, which the steps take only as a number.
// Within the steps' own frame: a recursion through planned calls piles up one frame fewer.
inline __attribute__((always_inline)) bool plan_function_call(const PlanInstr& in, const PlanStep* step,
                                                               const Scalar* stack, Scalar*& top, CallRun& run) {
    const Value* v = step->slots[in.slot];
    if (v->type != TypeId::function || v->callable != in.fn || g_interp.pending_count != 0 ||
        run.base + in.depth > g_depth_limit || stack_exhausted())
        return false;
    int n = in.args;
    Value args[kMaxPlanCallArgs];
    top -= n;
    for (int i = 0; i < n; ++i) args[i] = top[i].cell();
    const PlanSite& site = step->sites[in.quick];
    g_interp.last_block = site.last_series;
    g_interp.last_index = site.last_pos;
    // At the level the walker's call adds, whose room is checked above.
    run.value = call_planned(in.fn, args, n, run.base + in.depth);
    run.site = &site;
    for (unsigned waiting = site.waiting; waiting; waiting &= waiting - 1) {
        int k = __builtin_ctz(waiting);
        // Field by field, as the entry was written (see run_plan_steps' end).
        run.lefts[k].type = stack[site.frame[k].left].type;
        run.lefts[k].bits = stack[site.frame[k].left].bits;
    }
    bool unchanged = run.s->stamp == run.stamp;
    for (unsigned parens = site.parens; parens; parens &= parens - 1) {
        const PlanFrame& f = site.frame[__builtin_ctz(parens)];
        if (f.series->stamp != f.stamp) unchanged = false;
    }
    if (!unchanged) return false;
    if (step->epoch != g_context_epoch || step->current != g_interp.current) {
        if (!find_plan_slots(const_cast<PlanStep*>(step), run.s, run.pos)) return false;
    }
    const Value& r = run.value;
    if (r.type != TypeId::integer && r.type != TypeId::decimal) return false;
    *top++ = Scalar::of(r);
    return true;
}

// The walker takes up a statement after the last call of a function its steps made, as it would
// stand there (PlanSite): the call's value, the operator and value waiting for it, the rest of
// its expression, and so on out through the parens to the statement's expression, each at its
// own depth. Returns the expression's value and leaves pos after it.
[[gnu::noinline]] Value resume_statement(const CallRun& run, int32_t& pos) {
    const PlanSite& site = *run.site;
    Value v = run.value;
    pos = site.pos;
    for (int k = 0; k < site.frames; ++k) {
        const PlanFrame& f = site.frame[k];
        DepthAt at(run.base + f.level);
        if (f.op) {
            Value left = run.lefts[k].cell();
            if (!fast_infix(f.op, left, v)) left = call_infix(f.op, left, v);
            v = left;
        }
        apply_operators(f.series, pos, v);
        if (f.paren) {
            walk_statements(f.series, pos, v);
            pos = f.after;
        }
    }
    return v;
}

// An operator step of the kind of operator planned: the checks and the case are those of
// plan_operator, with the case known.
template <FastOp F>
inline __attribute__((always_inline)) bool quick_operator_step(const PlanInstr& in, Value* const* slots, Scalar& left,
                                                                Scalar right) {
    const Value* v = slots[in.slot];
    if (__builtin_expect(v && v->type == TypeId::native && v->callable == in.fn, 1)) return fast_op(F, left, right);
    return plan_operator(in, slots, left, right);
}

// The general steps: operands on a stack, each operator taking the two on top. Each step goes
// straight to the next one's case (the cases are many and short, and a jump per case predicts
// better than one shared switch). Apart from the statement loop, whose frame every nested block
// run adds to the stack.
// Instantiated twice: statements without calls of functions (kCalls false, `run` null) keep the
// lean case of the common steps.
template <bool kCalls>
[[gnu::noinline]] StepsEnd run_plan_steps(const PlanStep* step, Scalar& result, CallRun* run) {
    static void* const kRuns[] = {
        &&number, &&word, &&infix, &&paren, &&not_infix, &&call, &&callee, &&path, &&fcall, &&op_check, &&apply,
        &&end,  // by PlanOp
        &&infix, &&add, &&subtract, &&multiply, &&divide, &&remainder, &&lesser, &&greater,  // by FastOp
        &&lesser_equal, &&greater_equal, &&equal, &&not_equal,
        &&word, &&word_add, &&word_subtract, &&word_multiply, &&word_divide, &&word_remainder,  // word, then
        &&word_lesser, &&word_greater, &&word_lesser_equal, &&word_greater_equal, &&word_equal, &&word_not_equal,
        &&number, &&number_add, &&number_subtract, &&number_multiply, &&number_divide, &&number_remainder,
        &&number_lesser, &&number_greater, &&number_lesser_equal, &&number_greater_equal, &&number_equal,
        &&number_not_equal,
    };
    static_assert(kQuickKinds == static_cast<int>(FastOp::not_equal) + 1);
    static_assert(sizeof kRuns / sizeof kRuns[0] == kNumberThenOpRuns + kQuickKinds);
    Scalar stack[kMaxPlanStack];
    Scalar* top = stack;  // the next free entry
    Value* const* slots = step->slots;
    const PlanInstr* in = step->code;
#define VANTO_NEXT_STEP goto* kRuns[(++in)->run]
#define VANTO_QUICK_STEP(F)                                                          \
    --top;                                                                           \
    if (!quick_operator_step<F>(*in, slots, top[-1], top[0])) goto failed;          \
    VANTO_NEXT_STEP
    goto* kRuns[in->run];
number:
    *top++ = Scalar{in->type, in->bits};
    VANTO_NEXT_STEP;
word:
    if (!plan_operand(*in, slots, *top++)) goto failed;
    VANTO_NEXT_STEP;
infix:
    --top;
    if (!plan_operator(*in, slots, top[-1], top[0])) goto failed;
    VANTO_NEXT_STEP;
paren:
    if (in->series->stamp != in->stamp || g_interp.depth + in->depth > g_depth_limit) goto failed;
    VANTO_NEXT_STEP;
not_infix:
    if (!plan_no_operator(*in, slots)) goto failed;
    VANTO_NEXT_STEP;
call:
    if (!plan_call(*in, slots, top[-1])) goto failed;
    VANTO_NEXT_STEP;
callee:
    if (!plan_callee(*in, slots)) goto failed;
    VANTO_NEXT_STEP;
path:
    if (!plan_path(*in, slots, *top++)) goto failed;
    VANTO_NEXT_STEP;
fcall:
    if (!kCalls || !plan_function_call(*in, step, stack, top, *run)) goto failed;
    VANTO_NEXT_STEP;
op_check: {
    const Value* v = slots[in->slot];
    if (!kCalls || !v || v->type != TypeId::native || v->callable != in->fn) goto failed;
    VANTO_NEXT_STEP;
}
apply:
    --top;
    if (!kCalls || !fast_op(static_cast<FastOp>(in->quick), top[-1], top[0])) goto failed;
    VANTO_NEXT_STEP;
add:
    VANTO_QUICK_STEP(FastOp::add);
subtract:
    VANTO_QUICK_STEP(FastOp::subtract);
multiply:
    VANTO_QUICK_STEP(FastOp::multiply);
divide:
    VANTO_QUICK_STEP(FastOp::divide);
remainder:
    VANTO_QUICK_STEP(FastOp::remainder);
lesser:
    VANTO_QUICK_STEP(FastOp::lesser);
greater:
    VANTO_QUICK_STEP(FastOp::greater);
lesser_equal:
    VANTO_QUICK_STEP(FastOp::lesser_equal);
greater_equal:
    VANTO_QUICK_STEP(FastOp::greater_equal);
equal:
    VANTO_QUICK_STEP(FastOp::equal);
not_equal:
    VANTO_QUICK_STEP(FastOp::not_equal);
// An operand and the operator after it: the operand is the operator's right one.
#define VANTO_WORD_THEN(F)                                                           \
    {                                                                                \
        const Value* v = slots[in->slot];                                            \
        if (v->type != TypeId::integer && v->type != TypeId::decimal) goto failed;  \
        Scalar right = Scalar::of(*v);                                               \
        ++in;                                                                        \
        if (!quick_operator_step<F>(*in, slots, top[-1], right)) goto failed;       \
        VANTO_NEXT_STEP;                                                             \
    }
#define VANTO_NUMBER_THEN(F)                                                         \
    {                                                                                \
        Scalar right{in->type, in->bits};                                            \
        ++in;                                                                        \
        if (!quick_operator_step<F>(*in, slots, top[-1], right)) goto failed;       \
        VANTO_NEXT_STEP;                                                             \
    }
word_add:
    VANTO_WORD_THEN(FastOp::add);
word_subtract:
    VANTO_WORD_THEN(FastOp::subtract);
word_multiply:
    VANTO_WORD_THEN(FastOp::multiply);
word_divide:
    VANTO_WORD_THEN(FastOp::divide);
word_remainder:
    VANTO_WORD_THEN(FastOp::remainder);
word_lesser:
    VANTO_WORD_THEN(FastOp::lesser);
word_greater:
    VANTO_WORD_THEN(FastOp::greater);
word_lesser_equal:
    VANTO_WORD_THEN(FastOp::lesser_equal);
word_greater_equal:
    VANTO_WORD_THEN(FastOp::greater_equal);
word_equal:
    VANTO_WORD_THEN(FastOp::equal);
word_not_equal:
    VANTO_WORD_THEN(FastOp::not_equal);
number_add:
    VANTO_NUMBER_THEN(FastOp::add);
number_subtract:
    VANTO_NUMBER_THEN(FastOp::subtract);
number_multiply:
    VANTO_NUMBER_THEN(FastOp::multiply);
number_divide:
    VANTO_NUMBER_THEN(FastOp::divide);
number_remainder:
    VANTO_NUMBER_THEN(FastOp::remainder);
number_lesser:
    VANTO_NUMBER_THEN(FastOp::lesser);
number_greater:
    VANTO_NUMBER_THEN(FastOp::greater);
number_lesser_equal:
    VANTO_NUMBER_THEN(FastOp::lesser_equal);
number_greater_equal:
    VANTO_NUMBER_THEN(FastOp::greater_equal);
number_equal:
    VANTO_NUMBER_THEN(FastOp::equal);
number_not_equal:
    VANTO_NUMBER_THEN(FastOp::not_equal);
#undef VANTO_NUMBER_THEN
#undef VANTO_WORD_THEN
#undef VANTO_QUICK_STEP
#undef VANTO_NEXT_STEP
end:
    // Field by field: the entry was written so, and a whole 16-byte read of it would wait for
    // those stores to reach the cache.
    result.type = stack[0].type;
    result.bits = stack[0].bits;
    return StepsEnd::done;
failed:
    // Past a call, the walker takes the statement up after the last one made.
    return kCalls && run->site ? StepsEnd::resume : StepsEnd::bail;
}

// A set-path statement's store, as eval_set_path makes it, when the path is unchanged and its
// field is found as the walker's quick cases find it; false, with nothing stored, otherwise.
[[gnu::noinline]] bool set_planned_path(const PlanStep* step, const Value& value) {
    if (step->path->stamp != step->path_stamp) return false;
    const Value& record = *step->target;
    Value* field = path_field_of(record, step->path);
    if (!field) return false;
    // A block's cell is written as any cell is, moving its stamp.
    if (record.type == TypeId::block) field = record.series->cells_to_write() + (field - record.series->cells());
    *field = value;
    return true;
}

// A conditional statement whose condition the steps have worked out: the rest is the walker's
// (gather_either, gather_if): the conditional's level, its last block read, the chosen block
// run, at the level of its do_block. `Levels` takes them: a DepthGuard each, or both at once.
template <class Levels>
inline __attribute__((always_inline)) Value planned_branch(const PlanStep* step, Series* s, Scalar condition) {
    Levels depth;
    g_interp.last_block = s;
    g_interp.last_index = step->last_pos;
    bool truth = scalar_true(condition);
    if (step->branch == PlanBranch::if_ && !truth) return none_value();
    // A block as planned (the statement's block is unchanged): run_branch's do_block, in place.
    Series* chosen = s->cells()[truth ? step->yes : step->no].series;
    [[maybe_unused]] typename Levels::Second block_depth;
    // A block of one word naming no function (`[n]`): read here as the walker reads it, its
    // word's value, with nothing after it that could be an operator.
    if (chosen->length == 1 && chosen->cells()[0].type == TypeId::word) {
        Value* slot = lookup_cell(chosen->cells_for_hints()[0]);
        if (slot && !is_any_function(slot->type)) {
            g_interp.last_block = chosen;
            g_interp.last_index = 0;
            return *slot;
        }
    }
    return run_block(chosen);
}

// The two levels of a chosen block taken one by one, each raising "stack-overflow" should it
// pass the bound.
struct GuardedLevels : DepthGuard {
    using Second = DepthGuard;
};
// Both taken at once, where they leave room.
struct TwoLevels : DepthAt {
    TwoLevels() : DepthAt(g_interp.depth + 2) {}
    struct Second {};
};

[[gnu::noinline, gnu::cold]] Value guarded_branch(const PlanStep* step, Series* s, Scalar condition) {
    return planned_branch<GuardedLevels>(step, s, condition);
}

inline __attribute__((always_inline)) Value run_planned_branch(const PlanStep* step, Series* s, Scalar condition) {
    if (__builtin_expect(g_interp.depth + 2 > g_depth_limit, 0)) return guarded_branch(step, s, condition);
    return planned_branch<TwoLevels>(step, s, condition);
}

// Two operands and an operator, the steps from `code` on, worked out without the stack.
inline __attribute__((always_inline)) bool plan_binary(const PlanInstr* code, Value* const* slots, Scalar& result) {
    Scalar right;
    return plan_operand(code[0], slots, result) && plan_operand(code[1], slots, right) &&
           plan_operator(code[2], slots, result, right);
}

// A statement of two operands and an operator (PlanStep::binary, not a conditional): its value,
// when the word after it, if any, names no operator.
inline __attribute__((always_inline)) bool plan_binary_statement(const PlanStep* step, Scalar& value) {
    return plan_binary(step->code, step->slots, value) &&
           (step->count != 4 || plan_no_operator(step->code[3], step->slots));
}

// A conditional's condition when it is two operands and an operator (`either n < 2`), worked
// out without the stack or a frame of its own.
inline __attribute__((always_inline)) bool plan_binary_condition(const PlanStep* step, Scalar& condition) {
    return plan_callee(step->code[0], step->slots) && plan_binary(step->code + 1, step->slots, condition);
}

// A conditional's condition when it is a call of a native without effects on one operand
// (`either odd? i`), worked out as plan_binary_condition works its one out.
inline __attribute__((always_inline)) bool plan_unary_condition(const PlanStep* step, Scalar& condition) {
    return plan_callee(step->code[0], step->slots) && plan_operand(step->code[1], step->slots, condition) &&
           plan_call(step->code[2], step->slots, condition);
}

// A conditional statement's condition, worked out by the way its shape allows; false, with
// nothing done, when the walker must run the statement.
inline __attribute__((always_inline)) bool plan_condition(const PlanStep* step, Scalar& condition) {
    return step->binary  ? plan_binary_condition(step, condition)
           : step->unary ? plan_unary_condition(step, condition)
                         : run_plan_steps<false>(step, condition, nullptr) == StepsEnd::done;
}

// Runs handed back to the walker after which a planned statement is left to it.
constexpr int kMaxBails = 8;

// run_planned_step for a statement with calls of functions, in the statement loop's frame as
// run_planned_special is. Once a call is made it ends as the walker would end it: the
// assignment is the walker's, and so is the rest of the statement when the steps could not go
// on.
inline __attribute__((always_inline)) bool run_planned_calls(const PlanStep* step, Series* s, int32_t& pos,
                                                              Value& result) {
    // The set-word or set-path as the statement began, which the walker assigns through.
    Value first;
    if (step->store != PlanStore::none) first = s->cells()[pos];
    CallRun run;
    run.s = s;
    run.pos = pos;
    run.stamp = s->stamp;
    run.base = g_interp.depth;
    run.site = nullptr;
    Scalar number;
    StepsEnd ended = run_plan_steps<true>(step, number, &run);
    if (ended == StepsEnd::bail) return false;
    Value v;
    int32_t end;
    if (ended == StepsEnd::done) {
        v = number.cell();
        end = step->end;
        if (step->last_after_calls) {
            g_interp.last_block = step->last_series;
            g_interp.last_index = step->last_pos;
        }
    } else {
        v = resume_statement(run, end);
        // Taken up again and again: left to the walker.
        auto* mutable_step = const_cast<PlanStep*>(step);
        Plan* plan = s->plan;
        if (++mutable_step->bails > kMaxBails && plan && plan->steps && plan->stamp == s->stamp && pos < s->length &&
            plan->steps[pos] == step)
            plan->steps[pos] = &g_walk_step;
    }
    if (step->store == PlanStore::word) store_set_word(s, pos, first, v);
    else if (step->store == PlanStore::path) eval_set_path(first, v);
    result = v;
    pos = end;
    return true;
}

// The block a conditional that ends its block chooses, when the statement loop may run it in
// place of the block it ends (see run_plan): its plan is in force and the two levels the walker
// adds for it leave room. Those levels are then taken, and the last position is the walker's.
// Null otherwise, with nothing done.
inline Series* enter_tail_block(const PlanStep* step, Series* s, Scalar condition) {
    if (step->end != s->length || g_interp.depth + 2 > g_depth_limit) return nullptr;
    bool truth = scalar_true(condition);
    if (step->branch == PlanBranch::if_ && !truth) return nullptr;
    Series* chosen = s->cells()[truth ? step->yes : step->no].series;
    if (!plan_in_force(chosen->plan, chosen)) return nullptr;
    g_interp.last_block = s;
    g_interp.last_index = step->last_pos;
    g_interp.depth += 2;
    return chosen;
}

// run_planned_step for the statements it hands over: a conditional, a set-path, calls. In the
// statement loop's frame: a conditional's block run from here adds no frame of its own, and
// one that ends its block is left in `tail` for the loop to enter (enter_tail_block), when
// `may_enter` allows.
inline __attribute__((always_inline)) bool run_planned_special(const PlanStep* step, Series* s, int32_t& pos,
                                                                Value& result, bool may_enter, Series*& tail) {
    Scalar number;
    if (step->branch != PlanBranch::none) {
        if (!plan_condition(step, number)) return false;
        pos = step->end;
        if (may_enter && (tail = enter_tail_block(step, s, number))) return true;
        result = run_planned_branch(step, s, number);
        return true;
    }
    if (step->site_count) return run_planned_calls(step, s, pos, result);
    if (run_plan_steps<false>(step, number, nullptr) != StepsEnd::done) return false;
    Value value = number.cell();
    if (!set_planned_path(step, value)) return false;
    result = value;
    g_interp.last_block = step->last_series;
    g_interp.last_index = step->last_pos;
    pos = step->end;
    return true;
}

// A planned statement of the block, its first cell at pos: true when it ran (pos then stands
// after it and `result` holds its value); false, with nothing done, when the walker must run
// it.
inline __attribute__((always_inline)) bool run_planned_step(PlanStep* step, Series* s, int32_t& pos, Value& result,
                                                             bool may_enter, Series*& tail) {
    if (step->epoch != g_context_epoch || step->current != g_interp.current) {
        if (!find_plan_slots(step, s, pos)) return false;
    }
#if VANTO_CHECKED
    else {
        check_plan_slots(step, s, pos);
    }
#endif
    if (__builtin_expect(step->special, 0)) return run_planned_special(step, s, pos, result, may_enter, tail);
    Scalar number;
    if (step->binary) {
        // One operator between two operands, the commonest statement.
        if (!plan_binary_statement(step, number)) return false;
    } else if (run_plan_steps<false>(step, number, nullptr) != StepsEnd::done) {
        return false;
    }
    Value value = number.cell();
    // As next_set_word stores it (a number names no function; a traced name is never planned).
    if (step->store == PlanStore::word) *step->target = value;
    result = value;
    g_interp.last_block = step->last_series;
    g_interp.last_index = step->last_pos;
    pos = step->end;
    return true;
}

// The step for the expression at pos, planned when first met.
inline PlanStep* step_at(Series* s, int32_t pos, Plan* plan) {
    PlanStep* step = plan->steps[pos];
    if (!step) {
        step = plan->steps[pos] = plan_step(s, pos);
        if (step != &g_walk_step) ++plan->planned;
    }
    return step;
}

// A step that the walker had to run again: past a few such runs it is left to the walker.
inline void bailed(PlanStep* step, Plan* plan, int32_t pos) {
    if (++step->bails > kMaxBails) plan->steps[pos] = &g_walk_step;
}

// The blocks a run of a plan has left to run, in place, the block chosen by the conditional
// that ends them (run_plan): each as the statement loop will take it up again once the chosen
// block ends, which is at its end unless the chosen block makes it longer. The two levels of
// evaluation each holds are given back on every way out.
struct EnteredBlocks {
    static constexpr int kMax = 2;
    struct Outer {
        Series* s;
        Plan* plan;
        int32_t end;
    };
    Outer outer[kMax];
    int count = 0;

    EnteredBlocks() = default;
    EnteredBlocks(const EnteredBlocks&) = delete;
    EnteredBlocks& operator=(const EnteredBlocks&) = delete;
    ~EnteredBlocks() { g_interp.depth -= 2 * count; }
};

// The statements of `s` from `pos` on, by its plan, `result` holding the value so far.
inline __attribute__((always_inline)) Value plan_statements(Series* s, Plan* plan, int32_t pos, Value result) {
    EnteredBlocks entered;
    for (;;) {
        while (pos < s->length && g_interp.unwind == Unwind::none) {
            // Changed by its own statements: the walker reads the rest.
            if (s->stamp != plan->stamp) {
                walk_statements(s, pos, result);
                break;
            }
            PlanStep* step = step_at(s, pos, plan);
            if (step != &g_walk_step) {
                Series* tail = nullptr;
                if (run_planned_step(step, s, pos, result, entered.count < EnteredBlocks::kMax, tail)) {
                    if (tail) {
                        // A conditional ending the block chose `tail`: its run is the rest of this one.
                        entered.outer[entered.count++] = EnteredBlocks::Outer{s, plan, pos};
                        s = tail;
                        plan = tail->plan;
                        pos = 0;
                        result = unset_value();
                    }
                    continue;
                }
                bailed(step, plan, pos);
            }
            result = eval_expression(s, pos);
        }
        if (entered.count == 0) return result;
        // The chosen block has ended: the conditional's value is its value, and the block it
        // ended goes on from after it.
        const EnteredBlocks::Outer& back = entered.outer[--entered.count];
        g_interp.depth -= 2;
        s = back.s;
        plan = back.plan;
        pos = back.end;
    }
}

// The rest of a block from `pos` on, as the walker would go on with it there.
[[gnu::noinline]] Value continue_block(Series* s, int32_t pos, Value result) {
    Plan* plan = s->plan;
    if (plan_in_force(plan, s)) return plan_statements(s, plan, pos, result);
    walk_statements(s, pos, result);
    return result;
}

// A function's body (its plan in force) of one conditional statement on two operands and an
// operator, the shape of most recursions (`either n < 2 [n] [(fib n - 1) + fib n - 2]`), run
// as the statement loop runs it but without the loop: the condition worked out, then a chosen
// block of one statement with calls of functions run here at the two levels the walker adds
// for the block, any other chosen block as the statement loop runs it apart; the rest of either
// block, should the statement have lengthened it, as the walker goes on. Any other body, or a
// condition that cannot be worked out here, goes to the statement loop. (Conditions of other
// shapes are left to the loop: worked out here too, they cost this path more than they save.)
[[gnu::noinline]] Value run_function_body(Series* s, Plan* plan) {
    PlanStep* step = plan->steps[0];
    Scalar condition;
    if (g_interp.unwind != Unwind::none || !step || step == &g_walk_step || step->branch == PlanBranch::none ||
        step->end != s->length || step->epoch != g_context_epoch || step->current != g_interp.current ||
        !step->binary || !plan_binary_condition(step, condition))
        return plan_statements(s, plan, 0, unset_value());
    bool truth = scalar_true(condition);
    // An if whose condition fails chooses nothing: the cell after its block is no block to read.
    bool chooses = truth || step->branch == PlanBranch::either;
    Series* chosen = chooses ? s->cells()[truth ? step->yes : step->no].series : nullptr;
    Plan* chosen_plan = chooses ? chosen->plan : nullptr;
    PlanStep* inner;
    Value result;
    if (chooses && plan_in_force(chosen_plan, chosen) &&
        (inner = chosen_plan->steps[0]) && inner != &g_walk_step && inner->end == chosen->length &&
        inner->site_count && g_interp.depth + 2 <= g_depth_limit) {
        // As enter_tail_block takes the block up.
        g_interp.last_block = s;
        g_interp.last_index = step->last_pos;
        DepthAt levels(g_interp.depth + 2);
        int32_t pos = 0;
        if (!((inner->epoch == g_context_epoch && inner->current == g_interp.current) ||
              find_plan_slots(inner, chosen, 0)) ||
            !run_planned_calls(inner, chosen, pos, result)) {
            bailed(inner, chosen_plan, 0);
            result = eval_expression(chosen, pos);
        }
        if (pos < chosen->length && g_interp.unwind == Unwind::none) result = continue_block(chosen, pos, result);
    } else {
        result = run_planned_branch(step, s, condition);
    }
    if (step->end < s->length && g_interp.unwind == Unwind::none) result = continue_block(s, step->end, result);
    return result;
}

}  // namespace

Value run_plan(Series* s, Plan* plan) { return plan_statements(s, plan, 0, unset_value()); }

namespace {

// The step of a loop's condition block when it is one planned two-operand statement (`i < n`)
// whose words are found where its plan found them: worked out as the block's plan would work
// it out, without a run of the block. Null otherwise.
inline PlanStep* condition_step(Series* cond) {
    Plan* plan = cond->plan;
    if (!plan_in_force(plan, cond)) return nullptr;
    PlanStep* step = plan->steps[0];
    if (step && step != &g_walk_step && step->binary && !step->special && step->end == cond->length &&
        step->epoch == g_context_epoch && step->current == g_interp.current)
        return step;
    return nullptr;
}

// The condition_step's statement run, as run_planned_step ends it (its value is a number or a
// logic, and no word after it names an operator); false, with nothing done, when the walker must
// run it.
inline __attribute__((always_inline)) bool planned_condition(const PlanStep* step, bool& holds) {
    Scalar number;
    if (!plan_binary_statement(step, number)) return false;
    if (step->store == PlanStore::word) *step->target = number.cell();
    holds = scalar_true(number);
    return true;
}

// A loop's condition, as do_block runs it, and whether it holds (is_true).
inline bool condition_holds(Series* cond) {
    DepthGuard depth;
    if (PlanStep* step = condition_step(cond)) {
        bool holds;
        if (planned_condition(step, holds)) {
            g_interp.last_block = step->last_series;
            g_interp.last_index = step->last_pos;
            return holds;
        }
    }
    return is_true(run_block(cond));
}

}  // namespace

// --- rounds: a loop's body run as one program ----------------------------------------------------
//
// A loop body whose statements, and those of the blocks its conditionals choose, are all planned
// statements that compute numbers and at most store them in words, with conditionals between
// them, can change none of what the statement loop checks before each statement: no block (its
// stamp), where a word is found (the context epoch, the current context), the depth, no unwind.
// Checked once before a stretch of rounds, those hold through it; each statement still checks
// all it reads (its operands are numbers, its operators and conditionals are the ones planned,
// no operator follows), as its plan does. The statements are laid out in one program: a
// conditional goes on to the statements of the block it chooses, whose last goes on after the
// conditional. A statement whose checks fail is handed back, with the rest of its round, to the
// statement loop, as the blocks stand there (continue_round).

struct RoundBlock {
    Series* s;
    Plan* plan;
    int16_t parent;     // the block whose conditional chooses this one; -1 for the body
    uint8_t level;      // conditionals between the body and this block
    int32_t after;      // in the parent block: the cell after that conditional
};

enum class RoundOp : uint8_t { binary, steps, conditional, jump, end };

struct RoundInstr {
    RoundOp op;
    int16_t block;          // the RoundBlock the statement stands in
    int32_t pos;            // the statement's first cell there
    const PlanStep* step;
    // conditional: where the statements of its blocks begin (no: -1 for an if), and the
    // instruction after them all; jump: where it goes (`after`).
    int32_t yes;
    int32_t no;
    int32_t after;
};

struct RoundProgram {
    int32_t count;
    int32_t blocks;
    RoundInstr* code;
    RoundBlock* block;
    int32_t need;       // levels of depth beyond the loop's that a run may check for
};

namespace {

// A program never to be made for this plan: a statement of it, or of a block it may choose,
// cannot run in one.
RoundProgram g_no_rounds{};

constexpr int kMaxRoundInstrs = 64;
constexpr int kMaxRoundBlocks = 16;
constexpr int kMaxRoundLevels = 4;
// Runs of the body after which, with no program made yet, none is sought any more.
constexpr int kMaxRoundTries = 8;

struct RoundBuilder {
    RoundInstr code[kMaxRoundInstrs];
    RoundBlock block[kMaxRoundBlocks];
    int count = 0;
    int blocks = 0;
    int need = 1;
    bool never = false;     // some statement can never be part of a program

    // Lays out the statements of `s`; false when they cannot be (yet).
    bool add_block(Series* s, int parent, int level, int32_t after) {
        Plan* plan = s->plan;
        if (!plan_in_force(plan, s) || blocks == kMaxRoundBlocks || level > kMaxRoundLevels) return false;
        int me = blocks++;
        block[me] = RoundBlock{s, plan, static_cast<int16_t>(parent), static_cast<uint8_t>(level), after};
        for (int32_t pos = 0; pos < s->length;) {
            PlanStep* step = plan->steps[pos];
            // Not looked at yet: perhaps next time.
            if (!step || count == kMaxRoundInstrs) return false;
            bool conditional = step->special && step->branch != PlanBranch::none && step->site_count == 0;
            if (step == &g_walk_step || (step->special && !conditional)) {
                never = true;
                return false;
            }
            int deepest = 0;
            for (int i = 0; i < step->count; ++i)
                if (step->code[i].depth > deepest) deepest = step->code[i].depth;
            need = std::max(need, 1 + 2 * level + deepest);
            int k = count++;
            code[k] = RoundInstr{conditional   ? RoundOp::conditional
                                 : step->binary ? RoundOp::binary
                                                : RoundOp::steps,
                                 static_cast<int16_t>(me), pos, step, -1, -1, -1};
            if (conditional) {
                // The chosen block's statements stand two levels further in.
                need = std::max(need, 1 + 2 * (level + 1));
                code[k].yes = count;
                if (!add_chosen(s->cells()[step->yes], me, level, step->end)) return false;
                int yes_jump = count - 1;
                if (step->branch == PlanBranch::either) {
                    code[k].no = count;
                    if (!add_chosen(s->cells()[step->no], me, level, step->end)) return false;
                }
                code[k].after = count;
                code[yes_jump].after = count;
                code[count - 1].after = count;
            }
            pos = step->end;
        }
        return true;
    }

    // A chosen block's statements, then a jump on after its conditional.
    bool add_chosen(const Value& cell, int parent, int level, int32_t after) {
        if (cell.type != TypeId::block || !cell.series || cell.index != 0) {
            never = true;
            return false;
        }
        if (!add_block(cell.series, parent, level + 1, after) || count == kMaxRoundInstrs) return false;
        code[count++] = RoundInstr{RoundOp::jump, -1, 0, nullptr, -1, -1, -1};
        return true;
    }

    RoundProgram* finish() {
        auto* p = gc_new<RoundProgram>();
        p->count = count + 1;
        p->blocks = blocks;
        p->code = static_cast<RoundInstr*>(gc_alloc(sizeof(RoundInstr) * (count + 1)));
        std::memcpy(static_cast<void*>(p->code), code, sizeof(RoundInstr) * count);
        p->code[count] = RoundInstr{RoundOp::end, -1, 0, nullptr, -1, -1, -1};
        p->block = static_cast<RoundBlock*>(gc_alloc(sizeof(RoundBlock) * blocks));
        std::memcpy(static_cast<void*>(p->block), block, sizeof(RoundBlock) * blocks);
        p->need = need;
        return p;
    }
};

// Whether the program still stands for the blocks as they are, with every statement's words
// found where the current context finds them.
bool rounds_hold(const RoundProgram* p) {
    for (int i = 0; i < p->blocks; ++i) {
        const RoundBlock& b = p->block[i];
        if (b.s->plan != b.plan || b.plan->stamp != b.s->stamp) return false;
    }
    for (int i = 0; i < p->count; ++i) {
        const RoundInstr& in = p->code[i];
        if (in.op == RoundOp::jump || in.op == RoundOp::end) continue;
        const RoundBlock& b = p->block[in.block];
        auto* step = const_cast<PlanStep*>(in.step);
        if (b.plan->steps[in.pos] != step) return false;
        if ((step->epoch != g_context_epoch || step->current != g_interp.current) &&
            !find_plan_slots(step, b.s, in.pos))
            return false;
    }
    return true;
}

// ready_rounds past its quick answers: the program checked, or made, and the depth.
[[gnu::noinline]] RoundProgram* check_rounds(Series* body, Plan* plan, RoundProgram* p) {
    if (p && !rounds_hold(p)) {
        plan->rounds = p = nullptr;
    }
    if (!p) {
        if (++plan->round_tries > kMaxRoundTries) {
            plan->rounds = &g_no_rounds;
            return nullptr;
        }
        RoundBuilder b;
        if (!b.add_block(body, -1, 0, 0)) {
            if (b.never) plan->rounds = &g_no_rounds;
            return nullptr;
        }
        p = plan->rounds = b.finish();
        if (!rounds_hold(p)) return nullptr;
    }
    if (g_interp.depth + p->need > g_depth_limit || g_interp.pending_count != 0) return nullptr;
    return p;
}

// The program for `body`'s rounds when it can run now; made when first it can be. `hopeless` is
// set when the body's plan can never have one: a loop then stops asking for the rest of its
// rounds (a program could only make them faster).
inline RoundProgram* ready_rounds(Series* body, bool& hopeless) {
    Plan* plan = body->plan;
    if (!plan_in_force(plan, body)) return nullptr;
    RoundProgram* p = plan->rounds;
    if (p == &g_no_rounds) {
        hopeless = true;
        return nullptr;
    }
    return check_rounds(body, plan, p);
}

// The rest of a round whose statement `in` could not run in the program, run as the statement
// loop runs it: that statement's block from it on, at the depth the walker has there, then the
// block around it from after the conditional that chose it, and so on out to the body. The
// body's value.
[[gnu::noinline]] Value continue_round(const RoundProgram* p, const RoundInstr* in, int base) {
    const RoundBlock* b = &p->block[in->block];
    int32_t pos = in->pos;
    Value v = unset_value();
    for (;;) {
        {
            DepthAt at(base + 1 + 2 * b->level);
            v = continue_block(b->s, pos, v);
        }
        if (b->parent < 0) return v;
        pos = b->after;
        b = &p->block[b->parent];
    }
}

enum class RoundsEnd : uint8_t {
    over,       // the loop is over (its condition failed, or its count, cap or an unwind ended it)
    round,      // a round was finished by the statement loop
    walker,     // the condition is the walker's: nothing of this round done
};

// What starts each round of `while`: its condition, worked out in place (condition_step), and
// the cap. The condition is the last thing the loop evaluates.
struct WhileGate {
    const PlanStep* cstep;
    int64_t cap;
    int64_t& rounds;
    static constexpr bool kBodyLast = false;

    bool next(RoundsEnd& end) {
        bool holds;
        if (!planned_condition(cstep, holds)) {
            end = RoundsEnd::walker;
            return false;
        }
        if (!holds || (cap > 0 && rounds >= cap)) {
            g_interp.last_block = cstep->last_series;
            g_interp.last_index = cstep->last_pos;
            end = RoundsEnd::over;
            return false;
        }
        ++rounds;
        return true;
    }
};

// What starts each round of `loop`: its count and the cap. The body is the last thing the loop
// evaluates.
struct CountGate {
    int64_t count;
    int64_t cap;
    int64_t& done;
    static constexpr bool kBodyLast = true;

    bool next(RoundsEnd& end) {
        if (done >= count || (cap > 0 && done >= cap)) {
            end = RoundsEnd::over;
            return false;
        }
        ++done;
        return true;
    }
};

// Runs a loop's rounds through the program while they may, each begun by `gate`; `result` is
// left with the value of the last body run.
template <class Gate>
RoundsEnd run_rounds(const RoundProgram* p, Gate& gate, Value& result) {
    const RoundInstr* code = p->code;
    Scalar value{TypeId::unset, 0};
    bool none = false;  // the body's value is none (an if whose condition failed)
    bool ran = false;
    // The statement run last, whose last operand the walker would have left as its position.
    const PlanStep* last = nullptr;
    RoundsEnd end;
    for (;;) {
        // Rounds run here enter no level, so no stack check would notice an interrupt.
        if (__builtin_expect(g_interrupted, 0)) raise_halt();
        if (!gate.next(end)) break;
        const RoundInstr* in = code;
        for (;;) {
            const PlanStep* step = in->step;
            switch (in->op) {
            case RoundOp::binary:
                if (!plan_binary_statement(step, value)) goto failed;
                if (step->store == PlanStore::word) *step->target = value.cell();
                none = false;
                last = step;
                ++in;
                continue;
            case RoundOp::steps:
                if (run_plan_steps<false>(step, value, nullptr) != StepsEnd::done) goto failed;
                if (step->store == PlanStore::word) *step->target = value.cell();
                none = false;
                last = step;
                ++in;
                continue;
            case RoundOp::conditional: {
                Scalar condition;
                if (!plan_condition(step, condition)) goto failed;
                last = step;
                if (scalar_true(condition)) {
                    in = code + in->yes;
                } else if (in->no >= 0) {
                    in = code + in->no;
                } else {
                    none = true;
                    in = code + in->after;
                }
                continue;
            }
            case RoundOp::jump: in = code + in->after; continue;
            case RoundOp::end: break;
            }
            break;
        }
        ran = true;
        continue;
    failed:
        result = continue_round(p, in, g_interp.depth);
        return eval::ends_loop() ? RoundsEnd::over : RoundsEnd::round;
    }
    if (ran) {
        result = none ? none_value() : value.cell();
        if (Gate::kBodyLast) {
            g_interp.last_block = last->last_series;
            g_interp.last_index = last->last_pos;
        }
    }
    return end;
}

}  // namespace

Value run_while(Series* cond, Series* body) {
    Value result = none_value();
    int64_t cap = eval::loop_limit(), rounds = 0;
    bool hopeless = false;
    for (;;) {
        // The condition block and the body at depth + 1, as the rounds below take them.
        if (!hopeless && g_interp.depth + 1 <= g_depth_limit) {
            if (PlanStep* cstep = condition_step(cond)) {
                if (const RoundProgram* p = ready_rounds(body, hopeless)) {
                    WhileGate gate{cstep, cap, rounds};
                    RoundsEnd end = run_rounds(p, gate, result);
                    if (end == RoundsEnd::over) break;
                    if (end == RoundsEnd::round) continue;
                }
            }
        }
        bool go = condition_holds(cond);
        if (eval::ends_loop() || !go || (cap > 0 && rounds >= cap)) break;
        ++rounds;
        {
            DepthGuard depth;
            result = run_block(body);
        }
        if (eval::ends_loop()) break;
    }
    return result;
}

Value run_loop(Series* body, int64_t count) {
    Value result = none_value();
    int64_t cap = eval::loop_limit(), done = 0;
    bool hopeless = false;
    while (done < count && (cap <= 0 || done < cap)) {
        // The body at depth + 1, as the rounds below take it.
        if (!hopeless && g_interp.depth + 1 <= g_depth_limit) {
            if (const RoundProgram* p = ready_rounds(body, hopeless)) {
                CountGate gate{count, cap, done};
                RoundsEnd end = run_rounds(p, gate, result);
                if (end == RoundsEnd::over) break;
                continue;
            }
        }
        ++done;
        {
            DepthGuard depth;
            result = run_block(body);
        }
        if (eval::ends_loop()) break;
    }
    return result;
}

Value run_unplanned(Series* s) {
    Plan* plan = s->plan;
    if (!plan || plan->stamp != s->stamp) plan = usable_plan(s);
    if (plan && (plan->planned > 0 || plan_still_worth_it(s, plan))) return run_plan(s, plan);
    return walk_block(s);
}

Value eval_value(const Value& v) {
    switch (v.type) {
    case TypeId::word:
    case TypeId::get_word: {
        Value* slot = lookup_word(v.word.sym, v.word.binding);
        if (!slot) raise_error(ErrorId::not_defined, v.word.sym->c_str());
        return *slot;
    }
    case TypeId::lit_word: return word_value(TypeId::word, v.word.sym, v.word.binding);
    case TypeId::paren: return do_block(v);
    default: return v;
    }
}

Value reduce_block(const Value& block) {
    if (block.type != TypeId::block && block.type != TypeId::paren) return block;
    Series* s = block.series;
    Value out = block_value(s->length - block.index > 0 ? s->length - block.index : 1);
    int32_t pos = block.index < 0 ? 0 : block.index;
    while (pos < s->length) {
        Value v = eval_expression(s, pos);
        series_append(out.series, v);
        if (g_interp.unwind != Unwind::none) break;
    }
    return out;
}

}  // namespace vanto
