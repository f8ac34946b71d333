// Collector set-up and the stress mode used by the test suite.
#include "core/memory.h"

#include "core/error.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gc/gc.h>

namespace vanto {

long g_gc_stress_every = 0;
static long s_stress_countdown = 0;

void gc_stress_tick() {
    if (--s_stress_countdown <= 0) {
        s_stress_countdown = g_gc_stress_every;
        GC_gcollect();
    }
}

void out_of_memory() { raise_error("no-memory"); }

// Ask for huge pages on the collector's heap: start-up touches a few megabytes of it, and on
// some virtual machines every 4 KB page fault costs tens of microseconds.
static void advise_huge_pages() {
    void* probe = GC_MALLOC_ATOMIC(16);
    auto addr = reinterpret_cast<uintptr_t>(probe);
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long lo, hi;
        if (std::sscanf(line, "%lx-%lx", &lo, &hi) != 2) continue;
        if (addr >= lo && addr < hi) {
            madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
            // Fault in the part start-up uses in one call rather than page by page.
            constexpr unsigned long kPrefault = 4ul << 20;
            madvise(reinterpret_cast<void*>(lo), hi - lo < kPrefault ? hi - lo : kPrefault, 23 /* MADV_POPULATE_WRITE */);
            break;
        }
    }
    std::fclose(maps);
}

void gc_init() {
    // The interpreter runs on one thread; starting parallel marker threads costs more at
    // start-up (several milliseconds) than they save on the heaps scripts make.
    setenv("GC_MARKERS", "1", 0);
    GC_INIT();
    // A tiny initial heap makes the collector run many times during start-up; a large one costs
    // page faults up front.
    GC_expand_hp(16 * 1024 * 1024);
    advise_huge_pages();
    // A failed allocation returns null (and becomes a script error) instead of aborting.
    GC_set_oom_fn([](size_t) -> void* { return nullptr; });
    if (const char* s = std::getenv("VANTO_GC_STRESS")) {
        g_gc_stress_every = std::strtol(s, nullptr, 10);
        s_stress_countdown = g_gc_stress_every;
    }
}

}  // namespace vanto
