// The natives of the language core (console output, help, quitting, words, contexts and binding).
// They run code and mold values, so they live above the evaluator with start-up and the console.
#include <cstdio>
#include <cstring>

#include "core/context.h"
#include "core/error.h"
#include "core/native.h"
#include "core/native_table.h"
#include "core/series.h"
#include "eval/api.h"
#include "text/molder.h"

namespace vanto::shell {

namespace {

// A block is reduced before forming, so its items are printed as evaluated values rather than as
// code. Output is flushed on every call so that it appears in order with anything written to
// stderr.
void write_formed(const Value& v, bool newline) {
    Value shown = v.type == TypeId::block ? reduce_block(v) : v;
    const char* t = text::form_to_text(shown);
    std::fputs(t, stdout);
    if (newline) std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The slot a word of any kind refers to: from its binding when it has one, else from the
// current context.
Value* word_slot(const Value& w) {
    // Non-words yield null. Callers treat that as no slot: get gives none, value? gives false, and
    // unset does nothing.
    if (!is_any_word(w.type)) return nullptr;
    // A bound word is looked up from its binding's context and up that chain, not from the current
    // context.
    if (Context* c = w.word.binding) return chain_find(bound_context(c), w.word.sym);
    return chain_find(g_interp.current, w.word.sym);
}

void set_word(const Value& w, const Value& v) {
    if (Context* c = w.word.binding) {
        // A standin binding is replaced by its parent. If the standin has no parent, the word has
        // nowhere to live and raises not_defined.
        if (c->standin && !(c = c->parent)) raise_error(ErrorId::not_defined, w.word.sym->c_str());
        // A slot found anywhere up the chain is overwritten. Otherwise the word is appended to the
        // binding context itself.
        if (Value* slot = chain_find(c, w.word.sym)) *slot = v;
        else context_append(c, w.word.sym, v);
        return;
    }
    // An unbound word that is not found along the current chain is defined in the root context,
    // not in the current one.
    if (Value* slot = chain_find(g_interp.current, w.word.sym)) *slot = v;
    else context_append(g_interp.root, w.word.sym, v);
}

// The self field is hidden from words-of, values-of and body-of.
bool is_self(const Symbol* s) { return s == sym::self; }

// Declared ahead because bind_value and bind_object call each other.
void bind_object(Context* obj, Context* target, int depth);

// Blocks and parens are bound in place. A function is bound only when its body is a block of some
// kind. Objects recurse one level deeper. Other types are left alone.
void bind_value(Value& v, Context* target, int depth) {
    if (v.type == TypeId::block || v.type == TypeId::paren) bind_all(v.series, target);
    else if (v.type == TypeId::function && v.callable && is_any_block(v.callable->body.type))
        bind_all(function_body(v.callable).series, target);
    else if (v.type == TypeId::object) bind_object(v.context, target, depth + 1);
}

// An object's own `self` field holds the object: never bind into an object already being bound.
Context* s_binding_stack[64];
// Counts the entries of s_binding_stack in use. The Pop guard in bind_object keeps it balanced.
int s_binding_depth = 0;

void bind_object(Context* obj, Context* target, int depth) {
    // An object already on the stack is skipped, so its self field, or any other cycle, ends the
    // walk.
    for (int i = 0; i < s_binding_depth; ++i)
        if (s_binding_stack[i] == obj) return;
    // Past 64 open objects or a depth over 64, the object is left unbound rather than overflowing
    // the stack array.
    if (s_binding_depth >= 64 || depth > 64) return;
    s_binding_stack[s_binding_depth++] = obj;
    // Decrements on every exit, including when bind_all throws.
    struct Pop {
        ~Pop() { --s_binding_depth; }
    } pop;
    for (int32_t i = 0; i < obj->count; ++i) bind_value(obj->values[i], target, depth);
}

}  // namespace

void n_print(Call& c) {
    write_formed(c.arg(0), true);
    c.set_none();
}

void n_prin(Call& c) {
    write_formed(c.arg(0), false);
    c.set_none();
}

// Molds rather than forms, then returns its argument unchanged so it can sit inside an expression.
void n_probe(Call& c) {
    std::fputs(text::mold_to_text(c.arg(0)), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    c.set(c.arg(0));
}

// Looks the word up along the current chain, ignoring its binding. For a native, the usage line
// lists the arguments, then each refinement followed by its own arguments, which are stored flat
// in ref_args starting at first_arg.
void n_help(Call& c) {
    const Value& w = c.arg(0);
    if (w.type == TypeId::none || w.type == TypeId::unset) {
        std::printf("VANTO 2 clone -- help\n  help word        show information about a word\n"
                    "  help             this message\n  Type  help print  to try it.\n");
    } else if (is_any_word(w.type)) {
        const char* name = w.word.sym->c_str();
        Value* slot = chain_find(g_interp.current, w.word.sym);
        if (!slot || slot->type == TypeId::unset) {
            std::printf("%s: undefined\n", name);
        } else if (slot->type == TypeId::native) {
            Callable* f = slot->callable;
            std::printf("USAGE:\n\t%s", name);
            for (int i = 0; i < f->arg_count; ++i) std::printf(" %s", f->args[i].name->c_str());
            for (int r = 0; r < f->ref_count; ++r) {
                std::printf(" /%s", f->refs[r].name->c_str());
                for (int k = 0; k < f->refs[r].arg_count; ++k)
                    std::printf(" %s", f->ref_args[f->refs[r].first_arg + k].name->c_str());
            }
            std::printf("\nDESCRIPTION:\n\t%s is a native value.\n", name);
        } else if (slot->type == TypeId::function) {
            std::printf("%s is a function value.\n", name);
        } else {
            std::printf("%s is a %s value: %s\n", name, type_name(slot->type), text::mold_to_text(*slot));
        }
    } else {
        std::printf("%s\n", text::mold_to_text(w));
    }
    std::fflush(stdout);
    c.set_none();
}

// quit and halt throw the same QuitSignal with status 0.
void n_quit(Call&) { throw QuitSignal{0}; }
void n_halt(Call&) { throw QuitSignal{0}; }
// stats and recycle do nothing but return none.
void n_stats(Call& c) { c.set_none(); }
void n_recycle(Call& c) { c.set_none(); }

// --- words and contexts -----------------------------------------------------------------------

void n_get(Call& c) {
    Value* slot = word_slot(c.arg(0));
    c.set(slot ? *slot : none_value());
}

// Two blocks are paired position by position from their indexes. Non-word items still use up their
// value: set [a 5 b] [1 2 3] sets a to 1 and b to 3. The result is always the value argument.
void n_set(Call& c) {
    const Value& target = c.arg(0);
    const Value& v = c.arg(1);
    if (is_any_word(target.type)) {
        set_word(target, v);
    } else if (target.type == TypeId::block && v.type == TypeId::block) {
        Series* words = target.series;
        Series* vals = v.series;
        int32_t n = words->length - target.index;
        int32_t m = vals->length - v.index;
        // Stops at the shorter block, so set [a b c] [1 2] leaves c untouched.
        if (m < n) n = m;
        for (int32_t i = 0; i < n; ++i) {
            Value w = words->cells()[target.index + i];
            if (is_any_word(w.type)) set_word(w, vals->cells()[v.index + i]);
        }
    }
    c.set(v);
}

void n_unset(Call& c) {
    // The slot stays in its context, holding unset.
    if (Value* slot = word_slot(c.arg(0))) *slot = unset_value();
    c.set_unset();
}

void n_value_q(Call& c) {
    Value* slot = word_slot(c.arg(0));
    c.set_logic(slot && slot->type != TypeId::unset);
}

void n_in(Call& c) {
    // Binds the word to the object without checking that the object has that field.
    if (c.is(0, TypeId::object) && c.is(1, TypeId::word)) c.set(word_value(TypeId::word, c.arg(1).word.sym, c.arg(0).context));
    else c.set_none();
}

void n_bind(Call& c) {
    Value& words = c.arg(0);
    const Value& ctx = c.arg(1);
    Context* target = nullptr;
    // Only a word's binding or an object's context can serve as a target. Anything else leaves the
    // first argument unbound.
    if (ctx.type == TypeId::word) target = ctx.word.binding;
    else if (ctx.type == TypeId::object) target = ctx.context;
    if (target) {
        if (words.type == TypeId::block || words.type == TypeId::paren) bind_all(words.series, target);
        else if (words.type == TypeId::object) bind_object(words.context, target, 0);
    }
    c.set(words);
}

// unbind and alias hand back their argument, and bound? answers true for every argument.
void n_unbind(Call& c) { c.set(c.arg(0)); }
void n_bound_q(Call& c) { c.set_logic(true); }
void n_alias(Call& c) { c.set(c.arg(0)); }

void n_use(Call& c) {
    // The new context is a child of the current one, so words outside the declared locals still
    // resolve through the chain.
    Context* ctx = context_new_child(g_interp.current);
    if (c.is(0, TypeId::block)) {
        Series* vars = c.arg(0).series;
        // Scans from the block's head, not its index. Only plain words become locals, each
        // starting unset.
        for (int32_t i = 0; i < vars->length; ++i) {
            const Value& v = vars->cells()[i];
            if (v.type == TypeId::word) context_append(ctx, v.word.sym, unset_value());
        }
    }
    const Value& body = c.arg(1);
    if (body.type == TypeId::block || body.type == TypeId::paren) {
        c.set(do_block(body, ctx));
    } else {
        c.set_none();
    }
}

void n_words_of(Call& c) {
    const Value& v = c.arg(0);
    if (v.type == TypeId::object) {
        Context* ctx = v.context;
        // Sized to the field count, which includes self.
        Value out = block_value(ctx->count);
        for (int32_t i = 0; i < ctx->count; ++i)
            if (!is_self(ctx->names[i])) series_append(out.series, word_value(TypeId::word, ctx->names[i]));
        c.set(out);
    } else if (v.type == TypeId::function && v.callable) {
        // A function's spec block is returned itself, not rebuilt.
        c.set(v.callable->spec);
    } else {
        c.set(block_value());
    }
}

void n_values_of(Call& c) {
    const Value& v = c.arg(0);
    Value out = block_value();
    if (v.type == TypeId::object) {
        Context* ctx = v.context;
        for (int32_t i = 0; i < ctx->count; ++i)
            if (!is_self(ctx->names[i])) series_append(out.series, ctx->values[i]);
    }
    c.set(out);
}

void n_body_of(Call& c) {
    const Value& v = c.arg(0);
    if (v.type == TypeId::function && v.callable) {
        c.set(function_body(v.callable));
        return;
    }
    Value out = block_value();
    if (v.type == TypeId::object) {
        Context* ctx = v.context;
        for (int32_t i = 0; i < ctx->count; ++i) {
            if (is_self(ctx->names[i])) continue;
            // Rebuilds each field as a set-word and value pair: an object holding a: 1 gives [a:
            // 1].
            series_append(out.series, word_value(TypeId::set_word, ctx->names[i]));
            series_append(out.series, ctx->values[i]);
        }
    }
    c.set(out);
}

void n_spec_of(Call& c) {
    const Value& v = c.arg(0);
    if (v.type == TypeId::function && v.callable) c.set(v.callable->spec);
    else c.set(block_value());
}

}  // namespace vanto::shell
