// Method bodies shared by the copies of an object's functions.
//
// Making an object from a prototype copies each of its functions: the copy's body is the
// original's with the words bound to the prototype and to the function's frame bound to the new
// object and the copy's frame instead. Scripts make thousands of objects from one prototype;
// those bodies were the largest part of each object, and loops over many objects ran at the
// speed of memory rather than of the evaluator.
//
// A body with no block, paren or path in it (nothing a copy would copy but its own cells) is
// copied once instead, its object and frame words bound to two stand-ins, and every copy of the
// function runs that one body: a call makes the stand-ins mean the called copy's object and
// frame for as long as it runs (StandinScope).
//
// The shared body's words meet other code only while it runs, but for three routes, and each
// gives what the copy's own body would have given:
//   - an argument taken from the body unevaluated is bound to what the stand-in means then
//     (`pin_binding`, in the gathering);
//   - code that reads or changes the function's body as a block (`second`, `body-of`, binding
//     the function) first gives the copy a body of its own (`function_body`); a call that is
//     running the shared body goes on in that one from its next expression;
//   - a copy made from a copy shares the same body only when it is made for the object the
//     function belongs to; otherwise it gets a body of its own, as a copy of a copy would have.
#include "eval/shared_body.h"

#include <cstring>

#include "core/memory.h"
#include "eval/plan.h"

namespace vanto {

namespace {

// A body the copies can share: nothing in it a copy would copy apart from its own cells.
bool shareable(const Callable* f) {
    if (!f->frame || f->passes_return || f->body.type != TypeId::block || !f->body.series) return false;
    const Series* s = f->body.series;
    const Value* cells = s->cells();
    for (int32_t i = 0; i < s->length; ++i)
        if (is_any_block(cells[i].type)) return false;
    return true;
}

Context* new_standin() {
    Context* c = context_new(nullptr, 1);
    c->standin = true;
    c->has_duplicates = true;
    return c;
}

// A copy of a body's cells with each word's binding passed through `rebind`.
template <typename Rebind>
Value copy_body(const Value& body, Rebind rebind) {
    Series* from = body.series;
    Series* to = series_new(from->kind, from->length);
    series_set_length(to, from->length);
    Value* cells = to->cells_to_write();
    std::memcpy(static_cast<void*>(cells), from->cells(), sizeof(Value) * from->length);
    for (int32_t i = 0; i < to->length; ++i)
        if (is_bindable_word(cells[i].type) && cells[i].word.binding)
            cells[i].word.binding = rebind(cells[i].word.binding);
    Value out = body;
    out.series = to;
    return out;
}

bool made_from(const SharedBody* s, const Callable* f, const Context* old_object) {
    return s->source == f->body.series && s->source_stamp == f->body.series->stamp && s->source_object == old_object &&
           s->source_frame == f->frame;
}

SharedBody* make_shared(const Callable* f, Context* old_object) {
    auto* s = gc_new<SharedBody>();
    s->object_standin = new_standin();
    s->frame_standin = new_standin();
    Context* frame = f->frame;
    s->body = copy_body(f->body, [&](Context* b) {
        return b == frame ? s->frame_standin : b == old_object ? s->object_standin : b;
    });
    s->source = f->body.series;
    s->source_stamp = f->body.series->stamp;
    s->source_object = old_object;
    s->source_frame = frame;
    return s;
}

void run_shared(Callable* copy, SharedBody* s) {
    copy->shared = s;
    copy->runs_shared = true;
    copy->body = s->body;
}

}  // namespace

bool give_copied_body(Callable* copy, Callable* original, Context* old_object, Context* new_object) {
    if (fast_paths_off()) return false;
    if (original->runs_shared) {
        SharedBody* s = original->shared;
        if (old_object == original->definition) {
            run_shared(copy, s);
            return true;
        }
        // Copied into another object than its own: the original's words keep the object they
        // mean for it, and the words of the object copied from mean the new one.
        Context* own = original->definition;
        copy->body = copy_body(s->body, [&](Context* b) {
            Context* meant = b == s->object_standin ? own : b == s->frame_standin ? copy->frame : b;
            return meant == old_object ? new_object : meant;
        });
        return true;
    }
    if (!shareable(original)) return false;
    if (!original->shared || !made_from(original->shared, original, old_object))
        original->shared = make_shared(original, old_object);
    run_shared(copy, original->shared);
    return true;
}

const Value& function_body(Callable* c) {
    if (c->runs_shared) {
        SharedBody* s = c->shared;
        c->body = copy_body(s->body, [&](Context* b) {
            return b == s->object_standin ? c->definition : b == s->frame_standin ? c->frame : b;
        });
        c->runs_shared = false;
        c->shared = nullptr;
    }
    return c->body;
}

}  // namespace vanto
