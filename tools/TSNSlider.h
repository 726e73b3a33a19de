#pragma once

// The track control of the value slider: a platform slider with a 4-point track and an optional
// centred mode in which a bar grows from the middle of the track to the thumb (the value read
// as a fraction of 0 to 1).

#include "platform/kit/Slider.h"

#include <memory>

class TSNSlider : public kit::Slider {
public:
    static constexpr double kTrackHeight = 4;

    static std::shared_ptr<TSNSlider> make();

    TSNSlider();

    bool isStartedInTheMiddle() const { return m_isStartedInTheMiddle; }
    /// Centred mode: both track tints clear, the control draws the bar itself.
    void setIsStartedInTheMiddle(bool middle);

    gfx::Rect trackRectForBounds(const gfx::Rect& bounds) const override;
    void layoutSubviews() override;
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;

private:
    bool m_isStartedInTheMiddle = false;
};
