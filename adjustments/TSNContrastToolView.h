#pragma once

// The contrast tool: the photo's contrast, neutral in the middle of its centred track.

#include "adjustments/TSNImageAdjustmentToolView.h"

class TSNContrastToolView : public TSNImageAdjustmentToolView {
public:
    TSNContrastToolView();

protected:
    double sliderValueFromModel(const TSNImageEditor& imageEditor) const override;
    void applySliderValue(TSNImageEditor& imageEditor, double value) const override;
};
