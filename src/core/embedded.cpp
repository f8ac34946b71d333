// Access to the embedded scripts, with the developer switch that reads them from disk.
#include "core/embedded.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vanto {

std::string embedded_script(const char* name) {
    if (const char* dir = std::getenv("VANTO_BOOT_DIR"); dir && *dir) {
        std::ifstream f(std::string(dir) + "/" + name, std::ios::binary);
        if (f) return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    for (const EmbeddedScript* s = kEmbeddedScripts; s->name; ++s)
        if (std::strcmp(s->name, name) == 0) return std::string(s->text, s->length);
    return {};
}

}  // namespace vanto
