// Start-up: builds the interpreter state in its fixed order, prints the banner, then runs what
// the command line names or the console.
#pragma once

namespace vanto {

// Returns the process exit status.
int run_program(int argc, char** argv);

// Builds the interpreter state (everything before the banner). Used by tools and tests too.
void start_interpreter();

struct Value;
// Evaluates a block under an error guard; on an error prints the "** Script error" line and
// returns false. Interpreter state is as it was before, whichever way it ends.
bool run_top_level(const Value& block, Value* result);

}  // namespace vanto
