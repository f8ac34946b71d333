// The console. At a terminal, lines are read with line editing and a history file, and a line
// with an open bracket continues on the next; otherwise input is read line by line, of any
// length, with the prompts and results written as they would be at a terminal.
#include "core/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>

#include "core/error.h"
#include "core/interrupt.h"
#include "core/series.h"
#include "core/startup.h"
#include "eval/eval.h"
#include "text/molder.h"
#include "text/scanner.h"

namespace vanto {

namespace {

// Scanning the line, running it and molding its result are one guarded step: a line whose
// result cannot be molded (a block too deep) reports its error like any other line.
void eval_line(const std::string& line) {
    if (line.empty() || line[0] == '\n' || line[0] == '\0') return;
    {
        StateGuard state;
        ++g_interp.error_guards;
        try {
            Value block = text::load_text(line);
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
