// The script test runner. Each .vnt file under the given directories is a group of cases whose
// expectations are written beside the code as comments, found with the real scanner (so a ";"
// inside a string is never a directive):
//
//   ; expect: <line>          the next line of standard output (after the banner), in order
//   ; expect error: <id>      the script ends with an uncaught error of that id (status 1)
//   ; expect stderr: <text>   standard error contains the text
//   ; stdin: <line>           a line given on standard input
//   ; args: <arguments>       run with these arguments instead of the file ("{file}" is the file,
//                             "{dir}" its directory); an empty list starts the console
//   ; exit: <n>               the exit status (default 0, or 1 with "expect error")
//   ; env: NAME=value         an environment variable for the run
//   ; skip: <reason>          the file is not run; counted as skipped
//   ; expect last: <line>     only the last line of standard output is checked (for scripts
//                             whose other output is incidental)
//
// Standard output must hold exactly the expected lines. Usage:
//   vanto-test-runner [--gc-stress N] path/to/vanto-view dir-or-file...
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/startup.h"
#include "text/scanner.h"

namespace fs = std::filesystem;

namespace {

// The interpreter's first line of output, whatever it then runs.
constexpr const char* kBanner = "VANTO 2 clone -- 2.7.8.3.1 (demo5-2026-11-10)";

struct Expectations {
    std::vector<std::string> out;
    std::vector<int> out_lines;
    std::vector<std::string> err;
    std::string error_id;
    std::string stdin_text;
    bool has_args = false;
    std::vector<std::string> args;
    int exit_status = -1;
    std::string skip;
    std::vector<std::pair<std::string, std::string>> env;
    bool only_last = false;
    std::string last;
};

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return std::string(s.substr(a, b - a));
}

std::string trim_right(const std::string& s) {
    size_t b = s.size();
    while (b > 0 && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(0, b);
}

bool take(std::string_view c, std::string_view key, std::string& rest) {
    std::string t = trim(c);
    if (t.compare(0, key.size(), key) != 0) return false;
    std::string_view r(t);
    r.remove_prefix(key.size());
    // A single space after the colon separates; further spaces belong to the expected text.
    if (!r.empty() && r[0] == ' ') r.remove_prefix(1);
    rest = std::string(r);
    return true;
}

std::vector<std::string> split_args(const std::string& s, const std::string& file) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : s) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
    std::string dir = fs::path(file).parent_path().string();
    for (std::string& a : out) {
        for (size_t p; (p = a.find("{file}")) != std::string::npos;) a.replace(p, 6, file);
        for (size_t p; (p = a.find("{dir}")) != std::string::npos;) a.replace(p, 5, dir);
    }
    return out;
}

Expectations read_expectations(const std::string& file, const std::string& text) {
    Expectations e;
    vanto::text::for_each_comment(text, [&](std::string_view c, int line) {
        std::string rest;
        // Only an exact directive counts; the trimmed comment must start with the key.
        if (take(c, "expect error:", rest)) e.error_id = trim(rest);
        else if (take(c, "expect last:", rest)) {
            e.only_last = true;
            e.last = rest;
        }
        else if (take(c, "expect stderr:", rest)) e.err.push_back(rest);
        else if (take(c, "expect:", rest)) {
            e.out.push_back(rest);
            e.out_lines.push_back(line);
        } else if (take(c, "stdin:", rest)) e.stdin_text += rest + "\n";
        else if (take(c, "args:", rest)) {
            e.has_args = true;
            e.args = split_args(rest, file);
        } else if (take(c, "exit:", rest)) {
            e.exit_status = std::atoi(rest.c_str());
        } else if (take(c, "env:", rest)) {
            size_t eq = rest.find('=');
            if (eq != std::string::npos) e.env.emplace_back(trim(rest.substr(0, eq)), rest.substr(eq + 1));
        } else if (take(c, "skip:", rest)) {
            e.skip = rest.empty() ? "skipped" : rest;
        }
    });
    if (e.exit_status < 0) e.exit_status = e.error_id.empty() ? 0 : 1;
    return e;
}

struct RunResult {
    std::string out, err;
    int status = -1;
    bool timed_out = false;
};

