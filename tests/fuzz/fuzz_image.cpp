// Image decoding through load of binaries: truncated and hostile headers give an error or
// text, never a crash or an unbounded allocation.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run(R"(
        load fuzz-data
        attempt [make image! fuzz-data]
    )", data, size, false);
    return 0;
}
