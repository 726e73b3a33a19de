#pragma once

// The blur stage of the adjustment chain: the input clamped (edge pixels repeat for ever),
// blurred with a Gaussian of inputRadius pixels and cropped back to the input's extent, so the
// result has exactly the input's extent and no faded border.

#include "platform/imaging/Recipe.h"

class TSNBlurFilter {
public:
    imaging::Recipe inputImage;
    /// Standard deviation in pixels of the image evaluated.
    double inputRadius = 0;

    /// The blurred input; the empty image for an empty input.
    imaging::Recipe outputImage() const;
};
