/*
 * Builds and runs the rotation dial. build creates the scroll strip, a fading gradient over it, an
 * instant press recognizer and the arrow, and relayoutSliderSticks fills the strip so that content
 * offset maps linearly to degrees. Every strip scroll goes through scrollViewDidScroll to
 * updateAngle, which converts the offset, snaps near the anchors, stores m_value and reports it to
 * the delegate. Presses and wheel drags share m_pressed and m_wheelTurning so the delegate sees
 * one begin and one end for each turn.
 */
#include "adjustments/TSNRotationSlider.h"

#include "app/UIView+TSNElements.h"
#include "platform/kit/Device.h"
#include "platform/kit/GradientLayer.h"
#include "platform/kit/LongPressGestureRecognizer.h"
#include "ui/UIColor+TSNColors.h"

#include <cmath>

namespace {

// 2^-23, a value just above zero: the gradient's near-transparent alpha and a press duration short
// enough that the press begins with the touch.
constexpr double kSliderTiny = 1.0 / (1 << 23);

} // namespace

// --- Strip -----------------------------------------------------------------------------------

gfx::Point TSNRotationSliderStrip::sideways(gfx::Point delta) {
    // A plain mouse wheel only turns up and down: that turns the dial too.
    if (delta.x == 0) {
        // A vertical-only wheel step becomes a sideways one: {0, 10} scrolls as {10, 0}.
        return {delta.y, 0};
    }
    // Any horizontal motion wins and the vertical part is dropped: {4, 10} scrolls as {4, 0}.
    return {delta.x, 0};
}

bool TSNRotationSliderStrip::canScrollBy(gfx::Point delta) const {
    // The check and the scroll use the same mapping, so a vertical wheel is accepted whenever the
    // matching sideways scroll would be.
    return kit::ScrollView::canScrollBy(sideways(delta));
}

bool TSNRotationSliderStrip::scrollByWheel(gfx::Point delta) {
    return kit::ScrollView::scrollByWheel(sideways(delta));
}

// --- Dial ------------------------------------------------------------------------------------

TSNRotationSlider::Metrics TSNRotationSlider::metrics(bool phoneModel) {
    if (phoneModel) {
        // Phone sizes: spacing, stick size, corner radius, stick centre and strip height. The
        // radius is half the stick width, giving round-ended sticks, and the centre is half the
        // strip height.
        return {22, {static_cast<double>(2.3f), 27}, static_cast<double>(1.15f), 27.5, 55};
    }
    // The same proportions at the larger size.
    return {34, {static_cast<double>(3.7f), 35}, static_cast<double>(1.85f), 32.5, 65};
}

bool TSNRotationSlider::isPhoneModel() {
    // An exact string match; any other model string gets the larger metrics.
    return kit::Device::current().model() == "iPhone";
}

double TSNRotationSlider::angleForScrollOffset(double offset, double spacing) {
    // Offset 0 gives -75; with phone spacing 22, offset 814 (37 spacings) gives 37 x 2.027 - 75,
    // about -0.001, and offset 1628 gives about 74.998.
    return offset / spacing * kDegreesPerStick + kMinimumAngle;
}

double TSNRotationSlider::scrollOffsetForAngle(double degrees, double spacing) {
    // The inverse of angleForScrollOffset: 0 degrees at spacing 22 gives 75 / 2.027 x 22, about
    // 814.01.
    return (degrees - kMinimumAngle) / kDegreesPerStick * spacing;
}

std::shared_ptr<TSNRotationSlider> TSNRotationSlider::make() {
    auto slider = std::make_shared<TSNRotationSlider>();
    slider->build();
    return slider;
}

// Sizes are picked once per slider, from the device model at construction.
TSNRotationSlider::TSNRotationSlider() : m_metrics(metrics(isPhoneModel())) {}

