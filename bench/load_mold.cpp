// Scanner and molder throughput on a generated source text of a few MB: prints MB/s for
// loading the text and for molding the loaded block back, and checks the round trip.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/series.h"
#include "core/startup.h"
#include "text/molder.h"
#include "text/scanner.h"

using namespace vanto;

static std::string generate(size_t target) {
    std::string s;
    unsigned n = 1;
    while (s.size() < target) {
        n = n * 1103515245u + 12345u;
        s += "item-" + std::to_string(n % 1000) + ": [\"text with ^\"quotes^\" " + std::to_string(n) + "\" ";
        s += std::to_string(n % 100000) + " " + std::to_string((n % 1000) / 7.0) + " $12.50 1.2.3 10x20 ";
        s += "#{DEADBEEF} %file/path.txt http://example.org/x 15-Jan-2011/10:30 10:30:15 ";
        s += "sub/path/1 'lit :get /ref <tag attr=\"1\"> #issue {braced\nstring} (paren 1 + 2)]\n";
    }
    return s;
}

template <class F>
static double seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main() {
    start_interpreter();
    std::string src = generate(4u << 20);
    double mb = src.size() / 1e6;
    Value block;
    double best_load = 1e9, best_mold = 1e9;
    const char* molded = nullptr;
    for (int i = 0; i < 5; ++i) {
        best_load = std::min(best_load, seconds([&] { block = text::load_text(src); }));
        best_mold = std::min(best_mold, seconds([&] { molded = text::mold_to_text(block); }));
    }
    // Loading the molded text gives a block holding the original block; that inner block molds
    // to the same text, less the line break a loaded top-level block ends with.
    std::string want = molded;
    if (want.size() >= 2 && want[want.size() - 2] == '\n') want.erase(want.size() - 2, 1);
    Value again = text::load_text(molded);
    bool same = again.series->length == 1 && std::string(text::mold_to_text(again.series->cells()[0])) == want;
    std::printf("load %.1f MB/s, mold %.1f MB/s over %.1f MB; round trip %s\n", mb / best_load, mb / best_mold, mb,
                same ? "ok" : "DIFFERS");
    return same ? 0 : 1;
}
