/*
 * Keeps the hue slider's range fixed at 0 to 1 and fills its track with ten evenly spaced, fully
 * saturated hues.
 */
#include "tools/TSNRainbowGradientSlider.h"

void TSNRainbowGradientSlider::setMinValue(double value) {
    static_cast<void>(value);
    TSNGradientSlider::setMinValue(0);
}

void TSNRainbowGradientSlider::setMaxValue(double value) {
    static_cast<void>(value);
    TSNGradientSlider::setMaxValue(1);
}

void TSNRainbowGradientSlider::updateTrackColors() {
    std::vector<gfx::Color> colors;
    std::vector<double> locations;
    // Stops fall at i * 1/9, from 0 through 0.111 up to 1 at i = 9, and each colour takes the hue
    // of its own location.
    for (int i = 0; i < 10; ++i) {
        const double at = i * static_cast<double>(kColorStep);
        // Hue 1 wraps to red again, so both ends are red.
        colors.push_back(i == 9 ? gfx::Color::fromHSB(0, 1, 1, 1) : gfx::Color::fromHSB(at, 1, 1, 1));
        locations.push_back(at);
    }
    setTrackGradient(colors, locations);
}