void TSNRotationSlider::build() {
    const auto self = std::static_pointer_cast<TSNRotationSlider>(sharedView());
    // Zero is the only angle the dial snaps to.
    m_anchorsAngles = {0};

    m_strip = std::make_shared<TSNRotationSliderStrip>();
    // Without bouncing, a drag stops at the first or last stick instead of overshooting the angle
    // range.
    m_strip->setBounces(false);
    m_strip->setShowsHorizontalScrollIndicator(false);
    m_strip->setShowsVerticalScrollIndicator(false);
    // Strip scroll and drag events come back to this slider's ScrollViewDelegate overrides.
    m_strip->setDelegate(std::static_pointer_cast<kit::ScrollViewDelegate>(self));
    addSubview(m_strip);

    m_gradient = kit::GradientLayer::make();
    const gfx::Color bar = tsn_defaultNavBarColorWithAlpha(1);
    // Opaque bar colour at both ends and almost clear between 40% and 60%, so the sticks fade
    // towards the edges and show fully around the arrow.
    m_gradient->setColors({bar, bar.withAlpha(kSliderTiny), bar.withAlpha(kSliderTiny), bar});
    m_gradient->setLocations({0, 0.4, 0.6, 1});
    m_gradient->setStartPoint({0, 0.5});
    m_gradient->setEndPoint({1, 0.5});
    layer()->addSublayer(m_gradient);

    // Run here while the strip may not be sized yet; layoutSubviews rebuilds the sticks once the
    // width is known, because m_sticksWidth then differs.
    relayoutSliderSticks();

    const std::weak_ptr<TSNRotationSlider> weak = self;
    m_press = std::make_shared<kit::LongPressGestureRecognizer>();
    // Weak capture, so the recognizer owned by the slider does not keep the slider alive.
    m_press->addTarget([weak](kit::GestureRecognizer& recognizer) {
        if (const auto slider = weak.lock()) {
            slider->pressChanged(recognizer);
        }
    });
    // With a near-zero duration, Began fires as the finger lands, before the strip starts
    // dragging, so beginTurn comes from the press.
    m_press->setMinimumPressDuration(kSliderTiny);
    // Touches still reach the strip, so it scrolls while the press is being tracked.
    m_press->setCancelsTouchesInView(false);
    // Its delegate answers yes to simultaneous recognition, so the press and the strip's own drag
    // run together.
    m_press->setDelegate(std::static_pointer_cast<kit::GestureRecognizerDelegate>(self));
    addGestureRecognizer(m_press);

    m_arrowView = tsn_triangleViewWithSize({12, 9}, tsn_defaultTintColor());
    m_arrowView->setUserInteractionEnabled(false);
    // Placed by layoutSubviews, not by the layout engine (which would first put it at its
    // solved place, the corner, on every layout).
    m_arrowView->setTranslatesAutoresizingMaskIntoConstraints(true);
    addSubview(m_arrowView);
    setNeedsLayout();
}

std::shared_ptr<kit::View> TSNRotationSlider::sliderStick() const {
    // A white, round-ended stick of the device's size; it takes no touches, so drags reach the
    // strip.
    auto stick = kit::View::make(gfx::Rect({0, 0}, m_metrics.stickSize));
    stick->setBackgroundColor(gfx::Color::white());
    stick->layer()->setCornerRadius(m_metrics.stickCornerRadius);
    stick->setUserInteractionEnabled(false);
    return stick;
}

void TSNRotationSlider::cleanSliderSticks() {
    for (const auto& stick : m_sticks) {
        stick->removeFromSuperview();
    }
    m_sticks.clear();
}

void TSNRotationSlider::relayoutSliderSticks() {
    cleanSliderSticks();
    const double w = m_strip->bounds().size.width;
    const double g = m_metrics.spacing;
    // Content width w + 74 spacings makes the offset run from 0 to 74 spacings: 1628 on a phone,
    // where the last stick sits under the arrow.
    m_strip->setContentSize({w + (kSticksNumber - 1) * g, 0});
    for (int i = 0; i < kSticksNumber; ++i) {
        auto stick = sliderStick();
        // Index 37, the middle stick, is tinted; it is the one under the arrow at about 0 degrees.
        if (i == kSticksNumber / 2) {
            stick->setBackgroundColor(tsn_defaultTintColor());
        }
        // Stick i is at w / 2 + i x spacing, so it sits under the centred arrow exactly when the
        // offset is i x spacing.
        stick->setCenter({w / 2 + i * g, m_metrics.stickCenterY});
        m_strip->addSubview(stick);
        m_sticks.push_back(stick);
    }
    // Remembering the width lets layoutSubviews rebuild only when the width changes.
    m_sticksWidth = w;
    // The new content size resets the geometry, so the offset is set again from the stored angle.
    adaptScrollOffsetForValue(m_value);
}

void TSNRotationSlider::updateGradientFrame() {
    m_gradient->setFrame(m_strip->frame());
}

void TSNRotationSlider::layoutSubviews() {
    // m_value is saved and put back around the base layout, so whatever that pass does to it is
    // discarded and the relayout below restores the dial to the saved angle.
    const double value = m_value;
    kit::View::layoutSubviews();
    m_value = value;
    const gfx::Size size = bounds().size;
    const double h = m_metrics.stripHeight;
    m_strip->setFrame(gfx::Rect(0, (size.height - h) / 2, size.width, h));
    updateGradientFrame();
    const gfx::Rect strip = m_strip->frame();
    // A 12 x 9 arrow, centred horizontally with its bottom 1 point above the strip: on a 375-wide
    // slider its x is 181.5.
    m_arrowView->setFrame(gfx::Rect(size.width / 2 - 6, strip.minY() - 1 - 9, 12, 9));
    if (m_sticksWidth != size.width) {
        relayoutSliderSticks();
    }
}

