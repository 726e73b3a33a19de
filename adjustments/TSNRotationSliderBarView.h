#pragma once

// The bar at the bottom of the crop screen: Reset on the left, the angle in degrees on the
// right, the dial below them. The dial works in degrees; the bar reports radians.

#include "adjustments/TSNRotationSlider.h"
#include "platform/kit/View.h"

#include <memory>
#include <string>

namespace kit {
class Button;
class Label;
}

class TSNRotationSliderBarView;

class TSNRotationSliderBarDelegate {
public:
    virtual ~TSNRotationSliderBarDelegate() = default;
    virtual void rotationSliderBarDidBeginRotation(TSNRotationSliderBarView& bar) {
        static_cast<void>(bar);
    }
    virtual void rotationSliderBarDidEndRotation(TSNRotationSliderBarView& bar) {
        static_cast<void>(bar);
    }
    virtual void rotationSliderBarDidRotateToAgnle(TSNRotationSliderBarView& bar, double radians) {
        static_cast<void>(bar);
        static_cast<void>(radians);
    }
    virtual void rotationSliderBarResetPressed(TSNRotationSliderBarView& bar) {
        static_cast<void>(bar);
    }
};

class TSNRotationSliderBarView : public kit::View, public TSNRotationSliderDelegate {
public:
    static std::shared_ptr<TSNRotationSliderBarView> make();
    TSNRotationSliderBarView();

    std::shared_ptr<TSNRotationSliderBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNRotationSliderBarDelegate>& delegate) {
        m_delegate = delegate;
    }

    /// The current angle in radians.
    double angle() const { return m_angle; }
    /// Sets the angle in degrees and moves the dial to it.
    void setAngle(double degrees);

    const std::shared_ptr<kit::Button>& resetButton() const { return m_resetButton; }
    const std::shared_ptr<kit::Label>& angleLabel() const { return m_angleLabel; }
    const std::shared_ptr<TSNRotationSlider>& rotationSlider() const { return m_rotationSlider; }

    /// "%.1f˚" of the angle to the nearest half degree (never "-0.0").
    static std::string angleText(double degrees);

    void updateResetButtonState();
    void updateAngleLabel();
    void resetPressed();

    void rotationSliderBeginRotation(TSNRotationSlider& slider) override;
    void rotationSliderEndRotation(TSNRotationSlider& slider) override;
    void rotationSliderDidRotateToAgnle(TSNRotationSlider& slider, double degrees) override;

    void layoutSubviews() override;

private:
    void build();

    std::weak_ptr<TSNRotationSliderBarDelegate> m_delegate;
    double m_angle = 0;
    bool m_phoneModel;
    std::shared_ptr<kit::Button> m_resetButton;
    std::shared_ptr<kit::Label> m_angleLabel;
    std::shared_ptr<TSNRotationSlider> m_rotationSlider;
};
