// Shared set-up of the fuzz targets: a started interpreter, and a way to run a block of code on
// the fuzzer's bytes under an error guard, so that only crashes and sanitizer reports count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/series.h"
#include "shell/startup.h"
#include "eval/eval.h"
#include "text/scanner.h"

namespace fuzz {

inline void start() {
    static bool started = false;
    if (started) return;
    started = true;
    vanto::start_interpreter();
}

// Runs the block in the root context with an error and a throw guard up; errors and throws are
// absorbed, and the unwinding they leave is cleared. The state is put back on the way out.
inline void do_guarded(const vanto::Value& block) {
    using namespace vanto;
    StateGuard state;
    ++g_interp.error_guards;
    ++g_interp.throw_guards;
    try {
        do_block(block, g_interp.root);
    } catch (ScriptError&) {
    } catch (ThrowSignal&) {
    }
    g_interp.unwind = Unwind::none;
}

// Evaluates `code` with the word fuzz-data holding the bytes (as a binary or a string); errors,
// throws and unwinding are all absorbed. Code that finds a property broken sets fuzz-failed,
// which stops the fuzzer with a crash report.
inline void run(std::string_view code, const uint8_t* data, size_t size, bool as_string) {
    using namespace vanto;
    start();
    Value v = as_string ? string_value(std::string_view(reinterpret_cast<const char*>(data), size))
                        : binary_value(data, size);
    context_set(g_interp.root, intern("fuzz-data"), v);
    context_set(g_interp.root, intern("fuzz-failed"), logic_value(false));
    do_guarded(text::load_text(code));
    Value* failed = context_find(g_interp.root, intern("fuzz-failed"));
    if (failed && is_true(*failed)) __builtin_trap();
}

}  // namespace fuzz
