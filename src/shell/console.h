// The console loop: prompt, read a line, evaluate, print the result.
#pragma once

#include <string_view>

namespace vanto {

// Runs until end of input; returns the exit status.
int run_console();

}  // namespace vanto
