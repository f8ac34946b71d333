// Any bytes as a script, run through `do`: evaluation ends in a value or a script error, never in
// a crash, a sanitizer report, a hang or unbounded memory.
//
// Bounds: every loop stops after a few hundred rounds (VX_LOOP_LIMIT, read once, before start-up);
// loops nested in loops multiply that cap, so each input also has one second of CPU time, after
// which it is interrupted as Ctrl-C interrupts the console; and each input may allocate 64 MB in
// all before it gets "no-memory". The fuzzer's -rss_limit_mb and -timeout catch what slips past.
//
// No input touches the host: the natives that write, delete, rename or make files, open ports,
// run or launch programs, open a browser, read standard input, wait, show windows, quit, or set the
// environment are cut off (calling one raises "native-not-implemented", whatever name it is called
// by, and a native made anew and named after one is cut off too); dlopen always fails, so
// neither the HTTP library nor a script's own library (routines) can be loaded, and host-name
// lookups fail. Standard input and output are /dev/null. Reading files stays: it has no effect.
#include <fcntl.h>
#include <netdb.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/interrupt.h"
#include "core/memory.h"
#include "core/native_table.h"
#include "core/callable.h"
#include "fuzz_common.h"

extern "C" void* dlopen(const char*, int) { return nullptr; }
extern "C" int getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo** res) {
    if (res) *res = nullptr;
    return EAI_FAIL;
}

namespace {

using namespace vanto;

const char* const kHostEffects[] = {
    "write", "save", "delete", "rename", "make-dir", "create-link", "set-modes", "open", "close",
    "read-io", "write-io", "update", "launch", "run", "browse", "access-os", "set-browser-path",
    "do-browser", "input", "wait", "do-events", "view", "unview", "show", "hide", "alert",
    "request-file", "local-request-file", "init-view-system", "quit", "halt", "set-env",
};

constexpr long long kInputBudget = 64ll << 20;

void on_time_limit(int) { request_interrupt(); }

// CPU time rather than wall time, so that a loaded machine does not cut inputs short.
void set_time_limit(int seconds) {
    itimerval limit{};
    limit.it_value.tv_sec = seconds;
    setitimer(ITIMER_VIRTUAL, &limit, nullptr);
}

// Each input starts from the state start-up left, as far as a script can reach it by name:
// - the slots of the root and of every object reachable from them through object slots (the
//   system object and its sub-objects, the library's contexts): what one input sets, unsets or
//   adds there is put back, and slots added since are unset;
// - the record of every function and native held in those slots (an input can rename or rebind
//   one in place, or cut it off);
// - the interpreter's unwind flag, and the random generator (seeded alike before each input).
// The contents of series are not put back: an input that changes a library function's body in
// place (`clear`, `change` on what `second :f` gives) or a block a library object holds spoils
// that function or block for the inputs after it, until the fuzzer starts again; copying every
// reachable series before each input would cost more than the inputs themselves.
// The snapshot lives in collector memory reached from a global: a snapshot kept where the
// collector does not look is freed under it, and every input after the next collection runs
// against garbage (a root whose `do` holds none).
struct SavedContext {
    Context* context;
    int32_t count;
    Value* values;
};
struct SavedCallable {
    Callable* callable;
    Callable record;
};
struct Snapshot {
    SavedContext* contexts;
    int32_t context_count;
    SavedCallable* callables;
    int32_t callable_count;
};
Snapshot* g_snapshot;
Value* g_reseed;

template <class T>
T* grow(T* items, int32_t count, int32_t& capacity) {
    if (count < capacity) return items;
    capacity = capacity ? capacity * 2 : 64;
    T* bigger = static_cast<T*>(gc_alloc(sizeof(T) * capacity));
    if (count) std::memcpy(static_cast<void*>(bigger), items, sizeof(T) * count);
    return bigger;
}

void take_snapshot() {
    auto* snap = static_cast<Snapshot*>(gc_alloc(sizeof(Snapshot)));
    int32_t context_capacity = 0, callable_capacity = 0;
    std::vector<Context*> pending{g_interp.root};
    std::unordered_set<Context*> seen{g_interp.root};
    std::unordered_set<Callable*> seen_callables;
    while (!pending.empty()) {
        Context* ctx = pending.back();
        pending.pop_back();
        snap->contexts = grow(snap->contexts, snap->context_count, context_capacity);
        auto* values = static_cast<Value*>(gc_alloc(sizeof(Value) * (ctx->count ? ctx->count : 1)));
        std::memcpy(static_cast<void*>(values), ctx->values, sizeof(Value) * ctx->count);
        snap->contexts[snap->context_count++] = SavedContext{ctx, ctx->count, values};
        for (int32_t i = 0; i < ctx->count; ++i) {
            const Value& v = ctx->values[i];
            if (v.type == TypeId::object && v.context && seen.insert(v.context).second) pending.push_back(v.context);
            if (holds_callable(v.type) && v.callable && seen_callables.insert(v.callable).second) {
                snap->callables = grow(snap->callables, snap->callable_count, callable_capacity);
                snap->callables[snap->callable_count++] = SavedCallable{v.callable, *v.callable};
            }
        }
    }
    g_snapshot = snap;
}

void restore_snapshot() {
    const Snapshot& snap = *g_snapshot;
    for (int32_t k = 0; k < snap.context_count; ++k) {
        const SavedContext& saved = snap.contexts[k];
        Context* ctx = saved.context;
        for (int32_t i = 0; i < ctx->count; ++i) ctx->values[i] = i < saved.count ? saved.values[i] : unset_value();
    }
    for (int32_t k = 0; k < snap.callable_count; ++k) *snap.callables[k].callable = snap.callables[k].record;
    g_interp.unwind = Unwind::none;
    StateGuard state;
    do_block(*g_reseed, g_interp.root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VX_LOOP_LIMIT", "300", 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    fuzz::start();
    for (const char* name : kHostEffects) {
        int index = find_native(name);
        if (index >= 0) g_native_cut_off[index] = true;
    }
    struct sigaction sa {};
    sa.sa_handler = on_time_limit;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGVTALRM, &sa, nullptr);
    take_snapshot();
    g_reseed = static_cast<Value*>(gc_alloc(sizeof(Value)));
    *g_reseed = text::load_text("random/seed 1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    restore_snapshot();
    set_alloc_budget(kInputBudget);
    Value source = string_value(std::string_view(reinterpret_cast<const char*>(data), size));
    context_set(g_interp.root, intern("fuzz-data"), source);
    set_time_limit(1);
    // quit and halt are cut off, but a quit signal that slips through must not end the run; the
    // time limit ends an input with a halt.
    try {
        fuzz::do_guarded(text::load_text("do fuzz-data"));
    } catch (QuitSignal&) {
        g_interp.unwind = Unwind::none;
    } catch (HaltSignal&) {
        g_interp.unwind = Unwind::none;
    }
    set_time_limit(0);
    take_interrupt();
    set_alloc_budget(-1);
    return 0;
}
