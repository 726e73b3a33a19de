/*
 * Applies colour controls with brightnessOffset as the brightness; empty input gives an empty
 * recipe.
 */
#include "adjustments/chain/TSNBrightnessFilter.h"

imaging::Recipe TSNBrightnessFilter::outputImage() const {
    if (inputImage.extent().isEmpty()) {
        return {};
    }
    imaging::ColorControls controls;
    controls.brightness = brightnessOffset(inputBrightness);
    return inputImage.applying(controls);
}
