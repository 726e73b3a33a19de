/*
 * Empty input gives an empty recipe, a non-finite or non-positive radius the input unchanged, else
 * its blur.
 */
#include "adjustments/chain/TSNBlurFilter.h"

#include <cmath>

imaging::Recipe TSNBlurFilter::outputImage() const {
    if (inputImage.extent().isEmpty()) {
        return {};
    }
    if (!std::isfinite(inputRadius) || inputRadius <= 0) {
        return inputImage;
    }
    return inputImage.blurred(inputRadius);
}
