/*
 * Implements the slider: a value clamped to [m_minimum, m_maximum], a thumb image view placed from
 * that value, and a track painted in drawRect. All geometry goes through trackRectForBounds and
 * thumbRectForBounds, so placeThumb, drawRect, beginTracking and valueForThumbCenterX agree even
 * when a subclass overrides them. A drag runs beginTracking (hit test and grab offset), then
 * continueTracking and endTracking, which each turn the finger's x back into a value.
 * cancelTracking only stops the drag. Per-state images resolve through imageForControlState.
 */
#include "platform/kit/Slider.h"

#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr double kTrackHeight = 2;
constexpr double kTrackInset = 2;
const gfx::Color kMaximumTrackGrey(0.71, 0.71, 0.73);

// The default thumb is a faint shadow disc shifted half a point down, with a slightly smaller
// white disc drawn over it, in a kDefaultThumbDiameter-square image.
gfx::Image makeDefaultThumb() {
    const double d = Slider::kDefaultThumbDiameter;
    gfx::ImageContext context({d, d});
    gfx::Canvas& canvas = context.canvas();
    canvas.setFillColor(gfx::Color(0, 0, 0, 0.12));
    canvas.fillEllipse({0, 0.5, d, d - 0.5});
    canvas.setFillColor(gfx::Color::white());
    canvas.fillEllipse({0.5, 0.5, d - 1, d - 1.5});
    return context.takeImage();
}

} // namespace

gfx::Image imageForControlState(const std::map<ControlState, gfx::Image>& images,
                                ControlState state) {
    if (const auto it = images.find(state); it != images.end()) {
        return it->second;
    }
    // A state that carries Selected along with other flags, with no exact entry, gets the Selected
    // image before falling back to Normal.
    if (hasFlag(state, ControlState::Selected)) {
        if (const auto it = images.find(ControlState::Selected); it != images.end()) {
            return it->second;
        }
    }
    if (const auto it = images.find(ControlState::Normal); it != images.end()) {
        return it->second;
    }
    return {};
}

// attachParts runs once the shared pointer returned here owns the slider. placeThumb calls it
// again on every placement.
std::shared_ptr<Slider> Slider::make(const gfx::Rect& frame) {
    auto slider = std::make_shared<Slider>(frame);
    slider->attachParts();
    return slider;
}

Slider::Slider(const gfx::Rect& frame) : Control(frame), m_thumbView(ImageView::make()) {
    // Redraw content mode, so a change of size repaints the track through drawRect.
    setContentMode(ContentMode::Redraw);
    // The default thumb must exist before updateThumbImage, which falls back to it when no image
    // is set for the state.
    m_defaultThumb = makeDefaultThumb();
    addPart(m_thumbView);
    updateThumbImage();
}

// --- Value and range ---------------------------------------------------------------------

double Slider::clamped(double value) const {
    return std::clamp(value, m_minimum, m_maximum);
}

void Slider::setValue(double value, bool animated) {
    // NaN is ignored. Infinities pass and are clamped to the range ends.
    if (std::isnan(value)) {
        return;
    }
    m_value = clamped(value);
    setNeedsDisplay();
    if (animated) {
        // A weak pointer keeps the pending animation block from holding the slider alive. The
        // value and the track redraw change at once; only the thumb frame move runs inside the
        // animation.
        const auto weak = std::weak_ptr<View>(sharedView());
        ViewAnimation::animate(kAnimationDuration, [weak] {
            if (const auto self = std::static_pointer_cast<Slider>(weak.lock())) {
                self->placeThumb();
            }
        });
    } else {
        placeThumb();
    }
}

void Slider::setMinimumValue(double minimum) {
    if (!std::isfinite(minimum)) {
        return;
    }
    m_minimum = minimum;
    // Keeps minimum <= maximum. With range 0..1, setMinimumValue(5) gives 5..5 and the value
    // becomes 5.
    m_maximum = std::max(m_maximum, minimum);
    // Re-clamps the current value without animation and without sending any action.
    setValue(m_value);
}

void Slider::setMaximumValue(double maximum) {
    if (!std::isfinite(maximum)) {
        return;
    }
    m_maximum = maximum;
    m_minimum = std::min(m_minimum, maximum);
    setValue(m_value);
}

// --- Appearance --------------------------------------------------------------------------

void Slider::setThumbImage(const gfx::Image& image, ControlState state) {
    if (image.isNull()) {
        // Removing the entry lets lookups fall back to the Selected or Normal image again.
        m_thumbImages.erase(state);
    } else {
        m_thumbImages[state] = image;
    }
    // A new thumb image can change the thumb's size, which moves it and changes the intrinsic
    // height.
    updateThumbImage();
}

gfx::Image Slider::thumbImage(ControlState state) const {
    return imageForControlState(m_thumbImages, state);
}

