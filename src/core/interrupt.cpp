#include "core/interrupt.h"

#include <cstdint>

#include "core/stack.h"

namespace vanto {

volatile std::sig_atomic_t g_interrupted = 0;

namespace {

// The floor as start-up set it, while the handler holds it at the top of the address space.
volatile uintptr_t s_saved_floor = 0;

void on_interrupt(int) { request_interrupt(); }

}  // namespace

void request_interrupt() {
    if (!g_interrupted) {
        s_saved_floor = g_stack_floor;
        g_interrupted = 1;
    }
    g_stack_floor = UINTPTR_MAX;
}

void catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a read at the prompt returns, so the console can clear its line.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
}

// Puts the floor back and clears the flag, with the signal held off so that a second Ctrl-C
// cannot slip in between.
bool take_interrupt() {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &old);
    bool pending = g_interrupted != 0;
    if (pending) {
        g_stack_floor = s_saved_floor;
        g_interrupted = 0;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return pending;
}

void raise_halt() {
    take_interrupt();
    throw HaltSignal{};
}

void check_interrupt() {
    if (g_interrupted) raise_halt();
}

}  // namespace vanto
