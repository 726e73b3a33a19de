/*
 * Runs the crop frame's interaction: touch-down picks the edge under the finger and raises the
 * highlight, each pan step turns the finger's travel into a new frame through freeStep or
 * lockedStep, and a lifted or cancelled touch clears both. The static steps work from the rect and
 * point saved when the pan began, so steps never compound, and they keep the result inside
 * limitRect().
 */
#include "adjustments/TSNCropShapeView.h"

#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/Touch.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<TSNCropShapeView> TSNCropShapeView::make() {
    auto shape = std::make_shared<TSNCropShapeView>();
    // build runs after construction because it takes sharedView() for the overlay and for the
    // gesture's weak capture.
    shape->build();
    return shape;
}

TSNCropShapeView::TSNCropShapeView() {
    setUserInteractionEnabled(true);
    setExclusiveTouch(true);
}

void TSNCropShapeView::build() {
    m_overlayView = TSNCropOverlayView::make();
    m_overlayView->presentInView(sharedView());
    const std::weak_ptr<kit::View> weak = sharedView();
    m_panGesture = std::make_shared<kit::PanGestureRecognizer>();
    // The action holds the view weakly, so the recognizer the view owns does not keep it alive.
    m_panGesture->addTarget([weak](kit::GestureRecognizer& recognizer) {
        if (const auto self = std::static_pointer_cast<TSNCropShapeView>(weak.lock())) {
            self->panGestureChanged(static_cast<kit::PanGestureRecognizer&>(recognizer));
        }
    });
    m_panGesture->setMaximumNumberOfTouches(1);
    m_panGesture->setCancelsTouchesInView(false);
    m_panGesture->setDelaysTouchesEnded(false);
    addGestureRecognizer(m_panGesture);
}

gfx::Rect TSNCropShapeView::limitRect() const {
    // An unset (empty) limit falls back to the superview's bounds; with no superview the empty
    // rect itself is returned.
    if (m_limitRect == gfx::Rect()) {
        if (const auto parent = superview()) {
            return parent->bounds();
        }
    }
    return m_limitRect;
}

void TSNCropShapeView::setGridHidden(bool hidden) {
    m_overlayView->setGridHidden(hidden);
}

void TSNCropShapeView::setSmallGridHidden(bool hidden) {
    m_overlayView->setSmallGridHidden(hidden);
}

bool TSNCropShapeView::activeXTranslationFromLeft(int edge) {
    return edge == TSNCropEdgeLeft || edge == TSNCropEdgeBottomLeft || edge == TSNCropEdgeTopLeft;
}

bool TSNCropShapeView::activeYTranslationFromTop(int edge) {
    return edge == TSNCropEdgeTop || edge == TSNCropEdgeTopLeft || edge == TSNCropEdgeTopRight;
}

gfx::Rect TSNCropShapeView::aspectRect(const gfx::Rect& frame, double ratio, bool increase) {
    double w = frame.size.width;
    double h = frame.size.height;
    if (!(ratio > 0) || !(w > 0) || !(h > 0)) {
        return frame;
    }
    const gfx::Point c = frame.center();
    const bool narrower = w / h < ratio;
    // Example: a 200x100 frame with ratio 1 is wide, so with increase the height grows to 200,
    // giving 200x200; without it the width shrinks to 100, giving 100x100, both about the old
    // centre.
    if (narrower != increase) {
        h = w / ratio;
    } else {
        w = h * ratio;
    }
    return gfx::Rect(c.x - w / 2, c.y - h / 2, w, h);
}

void TSNCropShapeView::adaptToAspectRatio(double ratio, bool increase) {
    const gfx::Rect target = aspectRect(frame(), ratio, increase);
    const std::weak_ptr<kit::View> weak = sharedView();
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseIn;
    options.layoutSubviews = true;
    kit::ViewAnimation::animate(0.25, 0, options, [weak, target] {
        if (const auto self = weak.lock()) {
            self->setFrame(target);
        }
    });
}

