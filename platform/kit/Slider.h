#pragma once

// A horizontal slider (the stand-in for UISlider): a value in [minimumValue, maximumValue]
// chosen by dragging a thumb along a track.
//
// Geometry comes from two overridable methods that drawing and touch handling share:
// trackRectForBounds (by default 2 points high, centred vertically, 2 points in from each
// side) and thumbRectForBounds (the thumb image's size, centred on the track vertically; its
// left edge travels from the track's left end, at the minimum, to the track's right end less
// the thumb's width, at the maximum).
//
// Touches: a finger that lands on the thumb (grown by kThumbTouchMargin on each side) drags
// it; the value follows the finger in proportion (the point where the thumb was grabbed stays
// under the finger) and is clamped to the range. Continuous sliders send ValueChanged at each
// move that changes the value; others once at the end of the drag when it changed. A finger
// that lands elsewhere only gets the ordinary touch events. A range without width (minimum ==
// maximum) keeps the thumb at the left end and the value at the minimum.
//
// Drawing: the track is drawn by drawRect (the part left of the thumb's centre with the
// minimum track image, stretched, or tint; the rest with the maximum track's), so a subclass
// that draws after calling Slider::drawRect draws over the track and under the thumb, which is
// a subview showing the thumb image for the current state (a white disc when none is set).

#include "platform/kit/Control.h"
#include "platform/kit/ImageView.h"

#include <map>
#include <memory>
#include <optional>

namespace kit {

class Slider : public Control {
public:
    static constexpr double kThumbTouchMargin = 10;
    static constexpr double kDefaultHeight = 31;
    static constexpr double kDefaultThumbDiameter = 28;
    static constexpr double kAnimationDuration = 0.2;

    static std::shared_ptr<Slider> make(const gfx::Rect& frame = {});

    explicit Slider(const gfx::Rect& frame = {});

    // --- Value and range -------------------------------------------------------------------
    double value() const { return m_value; }
    /// Clamps into the range and moves the thumb (sliding it when `animated`); sends nothing.
    /// A value that is not a number is ignored.
    void setValue(double value, bool animated = false);
    double minimumValue() const { return m_minimum; }
    /// Raises the maximum when needed; the value is clamped into the new range. Ends that are
    /// not finite numbers are ignored.
    void setMinimumValue(double minimum);
    double maximumValue() const { return m_maximum; }
    /// Lowers the minimum when needed; the value is clamped into the new range.
    void setMaximumValue(double maximum);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }

    // --- Appearance ------------------------------------------------------------------------
    void setThumbImage(const gfx::Image& image, ControlState state = ControlState::Normal);
    gfx::Image thumbImage(ControlState state) const;
    gfx::Image currentThumbImage() const { return thumbImage(state()); }
    void setMinimumTrackImage(const gfx::Image& image, ControlState state = ControlState::Normal);
    gfx::Image minimumTrackImage(ControlState state) const;
    void setMaximumTrackImage(const gfx::Image& image, ControlState state = ControlState::Normal);
    gfx::Image maximumTrackImage(ControlState state) const;
    /// nullopt: the tint colour (minimum) or a light grey (maximum).
    std::optional<gfx::Color> minimumTrackTintColor() const { return m_minimumTint; }
    void setMinimumTrackTintColor(std::optional<gfx::Color> color);
    std::optional<gfx::Color> maximumTrackTintColor() const { return m_maximumTint; }
    void setMaximumTrackTintColor(std::optional<gfx::Color> color);
    const std::shared_ptr<ImageView>& thumbView() const { return m_thumbView; }

    // --- Geometry (overridable; used by drawing and touch handling) --------------------------
    virtual gfx::Rect trackRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect thumbRectForBounds(const gfx::Rect& bounds, const gfx::Rect& trackRect,
                                         double value) const;
    /// The value whose thumb rectangle is centred at `x` (bounds space), clamped.
    double valueForThumbCenterX(double x) const;

    gfx::Size sizeThatFits(gfx::Size size) const override;
    gfx::Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;

    bool beginTracking(const Touch& touch, const Event& event) override;
    bool continueTracking(const Touch& touch, const Event& event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;
    /// While the thumb is held, an ancestor's pan recognizer yields to the drag.
    bool claimsGestureFromAncestor(const GestureRecognizer& recognizer) const override;

protected:
    void stateDidChange() override;
    void tintColorDidChange() override { setNeedsDisplay(); }

private:
    double clamped(double value) const;
    /// The thumb picture's size (the default disc when none is set).
    gfx::Size thumbSize() const;
    gfx::Image displayedThumbImage() const;
    void placeThumb();
    void updateThumbImage();
    void valueDidChangeWhileDragging(double value);

    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 1;
    bool m_continuous = true;
    std::map<ControlState, gfx::Image> m_thumbImages;
    std::map<ControlState, gfx::Image> m_minimumTrackImages;
    std::map<ControlState, gfx::Image> m_maximumTrackImages;
    std::optional<gfx::Color> m_minimumTint;
    std::optional<gfx::Color> m_maximumTint;
    std::shared_ptr<ImageView> m_thumbView;
    gfx::Image m_defaultThumb;

    bool m_dragging = false;
    /// Finger x minus thumb centre x when the drag began.
    double m_grabOffset = 0;
    double m_valueAtDragStart = 0;
};

/// The value for a state from per-state images: exact, then Selected (for a selected state),
/// then Normal; null when none applies.
gfx::Image imageForControlState(const std::map<ControlState, gfx::Image>& images,
                                ControlState state);

} // namespace kit
