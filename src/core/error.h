// Raising errors, and the non-local exits of the evaluator as C++ exceptions.
//
// An error is raised by its id from the catalogue (ErrorId::no_field) with up to two texts. The texts are copied
// into the raised-error record, a global the collector scans, and a tag-only `ScriptError` is
// thrown: the C++ runtime allocates exception objects with malloc, where the collector cannot
// see a pointer. The same holds for `ThrowSignal`, whose value waits in `g_thrown_value`.
//
// Guards catch only what they handle; `catch (...)` appears only at the outermost loops and where
// the window system calls back (no exception may cross its frames).
#pragma once

#include <cstdint>

#include "core/value.h"

namespace vanto {

struct RaisedError {
    const char* id;
    const char* arg1;  // null when absent
    const char* arg2;
};
extern RaisedError g_raised;
// Set by a native that raises "expect-arg" to name the datatypes it wanted; try reads and clears it.
extern const char* g_expected_type_text;

struct ScriptError {};
struct ThrowSignal {};
extern Value g_thrown_value;
struct QuitSignal {
    int status;
};

// Every error the system raises, by name (core/error_ids.def).
enum class ErrorId : uint8_t {
#define ERROR_ID(name, raised, category, code, stored) name,
#include "core/error_ids.def"
#undef ERROR_ID
};
// The text "** Script error:" prints for the id.
const char* error_id_text(ErrorId id);

[[noreturn]] void raise_error(ErrorId id, const char* arg1 = nullptr, const char* arg2 = nullptr);

// The error! value that try makes (boxed: it is far larger than a cell).
struct ErrorRecord {
    int32_t code;
    const char* category;
    const char* id;
    const char* args[3];
    int32_t kinds[3];  // 0 none, 1 lit-word, 2 string, 3 datatype list, 4 word
    Series* near;      // the block given to try, or null
};

// Builds the error! value for the record just raised (the try mapping of ids to codes).
Value error_from_raised(Series* near);
// The object that disarm makes of an error! value.
Value disarm_error(const Value& err);

// The molded text of a value for a diagnostic line, or "?" when it cannot be molded (too deep).
const char* diagnostic_mold(const Value& v);

// Prints "** Script error: id arg1 arg2" to standard error.
void report_script_error();

}  // namespace vanto
