// The evaluator: walking blocks, word lookup, paths, infix operators and calls.
//
// Interpreter state lives in `g_interp` (core/interp.h; everything runs on one thread). Natives
// that call back into the evaluator nest on the same stack and must leave the state as they
// found it: use `StateGuard` around anything that can raise.
#pragma once

#include <array>
#include <cstdint>

#include "core/context.h"
#include "core/interp.h"
#include "core/series.h"
#include "core/value.h"
#include "core/callable.h"
#include "eval/plan.h"

namespace vanto {


// Saves and restores, on every way out, exactly this interpreter state: `current`, `home`,
// `running_native`, `error_guards`, `throw_guards`, `depth` and `collect_target`.
class StateGuard {
public:
    StateGuard()
        : m_current(g_interp.current), m_home(g_interp.home), m_running(g_interp.running_native),
          m_errors(g_interp.error_guards), m_throws(g_interp.throw_guards), m_depth(g_interp.depth),
          m_collect(g_interp.collect_target) {}
    ~StateGuard() {
        g_interp.current = m_current;
        g_interp.home = m_home;
        g_interp.running_native = m_running;
        g_interp.error_guards = m_errors;
        g_interp.throw_guards = m_throws;
        g_interp.depth = m_depth;
        g_interp.collect_target = m_collect;
    }
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

private:
    Context* m_current;
    Context* m_home;
    Callable* m_running;
    int m_errors;
    int m_throws;
    int m_depth;
    Series* m_collect;
};

// Datatypes whose cells evaluate to themselves.
inline constexpr auto kSelfEvaluating = [] {
    std::array<bool, 256> t{};
    for (int i = 0; i < kTypeCount; ++i) t[i] = true;
    for (TypeId id : {TypeId::word, TypeId::set_word, TypeId::get_word, TypeId::lit_word, TypeId::paren, TypeId::path,
                      TypeId::set_path, TypeId::get_path})
        t[static_cast<uint8_t>(id)] = false;
    return t;
}();

// Puts the current context back on every way out, whatever the code in its scope set it to.
class CurrentRestore {
public:
    CurrentRestore() : m_current(g_interp.current) {}
    ~CurrentRestore() { g_interp.current = m_current; }
    CurrentRestore(const CurrentRestore&) = delete;
    CurrentRestore& operator=(const CurrentRestore&) = delete;

private:
    Context* m_current;
};

Value do_block(const Value& block, Context* ctx);
// do_block in the current context, which it leaves as it is: the home is already the current
// context when that is not a frame (whatever makes a context current makes it the home too, or
// it is a frame), so there is nothing to switch or put back.
Value do_block(const Value& block);
// A branch of a conditional: a block (or paren) is run in the current context; any other value
// stands for itself (`if true 5` is 5).
inline Value run_branch(const Value& branch) {
    bool block = (branch.type == TypeId::block || branch.type == TypeId::paren) && branch.series;
    return block ? do_block(branch) : branch;
}
Value eval_expression(Series* block, int32_t& pos);
// The statements of `s` from `pos` on, read by the walker; `result` holds the value so far and
// is left with the block's.
inline void walk_statements(Series* s, int32_t pos, Value& result) {
    while (pos < s->length && g_interp.unwind == Unwind::none) result = eval_expression(s, pos);
}
inline Value walk_block(Series* s) {
    Value result = unset_value();
    walk_statements(s, 0, result);
    return result;
}
// The statements of `s` run by its plan, which holds for its cells (eval/plan.h).
Value run_plan(Series* s, Plan* plan);
// run_block for a block that may get a plan, or whose plan no longer holds.
Value run_unplanned(Series* s);
// Whether `plan` is the plan of `s` in force, with statements of its own planned (the plans that
// stand for a block walked or run once have a stamp no series reaches).
inline bool plan_in_force(const Plan* plan, const Series* s) {
    return plan && plan->stamp == s->stamp && plan->planned > 0;
}
// The statements of `s`, from its head, in the current context (the caller counts the depth).
// A block with a plan in force goes to it straight: a recursion through planned blocks piles
// up no frame in between.
inline Value run_block(Series* s) {
    Plan* plan = s->plan;
    if (plan == &g_walk_only) return walk_block(s);
    if (__builtin_expect(plan_in_force(plan, s), 1)) return run_plan(s, plan);
    return run_unplanned(s);
}
// The rounds of `while` on its condition and body blocks; its value is the body's last value,
// none when the body never ran.
Value run_while(Series* cond, Series* body);
// The rounds of `loop`: `count` runs of `body`, its value the last one's, none when it never ran.
Value run_loop(Series* body, int64_t count);
Value eval_next(Series* block, int32_t& pos);
Value eval_value(const Value& v);
Value reduce_block(const Value& block);
// Prepares the operators' quick cases; called once at start-up.
void init_fast_operators();
// Marks the natives whose calls are gathered or run in their own way; called once at start-up.
void init_call_shapes();
// Marks the names whose assignments VX_SETTRACE reports; called once at start-up.
void init_set_trace();
Value* lookup_word(const Symbol* name, Context* binding);

// An unbound word is looked up from the current context. Its cell remembers the slot when the
// current context itself holds the name, or when the only context that ever held the name does;
// a remembered slot is right while its context has exactly this symbol there and no duplicate
// names (the current context is then the first on the chain with the name).
inline Value* lookup_unbound_cell(Value& w) {
    Context* cur = g_interp.current;
    if (!cur) return nullptr;
    if (Value* slot = remembered_slot(cur, w)) return slot;
    Value* slot;
    if (find_sole_holder(cur, w, slot)) return slot;
    return chain_find_cached(cur, w.word.sym, &w);
}

// lookup_cell for a bound word whose binding remembers no slot for it: a context with duplicate
// names, or a stand-in.
inline __attribute__((always_inline)) Value* lookup_bound_cell(Value& w, Context* binding) {
    if (binding->standin) {
        binding = binding->parent;
        if (!binding) return nullptr;
        if (Value* slot = context_find_hinted(binding, w)) return slot;
    }
    return chain_find_cached(binding, w.word.sym);
}

// lookup_word for a word read from a block (a cell reached through `cells_for_hints`): a bound
// word goes straight to its remembered slot.
inline __attribute__((always_inline)) Value* lookup_cell(Value& w) {
    if (Context* c = w.word.binding) {
        if (Value* slot = context_find_hinted(c, w)) return slot;
        return lookup_bound_cell(w, c);
    }
    return lookup_unbound_cell(w);
}
// Assignment by a set-word: a bound word sets its binding context alone; an unbound word the
// first slot on the current chain, else a new slot in the root.
void assign_word(const Value& word, const Value& v);

// Calls: argument gathering from a block, and running a callable on ready argument cells.
Value gather_and_call(const Value& fn, Series* block, int32_t& pos);
Value invoke(Callable* c, Value* args, int count);
// Natives a host embedding the interpreter has cut off (indexed like the native table): calling
// one raises "native-not-implemented", by whatever name or copy it is reached, including a native
// made again with `native` and named after it.
extern bool g_native_cut_off[];
// invoke for a function (not a native).
Value invoke_function(Callable* c, Value* args, int count);

namespace eval {
// The cap on the rounds of any one loop (VX_LOOP_LIMIT; 0 for none).
int64_t loop_limit();
// After a loop's body or condition has run: whether the loop ends there. A break belongs to the
// innermost loop and is consumed; a return travels on to the function it leaves.
inline bool ends_loop() {
    if (g_interp.unwind == Unwind::break_) {
        g_interp.unwind = Unwind::none;
        return true;
    }
    return g_interp.unwind != Unwind::none;
}
}  // namespace eval

// Callables.
Callable* make_function(const Value& spec, const Value& body);
Callable* make_native_callable(const Value& spec);
Callable* native_from_table(int index);

}  // namespace vanto
