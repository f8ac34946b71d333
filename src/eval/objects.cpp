// Objects: made from a description block, copied from a prototype, made with the with dialect;
// and the deep copies those need (objects.h).
#include "eval/objects.h"

#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "core/series.h"
#include "core/symbol.h"
#include "eval/api.h"

namespace vanto {

namespace {

// The series a plain deep copy copies; everything else is shared.
constexpr bool deep_copied_type(TypeId t) {
    return t == TypeId::string || t == TypeId::binary || t == TypeId::block || t == TypeId::paren;
}

// Copies series iteratively, so neither the depth of nesting nor a block that holds itself can
// exhaust the C++ stack. Every series is copied once: a series met twice (or a cycle) maps to the
// one copy made for it. In body mode only the block kinds (paths included) are copied, and words
// bound to the old frame or object are bound to the new ones.
class DeepCopier {
public:
    DeepCopier() = default;
    DeepCopier(Context* old_frame, Context* new_frame, Context* old_object, Context* new_object)
        : m_body(true), m_old_frame(old_frame), m_new_frame(new_frame), m_old_object(old_object),
          m_new_object(new_object) {}

    Value copy(const Value& v) {
        Value out = v;
        copy_cell(out);
        while (!m_pending.empty()) {
            Series* s = m_pending.back();
            m_pending.pop_back();
            // A fresh copy: nothing below grows it, so its storage stays put.
            Value* cells = s->cells_to_write();
            for (int32_t i = 0; i < s->length; ++i) copy_cell(cells[i]);
        }
        return out;
    }

private:
    bool copies(TypeId t) const {
        if (m_body) return is_any_block(t);
        return deep_copied_type(t);
    }

    void copy_cell(Value& v) {
        if (m_body && is_bindable_word(v.type)) {
            if (v.word.binding == m_old_frame) v.word.binding = m_new_frame;
            else if (v.word.binding == m_old_object) v.word.binding = m_new_object;
            return;
        }
        if (!copies(v.type) || !v.series) return;
        if (Series* done = copy_of(v.series)) {
            v.series = done;
            return;
        }
        Series* from = v.series;
        Series* to = series_new(from->kind, from->length);
        if (from->kind == SeriesKind::values) {
            series_set_length(to, from->length);
            std::memcpy(static_cast<void*>(to->cells_to_write()), from->cells(), sizeof(Value) * from->length);
            m_pending.push_back(to);
        } else {
            series_append_bytes(to, from->data, static_cast<size_t>(from->length));
        }
        remember(from, to);
        v.series = to;
    }

    Series* copy_of(Series* from) const {
        for (int i = 0; i < m_few_count; ++i)
            if (m_few[i].first == from) return m_few[i].second;
        if (m_few_count < kFewCopies) return nullptr;
        auto found = m_copies.find(from);
        return found == m_copies.end() ? nullptr : found->second;
    }

    void remember(Series* from, Series* to) {
        if (m_few_count < kFewCopies) m_few[m_few_count++] = {from, to};
        else m_copies.emplace(from, to);
    }

