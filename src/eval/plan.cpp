// Making and renewing plans (see plan.h); running them is the evaluator's (eval.cpp).
#include "eval/plan.h"

#include <limits>

#include "core/memory.h"
#include "eval/eval.h"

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

struct Builder {
    PlanInstr code[kMaxPlanSteps];
    int count = 0;
    int words = 0;
    int operators = 0;
    int stack = 0;
    Series* last_series = nullptr;
    int32_t last_pos = 0;

    bool emit(PlanOp op, Series* s, int32_t pos, int stack_change) {
        if (count == kMaxPlanSteps) return false;
        stack += stack_change;
        if (stack > kMaxPlanStack) return false;
        bool has_slot = op == PlanOp::word || op == PlanOp::infix || op == PlanOp::not_infix;
        if (op == PlanOp::infix) ++operators;
        code[count++] = PlanInstr{op, 0, static_cast<int16_t>(has_slot ? words++ : -1), pos, s, 0};
        return true;
    }
};

bool plan_expression(Builder& b, Series* s, int32_t& p, int depth);

// An operand: a number, a word holding one now, or a paren holding one such expression.
bool plan_operand(Builder& b, Series* s, int32_t p, int depth) {
    Value& cell = s->cells_for_hints()[p];
    if (cell.type == TypeId::integer || cell.type == TypeId::decimal) {
        b.last_series = s;
        b.last_pos = p;
        return b.emit(PlanOp::number, s, p, 1);
    }
    if (cell.type == TypeId::word) {
        Value* slot = lookup_cell(cell);
        if (!slot || (slot->type != TypeId::integer && slot->type != TypeId::decimal)) return false;
        b.last_series = s;
        b.last_pos = p;
        return b.emit(PlanOp::word, s, p, 1);
    }
    if (cell.type == TypeId::paren && cell.series && depth < kMaxParenDepth) {
        Series* inner = cell.series;
        if (!b.emit(PlanOp::paren, inner, 0, 0)) return false;
        b.code[b.count - 1].depth = static_cast<uint8_t>(depth + 1);
        b.code[b.count - 1].stamp = inner->stamp;
        int32_t q = 0;
        return plan_expression(b, inner, q, depth + 1) && q == inner->length;
    }
    return false;
}

// Operands and operators, from p to the cell after the expression (left in p). At the
// statement's own level a word after it is checked at each run for naming no operator; in a
// paren the expression must be all of it.
bool plan_expression(Builder& b, Series* s, int32_t& p, int depth) {
    if (p >= s->length || !plan_operand(b, s, p, depth)) return false;
    ++p;
    while (p < s->length && s->cells()[p].type == TypeId::word) {
        Callable* op = infix_operator_at(s, p);
        if (!op) return depth == 0 && b.emit(PlanOp::not_infix, s, p, 0);
        if (!is_quick_operator(op) || p + 1 >= s->length) return false;
        int32_t at = p++;
        if (!plan_operand(b, s, p, depth)) return false;
        ++p;
        if (!b.emit(PlanOp::infix, s, at, -1)) return false;
    }
    return true;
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

PlanStep* plan_step(Series* s, int32_t pos) {
    Builder b;
    bool assigns = s->cells()[pos].type == TypeId::set_word;
    int32_t p = assigns ? pos + 1 : pos;
    if (!plan_expression(b, s, p, 0)) return &g_walk_step;
    // Only a statement with an operator: its value is then always one the quick cases made
    // (a lone operand's cell, with all it carries, is the walker's to copy), and one without is
    // about as quick to walk.
    if (b.operators == 0) return &g_walk_step;
    size_t bytes = sizeof(PlanStep) + sizeof(PlanInstr) * static_cast<size_t>(b.count - 1);
    auto* step = static_cast<PlanStep*>(gc_alloc(bytes));
    step->end = p;
    step->count = static_cast<int16_t>(b.count);
    step->assigns = assigns;
    step->binary = b.count >= 3 && b.count <= 4 && b.code[0].op != PlanOp::paren && b.code[1].op != PlanOp::paren &&
                   b.code[2].op == PlanOp::infix;
    step->last_series = b.last_series;
    step->last_pos = b.last_pos;
    step->slots = static_cast<Value**>(gc_alloc(sizeof(Value*) * static_cast<size_t>(b.words > 0 ? b.words : 1)));
    for (int i = 0; i < b.count; ++i) step->code[i] = b.code[i];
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
        if (in.op == PlanOp::paren && in.series->stamp != in.stamp) return false;
        if (in.slot < 0) continue;
        Value& cell = in.series->cells_for_hints()[in.pos];
        if (bound_to_standin(cell)) return false;
        Value* slot;
        // As the walker finds them: an operand through its binding, an operator from the
        // current context.
        if (in.op == PlanOp::word) slot = lookup_cell(cell);
        else slot = cell.word.binding ? chain_find_cached(cur, cell.word.sym) : lookup_unbound_cell(cell);
        if (!slot && in.op == PlanOp::word) return false;
        step->slots[in.slot] = slot;
    }
    if (step->assigns) {
        // As assign_cell finds it; a set-word with no slot yet is left to the walker, which
        // makes one.
        Value& cell = s->cells_for_hints()[pos];
        if (bound_to_standin(cell)) return false;
        Context* c = cell.word.binding;
        Value* slot = c ? context_find_hinted(c, cell) : lookup_unbound_cell(cell);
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
