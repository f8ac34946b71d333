// The console. At a terminal, lines are read with line editing and a history file, and a line
// with an open bracket continues on the next; otherwise input is read line by line, of any
// length, with the prompts and results written as they would be at a terminal.
#include "shell/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "core/error.h"
#include "core/interrupt.h"
#include "core/context.h"
#include "core/series.h"
#include "core/symbol.h"
#include "shell/startup.h"
#include "eval/api.h"
#include "text/molder.h"
#include "text/scanner.h"

namespace vanto {

namespace {

// The session's line number of the next line read, for the "** Where:" line of errors.
int g_console_line = 1;

// Scanning the line, running it and molding its result are one guarded step: a line whose
// result cannot be molded (a block too deep) reports its error like any other line.
void eval_line(const std::string& line) {
    int first_line = g_console_line;
    g_console_line += static_cast<int>(std::count(line.begin(), line.end(), '\n'));
    if (line.empty() || line[0] == '\n' || line[0] == '\0') return;
    {
        StateGuard state;
        ++g_interp.error_guards;
        try {
            Value block = text::load_lines(line, nullptr, "console", first_line);
            Value result = do_block(block, g_interp.current);
            g_interp.unwind = Unwind::none;
            if (result.type != TypeId::none && result.type != TypeId::unset) {
                const char* t = text::mold_to_text(result);
                std::fputs("== ", stdout);
                std::fputs(t, stdout);
                std::fputc('\n', stdout);
            }
        } catch (ScriptError&) {
            report_script_error();
        } catch (HaltSignal&) {
            // Everything defined before the interrupt stays; only this line is given up.
            std::fflush(stdout);
            std::fputs("\n** Script error: halt\n", stderr);
            std::fflush(stderr);
        }
    }
    g_interp.unwind = Unwind::none;
    std::fflush(stdout);
}

// Reads one whole line (with its line break, if any); false at end of input. A line longer
// than any series may be is cut there: what follows is read as the next line.
bool read_line(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getc(stdin)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n' || line.size() >= static_cast<size_t>(kMaxSeriesBytes)) return true;
    }
    return !line.empty();
}

int piped_console() {
    std::string line;
    for (;;) {
        std::fputs(">> ", stdout);
        std::fflush(stdout);
        if (!read_line(line)) return 0;
        eval_line(line);
    }
}

// --- completion -------------------------------------------------------------------------------

// The names Tab can complete to, gathered when a word's completion starts: the words with a
// value along the current context's chain, or, after a path's "/", the fields of the object the
// path so far names.
std::vector<std::string> g_candidates;
size_t g_next_candidate = 0;

void add_names(Context* ctx, std::string_view prefix, std::string_view path, std::set<std::string_view>& seen) {
    for (int32_t i = 0; i < ctx->count; ++i) {
        std::string_view name = ctx->names[i]->view();
        if (ctx->values[i].type == TypeId::unset || name.substr(0, prefix.size()) != prefix) continue;
        if (!seen.insert(name).second) continue;
        g_candidates.push_back(std::string(path) + std::string(name));
    }
}

void gather_candidates(std::string_view text) {
    g_candidates.clear();
    g_next_candidate = 0;
    std::set<std::string_view> seen;
    size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) {
        for (Context* c = g_interp.current; c; c = c->parent) add_names(c, text, {}, seen);
        std::sort(g_candidates.begin(), g_candidates.end());
        return;
    }
    // Walk the path's words through objects; anything else ends the completion.
    std::string_view head = text.substr(0, slash);
    Value* v = nullptr;
    size_t start = 0;
    while (start <= head.size()) {
        size_t end = head.find('/', start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view part = head.substr(start, end - start);
        if (part.empty()) return;
        Symbol* sym = intern(part);
        v = v ? context_find(v->context, sym) : chain_find(g_interp.current, sym);
        if (!v || v->type != TypeId::object) return;
        start = end + 1;
    }
    add_names(v->context, text.substr(slash + 1), text.substr(0, slash + 1), seen);
    std::sort(g_candidates.begin(), g_candidates.end());
}

// The completion generator libedit calls: state 0 starts a word, then one name per call until
// null. Each name is the caller's to free.
char* complete_word(const char* text, int state) {
    if (state == 0) gather_candidates(text);
    if (g_next_candidate >= g_candidates.size()) return nullptr;
    return strdup(g_candidates[g_next_candidate++].c_str());
}

// One key for the line editor, read straight from the terminal. Ctrl-C ends the line (the
// console then sees the interrupt and gives the line up), whether it lands during the read or
// just before it: the wait for a key looks at the flag at least ten times a second, so a
// signal that comes between a look and the read is not lost.
int read_key(FILE*) {
    for (;;) {
        if (g_interrupted) return EOF;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = ::poll(&p, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0) return EOF;
        unsigned char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return EOF;
    }
}

// Line editing comes from libedit, opened only when the console runs at a terminal: every other
// run (scripts, --do, piped input) starts without loading it.
struct LineEditor {
    char* (*readline)(const char*) = nullptr;
    int (*add_history)(const char*) = nullptr;
    int (*read_history)(const char*) = nullptr;
    int (*write_history)(const char*) = nullptr;
    void (*using_history)() = nullptr;

