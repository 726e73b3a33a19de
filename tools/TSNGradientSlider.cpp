/*
 * Draws and drives an upright slider made of two layers: a gradient layer as the rounded track,
 * centred across the control, and a shape layer whose ring path is centred on its own origin, so
 * the layer's position is the thumb's centre. Each setter stores its field and then refreshes only
 * what depends on it: colours recolour the track, radius and thickness redraw and re-place the
 * ring, and the value moves the ring. Touch moves and wheel scrolls both turn input into a value
 * through setValue and then send value-changed. Every layer change runs with implicit animations
 * off, so it shows at once.
 */
#include "tools/TSNGradientSlider.h"

#include "platform/gfx/Path.h"
#include "platform/kit/Touch.h"
#include "platform/kit/Transaction.h"

#include <algorithm>
#include <cmath>

namespace {

/// Runs `block` with the layers' implicit animations off.
template <class Block> void withoutActions(Block&& block) {
    // Begin and commit must bracket the block; with actions disabled the layer changes inside it
    // apply immediately instead of animating.
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    block();
    kit::Transaction::commit();
}

} // namespace

TSNGradientSlider::TSNGradientSlider() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    m_trackLayer = kit::GradientLayer::make();
    // In unit space the start (y = 1) is the bottom and the end (y = 0) is the top, so the first
    // colour, the minimum, is drawn where valueAtPoint reads the minimum.
    m_trackLayer->setStartPoint(gfx::Point(0.5, 1));
    m_trackLayer->setEndPoint(gfx::Point(0.5, 0));
    m_thumbLayer = kit::ShapeLayer::make();
    m_thumbLayer->setFillColor(gfx::Color::clear());
    m_thumbLayer->setShadowColor(gfx::Color::black());
    m_thumbLayer->setShadowOffset(gfx::Size(0, 2));
    m_thumbLayer->setShadowRadius(2);
    m_thumbLayer->setShadowOpacity(0.25);
    layer()->addSublayer(m_trackLayer);
    layer()->addSublayer(m_thumbLayer);
    // Track colours are not set here: make() calls the virtual updateTrackColors after
    // construction, so a subclass's override is the one that runs.
    withoutActions([&] {
        layoutTrack();
        updateThumbPath();
        updateThumPosition();
    });
}

void TSNGradientSlider::setMinColor(const gfx::Color& color) {
    m_minColor = color;
    updateTrackColors();
}

void TSNGradientSlider::setMaxColor(const gfx::Color& color) {
    m_maxColor = color;
    updateTrackColors();
}

void TSNGradientSlider::setThumbColor(const gfx::Color& color) {
    m_thumbColor = color;
    updateThumbPath();
}

void TSNGradientSlider::setValue(double value) {
    // std::clamp would let NaN through unchanged, so NaN is first replaced by the range's lower
    // end.
    if (std::isnan(value)) {
        value = m_minValue;
    }
    // Ordering the ends lets a reversed range still clamp, since std::clamp needs low <= high; for
    // ends 1 and 0, a value of 2 becomes 1.
    const double low = std::min(m_minValue, m_maxValue);
    const double high = std::max(m_minValue, m_maxValue);
    m_value = std::clamp(value, low, high);
    updateThumPosition();
}

void TSNGradientSlider::setSliderThickness(double thickness) {
    m_sliderThickness = thickness;
    layoutTrack();
}

void TSNGradientSlider::setThumbRadius(double radius) {
    m_thumbRadius = radius;
    updateThumbPath();
    updateThumPosition();
}

void TSNGradientSlider::setThumbThickness(double thickness) {
    m_thumbThickness = thickness;
    updateThumbPath();
    updateThumPosition();
}

void TSNGradientSlider::updateTrackColors() {
    setTrackGradient({m_minColor, m_maxColor}, {0, 1});
}

void TSNGradientSlider::setTrackGradient(const std::vector<gfx::Color>& colors,
                                         const std::vector<double>& locations) {
    withoutActions([&] {
        m_trackLayer->setColors(colors);
        m_trackLayer->setLocations(locations);
    });
}

double TSNGradientSlider::valueAtPoint(gfx::Point point) const {
    const double h = bounds().size.height;
    const double low = std::min(m_minValue, m_maxValue);
    const double high = std::max(m_minValue, m_maxValue);
    // With no height, or a non-finite y, the current value is kept (clamped), so a touch on an
    // unsized control does not move the thumb.
    if (!(h > 0) || !std::isfinite(point.y)) {
        return std::clamp(m_value, low, high);
    }
    // For height 200 and range 0 to 1, y = 50 gives 1 - 0.25 = 0.75.
    const double value = m_maxValue - (m_maxValue - m_minValue) * (point.y / h);
    return std::clamp(value, low, high);
}

