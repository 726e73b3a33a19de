#pragma once

// Support for the hot loops of the filters, which are written to vectorise for the baseline
// instruction set.
//
// TSN_IMAGING_VECTOR_CLONES: on x86-64 with GCC a function so marked is also compiled for
// x86-64-v3 (AVX2 and FMA), and the dynamic loader picks the best copy for the running
// machine once, at start-up. Not under ThreadSanitizer: the loader runs the chooser before the
// sanitizer's runtime is set up, and the instrumented chooser crashes the program at its start.
//
// TSN_IMAGING_WIDE_VECTOR_CLONES: as TSN_IMAGING_VECTOR_CLONES, with a third copy for
// x86-64-v4 (AVX-512), for loops that gain from the wider vectors.
//
// streamFloats: copies floats to memory that is not read again soon (a large new target),
// bypassing the caches where the processor allows it, so that writing a target larger than the
// caches does not first read every line of it from memory.
//
// hasAvx2: whether the running processor takes the hand-written AVX2 paths (AVX2 with FMA, which
// the float paths use and every AVX2 processor has), asked of the processor once.
//
// FlushDenormals: recursive filters decay towards zero over dark or transparent runs, into the
// denormal range where x86 arithmetic becomes many times slower. For the lifetime of the
// object, results that small become zero (flush-to-zero, denormals-are-zero); the previous
// mode comes back at the end, so other code on the thread is not affected.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) &&       \
    !defined(__SANITIZE_THREAD__)
#define TSN_IMAGING_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#define TSN_IMAGING_WIDE_VECTOR_CLONES                                                             \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define TSN_IMAGING_VECTOR_CLONES
#define TSN_IMAGING_WIDE_VECTOR_CLONES
#endif

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imaging {

/// Targets at least this large are written with streamFloats by the filters that can.
constexpr std::size_t kStreamTargetsFromBytes = std::size_t{16} << 20;

/// Copies `count` floats from `from` to `to` with non-temporal stores where `to` is 16-byte
/// aligned (a plain copy otherwise). Call streamFence() before another thread reads `to`.
inline void streamFloats(const float* from, float* to, std::size_t count) {
#if defined(__SSE2__)
    if (reinterpret_cast<std::uintptr_t>(to) % 16 == 0) {
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            _mm_stream_ps(to + i, _mm_loadu_ps(from + i));
        }
        std::memcpy(to + i, from + i, (count - i) * sizeof(float));
        return;
    }
#endif
    std::memcpy(to, from, count * sizeof(float));
}

/// Orders the non-temporal stores made so far before later stores (and the hand-over of the
/// target to another thread).
inline void streamFence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

inline bool hasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has =
        __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    return has;
#else
    return false;
#endif
}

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
