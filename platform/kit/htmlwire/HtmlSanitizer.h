#pragma once

// Whether this file is compiled with AddressSanitizer or ThreadSanitizer (GCC says so with a
// macro, clang with __has_feature): TSN_HTML_SANITIZED is then defined, and TSN_HTML_ASAN too
// under AddressSanitizer (whose options a program of the helper's gives itself). Such a runtime
// needs room the confinement and the limits make for it (its options in the helper's
// environment, its shadow memory beside the memory limits, its reports on standard error).

#if defined(__SANITIZE_ADDRESS__)
#define TSN_HTML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TSN_HTML_ASAN 1
#endif
#endif

#if defined(TSN_HTML_ASAN) || defined(__SANITIZE_THREAD__)
#define TSN_HTML_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TSN_HTML_SANITIZED 1
#endif
#endif
