#include "platform/gfx/PixelBuffer.h"

#include "platform/base/PageBlock.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TSN_PIXELS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define TSN_PIXELS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define TSN_PIXELS_POISON(address, size) static_cast<void>(0)
#define TSN_PIXELS_UNPOISON(address, size) static_cast<void>(0)
#endif

namespace gfx {

namespace {

// Pictures from a few megabytes up (a 2048 x 1536 photo is 12.5 MB) get pages of their own,
// whole huge pages (base::PageBlock): a fresh picture then costs a handful of page faults
// instead of thousands, and its memory goes back to the system when it is freed (but for the
// few kept by PixelPagesCache). In sanitized builds the mapped pages past the pixels, and kept
// pages, are marked unusable, as the heap's red zones and freed blocks would be.
constexpr std::size_t kPixelBufferMapFrom = std::size_t{4} << 20;
constexpr std::size_t kPixelBufferHugePage = std::size_t{2} << 20;

// The last few large buffers freed, kept for the next picture of the same size: a photo's
// pictures come and go at a handful of sizes (the photo, its crop, the saved picture), and pages
// kept need neither faulting in nor clearing again. A bounded amount; the oldest goes first.
class PixelPagesCache {
public:
    static PixelPagesCache& shared() {
        static auto* cache = new PixelPagesCache(); // lives as long as the process
        return *cache;
    }

    /// A kept mapping of exactly `bytes`, or null.
    void* take(std::size_t bytes) {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->second == bytes) {
                void* pages = it->first;
                m_keptBytes -= bytes;
                m_kept.erase(it);
                return pages;
            }
        }
        return nullptr;
    }

    /// Keeps `pages` for a later buffer, or gives them back when they are too many.
    void give(void* pages, std::size_t bytes) {
        std::vector<std::pair<void*, std::size_t>> released;
        {
            const std::lock_guard lock(m_mutex);
            if (bytes <= kMaxKeptBytes) {
                TSN_PIXELS_POISON(pages, bytes);
                m_kept.emplace_back(pages, bytes);
                m_keptBytes += bytes;
                pages = nullptr;
            }
            while (m_keptBytes > kMaxKeptBytes || m_kept.size() > kMaxKept) {
                released.push_back(m_kept.front());
                m_keptBytes -= m_kept.front().second;
                m_kept.erase(m_kept.begin());
            }
        }
        if (pages != nullptr) {
            released.emplace_back(pages, bytes);
        }
        for (const auto& [address, size] : released) {
            TSN_PIXELS_UNPOISON(address, size);
            base::PageBlock::unmap(address, size);
        }
    }

    std::size_t keptBytes() {
        const std::lock_guard lock(m_mutex);
        return m_keptBytes;
    }

    /// Gives every kept mapping back.
    void releaseAll() {
        std::vector<std::pair<void*, std::size_t>> released;
        {
            const std::lock_guard lock(m_mutex);
            released.swap(m_kept);
            m_keptBytes = 0;
        }
        for (const auto& [address, size] : released) {
            TSN_PIXELS_UNPOISON(address, size);
            base::PageBlock::unmap(address, size);
        }
    }

private:
    static constexpr std::size_t kMaxKept = 3;
    static constexpr std::size_t kMaxKeptBytes = std::size_t{48} << 20;

    std::mutex m_mutex;
    std::vector<std::pair<void*, std::size_t>> m_kept;
    std::size_t m_keptBytes = 0;
};

} // namespace

void PixelWordsRelease::operator()(std::uint32_t* words) const {
    if (words == nullptr) {
        return;
    }
    if (mappedBytes > 0 && keepable) {
        PixelPagesCache::shared().give(words, mappedBytes);
    } else if (mappedBytes > 0) {
        base::PageBlock::unmap(words, mappedBytes);
    } else {
        delete[] words;
    }
}

void PixelBuffer::releaseKeptPages() {
    PixelPagesCache::shared().releaseAll();
}

std::optional<PixelBuffer> PixelBuffer::create(int width, int height, Opacity opacity, Fill fill,
                                               Storage storage) {
    if (width < 1 || height < 1 || width > kMaxPixelSide || height > kMaxPixelSide) {
        return std::nullopt;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    PixelBuffer buffer;
    const std::size_t bytes = count * sizeof(std::uint32_t);
    bool zeroed = false;
    if (storage == Storage::Scratch) {
        if (void* pages = base::PageBlock::map(bytes)) {
            zeroed = true; // fresh pages read as zero
            buffer.m_words = std::unique_ptr<std::uint32_t[], PixelWordsRelease>(
                static_cast<std::uint32_t*>(pages), PixelWordsRelease{bytes, false});
        }
    } else if (bytes >= kPixelBufferMapFrom) {
        const std::size_t mappedBytes =
            (bytes + kPixelBufferHugePage - 1) / kPixelBufferHugePage * kPixelBufferHugePage;
        void* pages = PixelPagesCache::shared().take(mappedBytes);
        if (pages == nullptr) {
            pages = base::PageBlock::map(mappedBytes); // whole huge pages
            zeroed = pages != nullptr; // fresh anonymous pages read as zero
        }
        if (pages != nullptr) {
            TSN_PIXELS_UNPOISON(pages, mappedBytes);
            TSN_PIXELS_POISON(static_cast<std::uint8_t*>(pages) + bytes, mappedBytes - bytes);
            buffer.m_words = std::unique_ptr<std::uint32_t[], PixelWordsRelease>(
                static_cast<std::uint32_t*>(pages), PixelWordsRelease{mappedBytes, true});
        }
    }
    if (!buffer.m_words) {
        buffer.m_words.reset(new (std::nothrow) std::uint32_t[count]);
    }
    if (!buffer.m_words) {
        return std::nullopt;
    }
    buffer.m_width = width;
    buffer.m_height = height;
    buffer.m_opacity = opacity;
    if (fill == Fill::Zero && !(zeroed && opacity != Opacity::Opaque)) {
        const std::uint32_t value = opacity == Opacity::Opaque ? 0xFF000000u : 0u;
        std::fill_n(buffer.m_words.get(), count, value);
    }
    return buffer;
}

void PixelBuffer::forceOpaqueAlpha() {
    const std::size_t count =
        static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    std::uint32_t* w = m_words.get();
    for (std::size_t i = 0; i < count; ++i) {
        w[i] |= 0xFF000000u;
    }
}

void PixelBuffer::setOpacity(Opacity opacity) {
    m_opacity = opacity;
    if (opacity == Opacity::Opaque && m_words) {
        forceOpaqueAlpha();
    }
}

std::optional<PixelBuffer> PixelBuffer::clone() const {
    if (isEmpty()) {
        return PixelBuffer();
    }
    auto copy = create(m_width, m_height, m_opacity, Fill::Uninitialized);
    if (copy) {
        std::memcpy(copy->m_words.get(), m_words.get(), byteCount());
    }
    return copy;
}

std::size_t PixelBuffer::keptPageBytes() {
    return PixelPagesCache::shared().keptBytes();
}

} // namespace gfx
