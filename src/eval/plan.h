// Plans: arithmetic statements of a block worked out once and run without the walker.
//
// Loop bodies are mostly statements like `x: x + (dt * vx)`: words holding numbers, number
// literals, parens and the arithmetic operators. The walker spends most of such a statement
// deciding, cell by cell, what it is looking at and looking its words up. A block run again and
// again gets a plan: for each such statement the steps the walker would take (load an operand,
// apply an operator, check the word after the expression), kept while the block's stamp stands,
// and the slots its words were found in, kept while no context has changed shape and the
// current context is the same (nothing else changes where a word is found).
//
// A planned statement changes nothing until its last step: it loads values and computes on
// copies, and stores its result (an assignment) only at the end. At every step it checks what
// the walker would find there: the operand word's value is a number, the operator word's value
// is an infix operator with a quick case for these operands, the word after the expression's
// value is no operator, each paren is unchanged and the depth leaves room for it. Should any
// check fail, nothing has happened yet, and the walker runs the statement from its start: a
// plan can make a run faster, never different.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/series.h"
#include "core/value.h"

namespace vanto {

enum class PlanOp : uint8_t {
    number,     // push the literal at `pos`
    word,       // push the value of the word at `pos`, which must be a number
    infix,      // apply the operator word at `pos` to the two values on top
    paren,      // the paren `series` is entered
    not_infix,  // the word at `pos`, after the expression, must not name an operator
};

struct PlanInstr {
    PlanOp op;
    uint8_t depth;      // paren: its nesting (1 for a paren in the statement itself)
    int16_t slot;       // word, infix, not_infix: its slot among the step's `slots`
    int32_t pos;
    Series* series;     // the block or paren the cell at `pos` is in
    uint64_t stamp;     // paren: its stamp when planned
};

// The most steps and stack entries a planned statement may take.
inline constexpr int kMaxPlanSteps = 48;
inline constexpr int kMaxPlanStack = 12;

struct PlanStep {
    int32_t end;        // the cell after the statement
    int16_t count;      // steps
    bool assigns;       // a set-word stands at the statement's first cell
    bool binary;        // two operands and an operator, then at most a not_infix
    uint8_t bails;      // runs handed to the walker; past a few the statement is left to it
    // The operand the walker evaluates last (where it leaves its diagnostic position).
    Series* last_series;
    int32_t last_pos;
    // Where the words were found, and under what: valid while both still hold.
    uint32_t epoch;     // 0: not found yet
    Context* current;
    Value* target;      // the set-word's slot
    Value** slots;      // one per step with a slot (PlanInstr::slot)
    PlanInstr code[1];  // `count` of them
};

struct Plan {
    uint64_t stamp;     // the block's stamp the plan holds for
    int32_t rebuilds;   // times the block changed between runs
    int32_t planned;    // statements with steps of their own
    int32_t runs;       // runs begun
    PlanStep** steps;   // by position of a statement's first cell: null until looked at
};

// A statement the walker runs.
extern PlanStep g_walk_step;
// A block that is walked: its first run, or nothing in it could be planned.
extern Plan g_walk_only;

// The plan to run `s` with now, made or renewed when needed; null when the block is walked.
Plan* usable_plan(Series* s);
// Looks at the statement starting at `pos`: its steps, or g_walk_step.
PlanStep* plan_step(Series* s, int32_t pos);
// Finds the step's slots from the current context; false when some word cannot be planned for.
bool find_plan_slots(PlanStep* step, Series* s, int32_t pos);
// Before a run of a plan in which nothing is planned yet: false, and the block walked from now
// on, when runs of it have begun again and again. Counted as runs begin, not end, so that
// a block a recursion runs nested (a function's body) soon stops adding the plan's frame to
// every level.
bool plan_still_worth_it(Series* s, Plan* p);

// The infix operator the word at `pos` names now, as the walker tests it (eval.cpp).
Callable* infix_operator_at(Series* block, int32_t pos);
// Whether the operator has a quick case for some operands (eval.cpp).
bool is_quick_operator(const Callable* op);

}  // namespace vanto
