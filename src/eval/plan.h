// Plans: statements of a block worked out once and run without the walker.
//
// Loop and function bodies are mostly statements like `x: x + (dt * vx)`, `p/x: p/x + 1`,
// `either n < 2 [n] [(fib n - 1) + fib n - 2]`: words and fields holding numbers, number
// literals, parens, the arithmetic operators, calls. The walker spends most of such a statement
// deciding, cell by cell, what it is looking at and looking its words up. A block run again and
// again gets a plan: for each such statement the steps the walker would take (load an operand,
// apply an operator, call, check the word after the expression), kept while the block's stamp
// stands, and the slots its words were found in, kept while no context has changed shape and
// the current context is the same (nothing else changes where a word is found).
//
// A planned statement changes nothing until it must: it loads values and computes on copies,
// and stores its result (an assignment) only at the end. At every step it checks what the
// walker would find there: the operand word's value is a number, the operator word's value is
// an infix operator with a quick case for these operands, a called word still names what was
// planned, the word after the expression's value is no operator, each paren is unchanged and
// the depth leaves room for it. Should a check fail before anything has happened, the walker
// runs the statement from its start. Three kinds of statement go further, each as the walker
// would: a conditional runs its chosen block once its condition is worked out; a set-path
// stores into the field it names; a call of a function (not of a native without effects, which
// is computed in place) is made, after which the walker takes the statement up where it stands
// should anything differ from the plan (see PlanSite). A plan can make a run faster, never
// different.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/series.h"
#include "core/value.h"

