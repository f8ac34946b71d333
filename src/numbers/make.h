// make and to: building values of a datatype from a description, converting between
// datatypes, and the object machinery (objects from description blocks and from prototypes) that other
// subsystems reuse.
//
// Objects. `make_object` makes a context whose parent is the current context, gives it a "self"
// field holding the object, binds the block's words (the set-word names found directly in the block,
// at most `kMaxSpecNames`, plus every name the context already holds), adds a none field for each
// top-level set-word, and evaluates the block with the new context current. A prototype is copied
// field by field: strings, binaries, blocks and parens are copied deeply (nested blocks too;
// objects and paths stay shared), and each function is rebound so that its body refers to the new
// object and its own new frame instead of the prototype's.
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

// Only this many set-word names of a description block take part in binding; a longer block's
// later set-words still become fields, but words elsewhere in it are not bound to them by name.
inline constexpr int kMaxSpecNames = 512;

// make object! description. A description that is not a block gives an object whose only field is "self".
Value make_object(const Value& spec);
// make prototype description: copies the prototype (an object! value), then, when the
// description is a block, binds and evaluates it as make_object does. Pass null for a bare copy.
Value make_from_prototype(const Value& prototype, const Value* spec);
// The with dialect: a copy of the prototype whose fields are set by "word value" pairs (a paren
// value is evaluated) and by "set-word expression". Returns the prototype itself when it is not
// an object! or the description is not a block!.
Value with_prototype(const Value& prototype, const Value& spec);

// A copy in which strings, binaries, blocks and parens get new series (recursively inside
// blocks and parens, from the head of each series, indexes kept); other values are the same
// cells. A block that contains itself is copied to a block that contains its copy.
Value deep_copy_value(const Value& v);
// A function! made from `fn` for an object copied from `old_object` into `new_object`: a new
// frame under the new object and a body whose words bound to the old frame or the old object
// mean the new ones (a deep copy, or a body the copies share: shared_body.h). Natives come back
// unchanged.
Value rebind_function(const Value& fn, Context* old_object, Context* new_object);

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
