// Control-flow natives: conditionals, loops, do, and the block builders reduce, compose and collect.
//
// These natives run their block arguments in place with `do_block`. The blocks they walk may be
// changed (and moved in memory) by the code they run, so every cell is re-read through its
// `Series` and an index after each evaluation; no pointer into a series or into a context's
// slots is kept across one.
#include <alloca.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/native.h"
#include "core/native_table.h"
#include "core/series.h"
#include "core/symbol.h"
#include "eval/depth.h"
#include "eval/eval.h"
#include "eval/path.h"
#include "series/compare.h"
#include "text/scanner.h"

namespace vanto::eval {

namespace {

// --- arguments --------------------------------------------------------------------------------

// A native is reached with fewer cells than its argument block has positions when `apply`
// passes a short block, or when the native table's argument text (shorter than the boot
// script's) is the one in force.

// Every series value is expected to carry its series; the check keeps a malformed cell from
// being read as one.
bool is_block(const Value& v) { return (v.type == TypeId::block || v.type == TypeId::paren) && v.series; }

bool is_loop_word(const Value& v) { return is_any_word(v.type) && v.type != TypeId::refinement; }

int32_t start_index(const Value& series) { return series.index < 0 ? 0 : series.index; }

int32_t remaining(const Value& series) {
    int32_t n = series.series->length - start_index(series);
    return n < 0 ? 0 : n;
}

// --- the loop skeleton ------------------------------------------------------------------------

int64_t read_loop_limit() {
    const char* t = std::getenv("VX_LOOP_LIMIT");
    if (!t) return 0;
    while (*t == ' ' || (*t >= '\t' && *t <= '\r')) ++t;
    bool negative = false;
    if (*t == '+' || *t == '-') negative = *t++ == '-';
    int64_t n = 0;
    for (; *t >= '0' && *t <= '9'; ++t) n = n > (INT64_MAX - 9) / 10 ? INT64_MAX : n * 10 + (*t - '0');
    // A negative cap would silently stop every loop of the boot scripts as well; like 0, it
    // means no cap.
    return negative ? 0 : n;
}

}  // namespace

// Read once, at the first loop that asks: a script cannot change it by setting the variable.
int64_t loop_limit() {
    static const int64_t limit = read_loop_limit();
    return limit;
}

namespace {

// The rounds of one loop: the cap on how often its body may run, and the body's last result,
// which is the loop's result (none when the body never ran).
class Rounds {
public:
    explicit Rounds(const Value& body, int64_t cap = loop_limit()) : m_body(body), m_cap(cap) {}

    bool may_run() const { return m_cap <= 0 || m_done < m_cap; }
    // Runs the body once; false when the loop must end.
    bool run() {
        ++m_done;
        {
            // do_block's run, in place: every loop has made sure its body is a block.
            DepthGuard depth;
            m_result = run_block(m_body.series);
        }
        return !ends_loop();
    }
    const Value& result() const { return m_result; }

private:
    Value m_body;
    int64_t m_cap;
    int64_t m_done = 0;
    Value m_result = none_value();
};

// A loop word is set where it is found; when no context on its chain has it, it is added to its
// own context (or, unbound, to the current one) rather than to the root as a set-word would be.
//
// A loop sets its words every round: each remembers the slot it was last set in, which is still
// the one to set while the search would start from the same context and no context has gained
// or lost slots since.
struct LoopSlot {
    Context* home = nullptr;
    uint64_t epoch = 0;
    Value* slot = nullptr;
};

void set_loop_word(const Value& word, const Value& v, LoopSlot& memo) {
    Context* home = word.word.binding ? word.word.binding : g_interp.current;
    if (memo.slot && memo.home == home && memo.epoch == g_context_epoch) {
        *memo.slot = v;
        return;
    }
    Value* slot = chain_find_cached(home, word.word.sym);
    if (!slot) {
        context_append(home, word.word.sym, v);
        return;
    }
    memo = LoopSlot{home, g_context_epoch, slot};
    *slot = v;
}

// The words a foreach or remove-each sets each round: one word, or every word of a block.
class LoopWords {
public:
    explicit LoopWords(const Value& spec) {
        if (is_loop_word(spec)) {
            m_single = spec;
            m_words = &m_single;
            m_slots = &m_single_slot;
            m_count = 1;
            return;
        }
        if (!is_block(spec)) return;
        Series* s = spec.series;
        int32_t n = remaining(spec);
        m_words = static_cast<Value*>(gc_alloc(sizeof(Value) * (n > 0 ? n : 1)));
        m_slots = static_cast<LoopSlot*>(gc_alloc(sizeof(LoopSlot) * (n > 0 ? n : 1)));
        for (int32_t i = start_index(spec); i < s->length; ++i) {
            Value w = s->cells()[i];
            if (is_loop_word(w)) m_words[m_count++] = w;
        }
    }
    LoopWords(const LoopWords&) = delete;
    LoopWords& operator=(const LoopWords&) = delete;

