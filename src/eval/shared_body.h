// Method bodies shared by the copies of an object's functions (see shared_body.cpp).
#pragma once

#include "eval/api.h"

#include <cstdint>

#include "core/context.h"
#include "core/series.h"
#include "core/value.h"
#include "core/callable.h"

namespace vanto {

struct SharedBody {
    // The body, its words of the object and of the frame bound to the two stand-ins.
    Value body;
    Context* object_standin;
    Context* frame_standin;
    // What it was made from: a later copy of the same function reuses it while these still hold.
    Series* source;
    uint64_t source_stamp;
    Context* source_object;
    Context* source_frame;
};

// give_copied_body and function_body are declared in eval/api.h.

// While a shared body runs for one copy: its stand-ins mean that copy's object and frame, and
// mean again what they meant before on every way out (a copy may call another copy).
class StandinScope {
public:
    StandinScope(const SharedBody* s, Context* object, Context* frame)
        : m_object(s->object_standin), m_frame(s->frame_standin), m_was_object(m_object->parent),
          m_was_frame(m_frame->parent) {
        m_object->parent = object;
        m_frame->parent = frame;
    }
    ~StandinScope() {
        m_object->parent = m_was_object;
        m_frame->parent = m_was_frame;
    }
    StandinScope(const StandinScope&) = delete;
    StandinScope& operator=(const StandinScope&) = delete;

private:
    Context* m_object;
    Context* m_frame;
    Context* m_was_object;
    Context* m_was_frame;
};

// A word cell taken from a running body as it stands (an unevaluated argument): bound to what a
// stand-in means now, as the copy's own body would have had it.
inline void pin_binding(Value& cell) {
    if (is_bindable_word(cell.type) && cell.word.binding) cell.word.binding = bound_context(cell.word.binding);
}

}  // namespace vanto