std::optional<gfx::Rect> TSNCropShapeView::freeStep(int edge, const gfx::Rect& before,
                                                    gfx::Point start, gfx::Point p,
                                                    const gfx::Rect& limit) {
    // Edge values outside TopLeft to Left, None included, give no step.
    if (edge < TSNCropEdgeTopLeft || edge > TSNCropEdgeLeft) {
        return std::nullopt;
    }
    // The travel is measured from the pan's start and applied to the rect saved at that start, not
    // to the current frame.
    const double dx = p.x - start.x;
    const double dy = p.y - start.y;
    double l = before.minX();
    double t = before.minY();
    double r = before.maxX();
    double b = before.maxY();
    switch (edge) {
    case TSNCropEdgeTopLeft:
        l += dx;
        t += dy;
        break;
    case TSNCropEdgeTop:
        t += dy;
        break;
    case TSNCropEdgeTopRight:
        r += dx;
        t += dy;
        break;
    case TSNCropEdgeRight:
        r += dx;
        break;
    case TSNCropEdgeBottomRight:
        r += dx;
        b += dy;
        break;
    case TSNCropEdgeBottom:
        b += dy;
        break;
    case TSNCropEdgeBottomLeft:
        l += dx;
        b += dy;
        break;
    case TSNCropEdgeLeft:
        l += dx;
        break;
    default:
        break;
    }
    // Sides are clamped to the limit first, then the minimum is restored by moving the dragged
    // side back. Example: before (100, 100, 200, 200) with the left edge dragged by +180 gives l =
    // 280 and width 20, so l becomes 230 and the width 70.
    l = std::max(l, limit.minX());
    t = std::max(t, limit.minY());
    r = std::min(r, limit.maxX());
    b = std::min(b, limit.maxY());
    if (r - l < kMinimumSide) {
        if (activeXTranslationFromLeft(edge)) {
            l = r - kMinimumSide;
        } else {
            r = l + kMinimumSide;
        }
    }
    if (b - t < kMinimumSide) {
        if (activeYTranslationFromTop(edge)) {
            t = b - kMinimumSide;
        } else {
            b = t + kMinimumSide;
        }
    }
    return gfx::Rect(l, t, r - l, b - t);
}

double TSNCropShapeView::scaleForTranslation(int edge, gfx::Size size, gfx::Point translation) {
    const double sx = activeXTranslationFromLeft(edge) ? -1 : 1;
    const double sy = activeYTranslationFromTop(edge) ? -1 : 1;
    // Each axis gives its relative size change plus one, with the sign flipped for sides dragged
    // from the left or top so that outward drags grow; the two are averaged. Example: bottom-right
    // on 200x100 moved by (20, 10) gives (1.1 + 1.1) / 2 = 1.1, and top-left moved by (-20, -10)
    // also gives 1.1.
    return ((sx * translation.x / size.width + 1) + (sy * translation.y / size.height + 1)) / 2;
}