    int count() const { return m_count; }
    void set(int i, const Value& v) const { set_loop_word(m_words[i], v, m_slots[i]); }
    // Sets the words to the record of values at pos; positions past the end give none.
    void set_record(const Value& data, int32_t pos) const {
        for (int k = 0; k < m_count; ++k) {
            Series* s = data.series;
            Value v = pos + k < s->length ? s->cells()[pos + k] : none_value();
            set(k, v);
        }
    }

private:
    Value m_single = none_value();
    Value* m_words = nullptr;
    mutable LoopSlot m_single_slot;
    LoopSlot* m_slots = nullptr;
    int m_count = 0;
};

// The body runs for each character of a string!, or for each record of a block! or paren!.
Value foreach_series(const LoopWords& words, const Value& data, const Value& body) {
    Rounds rounds(body);
    bool text = data.type == TypeId::string && data.series;
    if ((!text && !is_block(data)) || words.count() == 0 || !is_block(body)) return none_value();
    // A string sets only the first word, one character per round; a block steps by the words.
    int32_t step = text ? 1 : words.count();
    for (int64_t pos = start_index(data); pos < data.series->length && rounds.may_run(); pos += step) {
        if (text) words.set(0, char_value(data.series->bytes()[pos]));
        else words.set_record(data, static_cast<int32_t>(pos));
        if (!rounds.run()) break;
    }
    return rounds.result();
}

// The number of whole rounds a count stands for: the integers 1 to count.
int64_t round_count(const Value& v) {
    if (v.type == TypeId::integer) return v.integer;
    if (v.type == TypeId::decimal && v.decimal >= 1) {
        return v.decimal >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::floor(v.decimal));
    }
    return 0;
}

// --- for ----------------------------------------------------------------------------------------

// Without a limit set, a for whose counter never passes its end (a datatype the comparison does
// not relate to it) still ends.
constexpr int64_t kForRoundCap = 1000000;

// The direction of a bump. The ordering relates only numbers of one kind, so money, time and
// char bumps take their sign from their own payload.
int bump_sign(const Value& bump) {
    switch (bump.type) {
    case TypeId::integer: return (bump.integer > 0) - (bump.integer < 0);
    case TypeId::decimal: return (bump.decimal > 0) - (bump.decimal < 0);
    case TypeId::money: return (bump.money > 0) - (bump.money < 0);
    case TypeId::time:
        return bump.time.secs != 0 ? (bump.time.secs > 0) - (bump.time.secs < 0)
                                   : (bump.time.nanos > 0) - (bump.time.nanos < 0);
    case TypeId::char_: return bump.chr != 0;
    default: return series::value_compare(bump, decimal_value(0.0));
    }
}

// The counter advances with the addition behind "+", whatever datatypes it supports.
Value add_values(const Value& a, const Value& b) {
    static Callable* add = nullptr;  // static storage is a collector root
    if (!add) {
        int index = find_native("add");
        if (index < 0) raise_error(ErrorId::native_not_implemented, "add");
        add = native_from_table(index);
    }
    Value args[2] = {a, b};
    return invoke(add, args, 2);
}

// --- forall and forskip -------------------------------------------------------------------------

Value* word_slot(const Value& word) {
    return chain_find(word.word.binding ? word.word.binding : g_interp.current, word.word.sym);
}

bool is_walkable(const Value& v) {
    return (v.type == TypeId::string || v.type == TypeId::binary || v.type == TypeId::block) && v.series;
}

// Puts the variable of a forall back at the position it had before the loop, on every way out:
// a script that catches an error from the body still finds its series where it left it.
class PositionRestore {
public:
    PositionRestore(const Value& word, const Value& saved) : m_word(word), m_saved(saved) {}
    ~PositionRestore() {
        if (Value* slot = word_slot(m_word)) *slot = m_saved;
    }
    PositionRestore(const PositionRestore&) = delete;
    PositionRestore& operator=(const PositionRestore&) = delete;

private:
    Value m_word;
    Value m_saved;
};

Value forall_steps(const Value& word, int64_t step, const Value& body) {
    if (!is_loop_word(word) || !is_block(body)) return none_value();
    Value* slot = word_slot(word);
    if (!slot) return none_value();
    PositionRestore restore(word, *slot);
    Rounds rounds(body);
    while (rounds.may_run()) {
        // The body may set the variable to anything, or add slots that move the context's
        // storage: look it up afresh each time.
        slot = word_slot(word);
        if (!slot || !is_walkable(*slot) || slot->index >= slot->series->length) break;
        if (!rounds.run()) break;
        slot = word_slot(word);
        if (!slot || !is_walkable(*slot)) break;
        int64_t next = int64_t{slot->index} + step;
        slot->index = static_cast<int32_t>(next < slot->series->length ? next : slot->series->length);
    }
    return rounds.result();
}

// --- switch ---------------------------------------------------------------------------------------

// A datatype matches a word of its name, with or without the final "!": `integer!` matches both
// integer! and integer.
bool names_datatype(const Value& word, const Value& type) {
    if (type.type != TypeId::datatype || !is_loop_word(word)) return false;
    std::string_view name = type_name(type.datatype);
    std::string_view w = word.word.sym->view();
    return names_equal_nocase(w, name) || names_equal_nocase(w, name.substr(0, name.size() - 1));
}

bool switch_matches(const Value& candidate, const Value& v) {
    return series::value_equal(candidate, v, false) || names_datatype(candidate, v) || names_datatype(v, candidate);
}

// --- do -------------------------------------------------------------------------------------------

// Loaded text marks its block to mold with a closing line break, as a script does; code that
// do/next hands back is a position in a block, not a script.
Value loaded_code(Value block) {
    block.series->tail_newline = 0;
    return block;
}

// Blocks and parens are code as they are; a string or a script file is loaded into a block of
// code. Any other value is not code.
bool code_block(const Value& v, Value& code) {
    if (is_block(v)) {
        code = v;
        return true;
    }
    if (v.type == TypeId::string && v.series) {
        code = loaded_code(text::load_text(v.series->view(start_index(v))));
        return true;
    }
    if (v.type == TypeId::file && v.series) {
        std::string path(v.series->view(start_index(v)));
        code = loaded_code(text::load_file(path.c_str()));
        return true;
    }
    return false;
}

// do/args hands its argument to the script through system/script/args, when the system object
// has a script record to hold it.
void set_script_args(const Value& args) {
    Value* sys = context_find(g_interp.root, sym::system);
    if (!sys || sys->type != TypeId::object) return;
    Value* script = context_find(sys->context, intern("script"));
    if (!script || script->type != TypeId::object) return;
    context_set(script->context, intern("args"), args);
}

// do/next: one expression from the block's position; the result and the position after it.
Value do_next(const Value& code) {
    Series* s = code.series;
    int32_t pos = start_index(code);
    Value result = eval_expression(s, pos);
    Value out = block_value(2);
    series_append(out.series, result);
    series_append(out.series, series_value(code.type, s, pos));
    return out;
}

Value invoke_without_arguments(Callable* f) {
    // A native reads every position of its argument block; unfilled positions must hold none.
    int cells = f->total > 0 ? f->total : 1;
    auto* args = static_cast<Value*>(alloca(sizeof(Value) * cells));
    std::memset(static_cast<void*>(args), 0, sizeof(Value) * cells);
    return invoke(f, args, 0);
}

// --- reduce and compose -------------------------------------------------------------------------

bool is_keyword(const Value& word, const Value& keywords) {
    if (!is_block(keywords)) return false;
    Series* s = keywords.series;
    for (int32_t i = start_index(keywords); i < s->length; ++i) {
        const Value& k = s->cells()[i];
        if (is_any_word(k.type) && k.word.sym->folded == word.word.sym->folded) return true;
    }
    return false;
}

// A value put in place of a cell keeps the cell's line break, so a built block molds with the
// layout of its source.
Value in_place_of(Value v, const Value& cell) {
    v.flags = static_cast<uint8_t>((v.flags & ~Value::kNewLine) | (cell.flags & Value::kNewLine));
    return v;
}

// reduce/only: words and paths are replaced by their values, except keywords and those that
// refer to functions; everything else is kept as it is.
Value reduce_only(const Value& block, const Value& keywords) {
    if (!is_block(block)) return block;
    Value out = block_value(remaining(block) > 0 ? remaining(block) : 1);
    for (int32_t i = start_index(block); i < block.series->length; ++i) {
        Value cell = block.series->cells()[i];
        Value v = cell;
        if (cell.type == TypeId::word && !is_keyword(cell, keywords)) v = eval_value(cell);
        else if (cell.type == TypeId::path) v = eval_get_path(cell);
        series_append(out.series, is_any_function(v.type) ? cell : in_place_of(v, cell));
        if (g_interp.unwind != Unwind::none) break;
    }
    return out;
}

Value compose_block(const Value& block, bool deep, bool only) {
    DepthGuard depth;  // a block that contains itself must not exhaust the stack under /deep
    Series* src = block.series;
    Value out = block_value(src->length > 0 ? src->length : 1);
    for (int32_t i = 0; i < src->length && g_interp.unwind == Unwind::none; ++i) {
        Value cell = src->cells()[i];
        if (cell.type == TypeId::paren) {
            Value r = do_block(cell);
            if (r.type == TypeId::block && r.series && !only && remaining(r) == 1) r = r.series->cells()[start_index(r)];
            series_append(out.series, in_place_of(r, cell));
        } else if (deep && cell.type == TypeId::block && cell.series) {
            series_append(out.series, in_place_of(compose_block(cell, deep, only), cell));
        } else {
            series_append(out.series, cell);
        }
    }
    return out;
}

// --- collect ----------------------------------------------------------------------------------------

// The target of keep for the extent of one collect; the enclosing one is back on every way out.
class CollectScope {
public:
    explicit CollectScope(Series* target) : m_saved(g_interp.collect_target) { g_interp.collect_target = target; }
    ~CollectScope() { g_interp.collect_target = m_saved; }
    CollectScope(const CollectScope&) = delete;
    CollectScope& operator=(const CollectScope&) = delete;

private:
    Series* m_saved;
};

}  // namespace