// The scroll then goes back through the snap rules, so updateAngle(0.2) lands inside the 0.3 zone
// and ends up stored and reported as 0.
void TSNRotationSlider::updateAngle(double degrees) {
    m_value = degrees;
    adaptScrollOffsetForValue(degrees);
}

void TSNRotationSlider::adaptScrollOffsetForValue(double degrees) {
    m_strip->setContentOffset({scrollOffsetForAngle(degrees, m_metrics.spacing), 0});
}

void TSNRotationSlider::updateAngle() {
    // Snapping works in steps. Entering an anchor's zone snaps to the anchor once. Inside the zone
    // the raw angle is kept unless it comes within 0.05, which snaps again. Leaving the zone
    // clears the flag. Example: dragging from 1.0 to 0.25 snaps to 0; moving on to 0.1 keeps 0.1;
    // 0.03 snaps to 0; 0.4 leaves the zone.
    double a = angleForScrollOffset(m_strip->contentOffset().x);
    bool found = false;
    for (const double anchor : m_anchorsAngles) {
        const double d = std::abs(anchor - a);
        if (d < kAnchorZone) {
            if (!m_underAnchorAction || d < kAnchorSnap) {
                m_underAnchorAction = true;
                a = anchor;
                adaptScrollOffsetForValue(a); // its own scroll event is passed by (re-entry)
            }
            found = true;
            break;
        }
    }
    // True while the angle is in some anchor's zone, whether or not this call snapped.
    m_underAnchorAction = found;
    m_value = a;
    // Every scroll event reports, even when the angle has not changed.
    if (const auto target = m_delegate.lock()) {
        target->rotationSliderDidRotateToAgnle(*this, m_value);
    }
}

void TSNRotationSlider::scrollViewDidScroll(kit::ScrollView& scrollView) {
    static_cast<void>(scrollView);
    // Ignores the scroll caused by a snap's own setContentOffset inside updateAngle.
    if (m_inScrollHandler) {
        return;
    }
    // Holds a strong reference, so the slider outlives the delegate callback even if the delegate
    // drops its last reference to it.
    const auto self = sharedView();
    m_inScrollHandler = true;
    updateAngle();
    m_inScrollHandler = false;
}

void TSNRotationSlider::scrollViewWillBeginDecelerating(kit::ScrollView& scrollView) {
    // No coasting: stop where the finger left it.
    scrollView.setContentOffset(scrollView.contentOffset());
}

void TSNRotationSlider::scrollViewWillBeginDragging(kit::ScrollView& scrollView) {
    static_cast<void>(scrollView);
    // A drag that starts under a press already got its begin from pressChanged; only a drag with
    // no press starts a turn here.
    if (!m_pressed && !m_wheelTurning) {
        // A wheel or touchpad turn: it has no press around it.
        m_wheelTurning = true;
        beginTurn();
    }
}

void TSNRotationSlider::scrollViewDidEndDragging(kit::ScrollView& scrollView, bool willDecelerate) {
    static_cast<void>(scrollView);
    static_cast<void>(willDecelerate);
    // Only a wheel turn ends here; a pressed drag ends when the press ends.
    if (m_wheelTurning) {
        m_wheelTurning = false;
        endTurn();
    }
}

bool TSNRotationSlider::gestureRecognizerShouldRecognizeSimultaneously(
    kit::GestureRecognizer& recognizer, kit::GestureRecognizer& other) {
    static_cast<void>(recognizer);
    static_cast<void>(other);
    // Always true, so the press recognizer never blocks the strip's drag.
    return true;
}

void TSNRotationSlider::pressChanged(kit::GestureRecognizer& recognizer) {
    switch (recognizer.state()) {
    case kit::GestureState::Began:
        // The wheel turn already sent a begin, so the press takes it over without sending another,
        // and the press's end will close it.
        if (m_wheelTurning) {
            m_wheelTurning = false; // the finger takes over the wheel's turn
        } else {
            beginTurn();
        }
        m_pressed = true;
        break;
    case kit::GestureState::Ended:
    case kit::GestureState::Cancelled:
        // Only a press that began a turn, or took one over, ends it, so ends never outnumber
        // begins.
        if (m_pressed) {
            m_pressed = false;
            endTurn();
        }
        break;
    default:
        break;
    }
}

void TSNRotationSlider::beginTurn() {
    // Keeps the slider alive while the delegate runs; endTurn does the same.
    const auto self = sharedView();
    if (const auto target = m_delegate.lock()) {
        target->rotationSliderBeginRotation(*this);
    }
}

void TSNRotationSlider::endTurn() {
    const auto self = sharedView();
    if (const auto target = m_delegate.lock()) {
        target->rotationSliderEndRotation(*this);
    }
}
