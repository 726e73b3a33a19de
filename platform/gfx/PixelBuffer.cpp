#include "platform/gfx/PixelBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gfx {

std::optional<PixelBuffer> PixelBuffer::create(int width, int height, Opacity opacity, Fill fill) {
    if (width < 1 || height < 1 || width > kMaxPixelSide || height > kMaxPixelSide) {
        return std::nullopt;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    PixelBuffer buffer;
    buffer.m_words.reset(new (std::nothrow) std::uint32_t[count]);
    if (!buffer.m_words) {
        return std::nullopt;
    }
    buffer.m_width = width;
    buffer.m_height = height;
    buffer.m_opacity = opacity;
    if (fill == Fill::Zero) {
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

} // namespace gfx
