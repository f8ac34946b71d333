// Natives that make, apply and leave callables.
#include <alloca.h>

#include <cstring>

#include "core/error.h"
#include "core/native.h"
#include "eval/eval.h"

namespace vanto::eval {

// make_function takes the first argument as the spec and the second as the body; the result is a
// function! value holding it.
void n_func(Call& c) { c.set(callable_value(TypeId::function, make_function(c.arg(0), c.arg(1)))); }

// Like func, but with block_value() as the spec, so the one argument is the body.
void n_does(Call& c) { c.set(callable_value(TypeId::function, make_function(block_value(), c.arg(0)))); }

// native, action, op and routine: the implementation is attached when the value is first
// assigned to a set-word, by that word's name.
void n_native(Call& c) { c.set(callable_value(TypeId::native, make_native_callable(c.arg(0)))); }

// The result is none every time. A word argument is first read through the current chain, and only
// a function! or native! is bound, under the interned operator name, in the current context. The
// infix flag goes on the native's shared callable itself.
void n_infix(Call& c) {
    const Value& op = c.arg(0);
    Value fn = c.arg(1);
    c.set_none();
    if (op.type != TypeId::string) return;
    if (fn.type == TypeId::word) {
        Value* slot = chain_find(g_interp.current, fn.word.sym);
        if (!slot) return;
        fn = *slot;
    }
    if (fn.type != TypeId::function && fn.type != TypeId::native) return;
    context_set(g_interp.current, intern(op.series->view(op.index)), fn);
    if (fn.type == TypeId::native) fn.callable->infix = true;
}

// At most 64 cells from the block's position go into a zeroed stack buffer of at least f->total
// cells, and invoke gets the copied count. Two values for total 4 give four cells, the last two
// zero, with count 2.
void n_apply(Call& c) {
    const Value& fn = c.arg(0);
    const Value& block = c.arg(1);
    if ((fn.type != TypeId::function && fn.type != TypeId::native) || block.type != TypeId::block) {
        c.set_none();
        return;
    }
    Callable* f = fn.callable;
    Series* s = block.series;
    int n = s->length - block.index;
    if (n < 0) n = 0;
    if (n > 64) n = 64;
    int cells = f->total > n ? f->total : n;
    auto* args = static_cast<Value*>(alloca(sizeof(Value) * (cells > 0 ? cells : 1)));
    std::memset(static_cast<void*>(args), 0, sizeof(Value) * (cells > 0 ? cells : 1));
    std::memcpy(static_cast<void*>(args), s->cells() + block.index, sizeof(Value) * n);
    c.set(invoke(f, args, n));
}

// The walkers stop on this flag, and ends_loop passes a return on past loops.
void n_return(Call& c) {
    g_interp.unwind = Unwind::return_;
    g_interp.return_value = c.arg(0);
    c.set_none();
}

void n_exit(Call& c) {
    g_interp.unwind = Unwind::return_;
    g_interp.return_value = none_value();
    c.set_none();
}

// ends_loop in the innermost loop consumes this flag.
void n_break(Call& c) {
    g_interp.unwind = Unwind::break_;
    c.set_none();
}

}  // namespace vanto::eval
