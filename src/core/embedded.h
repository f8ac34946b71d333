// The scripts built into the interpreter (src/boot/*.vnt, embedded at build time in manifest
// order). With VANTO_BOOT_DIR set, start-up reads them from that directory instead, so an edit
// to a script can be tried without a rebuild.
#pragma once

#include <cstddef>
#include <string>

namespace vanto {

struct EmbeddedScript {
    const char* name;  // file name, for messages
    const char* text;
    size_t length;
};

// Terminated by an entry with a null name.
extern const EmbeddedScript kEmbeddedScripts[];

// The text of the named script (from VANTO_BOOT_DIR when set); empty when there is none.
std::string embedded_script(const char* name);

}  // namespace vanto