gfx::Point TSNGradientSlider::pointForValue(double value) const {
    const gfx::Size size = bounds().size;
    const double range = m_maxValue - m_minValue;
    // Equal range ends put the thumb at the bottom rather than dividing by nothing.
    const double fraction = range != 0 ? (value - m_minValue) / range : 0;
    return gfx::Point(size.width / 2, size.height - fraction * size.height);
}

gfx::Point TSNGradientSlider::thumbPosition() const { return m_thumbLayer->position(); }

bool TSNGradientSlider::pointInsideThumb(gfx::Point point) const {
    // The hit square has a half side of the ring's radius, capped at kMaxThumbHitHalfSide; it is
    // centred on the layer's actual position, which is already clamped.
    const double half = std::min(m_thumbRadius, kMaxThumbHitHalfSide);
    const gfx::Point center = thumbPosition();
    return std::abs(point.x - center.x) <= half && std::abs(point.y - center.y) <= half;
}

void TSNGradientSlider::layoutTrack() {
    const gfx::Size size = bounds().size;
    withoutActions([&] {
        m_trackLayer->setBounds(gfx::Rect(0, 0, m_sliderThickness, size.height));
        m_trackLayer->setPosition(gfx::Point(size.width / 2, size.height / 2));
        // Half the thickness as corner radius makes both ends of the track fully round.
        m_trackLayer->setCornerRadius(m_sliderThickness / 2);
    });
}

void TSNGradientSlider::updateThumbPath() {
    withoutActions([&] {
        const double r = m_thumbRadius;
        // With zero-size bounds, the path's origin, and so the ring's centre, falls on the layer's
        // position.
        m_thumbLayer->setBounds(gfx::Rect(0, 0, 0, 0));
        m_thumbLayer->setPath(gfx::Path::ellipse(gfx::Rect(-r, -r, 2 * r, 2 * r)));
        m_thumbLayer->setStrokeColor(m_thumbColor);
        m_thumbLayer->setLineWidth(m_thumbThickness);
    });
}

void TSNGradientSlider::updateThumPosition() {
    const double h = bounds().size.height;
    gfx::Point point = pointForValue(m_value);
    // r is the ring radius minus half the stroke. Defaults give 11.5 - 2.5 = 9, so on a 200-point
    // control the centre stays between 9 and 191; a control shorter than 2r keeps the thumb at
    // mid-height.
    const double r = m_thumbRadius - m_thumbThickness / 2;
    point.y = h >= 2 * r ? std::clamp(point.y, r, h - r) : h / 2;
    withoutActions([&] { m_thumbLayer->setPosition(point); });
}

void TSNGradientSlider::layoutSubviews() {
    // The track and thumb are recomputed here because both depend on bounds set by the layout.
    kit::Control::layoutSubviews();
    layoutTrack();
    updateThumPosition();
}

bool TSNGradientSlider::beginTracking(const kit::Touch& touch, const kit::Event& event) {
    static_cast<void>(touch);
    static_cast<void>(event);
    // Tracking is accepted wherever the touch lands; the value is first set on the first move.
    return true;
}

bool TSNGradientSlider::continueTracking(const kit::Touch& touch, const kit::Event& event) {
    static_cast<void>(event);
    setValue(valueAtPoint(touch.locationInView(this)));
    // Taken before sending, since an action handler may release the control; tracking then ends by
    // returning false.
    const auto self = weak_from_this();
    sendActionsForControlEvents(kit::ControlEvents::ValueChanged);
    return !self.expired();
}

bool TSNGradientSlider::pointInsideForTracking(gfx::Point point) const {
    return pointInsideThumb(point);
}

bool TSNGradientSlider::scrollWheel(gfx::Point delta) {
    // A wheel event that cannot move the slider returns false, leaving it unused.
    if (!isEnabled() || !isUserInteractionEnabled() || delta.y == 0 || !std::isfinite(delta.y)) {
        return false;
    }
    const double range = m_maxValue - m_minValue;
    // Equal ends leave no room to move, so the event is not taken.
    if (range == 0) {
        return false;
    }
    const double before = m_value;
    // 400 points of delta span the whole range: with range 1 and delta.y = 40 the value falls by
    // 0.1.
    setValue(m_value - delta.y / kWheelPointsPerRange * range);
    // Value-changed is sent only when clamping left a change, for example not when already at an
    // end; the event still counts as used.
    if (m_value != before) {
        sendActionsForControlEvents(kit::ControlEvents::ValueChanged);
    }
    return true;
}
