#pragma once

// A mutable, owning block of pixels in the gfx pixel format (see PixelFormat.h), rows packed
// (stride = width x 4, which is also Cairo's stride for that width). Codecs, contexts and filters
// fill one and hand it to an Image, which then never changes it.

#include "platform/gfx/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace gfx {

/// Gives a pixel buffer's words back the way they were had: large buffers are mapped pages of
/// their own (see PixelBuffer::create), the rest come from the heap.
struct PixelWordsRelease {
    std::size_t mappedBytes = 0;
    /// Mapped pages that may be kept for a later buffer of the same size.
    bool keepable = false;
    void operator()(std::uint32_t* words) const;
};

class PixelBuffer {
public:
    enum class Fill {
        /// The caller writes every pixel.
        Uninitialized,
        /// Transparent black (or opaque black for opaque buffers).
        Zero,
    };

    /// Where the pixels live.
    enum class Storage {
        /// Large buffers get pages of their own, the rest come from the heap.
        Automatic,
        /// A short-lived buffer made on a worker thread: a base::PageBlock (from 2 MB, pages of
        /// its own given back to the system when the buffer is freed, never kept), since the
        /// heap keeps what a thread freed for that thread, and the same work spread over many
        /// threads would leave each of them holding memory.
        Scratch,
    };

    PixelBuffer() = default;
    PixelBuffer(PixelBuffer&&) noexcept = default;
    PixelBuffer& operator=(PixelBuffer&&) noexcept = default;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    /// A buffer of width x height pixels; nothing when a side is not in [1, kMaxPixelSide] or
    /// the memory cannot be had.
    static std::optional<PixelBuffer> create(int width, int height, Opacity opacity,
                                             Fill fill = Fill::Zero,
                                             Storage storage = Storage::Automatic);

    bool isEmpty() const { return m_words == nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    /// Bytes per row.
    int stride() const { return m_width * 4; }
    bool isOpaque() const { return m_opacity == Opacity::Opaque; }
    Opacity opacity() const { return m_opacity; }
    std::size_t byteCount() const {
        return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4;
    }

    std::uint32_t* row(int y) { return m_words.get() + static_cast<std::size_t>(y) * m_width; }
    const std::uint32_t* row(int y) const {
        return m_words.get() + static_cast<std::size_t>(y) * m_width;
    }
    std::uint32_t* words() { return m_words.get(); }
    const std::uint32_t* words() const { return m_words.get(); }
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(m_words.get()); }
    const unsigned char* bytes() const {
        return reinterpret_cast<const unsigned char*>(m_words.get());
    }

    /// Sets the alpha byte of every word to 255 (after drawing into an RGB24 surface, whose
    /// fourth byte is undefined).
    void forceOpaqueAlpha();
    /// Changes the opacity flag; turning a buffer opaque also forces alpha to 255.
    void setOpacity(Opacity opacity);
    /// A deep copy (nothing when the memory cannot be had).
    std::optional<PixelBuffer> clone() const;

    /// Gives back to the system the pages of large buffers kept for reuse after they were freed
    /// (when memory runs short, or to measure what a task itself needs).
    static void releaseKeptPages();
    /// Bytes of pages kept for reuse right now.
    static std::size_t keptPageBytes();

private:
    int m_width = 0;
    int m_height = 0;
    Opacity m_opacity = Opacity::Translucent;
    std::unique_ptr<std::uint32_t[], PixelWordsRelease> m_words;
};

} // namespace gfx
