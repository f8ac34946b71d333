// Making and renewing plans (see plan.h); running them is the evaluator's (eval.cpp).
#include "eval/plan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/memory.h"
#include "core/native_table.h"
#include "eval/eval.h"
#include "numbers/math.h"

namespace vanto {

namespace {

// Neither of the two plans below is one a block can run with: their stamp is one no series
// reaches.
constexpr uint64_t kNoStamp = std::numeric_limits<uint64_t>::max();
// The block has run once: a block run once is mostly never run again (a script's top level, a
// block given to `do` once), and is not worth a plan.
Plan g_ran_once{kNoStamp, 0, 0, 0, nullptr, nullptr, 0};

}  // namespace

PlanStep g_walk_step{};
// Nothing in the block could be planned, or it changed between runs too often.
Plan g_walk_only{kNoStamp, 0, 0, 0, nullptr, nullptr, 0};

namespace {

constexpr int kMaxRebuilds = 16;
// Runs of a plan begun after which a block without a planned statement is left to the walker.
constexpr int kRunsToPlan = 2;
constexpr int kMaxParenDepth = 8;
// Levels of evaluation (parens and calls) a statement may nest; the depth field holds them.
constexpr int kMaxLevels = 32;

// Calls of functions in a statement.
constexpr int kMaxPlanSites = 8;

struct Builder {
    PlanInstr code[kMaxPlanSteps];
    int count = 0;
    int words = 0;
    int operators = 0;
    int stack = 0;
    Series* last_series = nullptr;
    int32_t last_pos = 0;
    // Calls of functions may be planned where the walker can take the statement up after them:
    // not in the arguments of a call nor in a conditional's condition.
    bool calls_allowed = true;
    PlanSite sites[kMaxPlanSites];
    int site_count = 0;
    bool last_after_calls = true;
    // The expressions being planned, the statement's first.
    PlanFrame frames[kMaxPlanFrames];
    int frame_count = 0;

