#pragma once

// The contrast stage of the adjustment chain: colour controls with contrast inputContrast + 0.5
// (0.5 to 1.5 for tool values 0 to 1; 1.0 is neutral and leaves the image as it is).
//
// Stages are values: every evaluation of the chain copies the parameters it needs, so one model
// can be evaluated on several threads at once while a tool changes its values.

#include "platform/imaging/Recipe.h"

class TSNContrastFilter {
public:
    static constexpr double kNeutral = 0.5;

    imaging::Recipe inputImage;
    double inputContrast = kNeutral;

    /// The input with the contrast applied; the empty image for an empty input.
    imaging::Recipe outputImage() const;
};
