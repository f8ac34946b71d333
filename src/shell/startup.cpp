// Start-up: the fixed order in which the interpreter state is built, the top-level runners and
// the command line.
#include "shell/startup.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "shell/console.h"
#include "core/embedded.h"
#include "core/error.h"
#include "core/memory.h"

#include <gc/gc.h>
#include "core/native_table.h"
#include "core/symbol.h"
#include "eval/api.h"
#include "series/bitset.h"
#include "text/molder.h"
#include "text/preload.h"
#include "text/scanner.h"
#include "core/stack.h"

namespace vanto {

extern int g_depth_limit;

namespace {

constexpr const char* kVersion = "2.7.8.3.1";
constexpr const char* kCoreVersion = "2.7.8";
constexpr const char* kBuildDate = "1-Jan-2011/16:39:07-8:00";
constexpr const char* kBuildTag = "demo5-2026-11-10";

// Deep recursion is bounded by counting evaluation levels. Reserve a large stack (the main
// thread's stack grows on demand up to the soft limit) and size the level limit to it, with a
// generous allowance per level for the evaluator's frames and a margin for natives.
void reserve_stack() {
    constexpr rlim_t kWanted = rlim_t{1} << 30;
    // A counted level costs about 0.8 KB of stack in an optimised build; allow well over twice
    // that, and far more where the compiler adds instrumentation or skips optimisation.
    constexpr rlim_t kBytesPerLevel = (kAddressSanitizer || !kOptimised) ? 8 * 1024 : 2 * 1024;
    rlimit r{};
    rlim_t have = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &r) == 0) {
        have = r.rlim_cur;
        if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur < kWanted) {
            rlim_t want = (r.rlim_max == RLIM_INFINITY || r.rlim_max >= kWanted) ? kWanted : r.rlim_max;
            rlimit n = r;
            n.rlim_cur = want;
            if (setrlimit(RLIMIT_STACK, &n) == 0) have = want;
        }
        if (have == RLIM_INFINITY) have = kWanted;
    }
    rlim_t usable = have > (4u << 20) ? have - (4u << 20) : have / 2;
    rlim_t levels = usable / kBytesPerLevel;
    // The address sanitizer cannot unwind an exception through more than 64 MB of stack, which
    // its bigger frames fill in far fewer levels.
    constexpr rlim_t kMaxLevels = kAddressSanitizer ? 21000 : 400000;
    g_depth_limit = static_cast<int>(levels > kMaxLevels ? kMaxLevels : levels < 200 ? 200 : levels);
    // Levels that take more than their share (many argument cells, natives that recurse) are
    // stopped by the stack pointer instead. Under the sanitizer the floor stays below its 64 MB
    // and above what the level cap takes on any evaluator path, so that ordinary recursion
    // still ends at the same count of levels on every path.
    constexpr rlim_t kSanitizerStack = rlim_t{62} << 20;
    set_stack_floor(static_cast<size_t>(kAddressSanitizer && usable > kSanitizerStack ? kSanitizerStack : usable));
}

void define_operator(const char* symbol, const char* function) {
    Value* v = context_find(g_interp.root, intern(function));
    if (!v) return;
    Value copy = *v;
    context_set(g_interp.root, intern(symbol), copy);
    if (copy.type == TypeId::native) copy.callable->infix = true;
}

void set_root(const char* name, const Value& v) { context_set(g_interp.root, intern(name), v); }

Value bitset_from_text(std::string_view text) {
    Value bits = series::bitset_new();
    for (unsigned char c : text) series::bitset_set(bits, c);
    return bits;
}

struct DatatypeWord {
    const char* name;
    TypeId id;
};

