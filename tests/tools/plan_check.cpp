// Fast paths against the walker: random programs of the kinds they speed up (arithmetic
// statements and conditionals, loops run as one program, recursions through planned calls, the
// library's append, rejoin and conversions, methods of objects made from a prototype), with twists
// that change part way what a plan relied on (an operator or a conditional redefined, a block
// lengthened or cleared, an operand that stops being a number, a division the quick cases leave
// to the native, a library function or method changed), each run twice: as it is, and with
// VX_WALK_ONLY set so that every fast path is off. Fast paths may only make a run faster, so both
// runs must print the same and end the same.
//
// usage: vanto-plan-check <vanto-view> <first seed> <count>
//        vanto-plan-check --print <seed>
// Prints the first program whose runs differ, with both outputs, and fails; --print prints the
// program of a seed.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Gen {
public:
    explicit Gen(uint64_t seed) : m_rng(seed) {}
    double uni() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_rng); }
    int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    std::string pick(std::initializer_list<const char*> options) {
        return *(options.begin() + range(0, static_cast<int>(options.size()) - 1));
    }

private:
    std::mt19937_64 m_rng;
};

// --- loops: statements of numbers, conditionals, and the loops that run them -------------------

std::string literal(Gen& g) {
    if (g.uni() < 0.2) return g.pick({"0.5", "2.5", "-1.5", "9223372036854775807"});
    return g.pick({"1", "2", "3", "0", "-1", "7", "100"});
}

std::string variable(Gen& g) { return g.pick({"a", "b", "c", "d"}); }

std::string expr(Gen& g, int depth);

std::string operand(Gen& g, int depth) {
    double k = g.uni();
    // m goes 1, -1, 1...: an integer division by it is the native's every other round.
    if (k < 0.5) return g.pick({"a", "b", "c", "d", "i", "m"});
    if (k < 0.85 || depth > 1) return literal(g);
    if (k < 0.9) return g.pick({"square-root ", "sine ", "cosine "}) + variable(g);
    return "(" + expr(g, depth + 1) + ")";
}

// Mostly arithmetic, whose values stay numbers; now and then a division by m or a comparison.
std::string expr(Gen& g, int depth) {
    std::string s = operand(g, depth);
    int n = g.uni() < 0.6 ? 1 : g.range(2, 3);
    for (int i = 0; i < n; ++i) {
        double k = g.uni();
        if (k < 0.1) s += " / m";
        else if (k < 0.13) s += " " + g.pick({"//", "<", "=", "<>"}) + " " + operand(g, depth);
        else s += " " + g.pick({"+", "-", "*", "+", "-"}) + " " + operand(g, depth);
    }
    return s;
}

std::string condition(Gen& g) {
    if (g.uni() < 0.3) return g.pick({"odd? ", "even? "}) + g.pick({"a", "b", "c", "d", "i", "m"});
    return operand(g, 1) + " " + g.pick({"<", ">", "=", "<>", "<="}) + " " + operand(g, 1);
}

std::string statements(Gen& g, int depth);

std::string statement(Gen& g, int depth) {
    double k = g.uni();
    if (depth < 3 && k < 0.3) {
        if (g.uni() < 0.65)
            return "either " + condition(g) + " [" + statements(g, depth + 1) + "] [" + statements(g, depth + 1) + "]";
        return "if " + condition(g) + " [" + statements(g, depth + 1) + "]";
    }
    if (k < 0.6) {
        std::string v = variable(g);
        // In a chosen block, a statement handed to the native now and then, with more after it.
        double divide = depth > 0 ? 0.4 : 0.15;
        std::string s = v + ": " + v + (g.uni() < divide ? " / m" : " " + g.pick({"+", "-", "*"}) + " " + operand(g, 1));
        return g.uni() < 0.3 ? s + " + " + operand(g, 1) : s;
    }
    if (k < 0.9) return variable(g) + ": " + expr(g, 0);
    return expr(g, 0);
}

std::string statements(Gen& g, int depth) {
    std::string s;
    int n = g.range(1, 3);
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + statement(g, depth);
    return s;
}