    bool open() {
        void* lib = dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        readline = reinterpret_cast<char* (*)(const char*)>(dlsym(lib, "readline"));
        add_history = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "add_history"));
        read_history = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "read_history"));
        write_history = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "write_history"));
        using_history = reinterpret_cast<void (*)()>(dlsym(lib, "using_history"));
        // Tab completes words; where the library lacks the hooks it simply completes file names.
        using Generator = char* (*)(const char*, int);
        if (auto* entry = reinterpret_cast<Generator*>(dlsym(lib, "rl_completion_entry_function"))) *entry = complete_word;
        // Words hold "-", "?", "!", "*", "<" and "="; they end at blanks, brackets and quotes.
        static char breaks[] = " \t\n\"'[](){};:";
        for (const char* name : {"rl_basic_word_break_characters", "rl_completer_word_break_characters"})
            if (auto* chars = reinterpret_cast<char**>(dlsym(lib, name))) *chars = breaks;
        // Ctrl-C is ours: the library must not install its own handler (which goes back to
        // reading), and it reads keys through us, so an interrupted read ends the line at once
        // instead of depending on when the signal lands.
        if (auto* catch_signals = reinterpret_cast<int*>(dlsym(lib, "rl_catch_signals"))) *catch_signals = 0;
        using GetChar = int (*)(FILE*);
        if (auto* getc_hook = reinterpret_cast<GetChar*>(dlsym(lib, "rl_getc_function"))) *getc_hook = read_key;
        return readline && add_history && read_history && write_history && using_history;
    }
};

std::string history_path() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.vanto_history" : std::string();
}

int terminal_console(LineEditor& ed) {
    std::string hist = history_path();
    ed.using_history();
    if (!hist.empty()) ed.read_history(hist.c_str());
    catch_interrupts();
    for (;;) {
        std::string text;
        const char* prompt = ">> ";
        for (;;) {
            // An interrupt that came after the last expression ended has nothing left to stop.
            take_interrupt();
            char* raw = ed.readline(prompt);
            // Ctrl-C while typing gives up the line (and any lines it continued).
            if (take_interrupt()) {
                std::free(raw);
                std::fputc('\n', stdout);
                text.clear();
                prompt = ">> ";
                continue;
            }
            if (!raw) {
                if (text.empty()) {
                    std::fputc('\n', stdout);
                    if (!hist.empty()) ed.write_history(hist.c_str());
                    return 0;
                }
                break;
            }
            text += raw;
            text += '\n';
            std::free(raw);
            if (!text::is_incomplete(text)) break;
            prompt = ".. ";
        }
        if (text.size() > 1) {
            std::string entry = text.substr(0, text.size() - 1);
            ed.add_history(entry.c_str());
            if (!hist.empty()) ed.write_history(hist.c_str());
        }
        eval_line(text);
    }
}

}  // namespace

int run_console() {
    LineEditor ed;
    if (isatty(STDIN_FILENO) && ed.open()) return terminal_console(ed);
    return piped_console();
}

}  // namespace vanto