    bool m_body = false;
    Context* m_old_frame = nullptr;
    Context* m_new_frame = nullptr;
    Context* m_old_object = nullptr;
    Context* m_new_object = nullptr;
    // Most copies meet a handful of series: those are kept in a short list (on the stack, where
    // the collector sees them), the rest in a map. Collected pointers live in collector-visible
    // storage only.
    static constexpr int kFewCopies = 16;
    std::pair<Series*, Series*> m_few[kFewCopies];
    int m_few_count = 0;
    std::unordered_map<Series*, Series*, std::hash<Series*>, std::equal_to<Series*>,
                       GcAllocator<std::pair<Series* const, Series*>>>
        m_copies;
    std::vector<Series*, GcAllocator<Series*>> m_pending;
};

// Binds the description block's words to the new object (those it holds and those the block's
// top-level set-words name) and adds a field holding none for each of those set-words.
void bind_spec(Context* ctx, Series* spec) {
    Symbol* names[kMaxSpecNames];
    int n = 0;
    for (int32_t i = 0; i < spec->length && n < kMaxSpecNames; ++i)
        if (spec->cells()[i].type == TypeId::set_word) names[n++] = spec->cells()[i].word.sym;
    bind_by_names(spec, ctx, names, n);
    add_set_words(spec, ctx);
}

// Evaluates the description block with the object current, restoring the interpreter state on
// every way out. Top-level set-words are assigned here rather than by the evaluator, so they do not name the
// functions assigned to them.
void evaluate_spec(Context* ctx, Series* spec) {
    StateGuard state;
    g_interp.current = ctx;
    g_interp.home = ctx;
    int32_t pos = 0;
    // The block may grow while it runs: its length is read again at every step.
    while (pos < spec->length && g_interp.unwind == Unwind::none) {
        Value cell = spec->cells()[pos];
        if (cell.type == TypeId::set_word) {
            ++pos;
            Value v = eval_expression(spec, pos);
            context_set(ctx, cell.word.sym, v);
        } else {
            eval_expression(spec, pos);
        }
    }
}

void evaluate_with_dialect(Context* ctx, Series* spec) {
    StateGuard state;
    g_interp.current = ctx;
    g_interp.home = ctx;
    int32_t pos = 0;
    while (pos < spec->length && g_interp.unwind == Unwind::none) {
        Value cell = spec->cells()[pos++];
        if (cell.type == TypeId::set_word) {
            Value v = eval_expression(spec, pos);
            context_set(ctx, cell.word.sym, v);
        } else if (cell.type == TypeId::word) {
            Value v = pos < spec->length ? spec->cells()[pos++] : none_value();
            if (v.type == TypeId::paren) v = do_block(v, ctx);
            context_set(ctx, cell.word.sym, v);
        }
    }
}

// Whether deep_copy_value would give anything but the value itself.
bool needs_deep_copy(const Value& v) { return deep_copied_type(v.type) && v.series; }

// A new object's context holding copies of the prototype's fields and its own "self".
Context* copy_prototype(Context* old) {
    // Sized to the prototype exactly: scripts make many objects from one, and a loop over them
    // runs faster the fewer bytes each takes (a field the description adds grows the record).
    Context* ctx = context_new(g_interp.current, old->count);
    context_copy_slots(ctx, old);
    for (int32_t i = 0; i < ctx->count; ++i) {
        Value& v = ctx->values[i];
        if (v.type == TypeId::function) v = rebind_function(v, old, ctx);
        else if (needs_deep_copy(v)) v = deep_copy_value(v);
    }
    context_set(ctx, sym::self, object_value(ctx));
    return ctx;
}

bool is_block_spec(const Value& v) { return v.type == TypeId::block && v.series; }

}  // namespace

Value deep_copy_value(const Value& v) { return DeepCopier().copy(v); }

Value rebind_function(const Value& fn, Context* old_object, Context* new_object) {
    if (fn.type != TypeId::function || !fn.callable) return fn;
    Callable* old = fn.callable;
    auto* f = gc_new<Callable>();
    *f = *old;  // the argument, refinement and local descriptions stay shared
    f->quick = nullptr;  // a shortcut belongs to the function start-up recognised
    f->shared = nullptr;
    f->runs_shared = false;
    f->definition = new_object;
    f->frame = context_new(new_object, old->frame ? old->frame->count : 1);
    f->frame->is_frame = true;
    if (old->frame) context_copy_slots(f->frame, old->frame);
    if (!give_copied_body(f, old, old_object, new_object))
        f->body = DeepCopier(old->frame, f->frame, old_object, new_object).copy(old->body);
    return callable_value(TypeId::function, f);
}

Value make_object(const Value& spec) {
    Context* ctx = context_new_child(g_interp.current);
    Value object = object_value(ctx);
    context_append(ctx, sym::self, object);
    if (is_block_spec(spec)) {
        bind_spec(ctx, spec.series);
        evaluate_spec(ctx, spec.series);
    }
    return object;
}

Value make_from_prototype(const Value& prototype, const Value* spec) {
    Context* ctx = copy_prototype(prototype.context);
    if (spec && is_block_spec(*spec)) {
        bind_spec(ctx, spec->series);
        evaluate_spec(ctx, spec->series);
    }
    return object_value(ctx);
}

Value with_prototype(const Value& prototype, const Value& spec) {
    if (prototype.type != TypeId::object || !prototype.context || !is_block_spec(spec)) return prototype;
    Context* ctx = copy_prototype(prototype.context);
    bind_spec(ctx, spec.series);
    evaluate_with_dialect(ctx, spec.series);
    return object_value(ctx);
}

}  // namespace vanto
