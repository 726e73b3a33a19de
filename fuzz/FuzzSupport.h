#pragma once

// Shared by the fuzz harnesses: quiet logging, property checks that stop the run with a
// message, a reader that splits one input into parameters and payload, a watch on the
// largest single allocation (so a harness can check that a small input never asks for much)
// and the bytes the heap holds (so a harness can check that an input leaves nothing behind).

#include "platform/base/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

/// A property of the parser under test does not hold: print and abort, which libFuzzer and the
/// replay both report as a failure with the input that caused it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzzsupport {

/// Log lines of refused input would drown the fuzzer's own output.
inline void quietLog() {
    static const bool once = [] {
        base::Log::setSink([](base::LogLevel, std::string_view, std::string_view) {});
        return true;
    }();
    (void)once;
}

/// Takes parameters from the front of an input; what is left is the payload.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t byte() {
        if (m_size == 0) {
            return 0;
        }
        --m_size;
        return *m_data++;
    }
    std::span<const std::uint8_t> rest() const { return {m_data, m_size}; }
    std::string_view restText() const {
        return {reinterpret_cast<const char*>(m_data), m_size};
    }
    /// The rest cut at the first NUL byte: the part before it, and moves past it.
    std::string_view takeText() {
        const std::string_view text = restText();
        const std::size_t end = text.find('\0');
        const std::string_view taken = text.substr(0, end);
        const std::size_t used = end == std::string_view::npos ? text.size() : end + 1;
        m_data += used;
        m_size -= used;
        return taken;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

/// While alive, records the largest single allocation made by this thread's code (all threads,
/// in fact; the harnesses are single-threaded). Without sanitizer hooks it records nothing.
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    std::size_t largest() const;
    static bool available();
};

/// The bytes the heap holds now (allocated and not freed, whatever the thread), or zero without
/// a sanitizer runtime to ask. A harness compares it before and after an input: what the input
/// left behind.
std::size_t liveHeapBytes();

} // namespace fuzzsupport
