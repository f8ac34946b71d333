// External libraries: library! values (loaded shared libraries), routine! values (callables
// that call a C function of one) and struct! values (typed records of bytes that scripts read
// and write by field name and hand to routines by address).
//
// Type names. A routine argument, a routine result and a struct field each name a C type by the
// first element of a type block: a string's text, a word's or lit-word's name, a datatype's name
// ("integer!"), or "struct!" for a struct! value. The names, letter case ignored, give a type
// code (which datatype the value is on the script's side) and a C type with this platform's
// width (LP64):
//
//   code  names                                   C type
//   1     integer! integer int int32 word         int32_t
//   1     long                                    int64_t (C long)
//   2     char! char byte                         uint8_t
//   2     int8                                    int8_t
//   3     logic! logic                            int32_t, 0 or 1
//   3     bool boolean                            C bool (one byte)
//   4     string! string file! c-string           char*, NUL-terminated
//   5     struct! struct                          pointer to a struct record's bytes
//   6     decimal! decimal double                 double
//   6     float                                   float
//   7     pair! pair                              struct { int32_t x, y; } by value
//   0     any other name, or none                 a null pointer argument; no result
//
// Struct layout. Fields follow one another in the order written with no padding, each as wide as its C
// type (a field with no type name is an int32_t "integer!"; a field of an unknown name is an
// int32_t too). A struct field with a nested block of fields ([struct! [a [int] ...]]) holds
// the nested fields' bytes inline and reads as an integer; without one it holds a pointer to
// another struct record's bytes. A C struct meant to match must be packed, or laid out so that
// its compiler adds no padding.
//
// Memory. Records come from the collector; a struct's bytes are atomic (never scanned), so the
// texts and structs whose addresses its string and struct fields hold are kept alive by the
// record's `links`, one per field. Reading such a field returns what `links` holds, never what
// the bytes point to: C may have changed those bytes to any address.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/value.h"
#include "core/callable.h"
#include "host/ffi.h"

namespace vanto::host {

enum class TypeCode : uint8_t { unknown = 0, integer, char_, logic, string, struct_, decimal, pair };

struct CTypeInfo {
    TypeCode code;
    ffi::CType ctype;
    uint8_t size;  // bytes in a struct record
};

struct LibraryRecord {
    void* handle;      // null once freed
    const char* name;  // as loaded, for messages
};

struct StructField {
    Symbol* name;
    const char* type_name;  // as written, or null when the type block named none
    CTypeInfo type;
    TypeId kind;            // the datatype a read gives
    int32_t offset;
    int32_t size;
};

struct StructRecord {
    int32_t field_count;
    int32_t size;
    StructField* fields;
    uint8_t* data;          // `size` bytes (at least one allocated), zero-filled at creation
    void** links;           // per field: the text copy or the StructRecord its address came from
};

struct RoutineRecord {
    LibraryRecord* library;
    void* address;
    const char* name;        // the C function's name
    int32_t arg_count;       // at most ffi::kMaxArgs
    CTypeInfo args[ffi::kMaxArgs];
    Symbol* arg_names[ffi::kMaxArgs];
    CTypeInfo result;
    StructRecord* prototype;  // a struct result is copied into this record, or null
    ffi::Signature* signature;
};

inline LibraryRecord* library_of(const Value& v) { return static_cast<LibraryRecord*>(v.pointer); }
inline StructRecord* struct_of(const Value& v) { return static_cast<StructRecord*>(v.pointer); }

// The type name a type block gives (see above), or nothing when its first element names none.
std::optional<std::string_view> type_block_name(const Value& type_block);
// The type a type block names; unknown when it names none or a name not in the table.
CTypeInfo type_of_block(const Value& type_block);

// load/library: the library by its name, else once more with ".so" appended when the name has
// no "."; raises "cannot-open" with the name when neither loads.
Value load_library(std::string_view name);
// make routine! description library name. Raises "invalid-arg" with "routine!" (description not a block,
// library not a library!), with "library!" (a freed library), and "cannot-open" with the
// function's name when the library has no such function.
Value make_routine(const Value& spec, const Value& library, const Value& name);
// The call of a routine! callable. Every declared argument must be given, and of a datatype
// its type converts from: "no-arg" and "expect-arg" otherwise, so C never sees a made-up
// value. Raises "not-open-lib" when the routine's library has been freed.
Value invoke_routine(Callable* c, const Value* args, int count);

// make struct! description init: "invalid-arg" with "struct!" when the description is not a block. init is a
// block of field values in order, a binary of exactly the struct's size, or anything else for
// zeros.
Value make_struct(const Value& spec, const Value& init);
// A field by name, letter case ignored; "no-field" with the name when there is none.
Value struct_get(const Value& s, const Symbol* field);
void struct_set(const Value& s, const Symbol* field, const Value& v);
// first, second and third of a struct: its field names as words, its field values, a binary
// copy of its bytes.
Value struct_part(const Value& s, int part);
// "make struct! [a [int] b [char]] [1 #"x"]": the text of both mold and form. Raises
// "stack-overflow" for a struct that reaches itself through its struct fields.
Value mold_struct(const Value& s);

}  // namespace vanto::host
