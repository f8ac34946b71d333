// Any bytes as source text: scanning never fails and never reads past the end; what it loads
// molds, and the molded text loads again as a value that molds the same.
//
// Equal is judged by the molded text, not by `equal?`: a none or logic value written in
// construction syntax (`#[none]`, `#[true]`) molds as its word, which loads back as a word. The
// The check runs with VANTO_FUZZ_ROUND_TRIP set, and not yet in the smoke run: it still finds
// words and issues whose molded text loads otherwise (a word holding an escape byte molds as
// "^[", "#[no=}" loads as an issue that molds as "#no=}"). Known exceptions to the text itself:
// - (open) a string holding a byte that is not UTF-8 (from "^(82)") molds it raw, and the
//   scanner reads the molded text otherwise, so molded text with bytes above 127 is not
//   loaded again;
// - a block nested beyond the molder's limit raises instead of molding (an answer, not a fault);
// - only a block fresh from load molds with a line break before its "]": the molded text is
//   compared (a fixed point: the second mold gives the text of the first) with that break left
//   out of both.
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"
#include "text/molder.h"

namespace {

bool has_high_byte(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vanto;
    fuzz::start();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ++g_interp.error_guards;
    try {
        Value block = text::load_text(text);
        const char* molded = text::mold_to_text(block);
        static const bool check_round_trip = std::getenv("VANTO_FUZZ_ROUND_TRIP") != nullptr;
        if (check_round_trip && !has_high_byte(molded)) {
            // The molded block loads as a block holding it.
            Value outer = text::load_text(molded);
            if (outer.series->length != 1) __builtin_trap();
            Value again = outer.series->cells()[0];
            // Only the block fresh from load breaks the line before its "]"; the one inside
            // does not.
            block.series->tail_newline = 0;
            if (std::strcmp(text::mold_to_text(block), text::mold_to_text(again)) != 0) __builtin_trap();
        }
    } catch (ScriptError&) {
    }
    --g_interp.error_guards;
    return 0;
}
