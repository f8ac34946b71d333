// Operating-system services: the clock, the environment, starting programs, and the natives
// for services this system does not have, which accept their arguments and do nothing.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/native.h"
#include "core/series.h"
#include "eval/api.h"
#include "text/molder.h"

extern char** environ;

namespace vanto::host {

namespace {

// The text a value names: a string, file or url from its index, anything else formed.
std::string text_of(const Value& v) {
    if (v.type == TypeId::none || v.type == TypeId::unset) return {};
    if (v.type == TypeId::string || v.type == TypeId::file || v.type == TypeId::url)
        return std::string(v.series->view(v.index));
    return text::form_to_text(v);
}

// Children are started and left to run; collect any that have ended so none stays a zombie.
void reap_children() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Starts a program with an argument vector: no shell ever sees the arguments.
bool spawn(const std::vector<std::string>& args, bool search_path) {
    reap_children();
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = search_path ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return rc == 0;
}

std::string self_program() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "vanto-view";
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

// now /year /month /day /time /zone /date /weekday /yearday /precise (and a tenth cell: /utc).
// With /precise the time of day carries the clock's nanoseconds, so a script can time its work.
void n_now(Call& c) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::time_t t = ts.tv_sec;
    int32_t nanos = c.given(8) ? static_cast<int32_t>(ts.tv_nsec) : 0;
    std::tm local{}, utc{};
    bool in_utc = c.given(9);
    gmtime_r(&t, &utc);
    if (in_utc) local = utc;
    else localtime_r(&t, &local);
    int64_t days = date_to_days(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    int64_t secs = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    int64_t utc_days = date_to_days(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    int64_t utc_secs = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    int64_t zone = ((days * 86400 + secs) - (utc_days * 86400 + utc_secs)) / 60;
    if (c.given(0)) c.set_integer(local.tm_year + 1900);
    else if (c.given(1)) c.set_integer(local.tm_mon + 1);
    else if (c.given(2)) c.set_integer(local.tm_mday);
    else if (c.given(6)) c.set_integer(local.tm_wday == 0 ? 7 : local.tm_wday);
    else if (c.given(7)) c.set_integer(local.tm_yday + 1);
    else if (c.given(4)) c.set(time_value(zone * 60, 0));
    else if (c.given(3)) c.set(time_value(secs, nanos));
    else if (c.given(5)) c.set(date_value(days));
    else {
        Value d = date_value(days);
        d.date.secs = secs;
        d.date.nanos = nanos;
        d.date.zone = static_cast<int32_t>(zone);
        d.has_time = 1;
        c.set(d);
    }
}

void n_get_env(Call& c) {
    std::string name = text::form_to_text(c.arg(0));
    const char* v = std::getenv(name.c_str());
    if (v) c.set(string_value(v));
    else c.set_none();
}

void n_set_env(Call& c) {
    std::string name = text::form_to_text(c.arg(0));
    std::string value = text::form_to_text(c.arg(1));
    // A name the environment cannot hold (empty, or with "=") is left alone.
    if (!name.empty() && name.find('=') == std::string::npos) setenv(name.c_str(), value.c_str(), 1);
    c.set_none();
}

void n_list_env(Call& c) { c.set(block_value()); }

// run file /as suffix: the desktop's opener gets the name as one argument.
void n_run(Call& c) {
    std::string target = text_of(c.arg(0));
    if (!target.empty()) spawn({"xdg-open", target}, true);
    c.set_none();
}

// launch value /reboot /uninstall /link url /quit /secure-cmd /as-is /install: a second
// interpreter runs the script. The script name reaches it as one argument; with /as-is the text
// is split at spaces into several, still without any shell.
void n_launch(Call& c) {
    std::string target = text_of(c.arg(0));
    std::vector<std::string> args{self_program()};
    if (c.given(8)) args.emplace_back("-i");
    else if (c.given(2)) args.emplace_back("-u");
    if (!target.empty()) {
        args.emplace_back("-s");
        if (c.given(7)) {
            size_t i = 0;
            while (i < target.size()) {
                while (i < target.size() && target[i] == ' ') ++i;
                size_t j = i;
                while (j < target.size() && target[j] != ' ') ++j;
                if (j > i) args.push_back(target.substr(i, j - i));
                i = j;
            }
        } else {
            args.push_back(target);
        }
    }
    if (!spawn(args, false)) spawn({"xdg-open", target.empty() ? args[0] : target}, true);
    c.set_none();
    if (c.given(5)) throw QuitSignal{0};
}

void n_open(Call& c) {
    Context* port = context_new_child(g_interp.current);
    for (const char* name : {"feel", "spec", "state", "data"}) context_append(port, intern(name), none_value());
    c.set(object_value(port));
}

// Services this system does not have: they keep their argument, or answer none or false.
void n_entab(Call& c) { c.set(c.arg(0)); }
void n_detab(Call& c) { c.set(c.arg(0)); }
void n_path(Call& c) { c.set(c.arg(0)); }
void n_secure(Call& c) { c.set(c.arg(0)); }
void n_protect(Call& c) { c.set(c.arg(0)); }
void n_close(Call& c) { c.set_none(); }
void n_trace(Call& c) { c.set_none(); }
void n_script_q(Call& c) { c.set_logic(true); }
void n_input_q(Call& c) { c.set_logic(false); }
void n_connected_q(Call& c) { c.set_logic(false); }

}  // namespace vanto::host
