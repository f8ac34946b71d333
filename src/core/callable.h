// The `Callable`: the record behind every function!, native! and routine! value.
//
// A value holds a pointer to it, so copies of a function share one record: a name, an infix
// flag or a native index set through one copy is seen through all of them.
//
// Argument cells of a call are laid out by the argument block: plain arguments first, then for each
// refinement one flag cell followed by that refinement's argument cells. A function's frame
// context has exactly the same layout (one slot per argument cell position, in that order) and
// then its locals; `frame_slot` maps a cell position to the frame slot that receives it (the
// newest slot of that name, which differs from the position only when an argument block repeats a name).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/context.h"
#include "core/native.h"
#include "core/value.h"

namespace vanto {

enum class ParamKind : uint8_t { evaluated = 0, quoted = 1, literal = 2 };

struct QuickCall;
struct SharedBody;

struct Param {
    Symbol* name;
    ParamKind kind;
};

struct Refinement {
    Symbol* name;
    int16_t first_arg;  // index into `ref_args`
    int16_t arg_count;
};

struct Callable {
    // A call reads the fields up to `body` and little else; they come first, so that calling a
    // function whose record is not in the cache (a method of one of many objects) costs as few
    // memory reads as it can.
    Context* frame;           // null for natives
    QuickCall* quick;         // a library function's guarded shortcut (shortcuts.cpp), or null
    int32_t* frame_slot;      // functions: frame slot per argument cell position
    // With `runs_shared`, the body this function shares with the other copies of its method;
    // without, the shared body last made from this function's own, which later copies reuse.
    SharedBody* shared;
    Context* definition;      // parent of the frame
    int32_t native_index;     // entry of the native table, -1 when none
    int32_t total;            // argument cells: args + refinement flags + refinement args
    int16_t arg_count;
    int16_t ref_count;
    int16_t ref_arg_total;
    int16_t local_count;
    bool is_native;
    bool infix;
    bool is_routine;
    // Declared with the [throw] attribute: the function works on its caller's behalf (a loop, a
    // guard around a block). A return or exit from code it runs for its caller leaves the
    // caller, and its body runs in the caller's context, so a block it is given sees the
    // caller's words (a loop word added to the caller's frame included). Its own words are
    // bound when it is made: arguments to its frame, every other word to where it was defined.
    bool passes_return;
    // How calls are gathered (call.cpp), worked out at the first call; kGatherUnknown until then
    // and again whenever `native_index` changes.
    uint8_t gather;
    // `body` is `shared`'s body, run with the stand-ins meaning this function's object and
    // frame (shared_body.h).
    bool runs_shared;
    Value body;
    Param* args;
    Refinement* refs;
    Param* ref_args;
    Symbol** locals;
    Value spec;
    Symbol* name;             // null until a set-word or the native table names it
    void* routine;            // external-call description of a routine
};
static_assert(offsetof(Callable, body) == 64 && sizeof(Callable) == 176,
              "the fields a call reads fill the record's first cache line, its body opens the second");

// Values of `Callable::gather`.
inline constexpr uint8_t kGatherUnknown = 0, kGatherGeneral = 1, kGatherOne = 2, kGatherEither = 3, kGatherIf = 4,
                         kGatherSmall = 5;

// Limits of an argument block (the excess is ignored).
inline constexpr int kMaxArgs = 255;
inline constexpr int kMaxRefinements = 64;
inline constexpr int kMaxRefinementArgs = 256;
inline constexpr int kMaxLocals = 255;
inline constexpr int kMaxCallCells = 500;

}  // namespace vanto
