#include "editor/TSNDrawableElementView.h"

#include "editor/UIButton+TSNElements.h"
#include "editor/UIView+TSNAnimations.h"
#include "editor/UIView+TSNRotation.h"
#include "platform/gfx/AffineTransform.h"
#include "platform/kit/Button.h"
#include "platform/kit/LongPressGestureRecognizer.h"
#include "platform/kit/PinchGestureRecognizer.h"
#include "platform/kit/RotationGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>
#include <cmath>

TSNDrawableElementView::TSNDrawableElementView() {
    setOpaque(false);
}

TSNDrawableElementView::~TSNDrawableElementView() = default;

void TSNDrawableElementView::didInit() {
    setupCrossButton();
    setupGestures();
}

void TSNDrawableElementView::setupCrossButton() {
    m_crossButton = tsn_crossButtonWithSize(kCrossButtonSide);
    addSubview(m_crossButton);
    auto press = std::make_shared<kit::LongPressGestureRecognizer>();
    press->setMinimumPressDuration(kCrossPressDuration);
    const std::weak_ptr<kit::View> weak = sharedView();
    press->addTarget([weak](kit::GestureRecognizer& recognizer) {
        if (const auto self = std::static_pointer_cast<TSNDrawableElementView>(weak.lock())) {
            self->crossPressed(static_cast<kit::LongPressGestureRecognizer&>(recognizer));
        }
    });
    m_crossButton->addGestureRecognizer(press);
    // A click shorter than the press's minimum ends before the press can begin: a tap takes
    // it instead (only once the press has failed, so one touch never removes twice).
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    tap->requireGestureRecognizerToFail(press);
    tap->addTarget([weak](kit::GestureRecognizer&) {
        if (const auto self = std::static_pointer_cast<TSNDrawableElementView>(weak.lock())) {
            self->crossTapped();
        }
    });
    m_crossButton->addGestureRecognizer(tap);
    updateCrossState();
}

void TSNDrawableElementView::setupGestures() {
    const std::weak_ptr<kit::View> weak = sharedView();
    auto self = [weak] { return std::static_pointer_cast<TSNDrawableElementView>(weak.lock()); };

    // The single tap does not wait for the double tap: a double tap delivers the single tap
    // first (which activates the element), then the double tap (which edits it).
    m_doubleTapGesture = std::make_shared<kit::TapGestureRecognizer>();
    m_doubleTapGesture->setNumberOfTapsRequired(2);
    m_doubleTapGesture->addTarget([self](kit::GestureRecognizer&) {
        const auto element = self();
        if (!element || !element->editable()) {
            return;
        }
        if (const auto delegate = element->delegate()) {
            delegate->viewDidEditPressed(*element);
        }
    });
    addGestureRecognizer(m_doubleTapGesture);

    m_tapGesture = std::make_shared<kit::TapGestureRecognizer>();
    m_tapGesture->addTarget([self](kit::GestureRecognizer&) {
        const auto element = self();
        if (!element || element->isActive()) {
            return;
        }
        if (const auto delegate = element->delegate()) {
            delegate->viewDidActivate(*element);
        }
    });
    addGestureRecognizer(m_tapGesture);
}

void TSNDrawableElementView::crossPressed(kit::LongPressGestureRecognizer& recognizer) {
    const kit::GestureState state = recognizer.state();
    if (state != kit::GestureState::Ended && state != kit::GestureState::Cancelled) {
        m_crossButton->setAlpha(0.5);
        return;
    }
    m_crossButton->setAlpha(1);
    const gfx::Point location = recognizer.locationInView(this);
    if (m_crossButton->frame().contains(location) && m_isActive) {
        const auto keep = sharedView();
        if (const auto target = delegate()) {
            target->viewDidCrossPressed(*this);
        }
    }
}

bool TSNDrawableElementView::layerMayDraw(const kit::Layer& layer) const {
    constexpr double kSmallestDrawnSide = 1e-3;
    const gfx::Size side = bounds().size;
    if (&layer == this->layer().get() &&
        !(std::abs(side.width) >= kSmallestDrawnSide && std::abs(side.height) >= kSmallestDrawnSide)) {
        return false;
    }
    return kit::View::layerMayDraw(layer);
}

void TSNDrawableElementView::crossTapped() {
    if (!m_isActive) {
        return;
    }
    const auto keep = sharedView();
    if (const auto target = delegate()) {
        target->viewDidCrossPressed(*this);
    }
}

