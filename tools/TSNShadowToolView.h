#pragma once

// The shadow tool: the edited element's shadow radius, 0 to kMaxShadowRadius points, applied at
// every move of the thumb.

#include "tools/TSNSliderToolView.h"

class TSNShadowToolView : public TSNSliderToolView {
public:
    static constexpr double kMaxShadowRadius = 30;

    void editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) override;
    void sliderValueChanged() override;

protected:
    void setupContents() override;
};
