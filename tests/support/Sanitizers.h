#pragma once

#include <cstddef>

// AddressSanitizer under gcc or clang. Its quarantine holds on to freed blocks, so under it the
// resident set grows without a leak: a test of flat memory weighs the live heap instead.
#if defined(__SANITIZE_ADDRESS__)
#define KORVANEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANEL_ASAN 1
#endif
#endif

#ifdef KORVANEL_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