// --- conditionals ---------------------------------------------------------------------------------

void n_if(Call& c) {
    if (is_true(c.at(0))) c.set(run_branch(c.at(1)));
    else if (c.given(2)) c.set(run_branch(c.at(3)));
    else c.set_none();
}

void n_unless(Call& c) {
    if (is_true(c.at(0))) c.set_none();
    else c.set(run_branch(c.at(1)));
}

void n_either(Call& c) { c.set(run_branch(is_true(c.at(0)) ? c.at(1) : c.at(2))); }

// any and all walk the whole block from its first cell, like every block argument here.
void n_any(Call& c) {
    Value block = c.at(0);
    if (!is_block(block)) {
        c.set(block);
        return;
    }
    c.set_none();
    for (int32_t pos = 0; pos < block.series->length;) {
        Value v = eval_expression(block.series, pos);
        if (g_interp.unwind != Unwind::none || is_true(v)) {
            c.set(v);
            return;
        }
    }
}

void n_all(Call& c) {
    Value block = c.at(0);
    if (!is_block(block)) {
        c.set(block);
        return;
    }
    Value last = none_value();
    for (int32_t pos = 0; pos < block.series->length;) {
        last = eval_expression(block.series, pos);
        if (g_interp.unwind != Unwind::none) break;
        if (!is_true(last)) {
            last = none_value();
            break;
        }
    }
    c.set(last);
}

