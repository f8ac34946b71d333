// The console loop: prompt, read a line, evaluate, print the result.
#pragma once

#include <string_view>

namespace vanto {

// Runs until end of input; returns the exit status.
int run_console();

// How many "[", "(" and "{" are open at the end of the text, outside strings and comments.
// Used to keep reading continuation lines at a terminal.
int open_brackets(std::string_view text);

}  // namespace vanto
