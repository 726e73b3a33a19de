/*
 * Applies colour controls with contrast inputContrast + 0.5 in float; empty input gives an empty
 * recipe.
 */
#include "adjustments/chain/TSNContrastFilter.h"

imaging::Recipe TSNContrastFilter::outputImage() const {
    if (inputImage.extent().isEmpty()) {
        return {};
    }
    imaging::ColorControls controls;
    controls.contrast = static_cast<float>(inputContrast + 0.5);
    return inputImage.applying(controls);
}