void Slider::setMinimumTrackImage(const gfx::Image& image, ControlState state) {
    if (image.isNull()) {
        m_minimumTrackImages.erase(state);
    } else {
        m_minimumTrackImages[state] = image;
    }
    setNeedsDisplay();
}

gfx::Image Slider::minimumTrackImage(ControlState state) const {
    return imageForControlState(m_minimumTrackImages, state);
}

void Slider::setMaximumTrackImage(const gfx::Image& image, ControlState state) {
    if (image.isNull()) {
        m_maximumTrackImages.erase(state);
    } else {
        m_maximumTrackImages[state] = image;
    }
    setNeedsDisplay();
}

gfx::Image Slider::maximumTrackImage(ControlState state) const {
    return imageForControlState(m_maximumTrackImages, state);
}

void Slider::setMinimumTrackTintColor(std::optional<gfx::Color> color) {
    m_minimumTint = color;
    setNeedsDisplay();
}

void Slider::setMaximumTrackTintColor(std::optional<gfx::Color> color) {
    m_maximumTint = color;
    setNeedsDisplay();
}

gfx::Image Slider::displayedThumbImage() const {
    const gfx::Image image = currentThumbImage();
    return image.isNull() ? m_defaultThumb : image;
}

gfx::Size Slider::thumbSize() const {
    return displayedThumbImage().size();
}

void Slider::updateThumbImage() {
    m_thumbView->setImage(displayedThumbImage());
    placeThumb();
    // The intrinsic height depends on the thumb height, which may just have changed.
    invalidateIntrinsicContentSize();
}

void Slider::stateDidChange() {
    // A state change can select a different thumb and different track images.
    updateThumbImage();
    setNeedsDisplay();
}

// --- Geometry ----------------------------------------------------------------------------

gfx::Rect Slider::trackRectForBounds(const gfx::Rect& rect) const {
    // For bounds (0, 0, 200, 31) this gives (2, 14.5, 196, 2). The width floors at 0 for bounds
    // narrower than 4 points.
    return {rect.minX() + kTrackInset, rect.midY() - kTrackHeight / 2,
            std::max(0.0, rect.width() - 2 * kTrackInset), kTrackHeight};
}

gfx::Rect Slider::thumbRectForBounds(const gfx::Rect& rect, const gfx::Rect& trackRect,
                                     double value) const {
    // The default geometry ignores the bounds argument and works from the track alone.
    static_cast<void>(rect);
    const gfx::Size thumb = thumbSize();
    const double range = m_maximum - m_minimum;
    // An empty or reversed range pins the thumb at the left end. For example, with track width 196
    // and thumb width 28, travel is 168, so value 0.5 in 0..1 puts the left edge at 2 + 84 = 86.
    const double fraction = range > 0 ? std::clamp((value - m_minimum) / range, 0.0, 1.0) : 0.0;
    const double travel = std::max(0.0, trackRect.width() - thumb.width);
    return {trackRect.minX() + fraction * travel, trackRect.midY() - thumb.height / 2, thumb.width,
            thumb.height};
}

double Slider::valueForThumbCenterX(double x) const {
    const gfx::Rect& b = bounds();
    const gfx::Rect track = trackRectForBounds(b);
    // The thumb centres at the two range ends bound the drag. With the numbers above, the span
    // runs from 16 to 184, so x = 100 gives fraction 0.5.
    const double atMinimum = thumbRectForBounds(b, track, m_minimum).midX();
    const double atMaximum = thumbRectForBounds(b, track, m_maximum).midX();
    const double span = atMaximum - atMinimum;
    // A zero span (thumb as wide as the track, or minimum == maximum) or a non-finite x maps to
    // the minimum, which avoids dividing by zero.
    if (!(std::abs(span) > 0) || !std::isfinite(x)) {
        return m_minimum;
    }
    const double fraction = std::clamp((x - atMinimum) / span, 0.0, 1.0);
    return clamped(m_minimum + fraction * (m_maximum - m_minimum));
}

void Slider::placeThumb() {
    attachParts();
    const gfx::Rect& b = bounds();
    m_thumbView->setFrame(thumbRectForBounds(b, trackRectForBounds(b), m_value));
}

gfx::Size Slider::sizeThatFits(gfx::Size size) const {
    static_cast<void>(size);
    // The width is kept from the current bounds. The height is kDefaultHeight, or the thumb's
    // height if that is taller.
    return {bounds().width(), std::max(kDefaultHeight, thumbSize().height)};
}

gfx::Size Slider::intrinsicContentSize() const {
    return {kNoIntrinsicMetric, std::max(kDefaultHeight, thumbSize().height)};
}

void Slider::layoutSubviews() {
    Control::layoutSubviews();
    placeThumb();
}

