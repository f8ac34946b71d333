// The draw dialect on any block: the fuzzer's bytes are loaded as source text and run as draw
// commands into small images (1 x 1, 7 x 5 and 40 x 30), with and without a clip and a
// transform standing before them. Only crashes, sanitizer reports and runaway time or memory
// count: every block has a defined result.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Large inputs only slow the search down: the interesting blocks are short.
    if (size > 4096) return 0;
    fuzz::run(R"(
        cmds: load fuzz-data
        if not block? cmds [cmds: reduce [cmds]]
        foreach img reduce [make image! 1x1 make image! 7x5 make image! [40x30 10.20.30 128]] [
            draw img cmds
            draw img head insert copy cmds [clip 3x2 20x10 rotate 30 scale 2 translate -3x4]
            draw img head insert copy cmds [anti-alias off line-width 3 fill-pen 1.2.3]
        ]
    )", data, size, true);
    return 0;
}
