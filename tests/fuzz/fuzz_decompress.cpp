// decompress of any bytes: none for what is not in the format, never a crash or an unbounded
// allocation; and whatever compresses decompresses to itself.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run(R"(
        decompress fuzz-data
        decompress join #{78} fuzz-data
        if fuzz-data <> to binary! decompress compress fuzz-data [fuzz-failed: true]
    )", data, size, false);
    return 0;
}
