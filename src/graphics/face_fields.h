// Reading the fields of face objects (and of their font, para and edge objects) from native
// code. Faces are data from scripts: any field may be missing or hold any datatype, so every
// read yields a value, none when the field or the object is not there.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/symbol.h"
#include "core/value.h"

namespace vanto::graphics {

// The field names the graphics natives read, interned on first use.
struct FaceNames {
    Symbol* size;
    Symbol* offset;
    Symbol* color;
    Symbol* image;
    Symbol* effect;
    Symbol* edge;
    Symbol* font;
    Symbol* para;
    Symbol* text;
    Symbol* pane;
    Symbol* name;
    Symbol* origin;
    Symbol* margin;
    Symbol* tabs;
    Symbol* wrap_q;
    Symbol* draw;
    Symbol* colorize;
    Symbol* start;
    Symbol* num_chars;
};
const FaceNames& face_names();

// The field `name` of an object value; none when `object` is no object or has no such field.
inline Value field(const Value& object, const Symbol* name) {
    if (object.type != TypeId::object || !object.context) return none_value();
    const Value* slot = context_find(object.context, name);
    return slot ? *slot : none_value();
}

// Pair components of a field, 0x0 when the field holds no pair.
struct Point {
    int64_t x = 0, y = 0;
};
inline Point pair_field(const Value& object, const Symbol* name) {
    Value v = field(object, name);
    return v.type == TypeId::pair ? Point{v.pair.x, v.pair.y} : Point{};
}

// Sums and differences of script coordinates saturate at the ends of the 64-bit range instead
// of wrapping: pairs may hold any integer, and a wrapped origin would put text anywhere.
inline int64_t sat_add(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}
inline int64_t sat_sub(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

}  // namespace vanto::graphics
