#pragma once

// The base of the one-slider tools: a value slider 0.6 of the tool's height, centred, whose
// accepted values go to sliderValueChanged (subclasses apply them) and to the change block.

#include "tools/TSNSliderView.h"
#include "tools/TSNToolView.h"

#include <functional>
#include <memory>

class TSNSliderToolView : public TSNToolView {
public:
    static constexpr double kSliderHeightShare = 0.6;

    const std::shared_ptr<TSNSliderView>& sliderView() const { return m_sliderView; }
    void setChangeBlock(std::function<void(double)> block) { m_changeBlock = std::move(block); }

    /// The slider accepted a value: runs the change block with it.
    virtual void sliderValueChanged();

    void setCenteredSlider(bool centered) { m_sliderView->setCenteredSlider(centered); }
    double value() const { return m_sliderView->value(); }
    /// Moves the slider; calls no block.
    void setValue(double value) { m_sliderView->setValue(value); }
    bool checkForMinShift() const { return m_sliderView->checkForMinShift(); }
    void setCheckForMinShift(bool check) { m_sliderView->setCheckForMinShift(check); }
    const gfx::Image& minValueImage() const { return m_sliderView->minValueImage(); }
    void setMinValueImage(const gfx::Image& image) { m_sliderView->setMinValueImage(image); }
    const gfx::Image& maxValueImage() const { return m_sliderView->maxValueImage(); }
    void setMaxValueImage(const gfx::Image& image) { m_sliderView->setMaxValueImage(image); }

    void layoutSubviews() override;

protected:
    void setupContents() override;

private:
    std::shared_ptr<TSNSliderView> m_sliderView;
    std::function<void(double)> m_changeBlock;
};
