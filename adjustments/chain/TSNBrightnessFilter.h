#pragma once

// The brightness stage of the adjustment chain: colour controls with brightness
// float((inputBrightness - 0.5) x 0.5) (-0.25 to +0.25 for tool values 0 to 1; 0 is neutral).

#include "platform/imaging/Recipe.h"

class TSNBrightnessFilter {
public:
    static constexpr double kNeutral = 0.5;

    imaging::Recipe inputImage;
    double inputBrightness = kNeutral;

    /// The brightness offset the stage adds to each colour channel.
    static float brightnessOffset(double inputBrightness) {
        return static_cast<float>((inputBrightness - 0.5) * 0.5);
    }
    /// The input with the brightness applied; the empty image for an empty input.
    imaging::Recipe outputImage() const;
};
