/*
 * Passes the editor's brightness value to the slider and back with no scaling, so a slider value
 * and the stored brightness are the same number.
 */
#include "adjustments/TSNBrightnessToolView.h"

#include "adjustments/chain/TSNImageEditor.h"

TSNBrightnessToolView::TSNBrightnessToolView()
    : TSNImageAdjustmentToolView({1.0, true, "brightness_grey.png", "brightness_grey_full.png"}) {}

double TSNBrightnessToolView::sliderValueFromModel(const TSNImageEditor& imageEditor) const {
    return imageEditor.brightnessValue();
}

void TSNBrightnessToolView::applySliderValue(TSNImageEditor& imageEditor, double value) const {
    imageEditor.setBrightnessValue(value);
}
