// Allocation from the collector, in one place so the stress mode and the atomic/scanned choice
// are decided once.
//
// Records that hold values or pointers to series, contexts, callables or images come from
// `gc_alloc` (scanned). Byte-only data (text, binaries, pixels) comes from `gc_alloc_atomic`,
// which the collector never scans. Memory from malloc/new is invisible to the collector: a
// collected pointer kept only there is lost, so C++ containers of such pointers use `GcAllocator`.
#pragma once

#include <cstddef>
#include <new>

#include <gc/gc_allocator.h>

namespace vanto {

// Set from VANTO_GC_STRESS at start-up: when positive, a full collection runs every that many
// allocations, so a pointer the collector cannot see fails fast in tests instead of rarely.
extern long g_gc_stress_every;
void gc_stress_tick();

void gc_init();

// Raises the script error "no-memory": running out of memory ends the current evaluation, not
// the process.
[[noreturn]] void out_of_memory();

inline void* gc_alloc(std::size_t n) {
    if (g_gc_stress_every > 0) gc_stress_tick();
    void* p = GC_MALLOC(n);
    if (!p) out_of_memory();
    return p;
}
inline void* gc_alloc_atomic(std::size_t n) {
    if (g_gc_stress_every > 0) gc_stress_tick();
    void* p = GC_MALLOC_ATOMIC(n);
    if (!p) out_of_memory();
    return p;
}

// A scanned, zeroed record of type T.
template <class T>
T* gc_new() {
    return static_cast<T*>(gc_alloc(sizeof(T)));
}

template <class T>
using GcAllocator = gc_allocator<T>;

}  // namespace vanto
