#include "platform/base/PageBlock.h"

#include <cstdint>
#include <utility>

#include <malloc.h>
#include <sys/mman.h>

namespace base {

namespace {

constexpr std::size_t kPageBlockHugePage = std::size_t{2} << 20;

} // namespace

void* PageBlock::map(std::size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    if (bytes < kPageBlockHugePage) {
        // Its pages made at once: one call instead of a page fault per page.
        void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return data == MAP_FAILED ? nullptr : data;
    }
    // Mapped with room to start on a huge page boundary; the rest is given back at once.
    const std::size_t padded = bytes + kPageBlockHugePage;
    void* mapped =
        ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned =
        (start + kPageBlockHugePage - 1) & ~(std::uintptr_t{kPageBlockHugePage} - 1);
    const std::size_t head = aligned - start;
    // munmap rounds the tail's start down to its page: only whole pages past the block go.
    const std::uintptr_t end = aligned + bytes;
    const std::uintptr_t pageEnd = (end + 4095) & ~std::uintptr_t{4095};
    const std::size_t tail = start + padded - pageEnd;
    if (head > 0) {
        ::munmap(mapped, head);
    }
    if (tail > 0) {
        ::munmap(reinterpret_cast<void*>(pageEnd), tail);
    }
    // Only the whole huge pages: a huge page over the block's end would take memory the block
    // never uses. Only a hint: without transparent huge pages the block is ordinary pages.
    void* data = reinterpret_cast<void*>(aligned);
    ::madvise(data, bytes / kPageBlockHugePage * kPageBlockHugePage, MADV_HUGEPAGE);
    return data;
}

void PageBlock::unmap(void* data, std::size_t bytes) {
    if (data == nullptr) {
        return;
    }
    ::munmap(data, bytes);
}

PageBlock::PageBlock(std::size_t bytes) : m_data(map(bytes)), m_bytes(m_data ? bytes : 0) {}

PageBlock::~PageBlock() {
    unmap(m_data, m_bytes);
}

PageBlock::PageBlock(PageBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)) {}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
    if (this != &other) {
        unmap(m_data, m_bytes);
        m_data = std::exchange(other.m_data, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

void returnFreeHeapPages() {
    ::malloc_trim(0);
}

} // namespace base