std::string loop_twist(Gen& g) {
    std::string v = g.pick({"a", "b", "c", "d"});
    switch (g.range(0, 17)) {
    case 0: return v + ": " + literal(g);
    case 1: return v + ": \"text\"";
    case 2: return v + ": 0";
    case 3: return "append body [" + v + ": " + v + " + 1]";
    case 4: return "insert body [" + v + ": 2]";
    case 5: return "remove body";
    case 6: return "body: copy body";
    case 7: return "cond: [i < n - 1]";
    case 8: return "n: n + 3";
    case 9: return "n: 2.5";
    case 10: return "old+: :+ +: :subtract";
    case 11: return "if value? 'old+ [+: :old+]";
    case 12: return "odd?: :even?";
    case 13: return "either: :if";
    case 14: return "bind body make object! [" + v + ": 5]";
    case 15: return "p: find body block! if p [append first p [" + v + ": " + v + " - 1]]";
    case 16: return "p: find body block! if p [clear first p]";
    default: return "repeat k 30 [set to-word join \"g" + std::to_string(g.range(1, 9)) + "-\" k k]";
    }
}

std::string loop_program(Gen& g) {
    const char* show = "print either error? r [get in disarm r 'id] [mold r] print mold reduce [i a b c d]";
    std::ostringstream out;
    for (const char* v : {"a", "b", "c", "d"})
        out << v << ": " << (g.uni() < 0.92 ? literal(g) : g.pick({"\"s\"", "none", "[1]"})) << "\n";
    out << "n: " << g.range(3, 60) << " m: 1\n";
    out << (g.uni() < 0.85 ? std::string("cond: [i < n]")
                           : g.pick({"cond: [n > i]", "cond: [i <= n]", "cond: [(i + 0) < n]", "cond: [i < 2.5 * n]"}))
        << "\n";
    double shape = g.uni();
    std::string body = shape < 0.5   ? "i: i + 1 m: 0 - m " + statements(g, 0)
                       : shape < 0.8 ? statements(g, 0) + " i: i + 1 m: 0 - m"
                                     : statements(g, 0) + " m: 0 - m i: i + 1 " + statements(g, 0);
    out << "body: [" << body << "]\n";
    int runs = g.range(1, 4);
    for (int k = 0; k < runs; ++k) {
        switch (g.range(0, 6)) {
        case 0: out << "i: 0 r: try [while cond body] " << show; break;
        case 1: out << "i: 0 r: try [loop n body] " << show; break;
        case 2: out << "i: 0 r: try [loop 7 body] " << show; break;
        case 3:
            out << "f: func [/local a b] [a: 1 b: 2.5 i: 0 r: while cond body print mold reduce [a b] r] r: try [f] "
                << show;
            break;
        case 4: out << "use [c] [c: 3 i: 0 r: try [while cond body] print c] " << show; break;
        case 5:
            out << "o: make object! [a: 1 i: 0 n: 7] r: try [do bind [while cond body] o] print mold reduce [o/a o/i] "
                << show;
            break;
        default: out << "rec: func [k] [either k > 0 [rec k - 1] [i: 0 while cond body]] r: try [rec 3] " << show;
        }
        out << "\n";
        if (g.uni() < 0.7) out << loop_twist(g) << "\n";
    }
    out << "if value? 'old+ [+: :old+]\nprobe body\n";
    return out.str();
}

// --- recursions: functions of one argument (and a local) whose body is one conditional -----------------------

std::string recursive_expr(Gen& g) {
    return g.pick({"(f n - 1) + f n - 2", "(tw n) + (f n - 1) + f n - 2", "(f n - 1) + 1", "n + f n - 1",
                   "(f n - 1) * 2 + (tw n)", "f n - 1", "(f n - 2) - f n - 1"});
}

std::string base_expr(Gen& g) {
    return g.pick({"n", "n", "1", "0", "n * 1.5", "tw n", "\"s\"", "none", "t: any [t n]"});
}

std::string recursive_body(Gen& g) {
    std::string c = g.pick({"n < 2", "n <= 1", "2 > n", "n = 0", "n < 2.5", "odd? n", "n < lim", "n < (1 + 1)"});
    double kind = g.uni();
    if (kind < 0.7) return "either " + c + " [" + base_expr(g) + "] [" + recursive_expr(g) + "]";
    if (kind < 0.8) return "either n > 1 [" + recursive_expr(g) + "] [" + base_expr(g) + "]";
    if (kind < 0.9) return "if n > 1 [" + recursive_expr(g) + "]";
    return "either " + c + " [" + base_expr(g) + "] [" + recursive_expr(g) + "] " + g.pick({"n", "cnt: cnt + 1"});
}