RunResult run(const std::string& exe, const std::vector<std::string>& args, const std::string& input,
              long gc_stress, int timeout_s, const std::vector<std::pair<std::string, std::string>>& env) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) {
        perror("pipe");
        std::exit(2);
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (gc_stress > 0) setenv("VANTO_GC_STRESS", std::to_string(gc_stress).c_str(), 1);
        else unsetenv("VANTO_GC_STRESS");
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (input.empty()) close(in[1]);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    RunResult r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    bool out_open = true, err_open = true, in_open = !input.empty();
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out[0], POLLIN, 0};
        if (err_open) fds[n++] = {err[0], POLLIN, 0};
        if (in_open) fds[n++] = {in[1], POLLOUT, 0};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            r.timed_out = true;
            break;
        }
        poll(fds, n, left);
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in[1]) {
                ssize_t w = write(in[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == input.size()) {
                    close(in[1]);
                    in_open = false;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                if (fds[i].fd == out[0]) out_open = false;
                else err_open = false;
            } else {
                (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
            }
        }
    }
    if (in_open) close(in[1]);
    close(out[0]);
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    return r;
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

bool check(const std::string& file, const std::string& exe, long gc_stress, std::string& report) {
    std::ifstream f(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Expectations e = read_expectations(file, text);
    std::vector<std::string> args = e.has_args ? e.args : std::vector<std::string>{file};
    // Instrumented builds run many times slower; VANTO_TEST_TIMEOUT gives them room.
    int timeout = gc_stress > 0 ? 300 : 60;
    if (const char* t = std::getenv("VANTO_TEST_TIMEOUT")) timeout = std::atoi(t) > 0 ? std::atoi(t) : timeout;
    RunResult r = run(exe, args, e.stdin_text, gc_stress, timeout, e.env);
    std::ostringstream msg;
    if (r.timed_out) msg << "  timed out\n";
    std::vector<std::string> got = lines_of(r.out);
    // Every run starts with the banner; a run that ends before it (a crash at start-up) has none.
    if (got.empty() || got.front() != kBanner) {
        msg << "  banner: expected \"" << kBanner << "\", got " << (got.empty() ? "nothing" : "\"" + got.front() + "\"") << "\n";
    }
    if (!got.empty() && got.front() == kBanner) got.erase(got.begin());
    for (std::string& l : got) l = trim_right(l);  // a directive cannot end in blanks
    if (e.only_last) {
        if (got.empty() || got.back() != e.last)
            msg << "  last line: expected \"" << e.last << "\", got \"" << (got.empty() ? "" : got.back()) << "\"\n";
    }
    size_t n = e.only_last ? 0 : std::max(got.size(), e.out.size());
    for (size_t i = 0; i < n; ++i) {
        if (i < got.size() && i < e.out.size() && got[i] == e.out[i]) continue;
        if (i < e.out.size()) msg << "  line " << e.out_lines[i] << ": expected \"" << e.out[i] << "\"";
        else msg << "  unexpected output";
        if (i < got.size()) msg << ", got \"" << got[i] << "\"\n";
        else msg << ", got nothing\n";
        break;
    }
    if (r.status != e.exit_status) msg << "  exit status " << r.status << ", expected " << e.exit_status << "\n";
    if (!e.error_id.empty()) {
        std::string want = "** Script error: " + e.error_id;
        if (r.err.find(want) == std::string::npos) msg << "  expected error " << e.error_id << "\n";
    } else if (r.err.find("** Script error:") != std::string::npos && e.err.empty() && !e.only_last) {
        msg << "  unexpected error\n";
    }
    for (const std::string& s : e.err)
        if (r.err.find(s) == std::string::npos) msg << "  standard error lacks \"" << s << "\"\n";
    report = msg.str();
    if (!report.empty() && !r.err.empty()) report += "  stderr: " + r.err.substr(0, 600) + "\n";
    return report.empty();
}

void collect(const fs::path& p, std::vector<std::string>& files) {
    if (fs::is_regular_file(p)) {
        if (p.extension() == ".vnt") files.push_back(p.string());
        return;
    }
    if (!fs::is_directory(p)) return;
    for (const auto& entry : fs::recursive_directory_iterator(p)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".vnt") continue;
        // Fixtures that tests load or run live in "data" folders and are not tests themselves.
        std::string s = entry.path().string();
        if (s.find("/data/") != std::string::npos || s.find("/fuzz/") != std::string::npos) continue;
        files.push_back(s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    long gc_stress = 0;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--gc-stress") == 0) {
        gc_stress = std::atol(argv[i + 1]);
        i += 2;
    }
    if (argc - i < 2) {
        std::cerr << "usage: vanto-test-runner [--gc-stress N] vanto-view dir-or-file...\n";
        return 2;
    }
    vanto::start_interpreter();
    std::string exe = fs::absolute(argv[i++]).string();
    std::vector<std::string> files;
    for (; i < argc; ++i) collect(argv[i], files);
    std::sort(files.begin(), files.end());
    int passed = 0, failed = 0, skipped = 0;
    for (const std::string& file : files) {
        std::ifstream f(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!read_expectations(file, text).skip.empty()) {
            ++skipped;
            continue;
        }
        std::string report;
        if (check(file, exe, gc_stress, report)) {
            ++passed;
        } else {
            ++failed;
            std::cout << "FAIL " << file << "\n" << report;
        }
    }
    if (skipped) std::cout << skipped << " skipped\n";
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed ? 1 : 0;
}
