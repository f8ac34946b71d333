// debase of any text in every base, and enbase/debase round trips.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run(R"(
        foreach base [2 16 64] [
            debase/base fuzz-data base
            b: to binary! fuzz-data
            if b <> debase/base enbase/base b base base [fuzz-failed: true]
        ]
        dehex fuzz-data
    )", data, size, true);
    return 0;
}
