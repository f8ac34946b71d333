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
#include <gc/gc_inline.h>

#include "core/config.h"

namespace vanto {

// Set from VANTO_GC_STRESS at start-up: when positive, a full collection runs every that many
// allocations, so a pointer the collector cannot see fails fast in tests instead of rarely.
extern long g_gc_stress_every;
void gc_stress_tick();

void gc_init();

// Raises the script error "no-memory": running out of memory ends the current evaluation, not
// the process.
[[noreturn]] void out_of_memory();

// Start-up's records, nearly all of which live as long as the process, are cut one after the
// other from large scanned blocks instead of being allocated one by one (see open_start_up_arena).
struct StartUpArena {
    char* at = nullptr;
    char* end = nullptr;
    // The largest request the arena takes (a new block is begun when the current one has too
    // little room); 0 while it is closed, so that the test in gc_alloc is one comparison.
    std::size_t left = 0;
};
extern StartUpArena g_start_up_arena;
void* start_up_alloc(std::size_t n);

// Free lists of small scanned records, one per size in granules, refilled a block at a time
// by the collector: the interpreter runs on one thread, so the collector's own per-thread lists
// (and their checks) are more than it needs. A global array is a root, and each record on a
// list links to the next through its first word, so the whole list stays reachable.
extern void* g_small_scanned[GC_TINY_FREELISTS];

#if VANTO_ASAN
// The sanitizer does not watch the collector's heap: a read past the end of a collected record
// goes unseen. With VANTO_GC_MALLOC=1 (honoured only in sanitizer builds) every record comes
// from malloc instead, with the sanitizer's redzones around it, and nothing is ever collected
// or freed: a mode for short runs (the fuzz smoke runs, the script suite), not for long ones.
// The unused capacity of a series is then poisoned too (see series.cpp).
extern bool g_malloc_heap;
// A cap on the bytes allocated from now on (negative for none), for the fuzz targets: past it,
// an allocation raises "no-memory" as a failed one would.
extern long long g_alloc_budget;
// Either of the two above is in force: allocations take the out-of-line path below.
extern bool g_heap_watched;
void* watched_alloc(std::size_t n, bool scanned);
void set_alloc_budget(long long bytes);
#endif

inline void* gc_alloc(std::size_t n) {
#if VANTO_ASAN
    if (g_heap_watched) return watched_alloc(n, true);
#endif
    if (n <= g_start_up_arena.left) return start_up_alloc(n);
    if (g_gc_stress_every > 0) gc_stress_tick();
    // The byte the collector adds after every record (a pointer just past one still holds it)
    // is counted, so records take the room the collector would give them.
    std::size_t granules = (n + GC_GRANULE_BYTES) / GC_GRANULE_BYTES;
    void* p;
    GC_FAST_MALLOC_GRANS(p, granules, g_small_scanned, 0, GC_I_NORMAL, GC_MALLOC(n), *static_cast<void**>(p) = nullptr);
    if (!p) out_of_memory();
    return p;
}
inline void* gc_alloc_atomic(std::size_t n) {
#if VANTO_ASAN
    if (g_heap_watched) return watched_alloc(n, false);
#endif
    if (n <= g_start_up_arena.left) return start_up_alloc(n);
    if (g_gc_stress_every > 0) gc_stress_tick();
    void* p = GC_MALLOC_ATOMIC(n);
    if (!p) out_of_memory();
    return p;
}

// While the arena is open, small records come from it. Start-up makes a megabyte and a half of
// records and keeps nearly all of them, so cutting them from a few large blocks loses almost
// nothing and saves the collector's per-record work; the blocks are ordinary scanned objects,
// kept alive by the pointers into them. Closing it (at once) returns gc_alloc to the collector.
void open_start_up_arena();
void close_start_up_arena();

// A scanned, zeroed record of type T.
template <class T>
T* gc_new() {
    return static_cast<T*>(gc_alloc(sizeof(T)));
}

template <class T>
using GcAllocator = gc_allocator<T>;

}  // namespace vanto
