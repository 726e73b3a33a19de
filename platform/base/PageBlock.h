#pragma once

// Scratch memory in pages of its own, for large short-lived blocks made on worker threads. The
// heap keeps what a thread freed for that thread's later requests, so the same work spread over
// many threads would leave each of them holding memory; a page block goes back to the system as
// soon as it is destroyed. Fresh pages cost a page fault each when first touched, which would
// make a block far slower to fill than reused heap memory: the whole 2 MB stretches of a block
// are asked for as huge pages (a fault per 2 MB, and no more memory: the rest of the block is
// ordinary pages), and a block under 2 MB has its pages made when it is mapped. Blocks start
// zeroed.

#include <cstddef>

namespace base {

class PageBlock {
public:
    PageBlock() = default;
    /// `bytes` of zeroed memory; empty (false) when it cannot be had or `bytes` is zero.
    explicit PageBlock(std::size_t bytes);
    ~PageBlock();
    PageBlock(PageBlock&& other) noexcept;
    PageBlock& operator=(PageBlock&& other) noexcept;
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    explicit operator bool() const { return m_data != nullptr; }
    void* data() const { return m_data; }
    template <class T> T* as() const { return static_cast<T*>(m_data); }
    std::size_t size() const { return m_bytes; }

    /// `bytes` of zeroed memory for an owner that gives it back with unmap(); null on failure
    /// or when `bytes` is zero.
    static void* map(std::size_t bytes);
    /// Gives back a block had from map() with the same `bytes`.
    static void unmap(void* data, std::size_t bytes);

private:
    void* m_data = nullptr;
    std::size_t m_bytes = 0;
};

/// Gives back to the system the whole free pages inside the heap, in every thread's arena: what
/// the heap keeps after a burst of work for requests that may never come (malloc_trim). Costs
/// about a millisecond per hundred megabytes of heap; for quiet moments, not for hot paths.
void returnFreeHeapPages();

} // namespace base