void n_case(Call& c) {
    Value block = c.at(0);
    bool all = c.given(1);
    c.set_none();
    if (!is_block(block)) return;
    Series* s = block.series;
    for (int32_t pos = 0; pos < s->length;) {
        Value chosen = eval_expression(s, pos);
        if (g_interp.unwind != Unwind::none) return;
        if (pos < s->length) {
            Value branch = s->cells()[pos++];
            if (!is_true(chosen)) continue;
            chosen = is_block(branch) ? do_block(branch) : eval_value(branch);
        } else if (!is_true(chosen)) {
            return;
        }
        c.set(chosen);
        if (!all || g_interp.unwind != Unwind::none) return;
    }
}

// With /all every block after a match runs and the last one gives the result; /default runs
// only when nothing matched.
void n_switch(Call& c) {
    Value v = c.at(0);
    Value cases = c.at(1);
    bool all = c.given(4);
    bool matched = false, ran = false;
    c.set_none();
    if (is_block(cases)) {
        Series* s = cases.series;
        for (int32_t pos = 0; pos < s->length; ++pos) {
            Value cell = s->cells()[pos];
            if (!is_block(cell)) {
                matched = matched || switch_matches(cell, v);
                continue;
            }
            if (!matched) continue;
            c.set(do_block(cell));
            if (!all || g_interp.unwind != Unwind::none) return;
            ran = true;
            matched = false;
        }
    }
    if (ran) return;
    if (c.given(2)) {
        Value fallback = c.at(3);
        c.set(is_block(fallback) ? do_block(fallback) : eval_value(fallback));
    }
}