// The datatype names and the pseudo-type words, in the order start-up defines them.
constexpr DatatypeWord kDatatypeWords[] = {
    {"none!", TypeId::none},         {"logic!", TypeId::logic},       {"integer!", TypeId::integer},
    {"decimal!", TypeId::decimal},   {"char!", TypeId::char_},        {"tuple!", TypeId::tuple},
    {"pair!", TypeId::pair},         {"string!", TypeId::string},     {"binary!", TypeId::binary},
    {"block!", TypeId::block},       {"paren!", TypeId::paren},       {"word!", TypeId::word},
    {"set-word!", TypeId::set_word}, {"get-word!", TypeId::get_word}, {"lit-word!", TypeId::lit_word},
    {"refinement!", TypeId::refinement}, {"path!", TypeId::path},     {"file!", TypeId::file},
    {"url!", TypeId::url},           {"email!", TypeId::email},       {"issue!", TypeId::issue},
    {"tag!", TypeId::tag},           {"object!", TypeId::object},     {"function!", TypeId::function},
    {"native!", TypeId::native},     {"datatype!", TypeId::datatype}, {"error!", TypeId::error},
    {"time!", TypeId::time},         {"date!", TypeId::date},         {"money!", TypeId::money},
    {"image!", TypeId::image},       {"series!", TypeId::block},      {"number!", TypeId::integer},
    {"any-type!", TypeId::none},     {"bitset!", TypeId::bitset},     {"event!", TypeId::none},
    {"port!", TypeId::none},         {"struct!", TypeId::struct_},    {"library!", TypeId::library},
    {"any-string!", TypeId::string}, {"hash!", TypeId::block},        {"list!", TypeId::block},
    {"map!", TypeId::block},         {"symbol!", TypeId::word},       {"typeset!", TypeId::block},
    {"lit-path!", TypeId::lit_path}, {"set-path!", TypeId::set_path}, {"get-path!", TypeId::get_path},
    {"action!", TypeId::native},     {"routine!", TypeId::routine},   {"vector!", TypeId::vector},
    {"end!", TypeId::none},          {"unset!", TypeId::unset},       {"op!", TypeId::op},
    {"any-block!", TypeId::block},   {"any-function!", TypeId::function},
};

void make_first_system_object() {
    Context* sys = context_new();
    context_append(sys, intern("version"), tuple_value(2, 7, 8, 255));
    context_append(sys, intern("product"), word_value(TypeId::word, intern("core")));
    context_append(sys, intern("platform"), tuple_value(0, 3, 1, 255));
    context_append(sys, intern("options"), none_value());
    context_append(sys, intern("standard"), none_value());
    set_root("system", object_value(sys));
}

// An embedded script as loaded source: from the build-time image when it holds the script,
// else scanned. False when there is no such script.
bool load_embedded(const char* name, Value& block) {
    if (text::preloaded_script(name, block)) return true;
    std::string text = embedded_script(name);
    if (text.empty()) return false;
    block = text::load_text(text);
    return true;
}

// The boot script: evaluated as a block, then its first four inner blocks, with no guard of its
// own (an error there ends the interpreter). Returns false when the script did not give a block.
bool run_boot_script() {
    Value block;
    if (!load_embedded("boot.vnt", block)) return false;
    Value result = do_block(block, g_interp.root);
    g_interp.unwind = Unwind::none;
    if (result.type != TypeId::block) return false;
    Series* s = result.series;
    for (int32_t i = 0; i < 4 && i < s->length; ++i) {
        Value inner = s->cells()[i];
        if (inner.type == TypeId::block) do_block(inner, g_interp.root);
        g_interp.unwind = Unwind::none;
    }
    return true;
}

// Puts the native of the table back under its name, replacing a script's definition.
void rebind_native(const char* name) {
    int i = find_native(name);
    if (i >= 0) set_root(name, callable_value(TypeId::native, native_from_table(i)));
}

Value* object_field(const Value* obj, const char* name) {
    if (!obj || obj->type != TypeId::object) return nullptr;
    return context_find(obj->context, intern(name));
}

Value* system_object() {
    Value* sys = context_find(g_interp.root, sym::system);
    return sys && sys->type == TypeId::object ? sys : nullptr;
}

// The first value loaded from a text, or none.
Value loaded(const char* text) {
    Value b = text::load_text(text);
    return b.series->length > 0 ? b.series->cells()[0] : none_value();
}

