/*
 * Draws a disc centred on the anchor that either starts at m_radius and scales up until it covers
 * the view, or starts at covering scale and scales down to m_radius. After shrinking it is made
 * invisible, and in either direction it can remove the whole view from its superview. The disc is
 * created in the constructor but added as a subview by tsn_makeShareCircleView.
 */
#include "share/TSNShareCircleView.h"

#include "platform/kit/ViewAnimation.h"
#include "ui/UIColor+TSNColors.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<TSNShareCircleView> tsn_makeShareCircleView() {
    auto view = std::make_shared<TSNShareCircleView>();
    view->addSubview(view->circle());
    return view;
}

TSNShareCircleView::TSNShareCircleView() : m_color(tsn_transparentBlackColor()) {
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    m_circle = kit::View::make();
    m_circle->setBackgroundColor(m_color);
    m_circle->setAlpha(0);
}

void TSNShareCircleView::setFloatingColor(const gfx::Color& color) {
    m_color = color;
    m_circle->setBackgroundColor(color);
}

double TSNShareCircleView::coveringScale() const {
    const auto b = bounds();
    double farthest = 0;
    for (const auto& corner : {gfx::Point(0, 0), gfx::Point(b.size.width, 0),
                               gfx::Point(0, b.size.height),
                               gfx::Point(b.size.width, b.size.height)}) {
        // The farthest corner sets the scale. In a 300×100 view with the anchor at (150,0) and
        // radius 32.5, the corner (0,100) is about 180.3 away, so the scale is about 5.55.
        farthest = std::max(farthest, std::hypot(corner.x - m_anchor.x, corner.y - m_anchor.y));
    }
    // Never below 1, and 1 when the radius is zero or negative, so there is no division by it.
    return m_radius > 0 ? std::max(1.0, farthest / m_radius) : 1.0;
}

void TSNShareCircleView::animateFloatingActionWithDelay(double delay) {
    // Cleared first so the frame is not applied on top of a scale left by an earlier run.
    m_circle->setTransform(gfx::AffineTransform());
    m_circle->setFrame(gfx::Rect(m_anchor.x - m_radius, m_anchor.y - m_radius, 2 * m_radius,
                                 2 * m_radius));
    m_circle->layer()->setCornerRadius(m_radius);
    const double covering = coveringScale();
    const bool growing = m_actionType == 0;
    m_circle->setAlpha(1);
    m_circle->setTransform(growing ? gfx::AffineTransform::makeScale(1, 1)
                                   : gfx::AffineTransform::makeScale(covering, covering));
    // The completion holds only a weak reference, so a view freed before the animation ends is
    // left alone.
    std::weak_ptr<kit::View> weakSelf = std::static_pointer_cast<kit::View>(shared_from_this());
    kit::AnimationOptions options;
    options.curve = growing ? kit::AnimationCurve::EaseOut : kit::AnimationCurve::EaseIn;
    kit::ViewAnimation::animate(
        kDuration, delay, options,
        [this, growing, covering] {
            m_circle->setTransform(growing ? gfx::AffineTransform::makeScale(covering, covering)
                                           : gfx::AffineTransform::makeScale(1, 1));
        },
        [weakSelf, growing](bool) {
            const auto self = std::static_pointer_cast<TSNShareCircleView>(weakSelf.lock());
            if (!self) {
                return;
            }
            // A shrink ends invisible at radius size; a grow leaves the disc showing at covering
            // scale.
            if (!growing) {
                self->m_circle->setAlpha(0);
            }
            if (self->m_removeOnCompletion) {
                self->removeFromSuperview();
            }
        });
}