// The boot script gives else no argument; under the native table's argument text it passes one
// through.
void n_else(Call& c) { c.set(c.at(0)); }

void n_comment(Call& c) { c.set_none(); }

// --- loops ------------------------------------------------------------------------------------------

// Every loop ends quietly, with none, when its body is not a block: there is nothing to run,
// and running nothing for ever would hang.

void n_loop(Call& c) {
    Value body = c.at(1);
    int64_t count = round_count(c.at(0));
    c.set(is_block(body) ? run_loop(body.series, count) : none_value());
}

// The boot script's argument block for repeat also takes a series for the count: it is walked as
// foreach walks it.
void n_repeat(Call& c) {
    Value word = c.at(0);
    Value limit = c.at(1);
    Value body = c.at(2);
    c.set_none();
    if (!is_loop_word(word) || !is_block(body)) return;
    if (is_series(limit.type) && limit.series) {
        LoopWords words(word);
        c.set(foreach_series(words, limit, body));
        return;
    }
    int64_t count = round_count(limit);
    Rounds rounds(body);
    LoopSlot memo;
    for (int64_t i = 1; i <= count && rounds.may_run(); ++i) {
        set_loop_word(word, integer_value(i), memo);
        if (!rounds.run() || i == INT64_MAX) break;
    }
    c.set(rounds.result());
}

