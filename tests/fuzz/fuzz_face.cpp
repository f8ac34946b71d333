// Faces built from fuzzed bytes, rendered by to image! and measured by the text-metric natives:
// any value in any field gives an image (or make image!'s error for an absurd size) and a
// size, never a crash, an out-of-bounds access or an unbounded allocation.
//
// The bytes are read in pairs: a field number and a value number, which set that field of the
// face being built to one value of a table of awkward ones. A byte from 240 up finishes the
// face, giving it a pane of the faces before it, of itself, of itself twice or none.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run(R"(
        shape: [pen 255.0.0 fill-pen 0.0.255 box 1x1 6x4 text 0x0 "x" clip 1x1 2x2 circle 3x3 2]
        values: reduce [
            none 0 1 -1 7 300 2x3 0x0 -4x5 5x-1 40x30 3x3 9223372036854775807x1
            -9223372036854775808x-9223372036854775808 70000x70000 12x-9223372036854775808
            255.0.0 0.0.0.128 1.2.3.4 200.200.200 "Hi" "a^-b^/c d  ee^/" "" ["ab" 3 "cd"] ["x"]
            'shape 1.5 -3.0 square-root -1.0 1e300 true
            [colorize 255.0.0 99] [colorize 0.0.0 "x" colorize] [draw shape] [fit tile draw :shape draw 'shape]
            [draw [pen 0.255.0 line 0x0 20x20 translate -9223372036854775807x0 box 0x0 3x3]] [draw] [draw 5]
            make image! [3x2 10.20.30.40] make image! 1x1
            make object! [draw: shape] make object! [draw: 'shape]
            make face/font [size: 30 color: 0.255.0 name: "Courier" offset: 1x1]
            make face/font [size: 9223372036854775807 offset: 9223372036854775807x9223372036854775807]
            make face/font [size: 1 name: 5 color: 5]
            make face/para [origin: 3x3 margin: 1x1 tabs: 7 wrap?: true]
            make face/para [tabs: 9223372036854775807 wrap?: true origin: -9223372036854775808x5]
            make face/para [wrap?: true margin: 9223372036854775807x0]
            make face/edge [color: 0.0.255 size: 1x1]
            make face/edge [color: 255.255.0 size: -1x0]
        ]
        fields: [size color image effect edge font para text pane offset]
        info: make object! [start: num-chars: offset: size: none]
        faces: copy []
        data: copy/part fuzz-data 96
        ; Small faces by default: the fuzzer is after wrong values, not after large ones.
        base: make face [size: 8x6]
        f: make base []
        check: func [f /local img extent] [
            img: try [to image! f]
            if not any [image? img error? img] [fuzz-failed: true]
            extent: size-text f
            if not pair? extent [fuzz-failed: true]
            foreach offset reduce [
                first values  pick values 5  -9223372036854775808  9223372036854775807  pick values 7
                either string? f/text [at f/text 2] ["x"]  either string? f/text [tail f/text] [1x1]
            ] [
                caret-to-offset f offset
                offset-to-caret f offset
                textinfo f info offset
            ]
        ]
        while [not tail? data] [
            byte: first data
            data: next data
            either byte >= 240 [
                switch byte // 4 [
                    0 [f/pane: copy/part faces 2]
                    1 [f/pane: f]
                    2 [f/pane: reduce [f f]]
                ]
                check f
                append faces f
                f: make base []
            ] [
                if tail? data [break]
                set in f pick fields byte // (length? fields) + 1
                    pick values (first data) // (length? values) + 1
                data: next data
            ]
        ]
        check f
    )", data, size, false);
    return 0;
}
