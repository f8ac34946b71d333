// The native table, made from core/natives.def: every native of the language in its fixed order,
// with its argument-block text, its entry point and its trait.
//
// Entry points are declared weak. A native is implemented by defining its function (named by the
// rule in native.h) in its subsystem; until then the address is null and calling the native
// raises "native-not-implemented". Every object file is linked into the program (an object
// library, not an archive), so a defined native can never be dropped by the linker.
#include "core/native_table.h"

#include <cstring>
#include <unordered_map>

namespace vanto {

#define NATIVE(name, spec, ns, fn, trait) \
    namespace ns {                         \
    [[gnu::weak]] void fn(Call&);          \
    }
#include "core/natives.def"
#undef NATIVE

const NativeEntry kNativeTable[] = {
#define NATIVE(name, spec, ns, fn, trait) {name, spec, ns::fn, NativeTrait::trait},
#include "core/natives.def"
#undef NATIVE
};

static_assert(sizeof kNativeTable / sizeof kNativeTable[0] == kNativeCount, "the native table has a fixed size");

int find_native(std::string_view name) {
    // Start-up looks every entry up by name: a hash of the names, built once, keeps that linear.
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> m;
        m.reserve(kNativeCount * 2);
        for (int i = kNativeCount - 1; i >= 0; --i) m[kNativeTable[i].name] = i;  // first match wins
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

}  // namespace vanto
