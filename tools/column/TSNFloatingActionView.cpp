/*
 * Draws the circle reveal with one shape layer at a time. animateFloatingActionWithDelay drops any
 * earlier circle, measures the distance from the anchor to the farthest corner, makes a circle at
 * the start radius and has animateScaling scale it. The animation stays on the layer after it
 * ends, so its end is detected by a main-queue timer, which calls animationDidStop only if that
 * circle is still the current one. animationDidStop removes the circle when removeOnCompletion is
 * set and then runs the completion.
 */
#include "tools/column/TSNFloatingActionView.h"

#include "ui/UIColor+TSNColors.h"

#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/gfx/Path.h"
#include "platform/kit/BasicAnimation.h"
#include "platform/kit/Transaction.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<TSNFloatingActionView> TSNFloatingActionView::make() {
    return std::make_shared<TSNFloatingActionView>();
}

TSNFloatingActionView::TSNFloatingActionView() : m_floatingColor(tsn_transparentBlackColor()) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setClipsToBounds(true);
    // The reveal takes no touches, so they pass to the views below.
    setUserInteractionEnabled(false);
}

gfx::Path TSNFloatingActionView::circlePath(double radius) {
    // The path is centred on the origin, and the layer has zero bounds, so the layer's position is
    // the circle's centre and scaling keeps the circle around the anchor.
    return gfx::Path::ellipse(gfx::Rect(-radius, -radius, 2 * radius, 2 * radius));
}

std::shared_ptr<kit::ShapeLayer> TSNFloatingActionView::actualCircleLayer(double radius) const {
    auto circle = kit::ShapeLayer::make();
    // Actions are turned off so that setting these properties starts no implicit animations.
    kit::Transaction::begin();
    kit::Transaction::setDisableActions(true);
    circle->setBounds(gfx::Rect());
    circle->setPath(circlePath(radius));
    circle->setFillColor(m_floatingColor);
    circle->setPosition(m_floatingAnchor);
    kit::Transaction::commit();
    return circle;
}

void TSNFloatingActionView::removePreviousAnimations() {
    if (m_circleLayer) {
        // The circle is taken out of the member before removal, so a pending timer for it fails
        // its check and does not run the completion.
        const auto circle = std::move(m_circleLayer);
        m_circleLayer.reset();
        circle->removeAllAnimations();
        circle->removeFromSuperlayer();
    }
}

void TSNFloatingActionView::animateFloatingActionWithDelay(double delay) {
    removePreviousAnimations();
    const double r = m_floatingRadius;
    if (!(r > 0) || !std::isfinite(r)) {
        // A reveal divides by the radius: without one there is nothing to show.
        animationDidStop(false);
        return;
    }
    const gfx::Size size = frame().size;
    const gfx::Point a = m_floatingAnchor;
    // R is the distance to the farthest corner. For a 300×400 view with the anchor at (0, 0), R is
    // 500.
    double R = 0;
    for (const gfx::Point corner : {gfx::Point(0, 0), gfx::Point(size.width, 0),
                                    gfx::Point(0, size.height), gfx::Point(size.width, size.height)}) {
        R = std::max(R, std::hypot(corner.x - a.x, corner.y - a.y));
    }
    // R is zero only for a zero-sized view with the anchor at its origin; falling back to r makes
    // the scale 1.
    if (!(R > 0)) {
        R = r;
    }
    // For type 0 with r = 50 and R = 500, a circle of 50 scales by 10 up to 500 and covers the
    // view. Other types start at 500 and scale by 0.1 down to 50.
    m_circleLayer = actualCircleLayer(m_actionType == 0 ? r : R);
    layer()->addSublayer(m_circleLayer);
    animateScaling(m_actionType == 0 ? R / r : r / R, delay);
}

void TSNFloatingActionView::animateScaling(double scale, double delay) {
    if (!m_circleLayer) {
        return;
    }
    auto animation = kit::BasicAnimation::make("transform.scale");
    animation->setFromValue(1.0);
    animation->setToValue(scale);
    animation->setDuration(kDuration);
    animation->setBeginTime(base::Clock::currentTime() + delay);
    // Growing runs at a steady rate, and shrinking eases out.
    animation->setTimingFunction(m_actionType == 0 ? kit::TimingFunction::linear()
                                                   : kit::TimingFunction::easeOut());
    // The final scale is kept after the end, so the circle does not snap back before it is removed
    // or replaced.
    animation->setRemovedOnCompletion(false);
    animation->setFillMode(kit::FillMode::Forwards);
    // A kept animation reports no end of its own, so the end is taken from the clock: when the
    // animation is over and its circle is still the current one.
    std::weak_ptr<TSNFloatingActionView> weak =
        std::static_pointer_cast<TSNFloatingActionView>(sharedView());
    std::weak_ptr<kit::ShapeLayer> circle = m_circleLayer;
    base::DispatchQueue::main().after(delay + kDuration, [weak, circle] {
        const auto self = weak.lock();
        const auto layer = circle.lock();
        // A newer reveal or removePreviousAnimations replaces or clears m_circleLayer, so a stale
        // timer does nothing.
        if (self && layer && self->m_circleLayer == layer) {
            self->animationDidStop(true);
        }
    });
    m_circleLayer->addAnimation(animation, "transform.scale");
}

void TSNFloatingActionView::animationDidStop(bool finished) {
    static_cast<void>(finished);
    // With removeOnCompletion off, the final circle stays in place.
    if (m_removeOnCompletion && m_circleLayer) {
        m_circleLayer->removeFromSuperlayer();
    }
    if (m_completion) {
        // The view is held alive, and the completion is copied, so the call stays intact even if
        // the completion releases the view or sets a new completion.
        const auto keep = weak_from_this().lock();
        const auto completion = m_completion;
        completion();
    }
}
