// Digests through the system's cryptographic library, opened with dlopen on first use.
#include "numbers/digest.h"

#include <dlfcn.h>

#include "core/error.h"

namespace vanto::numbers {

namespace {

// Entry points resolved from the crypto library by crypto(); ok is set only when all three lookups
// succeed.
struct Crypto {
    using MdFn = const void* (*)();
    using DigestFn = int (*)(const void* data, size_t count, unsigned char* md, unsigned int* size,
                             const void* type, void* engine);
    MdFn md5 = nullptr;
    MdFn sha1 = nullptr;
    DigestFn digest = nullptr;
    bool loaded = false;
    bool ok = false;
};

// The lookup runs once per process: loaded is set before any attempt, so a failed load is never
// retried and every later call returns the same state.
Crypto& crypto() {
    static Crypto c;
    if (c.loaded) return c;
    c.loaded = true;
    void* lib = nullptr;
    // Tries each library name in turn and keeps the first that opens.
    for (const char* name : {"libcrypto.so.3", "libcrypto.so"})
        if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!lib) return c;
    c.md5 = reinterpret_cast<Crypto::MdFn>(dlsym(lib, "EVP_md5"));
    c.sha1 = reinterpret_cast<Crypto::MdFn>(dlsym(lib, "EVP_sha1"));
    c.digest = reinterpret_cast<Crypto::DigestFn>(dlsym(lib, "EVP_Digest"));
    c.ok = c.md5 && c.sha1 && c.digest;
    return c;
}

}  // namespace

std::string digest(DigestKind kind, const uint8_t* p, size_t n) {
    Crypto& c = crypto();
    if (!c.ok) raise_error(ErrorId::feature_na, "checksum");
    // 64 bytes hold either digest: 16 for MD5, 20 for SHA-1.
    unsigned char out[64];
    unsigned int len = 0;
    const void* md = kind == DigestKind::md5 ? c.md5() : c.sha1();
    // When n is zero, a one-byte buffer stands in for p, so the digest call always gets a valid
    // pointer while still hashing zero bytes.
    static const uint8_t kEmpty = 0;
    if (!c.digest(n ? p : &kEmpty, n, out, &len, md, nullptr)) raise_error(ErrorId::feature_na, "checksum");
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string hmac(DigestKind kind, const uint8_t* key, size_t key_len, const uint8_t* p, size_t n) {
    constexpr size_t kBlock = 64;
    std::string k(reinterpret_cast<const char*>(key), key_len);
    // A key longer than the 64-byte block becomes its digest; the resize then zero-pads any key to
    // 64 bytes.
    if (k.size() > kBlock) k = digest(kind, reinterpret_cast<const uint8_t*>(k.data()), k.size());
    k.resize(kBlock, '\0');
    std::string inner(kBlock, '\0'), outer(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    inner.append(reinterpret_cast<const char*>(p), n);
    // The outer pad followed by the inner hash is hashed again, giving H(K^opad || H(K^ipad ||
    // message)).
    outer += digest(kind, reinterpret_cast<const uint8_t*>(inner.data()), inner.size());
    return digest(kind, reinterpret_cast<const uint8_t*>(outer.data()), outer.size());
}

}  // namespace vanto::numbers
