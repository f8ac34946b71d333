// make and to: building values of a datatype from a description and converting between
// datatypes. Objects are made by the evaluator's object machinery (eval/objects.h).
//
// Conversions follow one principle: a source a rule does not cover gives a fixed default (0, an
// empty value, or the source unchanged) rather than an error. The few errors are "invalid-arg"
// for dates that a block does not describe and for text with no digits given to integer!,
// "out-of-range" for a tuple of more than ten cells, and "no-memory" for absurd image sizes.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/value.h"

namespace vanto::numbers {

// make with its gathered argument cells: args[0] is the target, args[1] the description, then the
// extra arguments of function!, routine! and struct!; positions at or beyond count read as none.
Value make_value(const Value* args, int count);
// to target source, for a datatype target.
Value convert_to(TypeId target, const Value& source);

// The largest image make builds: 2^28 pixels (16384 x 16384), a gibibyte of pixel data. Faces
// rendered to images keep to the same limit.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// A new image of width x height pixels, zero-filled (opaque black); a side of 0 or less becomes
// 1. Raises "no-memory" when the pixel buffer would be absurdly large.
Value new_image(int64_t width, int64_t height);

}  // namespace vanto::numbers
