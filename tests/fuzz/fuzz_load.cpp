// Any bytes as source text: scanning never fails and never reads past the end; what it loads
// molds, and the molded text loads again.
#include "fuzz_common.h"
#include "text/molder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vanto;
    fuzz::start();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ++g_interp.error_guards;
    try {
        Value block = text::load_text(text);
        const char* molded = text::mold_to_text(block);
        Value again = text::load_text(molded);
        text::mold_to_text(again);
    } catch (ScriptError&) {
        // Molding a block nested beyond the molder's limit raises; that is an answer, not a fault.
    }
    --g_interp.error_guards;
    return 0;
}
