#pragma once

// The blur tool: the blur radius of the photo, from none (0) to the largest radius (1).

#include "adjustments/TSNImageAdjustmentToolView.h"

class TSNBlurToolView : public TSNImageAdjustmentToolView {
public:
    TSNBlurToolView();

protected:
    double sliderValueFromModel(const TSNImageEditor& imageEditor) const override;
    void applySliderValue(TSNImageEditor& imageEditor, double value) const override;
};
