// Interrupting a running expression from the keyboard (Ctrl-C at the console).
//
// The signal handler only sets a flag and moves the stack floor to the top of the address space:
// every walk that already compares the stack pointer with the floor (each evaluation level,
// molding, comparing) then fails its check at once, and the check's slow path asks whether an
// interrupt is what tripped it. Loops whose rounds enter no new level read the flag where they
// count their rounds. Function calls and block runs gain no work at all. (In script runs no
// handler is installed: Ctrl-C ends the process by the signal, as shells expect.)
#pragma once

#include <csignal>

namespace vanto {

// Set by the handler; cleared when the interrupt is turned into a halt.
extern volatile std::sig_atomic_t g_interrupted;

// Thrown for an interrupt. Not an error: try and attempt let it pass to the console.
struct HaltSignal {};

// Catches SIGINT for the rest of the run (the terminal console).
void catch_interrupts();

// What the SIGINT handler does, for other handlers that must stop a run (a time limit): safe to
// call from a signal handler.
void request_interrupt();

// Throws HaltSignal when an interrupt is pending, putting the stack floor back first.
void check_interrupt();
[[noreturn]] void raise_halt();

// Forgets an interrupt that arrived while nothing ran (at the prompt); true when there was one.
bool take_interrupt();

}  // namespace vanto
