#pragma once

// The hue slider: a rainbow track of ten hues from red at the bottom to red at the top; its
// range is always 0 to 1.

#include "tools/TSNGradientSlider.h"

class TSNRainbowGradientSlider : public TSNGradientSlider {
public:
    static constexpr float kColorStep = 1.0f / 9.0f;

    /// Ignored: the range stays 0 to 1.
    void setMinValue(double value) override;
    void setMaxValue(double value) override;
    void updateTrackColors() override;
};