std::string recursion_twist(Gen& g) {
    switch (g.range(0, 16)) {
    case 0: return "either: :if";
    case 1: return "<: :greater?";
    case 2: return "-: :add";
    case 3: return "f: func [n] [n]";
    case 4: return "return 100";
    case 5: return "1 / 0";
    case 6: return "append cb [+ 0]";
    case 7: return "append cb [cnt: cnt + 1]";
    case 8: return "clear cb";
    case 9: return "poke cb 1 'n";
    case 10: return "append fb [n]";
    case 11: return "lim: \"x\"";
    case 12: return "throw 7";
    case 13: return "+: func [a b] [a - b]";
    case 14: return "insert fb [cnt: cnt + 1]";
    case 15: return "remove fb";
    default: return "repeat k 30 [set to-word join \"h" + std::to_string(g.range(1, 9)) + "-\" k k]";
    }
}

std::string recursion_program(Gen& g) {
    std::ostringstream out;
    out << "cnt: 0 lim: 2 old+: :+ old-: :- old<: :< olde: :either oldo: :odd?\n";
    out << "fb: [" << recursive_body(g) << "]\n";
    out << "cb: either block? pick fb 6 [pick fb 6] [copy []]\n";
    out << "tw: func [k] [";
    int twists = g.range(0, 2);
    for (int i = 0; i < twists; ++i)
        out << "if (k = " << g.range(0, 6) << ") and ((cnt: cnt + 1) > " << g.range(0, 20) << ") ["
            << recursion_twist(g) << "] ";
    // Now and then a local beside the argument: a frame of two slots, the local none at every call.
    out << "k]\nf: func [" << (g.uni() < 0.35 ? "n /local t" : "n") << "] fb\n";
    int runs = g.range(1, 4);
    for (int k = 0; k < runs; ++k) {
        std::string arg = g.pick({"3", "6", "10", "12", "2.5", "0", "-1"});
        switch (g.range(0, 3)) {
        case 0: out << "r: try [f " << arg << "]"; break;
        case 1: out << "r: catch [f " << arg << "]"; break;
        case 2: out << "r: try [loop 3 [f " << arg << "]]"; break;
        default: out << "r: try [x: 0 repeat i 5 [x: x + f " << arg << "] x]";
        }
        out << "\nprint either error? r [get in disarm r 'id] [mold r]\n";
        out << "+: :old+ -: :old- <: :old< either: :olde odd?: :oldo\n";
        out << "print [cnt mold fb]\n";
    }
    // Now and then, how deep a recursion goes before the depth bound stops it: the argument of the
    // deepest call made.
    if (g.uni() < 0.25) {
        out << "dc: 0 tw: func [k] [dc: k k]\n";
        out << g.pick({"d: func [n] [either n < 0 [0] [(tw n) + d n + 1]]", "d: func [n] [if n > -1 [(tw n) + d n + 1]]",
                       "d: func [n] [either n > -1 [1 + (tw n) + d n + 1] [0]]"})
            << "\n";
        out << "print [get in disarm try [d 0] 'id dc]\n";
    }
    return out.str();
}

// --- the library and objects: append, rejoin, conversions, methods of objects made from a
// prototype (the library shortcuts and the bodies the copies share), with twists that redefine
// or change them part way ---------------------------------------------------------------------------

std::string item(Gen& g) { return g.pick({"1", "\"x\"", "2.5", "[1 2]", "'w", "none", "#\"c\"", "i", "o/n"}); }

std::string library_twist(Gen& g) {
    switch (g.range(0, 11)) {
    case 0: return "append: func [s v] [head insert tail s 0]";
    case 1: return "append: :oldap";
    case 2: return "to-integer: func [v] [-1]";
    case 3: return "rejoin: :reduce";
    case 4: return "insert second :append [s: 0]";
    case 5: return "remove second :append";
    case 6: return "proto/bump: func [k] [n: n - k]";
    case 7: return "insert second get in first objs 'bump [n: n * 2]";
    case 8: return "clear second get in last objs 'tell";
    case 9: return "set in first objs 'name 7";
    case 10: return "objs: head insert objs make proto [n: 100]";
    default: return "change/only at second :rejoin 2 [x]";
    }
}