void TSNDrawableElementView::updateContent() {
    const gfx::Size content = size();
    setBounds(gfx::Rect(0, 0, content.width, content.height));
    updateCrossState();
    setNeedsDisplay();
}

void TSNDrawableElementView::updateCrossState() {
    if (!m_crossButton) {
        return;
    }
    m_crossButton->setCenter(
        {bounds().size.width - m_shadowRadius + kCrossButtonSide / 2, m_shadowRadius});
    m_crossButton->setTransform(gfx::AffineTransform::makeRotation(-tsn_transformAngle(*this)));
}

void TSNDrawableElementView::setCrossHidden(bool hidden, bool animated) {
    const double alpha = hidden ? 0 : 1;
    if (animated) {
        const std::weak_ptr<kit::View> weakCross = m_crossButton;
        kit::ViewAnimation::animate(kCrossHideDuration, [weakCross, alpha] {
            if (const auto cross = weakCross.lock()) {
                cross->setAlpha(alpha);
            }
        });
    } else {
        m_crossButton->setAlpha(alpha);
    }
    updateCrossState();
}

void TSNDrawableElementView::setIsActive(bool active) {
    if (active == m_isActive) {
        return;
    }
    m_isActive = active;
    const auto keep = sharedView();
    if (active) {
        tsn_blinkWithScale(*this, kActivationBlinkScale);
    } else {
        endAutoAlign();
    }
    setCrossHidden(!m_isActive, false);
}

void TSNDrawableElementView::setColor(const gfx::Color& color) {
    m_color = color;
    updateContent();
}

void TSNDrawableElementView::setOpacity(double opacity) {
    m_opacity = opacity;
    updateContent();
}

void TSNDrawableElementView::setShadowRadius(double radius) {
    m_shadowRadius = radius;
    m_shadow.blur = radius;
    updateContent();
}

void TSNDrawableElementView::setScale(double scale) {
    m_scale = scale;
    if (std::abs(m_lastUpdatedScale - scale) > kRerenderThreshold || scale < 1) {
        m_lastUpdatedScale = scale;
        updateContent();
    }
}

void TSNDrawableElementView::pinchWithGesture(kit::PinchGestureRecognizer& recognizer) {
    const double step = recognizer.scale();
    recognizer.setScale(1);

    const gfx::Rect limit = limitRect();
    const double longest = std::max(limit.width(), limit.height());
    const gfx::Size content = size();
    const double w = content.width;
    const double h = content.height;

    // Upper bound: the shorter side may not exceed the limit's longer side, the longer side
    // not twice that.
    const double upper = std::min(longest / std::min(w, h), 2 * longest / std::max(w, h));
    // Lower bound: the shorter content side without its shadow margin may not fall below 20
    // points. When that side is nothing (a shadow margin as large as the content, an empty
    // text) it cannot be measured: the step may then not shrink the element, rather than
    // dividing by (almost) zero, which would throw it to the upper bound at every step, or by a
    // negative number, which would leave no bound.
    const double inner = std::min(w - 2 * m_shadowRadius, h - 2 * m_shadowRadius);
    const double lower =
        inner > kTSNNothingValue && std::isfinite(inner) ? kMinimumContentSide / inner : 1;

    double factor = std::min(std::max(step, lower), upper);
    if (!std::isfinite(factor) || factor <= 0) {
        // A zero-size element or a zero limit gives no usable bound: leave the scale alone.
        return;
    }
    setScale(m_scale * factor);
}

void TSNDrawableElementView::rotateWithGesture(kit::RotationGestureRecognizer& recognizer) {
    TSNAutoAlignableView::rotateWithGesture(recognizer);
    updateCrossState();
}

TSNDrawableElementState TSNDrawableElementView::currentState() const {
    TSNDrawableElementState state;
    state.type = type();
    state.center = center();
    state.angle = tsn_transformAngle(*this);
    state.size = size();
    state.scale = m_scale;
    state.color = m_color;
    state.opacity = m_opacity;
    state.shadowRadius = m_shadowRadius;
    return state;
}

std::shared_ptr<const TSNDrawableElementSnapshot> TSNDrawableElementView::renderSnapshot() const {
    return std::make_shared<TSNDrawableElementSnapshot>(currentState());
}

gfx::Image TSNDrawableElementView::processedImageScaledBy(double k) const {
    return renderSnapshot()->processedImageScaledBy(k);
}

bool TSNDrawableElementView::pointInside(gfx::Point point, const kit::Event* event) const {
    static_cast<void>(event);
    return bounds().contains(point) || (m_crossButton && m_crossButton->frame().contains(point));
}