void fill_system_object() {
    Value* sys = system_object();
    if (!sys) return;
    Context* s = sys->context;
    context_set(s, intern("words"), object_value(g_interp.root));
    Context* script = context_new(g_interp.root);
    context_append(script, intern("path"), string_value("./", TypeId::file));
    context_append(script, intern("args"), block_value());
    context_append(script, intern("title"), string_value("Untitled"));
    Value* standard = object_field(sys, "standard");
    Value* header = object_field(standard, "script");
    context_append(script, intern("header"), header ? *header : none_value());
    context_append(script, intern("parent"), none_value());
    context_set(s, intern("script"), object_value(script));
    Context* options = context_new(g_interp.root);
    context_append(options, intern("boot"), none_value());
    context_append(options, intern("home"), string_value("./"));
    context_append(options, intern("args"), block_value());
    context_append(options, intern("script"), none_value());
    context_append(options, intern("quiet"), logic_value(false));
    context_set(s, intern("options"), object_value(options));

    context_set(s, intern("version"), loaded(kVersion));
    context_set(s, intern("core"), loaded(kCoreVersion));
    context_set(s, intern("build"), loaded(kBuildDate));
    context_set(s, intern("product"), word_value(TypeId::word, intern("View")));
    // The library set VANTO to the system object of its time, before the final one was made.
    set_root("VANTO", *sys);

    // The standard prototypes are also reachable as plain words.
    standard = object_field(system_object(), "standard");
    if (standard && standard->type == TypeId::object) {
        for (const char* name : {"face", "feel", "error", "port", "para", "font", "sound"})
            if (Value* v = object_field(standard, name)) set_root(name, *v);
    }
}

// The feel and face prototypes that the graphics layer builds on.
void make_face_prototypes() {
    Context* feel = context_new(g_interp.root);
    for (const char* name : {"detect", "over", "engage", "redo"}) context_append(feel, intern(name), none_value());
    Context* face = context_new(g_interp.root);
    context_append(face, intern("pane"), block_value());
    context_append(face, intern("feel"), object_value(feel));
    context_append(face, intern("offset"), pair_value(0, 0));
    context_append(face, intern("size"), pair_value(100, 100));
    context_append(face, intern("text"), string_value(""));
    context_append(face, intern("color"), tuple_value(0, 0, 0, 255));
    for (const char* name : {"image", "draw", "effect", "font", "para", "edge", "data", "rate", "actors"})
        context_append(face, intern(name), none_value());
    for (const char* name : {"options", "flags", "state"}) context_append(face, intern(name), block_value());
    for (const char* name : {"parent", "action", "alt-action"}) context_append(face, intern(name), none_value());
    set_root("face", object_value(face));
    set_root("feel", object_value(feel));
    Value* standard = object_field(system_object(), "standard");
    if (standard && standard->type == TypeId::object) {
        context_set(standard->context, intern("face"), object_value(face));
        context_set(standard->context, intern("feel"), object_value(feel));
    }
}

// The extension scripts, evaluated in order with no guard of their own.
void run_extension_scripts() {
    for (const char* name : {"mezz.vnt", "protocols.vnt", "graphics.vnt", "draw.vnt", "view.vnt"}) {
        Value block;
        if (!load_embedded(name, block)) continue;
        do_block(block, g_interp.root);
        g_interp.unwind = Unwind::none;
    }
}

// Runs a module under its own guard: an error stops the module, not start-up.
bool run_module(const Value& block, const char* name) {
    StateGuard state;
    ++g_interp.error_guards;
    bool ok = true;
    try {
        do_block(block, g_interp.current);
    } catch (ScriptError&) {
        std::fflush(stdout);
        std::fprintf(stderr, "** module %s stopped: %s %s %s\n", name, g_raised.id ? g_raised.id : "",
                     g_raised.arg1 ? g_raised.arg1 : "", g_raised.arg2 ? g_raised.arg2 : "");
        ok = false;
    }
    g_interp.unwind = Unwind::none;
    return ok;
}

void run_extra_module() {
    const char* path = std::getenv("VX_EXTRA_MODULE");
    if (!path || !*path) return;
    Value header;
    Value block = text::load_file(path, &header);
    if (block.type == TypeId::block) run_module(block, path);
}

}  // namespace

