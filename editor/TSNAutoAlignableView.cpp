/*
 * Drags, clamps and snaps a view. Each pan step adds the finger's movement to
 * m_centerUnderAutoAlign. moveToAnchor then snaps each axis whose nearest anchor line is within
 * the snap distance, places the clamped centre, and reports each axis's snap state to the
 * delegate. The unsnapped centre is kept apart from the shown centre, so a snapped view breaks
 * free once the finger moves the snap distance away. The delegate and data source are weak
 * pointers, re-locked on each use.
 */
#include "editor/TSNAutoAlignableView.h"

#include "editor/UIView+TSNRotation.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/RotationGestureRecognizer.h"

#include <cmath>

namespace {

// The search keeps a best value that starts at 0, which also stands for "no anchor": an anchor
// is taken only when it is strictly closer to the finger's centre than the best so far. So a
// line at coordinate 0 never snaps, and near the origin an anchor farther away than 0 is not
// taken either (both only at the canvas's very edge).
double nearestAnchor(const std::optional<std::vector<gfx::Point>>& anchors, double position,
                     double gfx::Point::*coordinate) {
    double best = 0;
    if (!anchors) {
        return best;
    }
    for (const gfx::Point& anchor : *anchors) {
        const double value = anchor.*coordinate;
        // The strict comparison keeps the earlier of two equally close anchors. At position 100
        // with anchors 97 then 103, 97 is taken and 103 is not, since 3 < 3 is false.
        if (std::abs(value - position) < std::abs(best - position)) {
            best = value;
        }
    }
    return best;
}

} // namespace

TSNAutoAlignableView::TSNAutoAlignableView(const gfx::Rect& frame) : kit::View(frame) {}

void TSNAutoAlignableView::moveWithPanGesture(kit::PanGestureRecognizer& recognizer) {
    const auto parent = superview();
    const gfx::Point translation = recognizer.translationInView(parent.get());
    // Resetting the translation to zero after reading it makes each step deliver only the movement
    // since the previous step.
    recognizer.setTranslation({0, 0}, parent.get());
    if (recognizer.state() == kit::GestureState::Began) {
        // Taking the centre when the pan begins starts the drag from where the view is, not from a
        // value left over by an earlier drag.
        m_centerUnderAutoAlign = center();
    }
    m_centerUnderAutoAlign.x += translation.x;
    m_centerUnderAutoAlign.y += translation.y;
    // On the final step moveToAnchor may still report a snap. endAutoAlign then reports both snaps
    // ended, so guides are cleared.
    moveToAnchor();
    if (recognizer.state() == kit::GestureState::Ended ||
        recognizer.state() == kit::GestureState::Cancelled) {
        endAutoAlign();
    }
}

void TSNAutoAlignableView::rotateWithGesture(kit::RotationGestureRecognizer& recognizer) {
    if (recognizer.state() == kit::GestureState::Began) {
        recognizer.setRotation(tsn_transformAngle(*this));
    }
    tsn_rotateWithAngle(*this, recognizer.rotation());
}

gfx::Rect TSNAutoAlignableView::limitRect() {
    // The data source's answer wins. With neither an answer nor a superview the zero rectangle is
    // returned, which updateCenter treats as no limit.
    if (const auto dataSource = autoAlignableViewDataSource()) {
        if (const auto rect = dataSource->viewLimitRect(*this)) {
            return *rect;
        }
    }
    const auto parent = superview();
    return parent ? parent->bounds() : gfx::Rect{};
}

double TSNAutoAlignableView::nearestYAxis() {
    const auto dataSource = autoAlignableViewDataSource();
    // Without a data source this returns 0, which moveToAnchor reads as no anchor.
    return dataSource ? nearestAnchor(dataSource->viewAnchorsYAxis(*this), m_centerUnderAutoAlign.y,
                                      &gfx::Point::y)
                      : 0;
}

double TSNAutoAlignableView::nearestXAxis() {
    const auto dataSource = autoAlignableViewDataSource();
    return dataSource ? nearestAnchor(dataSource->viewAnchorsXAxis(*this), m_centerUnderAutoAlign.x,
                                      &gfx::Point::x)
                      : 0;
}

void TSNAutoAlignableView::moveToAnchor() {
    const auto self = sharedView(); // the delegate may release us
    double distance = kDefaultAnchorActionsDistance;
    if (const auto dataSource = autoAlignableViewDataSource()) {
        if (const auto answer = dataSource->anchorActionsDistance()) {
            distance = *answer;
        }
    }
    const double nearestY = nearestYAxis();
    const double nearestX = nearestXAxis();
    // With distance 4 and an anchor at y 100, a centre y of 102 snaps (2 < 4) and is shown at 100.
    // At 104 it does not snap, since 4 < 4 is false.
    const bool snapsY = nearestY != 0 && std::abs(m_centerUnderAutoAlign.y - nearestY) < distance;
    const bool snapsX = nearestX != 0 && std::abs(m_centerUnderAutoAlign.x - nearestX) < distance;
    // The snapped point is still clamped by updateCenter, so a limit can move the view off a line
    // the delegate is told it snapped to.
    updateCenter({snapsX ? nearestX : m_centerUnderAutoAlign.x,
                  snapsY ? nearestY : m_centerUnderAutoAlign.y});

    if (const auto delegate = autoAlignableViewDelegate()) {
        if (snapsY) {
            delegate->viewDidAutoAlignedToYAxis(*this, nearestY);
        } else {
            delegate->viewDidEndAutoAlignToYAxis(*this);
        }
    }
    // The delegate is locked again for x so that one released during the y callback is not called.
    if (const auto delegate = autoAlignableViewDelegate()) {
        if (snapsX) {
            delegate->viewDidAutoAlignedToXAxis(*this, nearestX);
        } else {
            delegate->viewDidEndAutoAlignToXAxis(*this);
        }
    }
}

void TSNAutoAlignableView::updateCenter(gfx::Point center) {
    const gfx::Rect limit = limitRect();
    // A zero limit leaves the centre unclamped.
    if (limit == gfx::Rect{}) {
        setCenter(center);
        return;
    }
    // Each axis is clamped to the limit's edges inclusively. With limit (0, 0, 200, 100), a centre
    // of (250, -10) becomes (200, 0).
    if (center.x > limit.maxX()) {
        center.x = limit.maxX();
    }
    if (center.y > limit.maxY()) {
        center.y = limit.maxY();
    }
    if (center.x < limit.minX()) {
        center.x = limit.minX();
    }
    if (center.y < limit.minY()) {
        center.y = limit.minY();
    }
    setCenter(center);
}

void TSNAutoAlignableView::endAutoAlign() {
    // Holding a strong reference keeps the view alive through the callbacks. Here x is reported
    // before y, the reverse of moveToAnchor's order.
    const auto self = sharedView();
    if (const auto delegate = autoAlignableViewDelegate()) {
        delegate->viewDidEndAutoAlignToXAxis(*this);
    }
    if (const auto delegate = autoAlignableViewDelegate()) {
        delegate->viewDidEndAutoAlignToYAxis(*this);
    }
}
