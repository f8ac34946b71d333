// Message digests (MD5, SHA-1) and HMAC. The cryptographic library is loaded on first use, so
// a run that never asks for a digest does not pay for loading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vanto::numbers {

enum class DigestKind { md5, sha1 };

// The digest of the bytes, or an empty string when the library cannot be loaded.
std::string digest(DigestKind kind, const uint8_t* p, size_t n);
// HMAC with a 64-byte block, keys longer than a block hashed first.
std::string hmac(DigestKind kind, const uint8_t* key, size_t key_len, const uint8_t* p, size_t n);

}  // namespace vanto::numbers