void start_interpreter() {
    ensure_stack_floor();
    gc_init();
    // Everything start-up makes stays reachable: collecting during it would find nothing.
    GC_disable();
    struct Enable {
        ~Enable() { GC_enable(); }
    } enable;
    open_start_up_arena();
    struct CloseArena {
        ~CloseArena() { close_start_up_arena(); }
    } close_arena;
    intern_builtin_symbols();
    init_fast_operators();
    init_call_shapes();
    init_set_trace();
    g_interp = Interp{};
    g_interp.root = context_new(nullptr, 1024);
    g_interp.root->is_root = g_interp.root->under_root = true;
    g_interp.current = g_interp.root;
    g_interp.home = g_interp.root;

    for (int i = 0; i < kNativeCount; ++i)
        set_root(kNativeTable[i].name, callable_value(TypeId::native, native_from_table(i)));

    static const char* const kOperators[][2] = {
        {"+", "add"},         {"-", "subtract"},   {"*", "multiply"},         {"/", "divide"},
        {"**", "power"},      {"//", "remainder"}, {"=", "equal?"},           {"<>", "not-equal?"},
        {"<", "lesser?"},     {">", "greater?"},   {"<=", "lesser-or-equal?"}, {">=", "greater-or-equal?"},
        {"and", "and~"},      {"or", "or~"},       {"xor", "xor~"},
    };
    for (const auto& op : kOperators) define_operator(op[0], op[1]);

    for (const DatatypeWord& d : kDatatypeWords) set_root(d.name, datatype_value(d.id));
    Value types = block_value(kTypeCount);
    for (int i = 0; i < kTypeCount; ++i) series_append(types.series, datatype_value(static_cast<TypeId>(i)));
    set_root("datatypes", types);

    set_root("true", logic_value(true));
    set_root("false", logic_value(false));
    set_root("none", none_value());
    set_root("newline", char_value('\n'));
    set_root("tab", char_value('\t'));
    set_root("crlf", string_value("\r\n"));
    set_root("space", char_value(' '));

    constexpr const char* kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr const char* kLower = "abcdefghijklmnopqrstuvwxyz";
    std::string letters = std::string(kUpper) + kLower;
    std::string punct;
    for (int c = 33; c <= 126; ++c)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) punct += static_cast<char>(c);
    set_root("digit", bitset_from_text("0123456789"));
    set_root("alpha", bitset_from_text(letters));
    set_root("letter", bitset_from_text(letters));
    set_root("upper", bitset_from_text(kUpper));
    set_root("lower", bitset_from_text(kLower));
    set_root("hex", bitset_from_text("0123456789ABCDEFabcdef"));
    set_root("whitespace", bitset_from_text(" \t\r\n"));
    set_root("punct", bitset_from_text(punct));
    set_root("crlf-chars", bitset_from_text("\r\n"));

    make_first_system_object();
    if (run_boot_script()) {
        for (const char* name : {"forall", "forskip", "round"}) rebind_native(name);
        capture_shortcuts();
        fill_system_object();
        make_face_prototypes();
        run_extension_scripts();
        if (!std::getenv("VX_SKIP_VIEW")) {
            Value block;
            if (load_embedded("desktop.vnt", block)) run_module(block, "View Desktop");
            rebind_native("alert");
            rebind_native("request-file");
        }
        for (const char* name : {"round", "forall", "forskip", "exists?", "rename", "delete", "with", "size?", "dir?",
                                 "make-dir", "clean-path", "split-path", "dirize", "suffix?", "apply"})
            rebind_native(name);
        // A module of the user's own may make garbage: its records are the collector's.
        close_start_up_arena();
        run_extra_module();
    }
}

// --- runners ----------------------------------------------------------------------------------

bool run_top_level(const Value& block, Value* result) {
    StateGuard state;
    ++g_interp.error_guards;
    try {
        Value r = do_block(block, g_interp.current);
        if (result) *result = r;
        return true;
    } catch (ScriptError&) {
        report_script_error();
        if (result) *result = none_value();
        return false;
    }
}

