// parse with fuzzed rules and input: the first line of the bytes is the rule text, the rest
// the input, parsed as a string, as a binary and as a loaded block.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run(R"(
        text: to string! fuzz-data
        rules: either split: find text newline [copy/part text split] [text]
        input: either split [next split] [""]
        rules: attempt [load rules]
        if block? rules [
            parse input rules
            parse/all input rules
            parse to binary! input rules
            parse attempt [load input] rules
        ]
    )", data, size, false);
    return 0;
}