std::string library_statement(Gen& g) {
    switch (g.range(0, 7)) {
    case 0: return "append s " + item(g);
    case 1: return "append b " + item(g);
    case 2: return "append/only b " + item(g);
    case 3: return "append/dup b " + item(g) + " 2";
    case 4: return "t: rejoin [\"<\" " + item(g) + " \">\"]  append s t";
    case 5: return "x: x + to-integer " + g.pick({"\"12\"", "3.7", "i", "\"z\""});
    case 6: return "foreach o objs [o/bump " + g.pick({"1", "i", "2.5"}) + "]";
    default: return "append s to-string " + item(g);
    }
}

std::string library_program(Gen& g) {
    std::ostringstream out;
    out << "oldap: :append s: copy \"\" b: copy [] x: 0\n";
    out << "proto: make object! [n: 0 name: \"p\" bump: func [k] [n: n + k] tell: does [rejoin [name \":\" n]]]\n";
    out << "objs: copy [] repeat i " << g.range(1, 6) << " [append objs make proto [name: join \"o\" i]]\n";
    out << "o: first objs\n";
    int runs = g.range(1, 4);
    for (int k = 0; k < runs; ++k) {
        out << "r: try [repeat i " << g.range(1, 40) << " [";
        int n = g.range(1, 4);
        for (int j = 0; j < n; ++j) out << (j ? " " : "") << library_statement(g);
        out << "]]\nprint either error? r [get in disarm r 'id] [mold r]\n";
        out << "print [mold s mold b x] foreach o objs [print [o/n attempt [o/tell]]]\n";
        if (g.uni() < 0.6) out << "r: try [" << library_twist(g) << "] print error? r\n";
    }
    return out.str();
}

// --- running -------------------------------------------------------------------------------------

struct Run {
    int status;
    std::string output;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the interpreter on the script, stdout and stderr together, ending it after a minute.
Run run(const char* interpreter, const std::string& script, const std::string& out_path, bool walk_only) {
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        if (walk_only) setenv("VX_WALK_ONLY", "1", 1);
        else unsetenv("VX_WALK_ONLY");
        // Every loop ends: a twist may take away the step that ended one.
        setenv("VX_LOOP_LIMIT", "20000", 1);
        execl(interpreter, interpreter, script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    for (int waited = 0;; waited += 10) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) break;
        if (waited > 60000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return Run{-1, read_file(out_path)};
        }
        usleep(10000);
    }
    return Run{status, read_file(out_path)};
}

}  // namespace

std::string program_of(long seed) {
    Gen g(static_cast<uint64_t>(seed));
    switch (seed % 3) {
    case 0: return loop_program(g);
    case 1: return recursion_program(g);
    default: return library_program(g);
    }
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--print") {
        std::fputs(program_of(std::atol(argv[2])).c_str(), stdout);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <vanto-view> <first seed> <count> | --print <seed>\n", argv[0]);
        return 2;
    }
    const char* interpreter = argv[1];
    long first = std::atol(argv[2]), count = std::atol(argv[3]);
    char dir_template[] = "/tmp/vanto-plan-check-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        std::perror("mkdtemp");
        return 2;
    }
    std::string script = std::string(dir) + "/program.vnt";
    std::string planned_out = std::string(dir) + "/planned.txt";
    std::string walked_out = std::string(dir) + "/walked.txt";
    int failures = 0;
    for (long seed = first; seed < first + count && failures == 0; ++seed) {
        std::string program = program_of(seed);
        std::ofstream(script, std::ios::binary) << program;
        Run planned = run(interpreter, script, planned_out, false);
        Run walked = run(interpreter, script, walked_out, true);
        if (planned.status == walked.status && planned.output == walked.output) continue;
        ++failures;
        std::printf("seed %ld: the runs differ (status %d planned, %d walked)\n--- program\n%s--- planned\n%s"
                    "--- walked\n%s",
                    seed, planned.status, walked.status, program.c_str(), planned.output.c_str(),
                    walked.output.c_str());
    }
    unlink(script.c_str());
    unlink(planned_out.c_str());
    unlink(walked_out.c_str());
    rmdir(dir);
    if (failures == 0) std::printf("%ld programs: planned and walked runs agree\n", count);
    return failures == 0 ? 0 : 1;
}
