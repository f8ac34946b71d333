// Texts scanned at build time.
//
// Start-up loads the embedded scripts and the argument blocks of every native: about 135 KB of
// source, which took half of start-up to scan. The build runs the scanner once over those
// texts (tools/preload.cpp) and stores what it produced as a compact image; start-up rebuilds
// the same values from the image, which is several times cheaper than scanning. The image is
// only a cache: a text it does not hold (or a binary built without an image) is scanned.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/value.h"

namespace vanto::text {

// Image building (used by the build tool).
class ImageWriter {
public:
    // Adds the value a load produced; false (and nothing added) when it holds a datatype the
    // image cannot carry, or a bound word.
    bool add_script(const std::string& name, const Value& loaded);
    bool add_native_spec(int index, const Value& loaded);
    std::string finish() const;

private:
    struct Entry {
        std::string name;
        std::string blob;
    };
    bool encode(const Value& v, std::string& blob);
    uint32_t symbol_index(const Symbol* s);

    std::vector<const Symbol*> m_symbols;
    std::unordered_map<const Symbol*, uint32_t> m_symbol_ids;
    std::vector<Entry> m_scripts;
    std::vector<std::string> m_natives;
};

// The value the build-time load of embedded script `name` produced, freshly built; false when
// the image does not hold it (or VANTO_BOOT_DIR points start-up at other texts).
bool preloaded_script(const char* name, Value& out);
// The same for the argument block of native-table entry `index`.
bool preloaded_native_spec(int index, Value& out);

}  // namespace vanto::text
