// Collector set-up and the stress mode used by the test suite.
#include "core/memory.h"

#include "core/error.h"

#include <sys/mman.h>

#include <algorithm>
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

void out_of_memory() { raise_error(ErrorId::no_memory); }

#if VANTO_ASAN
bool g_malloc_heap = false;
long long g_alloc_budget = -1;
bool g_heap_watched = false;

// Raising the error allocates its texts: those allocations are not counted, or an exhausted
// budget would refuse them and raise again, for ever.
bool s_raising_no_memory = false;

void* watched_alloc(std::size_t n, bool scanned) {
    if (g_alloc_budget >= 0 && !s_raising_no_memory) {
        if (static_cast<long long>(n) > g_alloc_budget) {
            s_raising_no_memory = true;
            struct Done {
                ~Done() { s_raising_no_memory = false; }
            } done;
            out_of_memory();
        }
        g_alloc_budget -= static_cast<long long>(n);
    }
    void* p;
    if (g_malloc_heap) {
        // Zeroed, as the collector gives every record; atomic data is left as malloc fills it.
        p = scanned ? std::calloc(1, n ? n : 1) : std::malloc(n ? n : 1);
    } else if (scanned) {
        p = GC_MALLOC(n);
    } else {
        p = GC_MALLOC_ATOMIC(n);
    }
    if (!p) out_of_memory();
    return p;
}

void set_alloc_budget(long long bytes) {
    g_alloc_budget = bytes;
    g_heap_watched = g_malloc_heap || bytes >= 0;
}
#endif

StartUpArena g_start_up_arena;
void* g_small_scanned[GC_TINY_FREELISTS];

namespace {

constexpr std::size_t kArenaBlock = 64 * 1024;
// Larger records take the collector's own path, so a block's tail is never much.
constexpr std::size_t kArenaLargest = 4096;

}  // namespace

void* start_up_alloc(std::size_t n) {
    StartUpArena& a = g_start_up_arena;
    // The collector's granule: every record starts where a collected one could.
    std::size_t size = (n + 15) & ~std::size_t{15};
    if (size > static_cast<std::size_t>(a.end - a.at)) {
        // A zeroed, scanned block, as the collector gives each record.
        auto* block = static_cast<char*>(GC_MALLOC(kArenaBlock));
        if (!block) out_of_memory();
        a.at = block;
        a.end = block + kArenaBlock;
    }
    void* p = a.at;
    a.at += size;
    return p;
}

void open_start_up_arena() {
#if VANTO_ASAN
    // Records cut from one block share its redzones: the watched heap allocates each alone.
    if (g_malloc_heap) return;
#endif
    g_start_up_arena.at = g_start_up_arena.end = nullptr;
    g_start_up_arena.left = kArenaLargest;
}

void close_start_up_arena() { g_start_up_arena = StartUpArena{}; }

constexpr unsigned long kHugePage = 2ul << 20;

// The heap's first records go where a huge page starts: the part of the heap below the first
// huge-page boundary can only have 4 KB pages, and on some virtual machines the first touch of
// each of those costs as much as a page fault, however it was faulted in. That part is taken by
// one record that is never freed nor scanned, and never touched, so it costs address space
// only. True when the record took exactly that part.
static bool fill_head(unsigned long lo, unsigned long aligned) {
    void* p = GC_MALLOC_ATOMIC_UNCOLLECTABLE(aligned - lo - GC_GRANULE_BYTES);
    if (p == reinterpret_cast<void*>(lo)) return true;
    if (p) GC_FREE(p);
    return false;
}

// Ask for huge pages on the collector's heap and fault in the part start-up uses in one call:
// start-up touches about a megabyte and a half (one huge page covers it), and on some virtual
// machines every 4 KB page fault costs tens of microseconds. At this point the only large
// anonymous mappings are the collector's.
//
// Later growth of the heap gets huge pages too (without the fault-in): a script that keeps many
// records alive walks tens of megabytes, and with 4 KB pages the translation misses cost as
// much as the cache misses.
static void prepare_heap_pages(unsigned long prefault) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return;
    char line[512];
    unsigned long populated = 0;
    // Lines read "lo-hi perms offset dev inode [path]"; parsed by hand, as scanf costs more
    // than the rest of this function.
    while (std::fgets(line, sizeof line, maps)) {
        char* p = line;
        unsigned long lo = std::strtoul(p, &p, 16);
        if (*p++ != '-') continue;
        unsigned long hi = std::strtoul(p, &p, 16);
        if (*p++ != ' ' || p[0] != 'r' || p[1] != 'w') continue;
        int fields = 0;  // perms, offset, dev, inode
        while (*p && fields < 4) {
            while (*p && *p != ' ') ++p;
            while (*p == ' ') ++p;
            ++fields;
        }
        bool anonymous = fields == 4 && (*p == '\n' || *p == '\0');
        if (!anonymous || hi - lo < (1ul << 20)) continue;
        madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
        if (populated < prefault) {
            unsigned long from = lo;
            unsigned long aligned = (lo + kHugePage - 1) & ~(kHugePage - 1);
            if (aligned > lo && aligned + prefault <= hi && fill_head(lo, aligned)) from = aligned;
            unsigned long n = std::min(hi - from, prefault - populated);
            madvise(reinterpret_cast<void*>(from), n, 23 /* MADV_POPULATE_WRITE */);
            populated += n;
        }
    }
    std::fclose(maps);
}

void gc_init() {
    // The interpreter runs on one thread; starting parallel marker threads costs more at
    // start-up (several milliseconds) than they save on the heaps scripts make.
    setenv("GC_MARKERS", "1", 0);
    // The collection the collector would run at initialisation finds an empty heap and costs
    // a fraction of a millisecond and the page faults of its mark stack.
    GC_set_dont_precollect(1);
    // The start-up arena's records are reached through pointers into the middle of its blocks
    // (the collector's usual setting, made sure of here).
    GC_set_all_interior_pointers(1);
    GC_INIT();
    // A tiny initial heap makes the collector run many times during start-up; a large one costs
    // page faults up front.
    GC_expand_hp(16 * 1024 * 1024);
    prepare_heap_pages(2ul << 20);
    GC_set_on_heap_resize([](GC_word) { prepare_heap_pages(0); });
    // A failed allocation returns null (and becomes a script error) instead of aborting.
    GC_set_oom_fn([](size_t) -> void* { return nullptr; });
#if VANTO_ASAN
    if (const char* m = std::getenv("VANTO_GC_MALLOC"); m && std::strcmp(m, "1") == 0) {
        g_malloc_heap = g_heap_watched = true;
        // The collector cannot see what malloc gives (pointers kept only there would be lost
        // to it), so it never collects in this mode.
        GC_disable();
        return;
    }
#endif
    if (const char* s = std::getenv("VANTO_GC_STRESS")) {
        g_gc_stress_every = std::strtol(s, nullptr, 10);
        s_stress_countdown = g_gc_stress_every;
    }
}

}  // namespace vanto