void Slider::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    static_cast<void>(rect);
    const gfx::Rect& b = bounds();
    const gfx::Rect track = trackRectForBounds(b);
    if (track.isEmpty()) {
        return;
    }
    // The split sits at the thumb's centre, clamped into the track so neither part gets a negative
    // width.
    const double split =
        std::clamp(thumbRectForBounds(b, track, m_value).midX(), track.minX(), track.maxX());
    const gfx::Rect minimumPart(track.minX(), track.minY(), split - track.minX(), track.height());
    const gfx::Rect maximumPart(split, track.minY(), track.maxX() - split, track.height());
    const double radius = track.height() / 2;

    // Each part is clipped to its own rectangle. An image is stretched into the part; otherwise
    // the whole rounded track is filled, so only the outer ends appear round.
    auto drawPart = [&](const gfx::Rect& part, const gfx::Image& image, const gfx::Color& color) {
        if (part.isEmpty()) {
            return;
        }
        canvas.save();
        canvas.clipToRect(part);
        if (!image.isNull()) {
            canvas.drawImage(image, part);
        } else {
            // The whole track rounded, clipped to the part: round outer ends, a straight split.
            canvas.setFillColor(color);
            canvas.beginPath();
            canvas.addRoundedRect(track, radius);
            canvas.fillPath();
        }
        canvas.restore();
    };
    // The minimum part falls back to the view's tint colour, the maximum part to a fixed light
    // grey.
    drawPart(minimumPart, minimumTrackImage(state()), m_minimumTint.value_or(tintColor()));
    drawPart(maximumPart, maximumTrackImage(state()), m_maximumTint.value_or(kMaximumTrackGrey));
}

// --- Tracking ----------------------------------------------------------------------------

bool Slider::beginTracking(const Touch& touch, const Event& event) {
    static_cast<void>(event);
    const gfx::Point p = touch.locationInView(this);
    const gfx::Rect& b = bounds();
    const gfx::Rect thumb = thumbRectForBounds(b, trackRectForBounds(b), m_value);
    // The hit area is the thumb grown by kThumbTouchMargin on every side, so a 28-point thumb gets
    // a 48-point square.
    const gfx::Rect target(thumb.minX() - kThumbTouchMargin, thumb.minY() - kThumbTouchMargin,
                           thumb.width() + 2 * kThumbTouchMargin,
                           thumb.height() + 2 * kThumbTouchMargin);
    if (!target.contains(p)) {
        // Returning false declines tracking, so m_dragging stays false and the later tracking
        // calls change nothing.
        return false;
    }
    m_dragging = true;
    // For example, a finger at x = 106 on a thumb centred at 100 stores 6. A later finger at 150
    // then asks for a thumb centre of 144.
    m_grabOffset = p.x - thumb.midX();
    m_valueAtDragStart = m_value;
    return true;
}

void Slider::valueDidChangeWhileDragging(double value) {
    // Moves that leave the value unchanged (for example, past an end, after clamping) neither
    // redraw nor send ValueChanged.
    if (value == m_value) {
        return;
    }
    setValue(value);
    if (m_continuous) {
        sendActionsForControlEvents(ControlEvents::ValueChanged);
    }
}

bool Slider::continueTracking(const Touch& touch, const Event& event) {
    static_cast<void>(event);
    if (m_dragging) {
        valueDidChangeWhileDragging(
            valueForThumbCenterX(touch.locationInView(this).x - m_grabOffset));
    }
    return true;
}

void Slider::endTracking(const Touch* touch, const Event* event) {
    static_cast<void>(event);
    if (!m_dragging) {
        return;
    }
    // ValueChanged handlers may drop the last owner of the slider. The expiry check keeps the code
    // from touching members of a destroyed slider after the actions run.
    const auto self = weak_from_this();
    if (touch) {
        valueDidChangeWhileDragging(
            valueForThumbCenterX(touch->locationInView(this).x - m_grabOffset));
        if (self.expired()) {
            return;
        }
    }
    m_dragging = false;
    // A non-continuous slider sends a single ValueChanged, and only if the drag moved the value
    // away from where it started.
    if (!m_continuous && m_value != m_valueAtDragStart) {
        sendActionsForControlEvents(ControlEvents::ValueChanged);
    }
}

bool Slider::claimsGestureFromAncestor(const GestureRecognizer& recognizer) const {
    // Only pan recognizers are claimed, and only during a drag. Anything else is decided by
    // Control.
    return (m_dragging && dynamic_cast<const PanGestureRecognizer*>(&recognizer) != nullptr) ||
           Control::claimsGestureFromAncestor(recognizer);
}

void Slider::cancelTracking(const Event* event) {
    static_cast<void>(event);
    // Cancelling keeps whatever value the drag reached and sends no action.
    m_dragging = false;
}

} // namespace kit
