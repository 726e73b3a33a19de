#pragma once

// Support for the hot loops of the filters, which are written to vectorise for the baseline
// instruction set.
//
// TSN_IMAGING_VECTOR_CLONES: on x86-64 with GCC a function so marked is also compiled for
// x86-64-v3 (AVX2 and FMA), and the dynamic loader picks the best copy for the running
// machine once, at start-up. Not under ThreadSanitizer: the loader runs the chooser before the
// sanitizer's runtime is set up, and the instrumented chooser crashes the program at its start.
//
// FlushDenormals: recursive filters decay towards zero over dark or transparent runs, into the
// denormal range where x86 arithmetic becomes many times slower. For the lifetime of the
// object, results that small become zero (flush-to-zero, denormals-are-zero); the previous
// mode comes back at the end, so other code on the thread is not affected.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) &&       \
    !defined(__SANITIZE_THREAD__)
#define TSN_IMAGING_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TSN_IMAGING_VECTOR_CLONES
#endif

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace imaging {

class FlushDenormals {
public:
#if defined(__SSE2__)
    FlushDenormals() : m_saved(_mm_getcsr()) {
        _mm_setcsr(m_saved | kFlushToZero | kDenormalsAreZero);
    }
    ~FlushDenormals() {
        _mm_setcsr(m_saved);
    }
#else
    FlushDenormals() = default;
    ~FlushDenormals() = default;
#endif
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
#if defined(__SSE2__)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned m_saved;
#endif
};

} // namespace imaging
