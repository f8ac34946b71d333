// The operating system's dynamic loader and calls into C functions found through it. This is
// the only code that knows dlopen and libffi; library!, routine! and struct! are built on it.
//
// Calls use the platform's C calling convention (System V x86-64 on Linux, LP64: int is 32 bits,
// long and pointers 64). The callee's types are described by `CType`; `call` converts between
// them and `Slot`s, so callers never see libffi's widening rules.
#pragma once

#include <cstdint>

namespace vanto::host::ffi {

// The most arguments a routine passes; more are refused when the signature is prepared.
inline constexpr int kMaxArgs = 16;

enum class CType : uint8_t {
    void_,    // results only: nothing is read
    sint8,
    uint8,    // also C's bool, which is one byte here
    sint32,
    sint64,
    float_,
    double_,
    pointer,
    pair32,   // struct { int32_t x, y; } by value, the layout of a pair in a struct record
};

// One argument or result. An argument is read from the member that matches its `CType`; a
// result of an integer type comes back sign- or zero-extended in `s64`.
union Slot {
    int8_t s8;
    uint8_t u8;
    int32_t s32;
    int64_t s64;
    float f32;
    double f64;
    void* ptr;
    int32_t pair[2];
};
static_assert(sizeof(Slot) == 8);

// A prepared call description, in collected memory. Null when the types cannot be prepared
// (more than `kMaxArgs` arguments, or libffi refuses).
struct Signature;
Signature* prepare(CType result, const CType* args, int count);

// Calls fn with exactly the signature's arguments. Pointers among the arguments must stay
// reachable by the collector for the whole call: the caller keeps them in its own frame.
Slot call(const Signature* sig, void* fn, const Slot* args);

// The loader. Null on failure; a name with a "/" is a path, any other name is searched for as
// the loader searches for shared libraries.
void* open_library(const char* name);
void* find_symbol(void* library, const char* name);
void close_library(void* library);

}  // namespace vanto::host::ffi
