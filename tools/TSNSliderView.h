#pragma once

// The upright value control of the tools: a track control (TSNSlider) turned on end between an
// icon for the maximum (top) and one for the minimum (bottom). It snaps to anchor values, can
// ignore small moves during a drag (the minimum-shift filter), and hands every value it accepts
// to its update block. The mouse wheel and a touchpad's two-finger scroll move it as well
// (scrolling up raises the value), each move taken like a released finger.
//
// Made by make(). Main thread.

#include "tools/TSNSlider.h"

#include "platform/gfx/Image.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <vector>

class TSNSliderView : public kit::View {
public:
    using UpdateBlock = std::function<void(double value)>;

    /// Moves smaller than this are ignored during a drag when the filter is on.
    static constexpr float kMinShift = 0.03f;
    /// The snap tolerance as a share of the range.
    static constexpr float kAnchorTolerance = 0.02f;
    /// Gap between an icon and the track.
    static constexpr double kIconGap = 10;
    /// The track moves by this share of its range per wheel point.
    static constexpr double kWheelPointsPerRange = 400;

    static std::shared_ptr<TSNSliderView> make();

    TSNSliderView();

    bool checkForMinShift() const { return m_checkForMinShift; }
    void setCheckForMinShift(bool check) { m_checkForMinShift = check; }
    void setUpdateBlock(UpdateBlock block) { m_updateBlock = std::move(block); }

    double minValue() const { return m_minValue; }
    void setMinValue(double value);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value);
    double value() const { return m_value; }
    /// Clamps into the range, stores, moves the thumb without animation; calls no block.
    void setValue(double value);
    double previousValue() const { return m_previousValue; }

    const std::vector<double>& anchors() const { return m_anchors; }
    void setAnchors(std::vector<double> anchors) { m_anchors = std::move(anchors); }

    const gfx::Image& minValueImage() const { return m_minValueImage; }
    void setMinValueImage(const gfx::Image& image);
    const gfx::Image& maxValueImage() const { return m_maxValueImage; }
    void setMaxValueImage(const gfx::Image& image);
    const gfx::Image& thumbImage() const { return m_thumbImage; }
    /// The thumb for the normal state, turned upright on the turned track.
    void setThumbImage(const gfx::Image& image);
    void setCenteredSlider(bool centered);
    void invertSliderColors();

    const std::shared_ptr<TSNSlider>& slider() const { return m_slider; }
    const std::shared_ptr<kit::ImageView>& minImageView() const { return m_minImageView; }
    const std::shared_ptr<kit::ImageView>& maxImageView() const { return m_maxImageView; }

    /// A value-changed event of the track: takes the value unless the filter refuses it.
    void updateValueIfNeeded();
    /// Takes the track's value: snaps to the first anchor within the tolerance, stores it and
    /// calls the update block.
    void valueDidChanged();

    /// Wheel or touchpad scroll over the slider (content-offset points, y down).
    bool scrollWheel(gfx::Point delta) override;

    void layoutSubviews() override;

private:
    void setup();
    double iconHeight(const gfx::Image& image) const;

    bool m_checkForMinShift = false;
    UpdateBlock m_updateBlock;
    double m_minValue = 0;
    double m_maxValue = 1;
    double m_value = 0;
    double m_previousValue = 0;
    std::vector<double> m_anchors;
    gfx::Image m_minValueImage;
    gfx::Image m_maxValueImage;
    gfx::Image m_thumbImage;
    std::shared_ptr<kit::ImageView> m_minImageView;
    std::shared_ptr<kit::ImageView> m_maxImageView;
    std::shared_ptr<kit::View> m_container;
    std::shared_ptr<TSNSlider> m_slider;
};
