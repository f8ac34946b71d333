// Any bytes as a script, run through `do`: evaluation ends in a value or a script error, never in
// a crash, a sanitizer report, a hang or unbounded memory.
//
// Bounds: every loop stops after a few hundred rounds (VX_LOOP_LIMIT, read once, before start-up),
// and each input may allocate 64 MB in all before it gets "no-memory"; the fuzzer's -rss_limit_mb
// and -timeout catch what slips past both.
//
// No input touches the host: the natives that write, delete, rename or make files, open ports,
// run or launch programs, open a browser, read standard input, wait, show windows, quit, or set the
// environment are cut off (calling one raises "native-not-implemented"); dlopen always fails, so
// neither the HTTP library nor a script's own library (routines) can be loaded, and host-name
// lookups fail. Standard input and output are /dev/null. Reading files stays: it has no effect.
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/memory.h"
#include "eval/callable.h"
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

// The root's slots as start-up left them: each input starts from them, so what one input
// redefines does not change how the next one runs.
std::vector<Value, GcAllocator<Value>>* g_root_as_started;

void restore_root() {
    Context* root = g_interp.root;
    const auto& start = *g_root_as_started;
    for (int32_t i = 0; i < root->count; ++i)
        root->values[i] = static_cast<size_t>(i) < start.size() ? start[i] : unset_value();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VX_LOOP_LIMIT", "300", 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    fuzz::start();
    for (const char* name : kHostEffects) {
        Value* v = context_find(g_interp.root, intern(name));
        if (v && v->type == TypeId::native) v->callable->native_index = -1;
    }
    Context* root = g_interp.root;
    g_root_as_started = new std::vector<Value, GcAllocator<Value>>(root->values, root->values + root->count);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_alloc_budget(kInputBudget);
    Value source = string_value(std::string_view(reinterpret_cast<const char*>(data), size));
    context_set(g_interp.root, intern("fuzz-data"), source);
    Value block = text::load_text("do fuzz-data");
    {
        StateGuard state;
        ++g_interp.error_guards;
        ++g_interp.throw_guards;
        try {
            do_block(block, g_interp.root);
        } catch (ScriptError&) {
        } catch (ThrowSignal&) {
        } catch (QuitSignal&) {
        }
        g_interp.unwind = Unwind::none;
    }
    set_alloc_budget(-1);
    restore_root();
    return 0;
}
