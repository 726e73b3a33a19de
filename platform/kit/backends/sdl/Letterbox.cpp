/*
 * Computes one uniform scale and a centred frame at construction; the conversions are then affine
 * maps through that frame.
 */
#include "platform/kit/backends/sdl/Letterbox.h"

#include <algorithm>

namespace kit {

namespace {

bool isUsable(gfx::Size size) {
    return size.isFinite() && size.width > 0 && size.height > 0;
}

} // namespace

Letterbox::Letterbox(gfx::Size content, gfx::Size area) {
    if (!isUsable(content) || !isUsable(area)) {
        return;
    }
    // Content 390×844 in an 800×600 area: scale min(2.05, 0.711) = 0.711, fitted size 277×600,
    // frame x ≈ 261.4, y 0.
    m_scale = std::min(area.width / content.width, area.height / content.height);
    const gfx::Size fitted{content.width * m_scale, content.height * m_scale};
    m_frame = gfx::Rect{(area.width - fitted.width) / 2, (area.height - fitted.height) / 2,
                        fitted.width, fitted.height};
}

gfx::Point Letterbox::toContent(gfx::Point inArea) const {
    // Guards the division against a zero scale.
    if (isEmpty()) {
        return {};
    }
    return (inArea - m_frame.origin) / m_scale;
}

gfx::Point Letterbox::toArea(gfx::Point inContent) const {
    return m_frame.origin + inContent * m_scale;
}

gfx::Rect Letterbox::toArea(const gfx::Rect& inContent) const {
    return {toArea(inContent.origin),
            gfx::Size{inContent.size.width * m_scale, inContent.size.height * m_scale}};
}

bool Letterbox::contains(gfx::Point inArea) const {
    // Half-open, so a point on the right or bottom edge falls outside.
    return !isEmpty() && inArea.x >= m_frame.minX() && inArea.x < m_frame.maxX() &&
           inArea.y >= m_frame.minY() && inArea.y < m_frame.maxY();
}

} // namespace kit
