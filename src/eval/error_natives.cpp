// Natives of errors and throws: try, attempt, catch, throw, disarm, error.
#include "core/error.h"
#include "core/native.h"
#include "eval/eval.h"

namespace vanto::eval {

namespace {

bool is_block(const Value& v) { return v.type == TypeId::block || v.type == TypeId::paren; }

// Runs a block under an error guard; an error becomes what `on_error` makes of it.
template <class OnError>
void guarded(Call& c, OnError on_error) {
    Value block = c.arg(0);
    if (!is_block(block)) {
        c.set(block);
        return;
    }
    StateGuard state;
    ++g_interp.error_guards;
    try {
        c.set(do_block(block));
    } catch (ScriptError&) {
        c.set(on_error(block));
    }
}

}  // namespace

void n_try(Call& c) {
    guarded(c, [](const Value& block) { return error_from_raised(block.series); });
}

void n_attempt(Call& c) {
    guarded(c, [](const Value&) { return none_value(); });
}

// Every catch takes every throw: names are not compared.
void n_catch(Call& c) {
    Value block = c.arg(0);
    if (!is_block(block)) {
        c.set(block);
        return;
    }
    StateGuard state;
    ++g_interp.throw_guards;
    try {
        c.set(do_block(block));
    } catch (ThrowSignal&) {
        c.set(g_thrown_value);
        g_thrown_value = none_value();
    }
}

void n_throw(Call& c) {
    if (g_interp.throw_guards == 0) raise_error(ErrorId::no_catch);
    g_thrown_value = c.arg(0);
    throw ThrowSignal{};
}

void n_disarm(Call& c) { c.set(disarm_error(c.arg(0))); }

void n_error(Call& c) { c.set(make_cell(TypeId::error)); }

}  // namespace vanto::eval