    static bool has_slot(PlanOp op) {
        return op != PlanOp::number && op != PlanOp::paren && op != PlanOp::apply && op != PlanOp::end;
    }
    PlanInstr* emit(PlanOp op, Series* s, int32_t pos, int stack_change) {
        stack += stack_change;
        if (stack > kMaxPlanStack) return nullptr;
        if (op == PlanOp::infix || op == PlanOp::call || op == PlanOp::apply) ++operators;
        return insert(count, op, s, pos);
    }
    // A step put before the steps from `at` on.
    PlanInstr* insert(int at, PlanOp op, Series* s, int32_t pos) {
        if (count == kMaxPlanSteps) return nullptr;
        for (int i = count; i > at; --i) code[i] = code[i - 1];
        ++count;
        PlanInstr& in = code[at];
        in = PlanInstr{};
        in.op = op;
        in.slot = static_cast<int16_t>(has_slot(op) ? words++ : -1);
        in.pos = pos;
        in.series = s;
        return &in;
    }
    // The operand the walker reads last so far.
    void operand_at(Series* s, int32_t pos) {
        last_series = s;
        last_pos = pos;
        last_after_calls = true;
    }
    bool enter(const PlanFrame& f) {
        if (frame_count == kMaxPlanFrames) return false;
        frames[frame_count++] = f;
        return true;
    }
};

bool plan_expression(Builder& b, Series* s, int32_t& p, int depth, int levels);

bool is_operand(PlanOp op) { return op == PlanOp::number || op == PlanOp::word; }

// A path of two words, a record's name and a field's: the only paths a plan reads or sets.
bool is_field_path(const Series* path) {
    return path && path->length == 2 && path->cells()[0].type == TypeId::word && path->cells()[1].type == TypeId::word;
}

// The field such a path names now, as a plan finds it (path_field_of in eval.cpp), or null.
const Value* path_field(Series* path) {
    Value& head = path->cells_for_hints()[0];
    if (head.word.binding && head.word.binding->standin) return nullptr;
    const Value* record = lookup_cell(head);
    return record ? path_field_of(*record, path) : nullptr;
}

// What a call of `fn` computes when it is a native without effects on one number: a math native
// (numbers/math.h), odd? or even?.
bool pure_call(const Callable* fn, PlanCall& kind, const numbers::PureMath*& math) {
    math = numbers::pure_math(fn);
    bool plain_native = fn->is_native && !fn->is_routine && fn->native_index >= 0;
    NativeTrait trait = plain_native ? kNativeTable[fn->native_index].trait : NativeTrait::none;
    if (math) kind = PlanCall::math;
    else if (trait == NativeTrait::test_odd) kind = PlanCall::odd;
    else if (trait == NativeTrait::test_even) kind = PlanCall::even;
    else return false;
    return fn->arg_count == 1 && fn->args[0].kind == ParamKind::evaluated;
}

// A call of a native without effects on one argument expression, the word at p: its argument's
// steps, then the call. The walker's call adds a level of evaluation, with the argument below
// it, and takes a refinement written after the argument.
bool plan_call(Builder& b, Series* s, int32_t& p, int depth, int levels, Callable* fn) {
    PlanCall kind;
    const numbers::PureMath* math;
    if (!pure_call(fn, kind, math) || levels + 1 > kMaxLevels) return false;
    int32_t at = p++;
    b.operand_at(s, at);
    bool calls_allowed = b.calls_allowed;
    b.calls_allowed = false;
    if (!plan_expression(b, s, p, depth, levels + 1)) return false;
    b.calls_allowed = calls_allowed;
    if (p < s->length && s->cells()[p].type == TypeId::refinement) return false;
    PlanInstr* in = b.emit(PlanOp::call, s, at, 0);
    if (!in) return false;
    in->depth = static_cast<uint8_t>(levels + 1);
    in->fn = fn;
    in->quick = static_cast<uint8_t>(kind);
    in->math = math;
    return true;
}

// A call of a function (not a native) with up to a few evaluated arguments and no refinements,
// the word at p: its arguments' steps, then the call, which the walker makes one level down.
// The arguments may not call functions themselves.
bool plan_function_call(Builder& b, Series* s, int32_t& p, int depth, int levels, Callable* fn) {
    if (!b.calls_allowed || fn->is_native || fn->passes_return || fn->ref_count != 0 || fn->total != fn->arg_count ||
        fn->arg_count > kMaxPlanCallArgs || levels + 1 > kMaxLevels || b.site_count == kMaxPlanSites)
        return false;
    for (int i = 0; i < fn->arg_count; ++i)
        if (fn->args[i].kind != ParamKind::evaluated) return false;
    int32_t at = p++;
    b.operand_at(s, at);
    b.calls_allowed = false;
    for (int i = 0; i < fn->arg_count; ++i)
        if (p >= s->length || !plan_expression(b, s, p, depth, levels + 1)) return false;
    b.calls_allowed = true;
    PlanInstr* in = b.emit(PlanOp::fcall, s, at, 1 - fn->arg_count);
    if (!in) return false;
    in->depth = static_cast<uint8_t>(levels + 1);
    in->fn = fn;
    in->args = static_cast<uint8_t>(fn->arg_count);
    in->quick = static_cast<uint8_t>(b.site_count);
    PlanSite& site = b.sites[b.site_count++];
    site.pos = p;
    site.last_series = b.last_series;
    site.last_pos = b.last_pos;
    site.frames = static_cast<uint8_t>(b.frame_count);
    site.waiting = site.parens = 0;
    for (int k = 0; k < b.frame_count; ++k) {
        site.frame[k] = b.frames[b.frame_count - 1 - k];
        if (site.frame[k].op) site.waiting |= static_cast<uint16_t>(1u << k);
        if (site.frame[k].paren) site.parens |= static_cast<uint16_t>(1u << k);
    }
    b.last_after_calls = false;
    return true;
}

// An operand, the cell at p, left after it: a number, a word holding one now, a paren holding
// one such expression, or a call planned by plan_call or plan_function_call.
bool plan_operand(Builder& b, Series* s, int32_t& p, int depth, int levels) {
    Value& cell = s->cells_for_hints()[p];
    if (cell.type == TypeId::integer || cell.type == TypeId::decimal) {
        b.operand_at(s, p);
        PlanInstr* in = b.emit(PlanOp::number, s, p++, 1);
        if (!in) return false;
        in->type = cell.type;
        in->bits = cell.raw[0];
        return true;
    }
    if (cell.type == TypeId::word) {
        Value* slot = lookup_cell(cell);
        if (!slot) return false;
        if (slot->type == TypeId::native) return plan_call(b, s, p, depth, levels, slot->callable);
        if (slot->type == TypeId::function) return plan_function_call(b, s, p, depth, levels, slot->callable);
        if (slot->type != TypeId::integer && slot->type != TypeId::decimal) return false;
        b.operand_at(s, p);
        return b.emit(PlanOp::word, s, p++, 1) != nullptr;
    }
    if (cell.type == TypeId::path && is_field_path(cell.series)) {
        const Value* field = path_field(cell.series);
        if (!field || (field->type != TypeId::integer && field->type != TypeId::decimal)) return false;
        b.operand_at(s, p++);
        PlanInstr* in = b.emit(PlanOp::path, cell.series, 0, 1);
        if (!in) return false;
        in->stamp = cell.series->stamp;
        return true;
    }
    if (cell.type == TypeId::paren && cell.series && depth < kMaxParenDepth && levels + 1 <= kMaxLevels) {
        Series* inner = cell.series;
        PlanInstr* in = b.emit(PlanOp::paren, inner, 0, 0);
        if (!in) return false;
        in->depth = static_cast<uint8_t>(levels + 1);
        in->stamp = inner->stamp;
        int32_t after = ++p;
        if (!b.enter(PlanFrame{inner, nullptr, -1, static_cast<uint8_t>(levels + 1), true, after, inner->stamp}))
            return false;
        int32_t q = 0;
        bool ok = plan_expression(b, inner, q, depth + 1, levels + 1) && q == inner->length;
        --b.frame_count;
        return ok;
    }
    return false;
}

// Operands and operators, from p to the cell after the expression (left in p). A word after it
// is checked at each run for naming no operator; in a paren the expression must be all of it.
bool plan_expression(Builder& b, Series* s, int32_t& p, int depth, int levels) {
    if (p >= s->length || !plan_operand(b, s, p, depth, levels)) return false;
    while (p < s->length && s->cells()[p].type == TypeId::word) {
        Callable* op = infix_operator_at(s, p);
        // In a paren the expression must be all of it, which the paren's planning checks.
        if (!op) return b.emit(PlanOp::not_infix, s, p, 0) != nullptr;
        uint8_t quick = quick_operator(op);
        if (!quick || p + 1 >= s->length) return false;
        int32_t at = p++;
        // While the right operand is planned, the operator and the value on top wait for it.
        PlanFrame& frame = b.frames[b.frame_count - 1];
        PlanFrame outer = frame;
        frame.op = op;
        frame.left = static_cast<int16_t>(b.stack - 1);
        int first = b.count, sites = b.site_count;
        bool ok = plan_operand(b, s, p, depth, levels);
        frame.op = outer.op;
        frame.left = outer.left;
        if (!ok) return false;
        PlanInstr* in;
        if (b.site_count == sites) {
            in = b.emit(PlanOp::infix, s, at, -1);
        } else {
            // The walker finds the operator before it evaluates the operand, and applies the
            // operator it found whatever the call does to the word.
            PlanInstr* check = b.insert(first, PlanOp::op_check, s, at);
            if (!check) return false;
            check->fn = op;
            check->quick = quick;
            in = b.emit(PlanOp::apply, s, at, -1);
        }
        if (!in) return false;
        in->quick = quick;
        in->fn = op;
    }
    return true;
}

// A block the walker reads as a literal argument at p: no word after it, which could be an
// operator.
bool literal_block_at(Series* s, int32_t& p, int32_t& at) {
    if (p >= s->length || s->cells()[p].type != TypeId::block || !s->cells()[p].series) return false;
    if (p + 1 < s->length && s->cells()[p + 1].type == TypeId::word) return false;
    at = p++;
    return true;
}

// A plain call of either or if at p, on a condition that can be planned and literal blocks: the
// conditional it is, or none when the statement is no such call; `ok` tells whether it could be
// planned.
PlanBranch plan_conditional(Builder& b, Series* s, int32_t& p, PlanStep& shape, bool& ok) {
    ok = false;
    Value& cell = s->cells_for_hints()[p];
    if (cell.type != TypeId::word) return PlanBranch::none;
    Value* slot = lookup_cell(cell);
    if (!slot || slot->type != TypeId::native) return PlanBranch::none;
    PlanBranch kind = conditional_call(slot->callable);
    if (kind == PlanBranch::none) return kind;
    PlanInstr* in = b.emit(PlanOp::callee, s, p++, 0);
    if (!in) return kind;
    in->depth = 1;
    in->fn = slot->callable;
    b.calls_allowed = false;
    if (!plan_expression(b, s, p, 0, 1) || !literal_block_at(s, p, shape.yes)) return kind;
    if (kind == PlanBranch::either && !literal_block_at(s, p, shape.no)) return kind;
    if (kind == PlanBranch::if_ && p < s->length && s->cells()[p].type == TypeId::refinement) return kind;
    // The walker's last operand, once the blocks are read: the last block.
    b.operand_at(s, p - 1);
    ok = true;
    return kind;
}

}  // namespace

bool fast_paths_off() {
    static const bool off = std::getenv("VX_WALK_ONLY") != nullptr;
    return off;
}

Plan* usable_plan(Series* s) {
    Plan* p = s->plan;
    if (p == &g_walk_only) return nullptr;
    if (fast_paths_off()) {
        s->plan = &g_walk_only;
        return nullptr;
    }
    if (!p) {
        s->plan = &g_ran_once;
        return nullptr;
    }
    int32_t rebuilds = p == &g_ran_once ? 0 : p->rebuilds + 1;
    if (rebuilds > kMaxRebuilds) {
        s->plan = &g_walk_only;
        return nullptr;
    }
    // A new record, not the old one renewed: a run of the old plan still going on (a function
    // calling itself) sees that it no longer holds.
    p = gc_new<Plan>();
    p->stamp = s->stamp;
    p->rebuilds = rebuilds;
    size_t n = static_cast<size_t>(s->length > 0 ? s->length : 1);
    p->steps = static_cast<PlanStep**>(gc_alloc(sizeof(PlanStep*) * n));
    s->plan = p;
    return p;
}

PlanStep* plan_step(Series* s, int32_t pos) {
    Builder b;
    const Value& first = s->cells()[pos];
    bool assigns = first.type == TypeId::set_word;
    bool sets_path = first.type == TypeId::set_path && is_field_path(first.series);
    // The assignments of the few traced names are reported, which the walker does.
    if (assigns && first.word.sym->traced) return &g_walk_step;
    if (first.type == TypeId::set_path && (!sets_path || !path_field(first.series))) return &g_walk_step;
    int32_t p = assigns || sets_path ? pos + 1 : pos;
    PlanStep shape{};
    bool ok = false;
    b.enter(PlanFrame{s, nullptr, -1, 0, false, 0, 0});
    shape.branch = assigns || sets_path ? PlanBranch::none : plan_conditional(b, s, p, shape, ok);
    if (shape.branch != PlanBranch::none) {
        if (!ok) return &g_walk_step;
    } else {
        if (!plan_expression(b, s, p, 0, 0)) return &g_walk_step;
        // Only a statement with an operator or a call: its value is then always one the steps
        // made (a lone operand's cell, with all it carries, is the walker's to copy), and one
        // without is about as quick to walk.
        if (b.operators == 0) return &g_walk_step;
    }
    size_t bytes = sizeof(PlanStep) + sizeof(PlanInstr) * static_cast<size_t>(b.count);
    auto* step = static_cast<PlanStep*>(gc_alloc(bytes));
    step->end = p;
    step->count = static_cast<int16_t>(b.count);
    step->store = assigns ? PlanStore::word : sets_path ? PlanStore::path : PlanStore::none;
    if (sets_path) {
        step->path = first.series;
        step->path_stamp = first.series->stamp;
    }
    step->branch = shape.branch;
    step->yes = shape.yes;
    step->no = shape.no;
    step->special = shape.branch != PlanBranch::none || sets_path || b.site_count > 0;
    if (sets_path || b.site_count > 0)
        step->binary = false;
    else if (shape.branch == PlanBranch::none)
        step->binary = (b.count == 3 || (b.count == 4 && b.code[3].op == PlanOp::not_infix)) &&
                       is_operand(b.code[0].op) && is_operand(b.code[1].op) && b.code[2].op == PlanOp::infix;
    else
        step->binary = b.count == 4 && b.code[0].op == PlanOp::callee && is_operand(b.code[1].op) &&
                       is_operand(b.code[2].op) && b.code[3].op == PlanOp::infix;
    step->unary = shape.branch != PlanBranch::none && b.count == 3 && b.code[0].op == PlanOp::callee &&
                  is_operand(b.code[1].op) && b.code[2].op == PlanOp::call;
    step->last_series = b.last_series;
    step->last_pos = b.last_pos;
    step->slots = static_cast<Value**>(gc_alloc(sizeof(Value*) * static_cast<size_t>(b.words > 0 ? b.words : 1)));
    if (b.site_count > 0) {
        step->sites = static_cast<PlanSite*>(gc_alloc(sizeof(PlanSite) * static_cast<size_t>(b.site_count)));
        for (int i = 0; i < b.site_count; ++i) step->sites[i] = b.sites[i];
        step->site_count = static_cast<uint8_t>(b.site_count);
    }
    step->last_after_calls = b.last_after_calls;
    for (int i = 0; i < b.count; ++i) {
        step->code[i] = b.code[i];
        bool next = i + 1 < b.count;
        step->code[i].run = plan_run_of(b.code[i].op, b.code[i].quick, next ? b.code[i + 1].op : PlanOp::end,
                                        next ? b.code[i + 1].quick : 0);
    }
    step->code[b.count] = PlanInstr{};
    step->code[b.count].op = PlanOp::end;
    step->code[b.count].run = plan_run_of(PlanOp::end, 0, PlanOp::end, 0);
    return step;
}

namespace {

// A word bound to a stand-in means one context during one call and another during the next,
// and no epoch tells them apart.
bool bound_to_standin(const Value& word) { return word.word.binding && word.word.binding->standin; }

}  // namespace

bool find_plan_slots(PlanStep* step, Series* s, int32_t pos) {
    Context* cur = g_interp.current;
    if (!cur) return false;
    for (int i = 0; i < step->count; ++i) {
        const PlanInstr& in = step->code[i];
        // A paren changed since it was planned holds other cells (its steps come after it).
        if ((in.op == PlanOp::paren || in.op == PlanOp::path) && in.series->stamp != in.stamp) return false;
        if (in.slot < 0) continue;
        Value& cell = in.series->cells_for_hints()[in.pos];
        if (bound_to_standin(cell)) return false;
        Value* slot;
        // As the walker finds them: an operand through its binding, an operator from the
        // current context.
        bool operand = in.op == PlanOp::word || in.op == PlanOp::call || in.op == PlanOp::callee ||
                       in.op == PlanOp::path || in.op == PlanOp::fcall;
        if (operand) slot = lookup_cell(cell);
        else slot = cell.word.binding ? chain_find_cached(cur, cell.word.sym) : lookup_unbound_cell(cell);
        if (!slot && operand) return false;
        expose_chain(operand && cell.word.binding ? cell.word.binding : cur, slot);
        step->slots[in.slot] = slot;
    }
    if (step->store == PlanStore::word) {
        // As assign_cell finds it; a set-word with no slot yet is left to the walker, which
        // makes one.
        Value& cell = s->cells_for_hints()[pos];
        if (bound_to_standin(cell)) return false;
        Context* c = cell.word.binding;
        Value* slot = c ? context_find_hinted(c, cell) : lookup_unbound_cell(cell);
        if (!slot) return false;
        expose_chain(c ? c : cur, slot);
        step->target = slot;
    }
    if (step->store == PlanStore::path) {
        // As eval_set_path finds the record: through its word's binding.
        if (step->path->stamp != step->path_stamp) return false;
        Value& cell = step->path->cells_for_hints()[0];
        if (bound_to_standin(cell)) return false;
        Value* slot = lookup_cell(cell);
        if (!slot) return false;
        expose_chain(cell.word.binding ? cell.word.binding : cur, slot);
        step->target = slot;
    }
    step->epoch = g_context_epoch;
    step->current = cur;
    return true;
}

#if VANTO_CHECKED
void check_plan_slots(PlanStep* step, Series* s, int32_t pos) {
    int n = 0;
    for (int i = 0; i < step->count; ++i) n = std::max(n, step->code[i].slot + 1);
    std::vector<Value*> kept(step->slots, step->slots + n);
    Value* target = step->target;
    if (!find_plan_slots(step, s, pos)) {
        // Refused for a change of shape, which the runs check apart: leave the step as it was.
        std::copy(kept.begin(), kept.end(), step->slots);
        step->target = target;
        return;
    }
    bool same = step->target == target && std::equal(kept.begin(), kept.end(), step->slots);
    if (!same) {
        std::fprintf(stderr, "plan: a step's remembered slots are not where a search finds them\n");
        std::abort();
    }
}
#endif

bool plan_still_worth_it(Series* s, Plan* p) {
    if (++p->runs <= kRunsToPlan) return true;
    if (s->plan == p) s->plan = &g_walk_only;
    return false;
}

}  // namespace vanto