std::optional<gfx::Rect> TSNCropShapeView::lockedStep(int edge, const gfx::Rect& before,
                                                      gfx::Point start, gfx::Point p,
                                                      const gfx::Rect& limit) {
    const double w0 = before.size.width;
    const double h0 = before.size.height;
    if (edge < TSNCropEdgeTopLeft || edge > TSNCropEdgeLeft || !(w0 > 0) || !(h0 > 0)) {
        return std::nullopt;
    }
    const double ratio = w0 / h0;
    const double dx = p.x - start.x;
    const double dy = p.y - start.y;
    const double m = scaleForTranslation(edge, before.size, {dx, dy});
    double l = before.minX();
    double t = before.minY();
    double r = before.maxX();
    double b = before.maxY();
    switch (edge) {
    case TSNCropEdgeTopLeft:
        l = r - w0 * m;
        t = b - h0 * m;
        break;
    case TSNCropEdgeTopRight:
        r = l + w0 * m;
        t = b - h0 * m;
        break;
    case TSNCropEdgeBottomRight:
        r = l + w0 * m;
        b = t + h0 * m;
        break;
    case TSNCropEdgeBottomLeft:
        l = r - w0 * m;
        b = t + h0 * m;
        break;
    // Corners scale both sides by m about the opposite corner; side drags move that side and
    // spread the matching change of the other dimension over both its ends. Example: ratio 2, top
    // dragged by dy = -10: height grows 10, l and r each move out 10, width grows 20.
    case TSNCropEdgeTop:
        t += dy;
        l += ratio * dy / 2;
        r -= ratio * dy / 2;
        break;
    case TSNCropEdgeBottom:
        b += dy;
        l -= ratio * dy / 2;
        r += ratio * dy / 2;
        break;
    case TSNCropEdgeRight:
        r += dx;
        t -= dx / (2 * ratio);
        b += dx / (2 * ratio);
        break;
    case TSNCropEdgeLeft:
        l += dx;
        t += dx / (2 * ratio);
        b -= dx / (2 * ratio);
        break;
    default:
        break;
    }
    const double w = r - l;
    const double h = b - t;
    // The rect is shifted back inside the limit without resizing; one wider or taller than the
    // limit is then dropped below.
    double x = std::max(l, limit.minX());
    if (r > limit.maxX()) {
        x = limit.maxX() - w;
    }
    double y = std::max(t, limit.minY());
    if (b > limit.maxY()) {
        y = limit.maxY() - h;
    }
    // Width must be at least 70 and height at least 70 / ratio; a dropped step leaves the frame at
    // its last accepted value.
    if (w >= kMinimumSide && h >= kMinimumSide / ratio && w <= limit.size.width &&
        h <= limit.size.height) {
        return gfx::Rect(x, y, w, h);
    }
    return std::nullopt;
}

void TSNCropShapeView::updateWithPanPoint(gfx::Point p) {
    if (const auto next = freeStep(m_activeEdge, m_beforePanRect, m_panPoint, p, limitRect())) {
        setFrame(*next);
    }
}

void TSNCropShapeView::updateAspectedWithPoint(gfx::Point p) {
    if (const auto next = lockedStep(m_activeEdge, m_beforePanRect, m_panPoint, p, limitRect())) {
        setFrame(*next);
    }
}

void TSNCropShapeView::panGestureChanged(kit::PanGestureRecognizer& recognizer) {
    const auto parent = superview();
    const gfx::Point p = recognizer.locationInView(parent.get());
    // Began saves the frame and finger point that every later step of this pan is measured from.
    if (recognizer.state() == kit::GestureState::Began) {
        m_beforePanRect = frame();
        m_panPoint = p;
    }
    if (m_activeEdge == TSNCropEdgeNone) {
        return; // a step with no edge under the finger changes nothing
    }
    if (m_lockedRatio) {
        updateAspectedWithPoint(p);
    } else {
        updateWithPanPoint(p);
    }
    const auto self = sharedView(); // observers may drop the last other reference
    // Set after each step with an active edge, even when the locked step was dropped and the frame
    // did not change.
    m_needsFrameUpdate.set(true);
}

bool TSNCropShapeView::pointInside(gfx::Point point, const kit::Event* event) const {
    static_cast<void>(event);
    // Only the overlay's edge areas count as inside, so touches in the frame's interior are not
    // taken by this view.
    return TSNCropOverlayView::edgeAtPoint(point, bounds().size) != TSNCropEdgeNone;
}

void TSNCropShapeView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    kit::View::touchesBegan(touches, event);
    if (touches.empty()) {
        return;
    }
    // Only the first touch of the set picks the edge, tested in this view's own coordinates.
    const gfx::Point p = (*touches.begin())->locationInView(this);
    const auto self = sharedView();
    m_highlighted.set(true);
    m_activeEdge = TSNCropOverlayView::edgeAtPoint(p, bounds().size);
    m_overlayView->setActiveEdge(m_activeEdge);
}

void TSNCropShapeView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    kit::View::touchesEnded(touches, event);
    endTouch();
}

void TSNCropShapeView::touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) {
    kit::View::touchesCancelled(touches, event);
    endTouch();
}

void TSNCropShapeView::endTouch() {
    const auto self = sharedView();
    // Clearing the edge makes any further pan steps of the same gesture return early, with no
    // frame change and no notification.
    m_activeEdge = TSNCropEdgeNone;
    m_overlayView->setActiveEdge(TSNCropEdgeNone);
    m_highlighted.set(false);
}