void n_while(Call& c) {
    Value condition = c.at(0);
    Value body = c.at(1);
    c.set(is_block(condition) && is_block(body) ? run_while(condition.series, body.series) : none_value());
}

void n_until(Call& c) {
    Value body = c.at(0);
    Rounds rounds(body);
    if (is_block(body))
        while (rounds.may_run() && rounds.run() && !is_true(rounds.result())) {
        }
    c.set(rounds.result());
}

void n_forever(Call& c) {
    Value body = c.at(0);
    Rounds rounds(body);
    if (is_block(body))
        while (rounds.may_run() && rounds.run()) {
        }
    c.set(rounds.result());
}

void n_for(Call& c) {
    Value word = c.at(0);
    Value counter = c.at(1);
    Value end = c.at(2);
    Value bump = c.at(3);
    Value body = c.at(4);
    c.set_none();
    if (!is_loop_word(word) || !is_block(body)) return;
    int direction = bump_sign(bump);
    if (direction == 0) {
        bump = integer_value(1);
        direction = 1;
    }
    Rounds rounds(body, loop_limit() > 0 ? loop_limit() : kForRoundCap);
    LoopSlot memo;
    while (rounds.may_run()) {
        int order = series::value_compare(counter, end);
        if ((direction > 0 && order > 0) || (direction < 0 && order < 0)) break;
        set_loop_word(word, counter, memo);
        if (!rounds.run()) break;
        counter = add_values(counter, bump);
    }
    c.set(rounds.result());
}

void n_foreach(Call& c) {
    LoopWords words(c.at(0));
    c.set(foreach_series(words, c.at(1), c.at(2)));
}

void n_forall(Call& c) { c.set(forall_steps(c.at(0), 1, c.at(1))); }

void n_forskip(Call& c) {
    Value skip = c.at(1);
    int64_t step = skip.type == TypeId::integer && skip.integer > 0 ? skip.integer : 1;
    c.set(forall_steps(c.at(0), step, c.at(2)));
}

// remove-each takes no part in the loop limit (it ends with its block). It does end at a break
// or a return: going on would leave the break to stop whatever block comes after it.
void n_remove_each(Call& c) {
    LoopWords words(c.at(0));
    Value data = c.at(1);
    Value body = c.at(2);
    c.set(data);
    if (data.type != TypeId::block || !data.series || words.count() == 0 || !is_block(body)) return;
    int32_t pos = start_index(data);
    while (pos < data.series->length) {
        words.set_record(data, pos);
        Value remove = do_block(body);
        if (ends_loop()) return;
        if (is_true(remove)) series_remove(data.series, pos, words.count());
        else pos += words.count();
    }
}

// --- do and the block builders --------------------------------------------------------------------

void n_do(Call& c) {
    Value v = c.at(0);
    if (c.given(1)) set_script_args(c.at(2));
    if (is_any_function(v.type)) {
        c.set(invoke_without_arguments(v.callable));
        return;
    }
    Value code = none_value();
    if (!code_block(v, code)) {
        c.set(v);
        return;
    }
    c.set(c.given(3) ? do_next(code) : do_block(code));
}

void n_reduce(Call& c) {
    Value v = c.at(0);
    c.set(c.given(1) ? reduce_only(v, c.at(2)) : reduce_block(v));
}

void n_compose(Call& c) {
    Value v = c.at(0);
    c.set(is_block(v) ? compose_block(v, c.given(1), c.given(2)) : v);
}

void n_collect(Call& c) {
    Value body = c.at(0);
    Value out = block_value();
    {
        CollectScope scope(out.series);
        if (is_block(body)) do_block(body);
    }
    c.set(out);
}

void n_keep(Call& c) {
    Value v = c.at(0);
    if (g_interp.collect_target) series_append(g_interp.collect_target, v);
    c.set(v);
}

}  // namespace vanto::eval
