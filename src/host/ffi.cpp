// dlopen/dlsym and libffi behind the small interface of ffi.h.
#include "host/ffi.h"

#include <dlfcn.h>
#include <ffi.h>

#include <cstring>

#include "core/memory.h"

namespace vanto::host::ffi {

namespace {

ffi_type* g_pair_elements[] = {&ffi_type_sint32, &ffi_type_sint32, nullptr};
// Size and alignment are filled in by libffi the first time a signature uses it.
ffi_type g_pair_type = {0, 0, FFI_TYPE_STRUCT, g_pair_elements};

ffi_type* ffi_type_of(CType t) {
    switch (t) {
    case CType::void_: return &ffi_type_void;
    case CType::sint8: return &ffi_type_sint8;
    case CType::uint8: return &ffi_type_uint8;
    case CType::sint32: return &ffi_type_sint32;
    case CType::sint64: return &ffi_type_sint64;
    case CType::float_: return &ffi_type_float;
    case CType::double_: return &ffi_type_double;
    case CType::pointer: return &ffi_type_pointer;
    case CType::pair32: return &g_pair_type;
    }
    return &ffi_type_void;
}

}  // namespace

// Scanned memory: `cif` points at `types`, and both must live as long as the routine.
struct Signature {
    ffi_cif cif;
    CType result;
    int count;
    ffi_type* types[kMaxArgs];
};

Signature* prepare(CType result, const CType* args, int count) {
    if (count < 0 || count > kMaxArgs) return nullptr;
    auto* sig = gc_new<Signature>();
    sig->result = result;
    sig->count = count;
    for (int i = 0; i < count; ++i) sig->types[i] = ffi_type_of(args[i]);
    if (ffi_prep_cif(&sig->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), ffi_type_of(result), sig->types) != FFI_OK)
        return nullptr;
    return sig;
}

Slot call(const Signature* sig, void* fn, const Slot* args) {
    void* values[kMaxArgs];
    for (int i = 0; i < sig->count; ++i) values[i] = const_cast<Slot*>(&args[i]);
    // libffi writes an integer result smaller than a register as a whole `ffi_arg`, and at
    // least that much room is needed whatever the type.
    alignas(16) unsigned char raw[sizeof(ffi_arg) > sizeof(Slot) ? sizeof(ffi_arg) : sizeof(Slot)] = {};
    ffi_call(const_cast<ffi_cif*>(&sig->cif), FFI_FN(fn), raw, values);

    Slot out;
    out.s64 = 0;
    ffi_arg word;
    std::memcpy(&word, raw, sizeof word);
    switch (sig->result) {
    case CType::void_: break;
    case CType::sint8: out.s64 = static_cast<int8_t>(word); break;
    case CType::uint8: out.s64 = static_cast<uint8_t>(word); break;
    case CType::sint32: out.s64 = static_cast<int32_t>(word); break;
    case CType::sint64:
    case CType::pointer:
    case CType::float_:
    case CType::double_:
    case CType::pair32: std::memcpy(&out, raw, sizeof out); break;
    }
    return out;
}

void* open_library(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* find_symbol(void* library, const char* name) { return dlsym(library, name); }

void close_library(void* library) { dlclose(library); }

}  // namespace vanto::host::ffi
