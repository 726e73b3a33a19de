#pragma once

// Whether this file is compiled with AddressSanitizer or ThreadSanitizer (GCC says so with a
// macro, clang with __has_feature): TSN_HTML_SANITIZED is then defined. Such a runtime needs
// room the confinement and the limits make for it (its options in the helper's environment,
// its shadow memory beside the memory limits, its reports on standard error).

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TSN_HTML_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TSN_HTML_SANITIZED 1
#endif
#endif
