#pragma once

// The opacity tool: the edited element's opacity, 0 to 1, applied at every move of the thumb.

#include "tools/TSNSliderToolView.h"

class TSNOpacityToolView : public TSNSliderToolView {
public:
    void editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) override;
    void sliderValueChanged() override;

protected:
    void setupContents() override;
};
