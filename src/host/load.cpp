// The load native: source text (and, through the image decoder, image files) to values.
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/native.h"
#include "core/series.h"
#include "text/scanner.h"

namespace vanto::host {

namespace {

// One value loads as itself; anything else as the block.
Value one_or_block(const Value& block) {
    if (block.series->length == 1) return block.series->cells()[0];
    return block;
}

}  // namespace

void n_load(Call& c) {
    const Value& src = c.arg(0);
    switch (src.type) {
    case TypeId::string:
    case TypeId::binary: {
        Value header;
        c.set(one_or_block(text::load_text(src.series->view(src.index), &header)));
        return;
    }
    case TypeId::file: {
        std::string path(src.series->view(src.index));
        Value header;
        c.set(one_or_block(text::load_file(path.c_str(), &header)));
        return;
    }
    default: c.set(src);
    }
}

}  // namespace vanto::host
