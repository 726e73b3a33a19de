#include "fuzz/FuzzSupport.h"

#include <atomic>

// The sanitizers' allocation hooks and heap statistics (AddressSanitizer of GCC and clang). GCC
// ships no header for them, so the functions are declared here as the sanitizer runtime defines
// them.
#if defined(__SANITIZE_ADDRESS__)
#define TSN_FUZZ_HAS_MALLOC_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TSN_FUZZ_HAS_MALLOC_HOOKS 1
#endif
#endif

#ifdef TSN_FUZZ_HAS_MALLOC_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void*, std::size_t), void (*onFree)(const volatile void*));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace fuzzsupport {

namespace {

std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};

#ifdef TSN_FUZZ_HAS_MALLOC_HOOKS
void onMalloc(const volatile void*, std::size_t size) {
    if (g_watching.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
}

void onFree(const volatile void*) {}

bool installHooks() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}
#endif

} // namespace

AllocationWatch::AllocationWatch() {
    g_largest = 0;
    g_watching = available();
}

AllocationWatch::~AllocationWatch() {
    g_watching = false;
}

std::size_t AllocationWatch::largest() const {
    return g_largest;
}

std::size_t liveHeapBytes() {
#ifdef TSN_FUZZ_HAS_MALLOC_HOOKS
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

bool AllocationWatch::available() {
#ifdef TSN_FUZZ_HAS_MALLOC_HOOKS
    return installHooks();
#else
    return false;
#endif
}

} // namespace fuzzsupport
