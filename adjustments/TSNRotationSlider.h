#pragma once

// The rotation dial: a horizontal strip of 75 thin sticks dragged sideways under a fixed arrow.
// The stick under the arrow gives the angle, from -75 to about +75 degrees
// (angle = offset / spacing x 2.027 - 75); the dial snaps to 0 when it passes near it and never
// coasts. On the desktop the mouse wheel and the touchpad's horizontal scroll turn it too.
//
// A press reports one begin and one end around every drag; a cancelled press ends like a
// lifted one. Angles are in degrees.

#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/View.h"

#include <memory>
#include <vector>

namespace kit {
class GradientLayer;
class LongPressGestureRecognizer;
}

class TSNRotationSlider;

class TSNRotationSliderDelegate {
public:
    virtual ~TSNRotationSliderDelegate() = default;
    virtual void rotationSliderBeginRotation(TSNRotationSlider& slider) {
        static_cast<void>(slider);
    }
    virtual void rotationSliderEndRotation(TSNRotationSlider& slider) {
        static_cast<void>(slider);
    }
    virtual void rotationSliderDidRotateToAgnle(TSNRotationSlider& slider, double degrees) {
        static_cast<void>(slider);
        static_cast<void>(degrees);
    }
};

/// The dial's strip: a wheel turned up or down moves it sideways as well.
class TSNRotationSliderStrip : public kit::ScrollView {
public:
    bool canScrollBy(gfx::Point delta) const override;
    bool scrollByWheel(gfx::Point delta) override;

private:
    static gfx::Point sideways(gfx::Point delta);
};

class TSNRotationSlider : public kit::View,
                          public kit::ScrollViewDelegate,
                          public kit::GestureRecognizerDelegate {
public:
    static constexpr int kSticksNumber = 75;
    /// The angle per stick spacing, in single precision as the dial computes it.
    static constexpr double kDegreesPerStick = static_cast<double>(2.027f);
    static constexpr double kMinimumAngle = -75;
    /// The snap zone and the re-snap distance, in single precision.
    static constexpr double kAnchorZone = static_cast<double>(0.3f);
    static constexpr double kAnchorSnap = static_cast<double>(0.05f);

    /// The sizes by device: the phone's when the model string is exactly "iPhone".
    struct Metrics {
        double spacing;
        gfx::Size stickSize;
        double stickCornerRadius;
        double stickCenterY;
        double stripHeight;
    };
    static Metrics metrics(bool phoneModel);
    static bool isPhoneModel();

    static std::shared_ptr<TSNRotationSlider> make();
    TSNRotationSlider();

    std::shared_ptr<TSNRotationSliderDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNRotationSliderDelegate>& delegate) {
        m_delegate = delegate;
    }

    double value() const { return m_value; }
    const std::shared_ptr<TSNRotationSliderStrip>& sliderScrollView() const { return m_strip; }
    const std::vector<std::shared_ptr<kit::View>>& sliderSticks() const { return m_sticks; }
    const std::shared_ptr<kit::View>& arrowView() const { return m_arrowView; }
    const std::shared_ptr<kit::GradientLayer>& gradient() const { return m_gradient; }
    const std::vector<double>& anchorsAngles() const { return m_anchorsAngles; }
    bool underAnchorAction() const { return m_underAnchorAction; }
    const Metrics& sizes() const { return m_metrics; }

    /// The angle for a strip offset of `offset`, and the offset for an angle, with stick
    /// spacing `spacing`.
    static double angleForScrollOffset(double offset, double spacing);
    static double scrollOffsetForAngle(double degrees, double spacing);
    double angleForScrollOffset(double offset) const {
        return angleForScrollOffset(offset, m_metrics.spacing);
    }

    /// Sets the value and scrolls to it (which reports the angle back through the snap rules).
    void updateAngle(double degrees);
    /// The scroll handler: angle from the offset, the snap to anchors, the report.
    void updateAngle();
    void adaptScrollOffsetForValue(double degrees);
    void relayoutSliderSticks();
    void cleanSliderSticks();
    std::shared_ptr<kit::View> sliderStick() const;
    int sliderSticksNumber() const { return kSticksNumber; }
    void updateGradientFrame();

    void layoutSubviews() override;

    // Strip delegate.
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewWillBeginDecelerating(kit::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(kit::ScrollView& scrollView, bool willDecelerate) override;
    // Press recognizer delegate.
    bool gestureRecognizerShouldRecognizeSimultaneously(kit::GestureRecognizer& recognizer,
                                                        kit::GestureRecognizer& other) override;

private:
    void build();
    void pressChanged(kit::GestureRecognizer& recognizer);
    void beginTurn();
    void endTurn();

    std::weak_ptr<TSNRotationSliderDelegate> m_delegate;
    Metrics m_metrics;
    double m_value = 0;
    std::shared_ptr<TSNRotationSliderStrip> m_strip;
    std::vector<std::shared_ptr<kit::View>> m_sticks;
    std::shared_ptr<kit::GradientLayer> m_gradient;
    std::shared_ptr<kit::View> m_arrowView;
    std::shared_ptr<kit::LongPressGestureRecognizer> m_press;
    std::vector<double> m_anchorsAngles{0};
    bool m_underAnchorAction = false;
    bool m_inScrollHandler = false;
    bool m_pressed = false;
    bool m_wheelTurning = false;
    double m_sticksWidth = -1;
};
