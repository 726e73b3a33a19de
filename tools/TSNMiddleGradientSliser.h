#pragma once

// A gradient slider whose track runs through a third colour in its middle (the lightness
// slider: black, the hue, white).

#include "tools/TSNGradientSlider.h"

class TSNMiddleGradientSliser : public TSNGradientSlider {
public:
    const gfx::Color& centerColor() const { return m_centerColor; }
    void setCenterColor(const gfx::Color& color);
    void updateTrackColors() override;

private:
    gfx::Color m_centerColor = gfx::Color::white();
};
