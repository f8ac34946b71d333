// Build switches, in one place, as constants so that code behind a switch still compiles in
// every build.
#pragma once

// VANTO_ASAN: 1 when the build runs under AddressSanitizer (gcc's and clang's ways of saying
// so), else 0, for the preprocessor; `kAddressSanitizer` for code.
#if defined(__SANITIZE_ADDRESS__)
#define VANTO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTO_ASAN 1
#endif
#endif
#ifndef VANTO_ASAN
#define VANTO_ASAN 0
#endif

namespace vanto {

#if VANTO_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#ifdef NDEBUG
inline constexpr bool kOptimised = true;
#else
inline constexpr bool kOptimised = false;
#endif

}  // namespace vanto
