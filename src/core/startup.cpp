// Start-up sequence and command line.
#include "core/startup.h"

#include <cstdio>

#include "core/memory.h"
#include "core/symbol.h"

namespace vanto {

void start_interpreter() {
    gc_init();
    intern_builtin_symbols();
}

int run_program(int, char**) {
    start_interpreter();
    std::printf("VANTO 2 clone -- 2.7.8.3.1 (demo5-2026-11-10)\n");
    return 0;
}

}  // namespace vanto
