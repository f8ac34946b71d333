// The object machinery: objects from description blocks and from prototypes, and the deep
// copies they need. It evaluates the descriptions, so it lives with the evaluator; make, construct,
// with and the rest reach it through eval/api.h.
//
// `make_object` makes a context whose parent is the current context, gives it a "self" field
// holding the object, binds the block's words (the set-word names found directly in the block, at
// most `kMaxSpecNames`, plus every name the context already holds), adds a none field for each
// top-level set-word, and evaluates the block with the new context current. A prototype is copied
// field by field: strings, binaries, blocks and parens are copied deeply (nested blocks too;
// objects and paths stay shared), and each function is rebound so that its body refers to the new
// object and its own new frame instead of the prototype's.
#pragma once

#include "core/context.h"
#include "core/value.h"

namespace vanto {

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

}  // namespace vanto