namespace vanto {

namespace numbers {
struct PureMath;
}

enum class PlanOp : uint8_t {
    number,     // push the literal `bits` of type `type` (the cell at `pos`)
    word,       // push the value of the word at `pos`, which must be a number
    infix,      // apply the operator word at `pos` to the two values on top
    paren,      // the paren `series` is entered
    not_infix,  // the word at `pos`, after the expression, must not name an operator
    call,       // the word at `pos` calls the native `fn`, without effects, on the value on top
    callee,     // the word at `pos` names the conditional native `fn`, whose level is entered
    path,       // push the field the path `series` (word/word) names, which must be a number
    fcall,      // call the function `fn` that the word at `pos` names, on the values on top
                // (its arguments; see PlanSite)
    op_check,   // the operator word at `pos` still names `fn`, before a right operand with a call
    apply,      // apply `fn`, checked by its op_check, to the two values on top
    end,        // after the last step
};

// What a statement assigns its value to.
enum class PlanStore : uint8_t { none, word, path };

// What a call step computes (PlanInstr::quick).
enum class PlanCall : uint8_t { math, odd, even };

// The conditional a statement is: its steps work out the condition, then the walker's way of
// running the chosen block takes over.
enum class PlanBranch : uint8_t { none, either, if_ };

// The runner's case for a step: its op, or for an operator with quick cases a case per kind of
// operator, `kQuickRuns` on from its quick number. An operand (a word or a number) right before
// such an operator, whose right operand it is, has a case per kind of operator that applies the
// operator too (`next` is the step after it): a chain `a * b * c` runs a step per operand.
inline constexpr uint8_t kQuickRuns = static_cast<uint8_t>(PlanOp::end) + 1;
inline constexpr uint8_t kQuickKinds = 12;  // quick numbers, 0 (none) included
inline constexpr uint8_t kWordThenOpRuns = kQuickRuns + kQuickKinds;
inline constexpr uint8_t kNumberThenOpRuns = kWordThenOpRuns + kQuickKinds;
inline uint8_t plan_run_of(PlanOp op, uint8_t quick, PlanOp next, uint8_t next_quick) {
    if (op == PlanOp::infix && quick) return static_cast<uint8_t>(kQuickRuns + quick);
    if (next == PlanOp::infix && next_quick && op == PlanOp::word)
        return static_cast<uint8_t>(kWordThenOpRuns + next_quick);
    if (next == PlanOp::infix && next_quick && op == PlanOp::number)
        return static_cast<uint8_t>(kNumberThenOpRuns + next_quick);
    return static_cast<uint8_t>(op);
}

struct PlanInstr {
    PlanOp op;
    uint8_t run;        // the runner's case (plan_run_of)
    uint8_t depth;      // paren, call, fcall: the levels of evaluation it is below the statement's
    TypeId type;        // number: its datatype
    uint8_t quick;      // infix, apply: the quick operator `fn` is (its cases, as eval.cpp
                        // numbers them); call: what it computes (PlanCall); fcall: its site
    uint8_t args;       // fcall: its arguments
    int16_t slot;       // a step reading a word: its slot among the step's `slots`
    int32_t pos;
    Series* series;     // the block or paren the cell at `pos` is in; path: the path
    union {
        uint64_t stamp;                // paren, path: its stamp when planned
        uint64_t bits;                 // number: its payload
        const numbers::PureMath* math; // call of a math native: what it computes
    };
    // infix, op_check, apply: the operator the word named when planned; call, callee, fcall:
    // the native or function it must name.
    Callable* fn;
};

// A statement with calls of functions: each call is a point of no return. Once one has run, a
// step that finds something other than planned cannot hand the statement back to the walker
// from its start; the walker takes it up just after the last call made instead, as it would
// stand there: the call's value in hand, and around it the expressions it is part of (the
// call's own, then those of the parens around it, out to the statement's), each perhaps with a
// value and an operator waiting for it.
inline constexpr int kMaxPlanFrames = 10;

struct PlanFrame {
    Series* series;     // the block or paren of this expression
    Callable* op;       // an operator waiting for the value of the expression within, or null
    int16_t left;       // its left value's place on the stack
    uint8_t level;      // levels of evaluation of this expression below the statement's
    bool paren;         // a paren: `after` is the cell after it in the expression around it
    int32_t after;
    uint64_t stamp;     // paren: its stamp when planned
};

struct PlanSite {
    int32_t pos;        // the cell after the call's arguments
    uint8_t frames;     // innermost first
    uint16_t waiting;   // the frames with an operator waiting (a bit per frame)
    uint16_t parens;    // the frames that are parens
    // The walker's last operand when the call is made (its last argument, or its word).
    Series* last_series;
    int32_t last_pos;
    PlanFrame frame[kMaxPlanFrames];
};

// The most arguments of a function call a plan makes (fcall).
inline constexpr int kMaxPlanCallArgs = 4;

// The most steps and stack entries a planned statement may take.
inline constexpr int kMaxPlanSteps = 48;
inline constexpr int kMaxPlanStack = 12;

struct PlanStep {
    int32_t end;        // the cell after the statement
    int16_t count;      // steps
    PlanStore store;    // what stands at the statement's first cell: a set-word, a set-path
                        // (word/word: `path`, with its stamp) or neither
    bool binary;        // two operands and an operator, then at most a not_infix; for a
                        // conditional, its word and then a condition of that shape
    uint8_t bails;      // runs handed to the walker; past a few the statement is left to it
    bool unary;         // a conditional whose condition is a call of a native without effects
                        // on one operand (`either odd? i`)
    bool special;       // a conditional, a set-path or calls, run apart from the common statements
    PlanBranch branch;  // a conditional: its blocks are the cells at `yes` and `no` (either)
    int32_t yes;
    int32_t no;
    // The operand the walker evaluates last (where it leaves its diagnostic position).
    Series* last_series;
    int32_t last_pos;
    // Where the words were found, and under what: valid while both still hold.
    uint64_t epoch;     // 0: not found yet
    Context* current;
    Value* target;      // the set-word's slot, or the slot of the set-path's first word
    Series* path;
    uint64_t path_stamp;
    Value** slots;      // one per step with a slot (PlanInstr::slot)
    // Calls of functions (fcall steps, whose `quick` is their place here), and whether the
    // walker's last operand comes after the last of them.
    PlanSite* sites;
    uint8_t site_count;
    bool last_after_calls;
    PlanInstr code[1];  // `count` of them, then an `end`
};

// A loop body's statements as one program (eval.cpp, the rounds of while and loop).
struct RoundProgram;

struct Plan {
    uint64_t stamp;     // the block's stamp the plan holds for
    int32_t rebuilds;   // times the block changed between runs
    int32_t planned;    // statements with steps of their own
    int32_t runs;       // runs begun
    PlanStep** steps;   // by position of a statement's first cell: null until looked at
    // The block as a loop's body: its program when made, and the times one was sought.
    RoundProgram* rounds;
    int32_t round_tries;
};

// A statement the walker runs.
extern PlanStep g_walk_step;
// A block that is walked: its first run, or nothing in it could be planned.
extern Plan g_walk_only;

// VX_WALK_ONLY set: every statement is the walker's, and every other fast path (plans, the
// library shortcuts, bodies shared by an object's copies) is off. They only make runs faster, so
// a program's output is the same either way; tests compare the two.
bool fast_paths_off();

// The plan to run `s` with now, made or renewed when needed; null when the block is walked.
Plan* usable_plan(Series* s);
// Looks at the statement starting at `pos`: its steps, or g_walk_step.
PlanStep* plan_step(Series* s, int32_t pos);
// Finds the step's slots from the current context; false when some word cannot be planned for.
bool find_plan_slots(PlanStep* step, Series* s, int32_t pos);
#if VANTO_CHECKED
// The checked build's doubt of a step whose slots are taken as still right: a fresh search must
// find the same ones, or it aborts.
void check_plan_slots(PlanStep* step, Series* s, int32_t pos);
#endif
// Before a run of a plan in which nothing is planned yet: false, and the block walked from now
// on, when runs of it have begun again and again. Counted as runs begin, not end, so that
// a block a recursion runs nested (a function's body) soon stops adding the plan's frame to
// every level.
bool plan_still_worth_it(Series* s, Plan* p);

// The infix operator the word at `pos` names now, as the walker tests it (eval.cpp).
Callable* infix_operator_at(Series* block, int32_t pos);
// The operator's quick cases as eval.cpp numbers them, 0 when it has none.
uint8_t quick_operator(const Callable* op);
// The field a path of two words names in `record`, the value of its first word, as the walker's
// quick cases find it: an object's field through the key cell's remembered slot, a block's value
// after the key; null when neither finds it (eval.cpp).
Value* path_field_of(const Value& record, Series* path);
// The conditional a plain call of `c` is, as the walker gathers its calls (call.cpp).
PlanBranch conditional_call(const Callable* c);

}  // namespace vanto
