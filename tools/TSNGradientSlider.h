#pragma once

// An upright slider drawn as a colour gradient: a rounded track filled from `minColor` at the
// bottom to `maxColor` at the top, and a ring-shaped thumb. Every move of the finger sets the
// value from the finger's height and sends value-changed; a touch that goes down and up without
// moving changes nothing. Lifting the finger sends touch-up-inside when it lies in the thumb's
// hit square, else touch-up-outside. The mouse wheel and a touchpad's two-finger scroll move it
// too (value-changed each time).
//
// Made by make<T>(). Main thread.

#include "platform/gfx/Color.h"
#include "platform/kit/Control.h"
#include "platform/kit/GradientLayer.h"
#include "platform/kit/ShapeLayer.h"

#include <memory>
#include <vector>

class TSNGradientSlider : public kit::Control {
public:
    static constexpr double kMaxThumbHitHalfSide = 22;
    static constexpr double kWheelPointsPerRange = 400;

    template <class T = TSNGradientSlider> static std::shared_ptr<T> make() {
        auto slider = std::make_shared<T>();
        slider->updateTrackColors();
        return slider;
    }

    TSNGradientSlider();

    const gfx::Color& minColor() const { return m_minColor; }
    void setMinColor(const gfx::Color& color);
    const gfx::Color& maxColor() const { return m_maxColor; }
    void setMaxColor(const gfx::Color& color);
    const gfx::Color& thumbColor() const { return m_thumbColor; }
    void setThumbColor(const gfx::Color& color);

    double value() const { return m_value; }
    /// Clamps into the range and moves the thumb (no event is sent).
    void setValue(double value);
    double minValue() const { return m_minValue; }
    virtual void setMinValue(double value) { m_minValue = value; }
    double maxValue() const { return m_maxValue; }
    virtual void setMaxValue(double value) { m_maxValue = value; }

    double sliderThickness() const { return m_sliderThickness; }
    void setSliderThickness(double thickness);
    double thumbRadius() const { return m_thumbRadius; }
    void setThumbRadius(double radius);
    double thumbThickness() const { return m_thumbThickness; }
    void setThumbThickness(double thickness);

    const std::shared_ptr<kit::GradientLayer>& trackLayer() const { return m_trackLayer; }
    const std::shared_ptr<kit::ShapeLayer>& thumbLayer() const { return m_thumbLayer; }

    /// The value for a point in the control: the top edge gives the maximum, the bottom edge the
    /// minimum, clamped into the range. Equal range ends give that end.
    double valueAtPoint(gfx::Point point) const;
    /// Where the value lies on the track (x in the middle).
    gfx::Point pointForValue(double value) const;
    /// Whether a point lies in the thumb's hit square.
    bool pointInsideThumb(gfx::Point point) const;
    /// The thumb's centre.
    gfx::Point thumbPosition() const;

    bool beginTracking(const kit::Touch& touch, const kit::Event& event) override;
    bool continueTracking(const kit::Touch& touch, const kit::Event& event) override;
    bool pointInsideForTracking(gfx::Point point) const override;
    bool scrollWheel(gfx::Point delta) override;
    void layoutSubviews() override;

    /// Recolours the track from the current colours.
    virtual void updateTrackColors();

protected:
    void setTrackGradient(const std::vector<gfx::Color>& colors,
                          const std::vector<double>& locations);

private:
    void layoutTrack();
    void updateThumbPath();
    void updateThumPosition();

    gfx::Color m_minColor = gfx::Color::black();
    gfx::Color m_maxColor = gfx::Color::white();
    gfx::Color m_thumbColor = gfx::Color::fromWhite(0.9, 1);
    double m_value = 0;
    double m_minValue = 0;
    double m_maxValue = 1;
    double m_sliderThickness = 18;
    double m_thumbRadius = 11.5;
    double m_thumbThickness = 5;
    std::shared_ptr<kit::GradientLayer> m_trackLayer;
    std::shared_ptr<kit::ShapeLayer> m_thumbLayer;
};
