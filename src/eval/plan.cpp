// Making and renewing plans (see plan.h); running them is the evaluator's (eval.cpp).
#include "eval/plan.h"

#include <limits>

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
Plan g_ran_once{kNoStamp, 0, 0, 0, nullptr};

}  // namespace

PlanStep g_walk_step{};
// Nothing in the block could be planned, or it changed between runs too often.
Plan g_walk_only{kNoStamp, 0, 0, 0, nullptr};

namespace {

constexpr int kMaxRebuilds = 16;
// Runs of a plan begun after which a block without a planned statement is left to the walker.
constexpr int kRunsToPlan = 2;
constexpr int kMaxParenDepth = 8;
// Levels of evaluation (parens and calls) a statement may nest; the depth field holds them.
constexpr int kMaxLevels = 32;

struct Builder {
    PlanInstr code[kMaxPlanSteps];
    int count = 0;
    int words = 0;
    int operators = 0;
    int stack = 0;
    Series* last_series = nullptr;
    int32_t last_pos = 0;

    PlanInstr* emit(PlanOp op, Series* s, int32_t pos, int stack_change) {
        if (count == kMaxPlanSteps) return nullptr;
        stack += stack_change;
        if (stack > kMaxPlanStack) return nullptr;
        bool has_slot = op != PlanOp::number && op != PlanOp::paren && op != PlanOp::end;
        if (op == PlanOp::infix || op == PlanOp::call) ++operators;
        PlanInstr& in = code[count++];
        in = PlanInstr{};
        in.op = op;
        in.slot = static_cast<int16_t>(has_slot ? words++ : -1);
        in.pos = pos;
        in.series = s;
        return &in;
    }
    // The operand the walker reads last so far.
    void operand_at(Series* s, int32_t pos) {
        last_series = s;
        last_pos = pos;
    }
};

bool plan_expression(Builder& b, Series* s, int32_t& p, int depth, int levels);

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
    static const int odd = find_native("odd?"), even = find_native("even?");
    math = numbers::pure_math(fn);
    if (math) kind = PlanCall::math;
    else if (fn->is_native && !fn->is_routine && fn->native_index >= 0 && fn->native_index == odd) kind = PlanCall::odd;
    else if (fn->is_native && !fn->is_routine && fn->native_index >= 0 && fn->native_index == even) kind = PlanCall::even;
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
    if (!plan_expression(b, s, p, depth, levels + 1)) return false;
    if (p < s->length && s->cells()[p].type == TypeId::refinement) return false;
    PlanInstr* in = b.emit(PlanOp::call, s, at, 0);
    if (!in) return false;
    in->depth = static_cast<uint8_t>(levels + 1);
    in->fn = fn;
    in->quick = static_cast<uint8_t>(kind);
    in->math = math;
    return true;
}

// An operand, the cell at p, left after it: a number, a word holding one now, a paren holding
// one such expression, or a call planned by plan_call.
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
        ++p;
        int32_t q = 0;
        return plan_expression(b, inner, q, depth + 1, levels + 1) && q == inner->length;
    }
    return false;
}

// Operands and operators, from p to the cell after the expression (left in p). At the
// statement's own level a word after it is checked at each run for naming no operator; in a
// paren the expression must be all of it.
bool plan_expression(Builder& b, Series* s, int32_t& p, int depth, int levels) {
    if (p >= s->length || !plan_operand(b, s, p, depth, levels)) return false;
    while (p < s->length && s->cells()[p].type == TypeId::word) {
        Callable* op = infix_operator_at(s, p);
        if (!op) return depth == 0 && b.emit(PlanOp::not_infix, s, p, 0);
        uint8_t quick = quick_operator(op);
        if (!quick || p + 1 >= s->length) return false;
        int32_t at = p++;
        if (!plan_operand(b, s, p, depth, levels)) return false;
        PlanInstr* in = b.emit(PlanOp::infix, s, at, -1);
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
    if (!plan_expression(b, s, p, 0, 1) || !literal_block_at(s, p, shape.yes)) return kind;
    if (kind == PlanBranch::either && !literal_block_at(s, p, shape.no)) return kind;
    if (kind == PlanBranch::if_ && p < s->length && s->cells()[p].type == TypeId::refinement) return kind;
    // The walker's last operand, once the blocks are read: the last block.
    b.operand_at(s, p - 1);
    ok = true;
    return kind;
}

}  // namespace

Plan* usable_plan(Series* s) {
    Plan* p = s->plan;
    if (p == &g_walk_only) return nullptr;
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

namespace {

bool is_operand(PlanOp op) { return op == PlanOp::number || op == PlanOp::word; }

}  // namespace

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
    step->special = shape.branch != PlanBranch::none || sets_path;
    if (sets_path)
        step->binary = false;
    else if (shape.branch == PlanBranch::none)
        step->binary = (b.count == 3 || (b.count == 4 && b.code[3].op == PlanOp::not_infix)) &&
                       is_operand(b.code[0].op) && is_operand(b.code[1].op) && b.code[2].op == PlanOp::infix;
    else
        step->binary = b.count == 4 && b.code[0].op == PlanOp::callee && is_operand(b.code[1].op) &&
                       is_operand(b.code[2].op) && b.code[3].op == PlanOp::infix;
    step->last_series = b.last_series;
    step->last_pos = b.last_pos;
    step->slots = static_cast<Value**>(gc_alloc(sizeof(Value*) * static_cast<size_t>(b.words > 0 ? b.words : 1)));
    for (int i = 0; i < b.count; ++i) {
        step->code[i] = b.code[i];
        step->code[i].run = plan_run_of(b.code[i].op, b.code[i].quick);
    }
    step->code[b.count] = PlanInstr{};
    step->code[b.count].op = PlanOp::end;
    step->code[b.count].run = plan_run_of(PlanOp::end, 0);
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
        bool operand = in.op == PlanOp::word || in.op == PlanOp::call || in.op == PlanOp::callee || in.op == PlanOp::path;
        if (operand) slot = lookup_cell(cell);
        else slot = cell.word.binding ? chain_find_cached(cur, cell.word.sym) : lookup_unbound_cell(cell);
        if (!slot && operand) return false;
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
        step->target = slot;
    }
    if (step->store == PlanStore::path) {
        // As eval_set_path finds the record: through its word's binding.
        if (step->path->stamp != step->path_stamp) return false;
        Value& cell = step->path->cells_for_hints()[0];
        if (bound_to_standin(cell)) return false;
        Value* slot = lookup_cell(cell);
        if (!slot) return false;
        step->target = slot;
    }
    step->epoch = g_context_epoch;
    step->current = cur;
    return true;
}

bool plan_still_worth_it(Series* s, Plan* p) {
    if (++p->runs <= kRunsToPlan) return true;
    if (s->plan == p) s->plan = &g_walk_only;
    return false;
}

}  // namespace vanto
