#pragma once

// Where the phone screen sits in the desktop window: scaled uniformly to fit the window and
// centred, leaving bars on two sides (letterboxing). Converts between window and screen
// coordinates; works in any unit (window points for input, drawable pixels for drawing).

#include "platform/gfx/Geometry.h"

namespace kit {

class Letterbox {
public:
    Letterbox() = default;
    /// `content` fitted into `area` with its aspect kept. Sizes that are not positive and finite
    /// give an empty box at the area's origin (every conversion then answers the origin).
    Letterbox(gfx::Size content, gfx::Size area);

    /// The content's rectangle in the area.
    const gfx::Rect& frame() const { return m_frame; }
    /// Area units per content unit.
    double scale() const { return m_scale; }
    bool isEmpty() const { return !(m_scale > 0); }

    gfx::Point toContent(gfx::Point inArea) const;
    gfx::Point toArea(gfx::Point inContent) const;
    gfx::Rect toArea(const gfx::Rect& inContent) const;
    /// Whether an area point falls on the content.
    bool contains(gfx::Point inArea) const;

private:
    gfx::Rect m_frame;
    double m_scale = 0;
};

} // namespace kit
