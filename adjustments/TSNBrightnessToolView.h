#pragma once

// The brightness tool: the photo's brightness, neutral in the middle of its centred track.

#include "adjustments/TSNImageAdjustmentToolView.h"

class TSNBrightnessToolView : public TSNImageAdjustmentToolView {
public:
    TSNBrightnessToolView();

protected:
    double sliderValueFromModel(const TSNImageEditor& imageEditor) const override;
    void applySliderValue(TSNImageEditor& imageEditor, double value) const override;
};