namespace {

void print_banner() {
    std::printf("VANTO 2 clone -- %s (%s)\n", kVersion, kBuildTag);
    std::fflush(stdout);
}

Value* system_field(const char* name) {
    Value* sys = context_find(g_interp.root, sym::system);
    if (!sys || sys->type != TypeId::object) return nullptr;
    return context_find(sys->context, intern(name));
}

// The script's header goes to system/script (when start-up made that object).
void note_script_header(const Value& header) {
    if (header.type != TypeId::block) return;
    Value* script = system_field("script");
    if (!script || script->type != TypeId::object) return;
    context_set(script->context, intern("header"), header);
    Value title = string_value("Untitled");
    Series* h = header.series;
    for (int32_t i = 0; i + 1 < h->length; ++i) {
        const Value& w = h->cells()[i];
        if (w.type == TypeId::set_word && names_equal_nocase(w.word.sym->view(), "title")) {
            const Value& t = h->cells()[i + 1];
            title = (t.type == TypeId::string || t.type == TypeId::file || t.type == TypeId::url) ? t : string_value("Untitled");
        }
    }
    context_set(script->context, intern("title"), title);
}

// The arguments after the script's name reach the script as a block of strings, in both places
// a script may look for them; the script's own name goes to system/options/script.
void note_script_args(const char* path, char** rest, int count) {
    Value* script = system_field("script");
    Value* options = system_field("options");
    for (Value* obj : {script, options}) {
        if (!obj || obj->type != TypeId::object) continue;
        Value args = block_value(count);
        for (int i = 0; i < count; ++i) series_append(args.series, string_value(rest[i]));
        context_set(obj->context, intern("args"), args);
    }
    if (options && options->type == TypeId::object)
        context_set(options->context, intern("script"), string_value(path, TypeId::file));
}

int run_script(const char* path, char** rest, int count) {
    note_script_args(path, rest, count);
    Value header = none_value();
    Value block = text::load_file(path, &header);
    note_script_header(header);
    bool ok = run_top_level(block, nullptr);
    g_interp.unwind = Unwind::none;
    // A script that stops on an error ends with status 1, so callers can tell.
    return ok ? 0 : 1;
}

int run_do(const char* code) {
    Value block = text::load_text(code, nullptr, "--do");
    bool ok = run_top_level(block, nullptr);
    g_interp.unwind = Unwind::none;
    return ok ? 0 : 1;
}

bool is_quiet_option(const char* a) { return std::strcmp(a, "-q") == 0 || std::strcmp(a, "--quiet") == 0; }

// Whether -q or --quiet comes before the script's name (what follows the name is the script's).
bool quiet_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-') return false;
        if (is_quiet_option(a)) return true;
        if ((std::strcmp(a, "-s") == 0 || std::strcmp(a, "--do") == 0) && i + 1 < argc) return false;
    }
    return false;
}

int handle_command_line(int argc, char** argv) {
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-') return run_script(a, argv + i + 1, argc - i - 1);
        if (std::strcmp(a, "-s") == 0 && i + 1 < argc) return run_script(argv[i + 1], argv + i + 2, argc - i - 2);
        if (std::strcmp(a, "--do") == 0 && i + 1 < argc) return run_do(argv[i + 1]);
        if (std::strcmp(a, "-v") == 0 || std::strcmp(a, "--version") == 0) {
            std::printf("VANTO/View %s (%s)\n", kVersion, kBuildTag);
            return 0;
        }
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::printf("Usage: vanto-view [options] [script]\n");
            std::printf("  -s file   run script\n  -q        quiet: no banner\n"
                        "  --do code run code\n");
            return 0;
        }
        if (is_quiet_option(a)) quiet = true;
        // Anything else unknown is skipped.
    }
    // Asked only to be quiet: the console, without its banner.
    return quiet ? run_console() : 0;
}

}  // namespace

int run_program(int argc, char** argv) {
    reserve_stack();
    int status = 0;
    try {
        start_interpreter();
        bool quiet = quiet_requested(argc, argv);
        if (quiet) {
            if (Value* options = system_field("options"); options && options->type == TypeId::object)
                context_set(options->context, intern("quiet"), logic_value(true));
        } else {
            print_banner();
        }
        status = argc > 1 ? handle_command_line(argc, argv) : run_console();
    } catch (QuitSignal& q) {
        status = q.status;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace vanto
