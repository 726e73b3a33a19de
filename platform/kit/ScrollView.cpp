/*
 * Implements a view that scrolls and zooms, whose content offset is the origin of its bounds. Two
 * private recognizers feed it. The pan drives handlePan, which moves the offset with a rubber band
 * and hands the release to endDrag. The pinch drives handlePinch, which scales the delegate's
 * zooming view around the fingers. Every timed movement is one Motion, stepped by a repeating
 * frame timer and checked against m_motionGeneration so that a stale timer stops itself. All
 * offset changes go through applyOffset, which notifies the delegate, and the indicator bars are
 * framed in updateIndicators and faded by a linger timer.
 */
#include "platform/kit/ScrollView.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/AnimationEngine.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/PinchGestureRecognizer.h"
#include "platform/kit/Slider.h"
#include "platform/kit/TimingFunction.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr const char* kScrollViewLog = "kit.scroll";
/// Distance (points) under which a motion counts as arrived.
constexpr double kRestDistance = 0.5;
/// Time constant of the spring back into range and of page settling (seconds).
constexpr double kSettleTau = 0.1;
/// Nested did-scroll notifications deeper than this are not delivered (a delegate that moves
/// the offset on every notification would otherwise recurse without end).
constexpr int kMaxScrollNesting = 16;
// Indicator bar thickness, margin from the edges and shortest length, all in points.
constexpr double kIndicatorThickness = 2.5;
constexpr double kIndicatorMargin = 3;
constexpr double kIndicatorMinLength = 20;
/// How far a zoom beyond its range follows the fingers (exponent of the excess).
constexpr double kZoomRubber = 0.4;

// When low exceeds high, low wins, because max is applied last.
double clampTo(double value, double low, double high) {
    return std::max(low, std::min(high, value));
}

gfx::Point clampedInto(gfx::Point offset, const gfx::Rect& range) {
    return {clampTo(offset.x, range.minX(), range.maxX()),
            clampTo(offset.y, range.minY(), range.maxY())};
}

/// Rubber band: an excess `d` beyond the edge shows as less, never more than `dimension`.
double rubber(double d, double dimension) {
    // A zero or negative dimension gives no excess at all. Example: with dimension 100, an excess
    // of 100 shows as (1 - 1/1.55) * 100, about 35.5 points. The result approaches the dimension
    // but never reaches it.
    if (dimension <= 0) {
        return 0;
    }
    const double sign = d < 0 ? -1 : 1;
    const double a = std::abs(d);
    return sign * (1 - 1 / (a * 0.55 / dimension + 1)) * dimension;
}

// Turns a decay rate per millisecond into a time constant in seconds, from rate^(1000 t) = exp(-t
// / tau). Example: 0.998 gives about 0.4995 s. setDecelerationRate keeps the rate below 1, where
// the logarithm would be zero.
double tauForRate(double rate) {
    if (rate <= 0) {
        return 0;
    }
    return -0.001 / std::log(rate);
}

// A single counter shared by every scroll view, counting the scrollViewDidScroll calls currently
// on the stack.
int& scrollNesting() {
    static int depth = 0;
    return depth;
}

} // namespace

// --- Recognizers ---------------------------------------------------------------------------

/// The drag recognizer: tells the scroll view about touch-down and lift-off, and fails a drag
/// that starts along an axis the scroll view cannot move.
class ScrollPanGestureRecognizer : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;

    void setScrollView(const std::shared_ptr<ScrollView>& view) { m_scrollView = view; }

protected:
    // m_down marks the first finger of a sequence. Only that finger records the start centre,
    // tells the scroll view, and arms the content-touch timer.
    void touchesBegan(const TouchSet& touches, const Event& event) override {
        bool firstDown = false;
        if (!m_down) {
            m_down = true;
            firstDown = true;
            m_start = center();
            // Without the delay the views inside get the touch as it lands.
            m_contentTouched = !delaysTouchesBegan();
            if (const auto view = m_scrollView.lock()) {
                view->panTouchedDown();
            }
        }
        PanGestureRecognizer::touchesBegan(touches, event);
        // Once the base has run, only a recognizer that is still undecided and holds back touches
        // has to decide when to let them through.
        if (state() != GestureState::Possible || !delaysTouchesBegan()) {
            return;
        }
        if (m_contentTouched) {
            releaseDelayedTouchesBegan(); // a further finger once the first was let through
        } else if (firstDown) {
            // A finger that rests without dragging is handed to the views inside.
            startTimer(ScrollView::kContentTouchDelay, [this] {
                // Checked again when the timer fires, because the drag may have begun or the
                // finger may have lifted in the meantime.
                if (state() == GestureState::Possible && m_down) {
                    m_contentTouched = true;
                    releaseDelayedTouchesBegan();
                }
            });
        }
    }
    void touchesMoved(const TouchSet& touches, const Event& event) override {
        if (state() == GestureState::Possible) {
            // Once the centre has moved kHysteresis, the drag fails in two cases: the scroll view
            // cannot move along that axis, or content already holding the touches refuses to give
            // them up.
            const gfx::Point translation = center() - m_start;
            const auto view = m_scrollView.lock();
            if (view && std::hypot(translation.x, translation.y) >= kHysteresis &&
                (!view->panMayBegin(translation) ||
                 (m_contentTouched && !view->contentTouchesMayBeCancelled(this->touches())))) {
                setState(GestureState::Failed);
                return;
            }
        }
        PanGestureRecognizer::touchesMoved(touches, event);
    }
    void touchesEnded(const TouchSet& touches, const Event& event) override {
        PanGestureRecognizer::touchesEnded(touches, event);
        // Lift-off is reported only when no active touch remains.
        liftIfDone();
    }
    void touchesCancelled(const TouchSet& touches, const Event& event) override {
        PanGestureRecognizer::touchesCancelled(touches, event);
        liftIfDone();
    }
    void reset() override {
        PanGestureRecognizer::reset();
        // A reset always ends tracking, even while touches still count as active.
        liftIfDone(true);
    }
    // Dragging and zooming the same scroll view go together.
    bool canPrevent(const GestureRecognizer& other) const override {
        // The pinch of the same scroll view is left out of prevention both ways, so dragging and
        // zooming can run at once.
        return !isSibling(other) && PanGestureRecognizer::canPrevent(other);
    }
    bool canBePreventedBy(const GestureRecognizer& preventing) const override {
        return !isSibling(preventing) && PanGestureRecognizer::canBePreventedBy(preventing);
    }

private:
    bool isSibling(const GestureRecognizer& other) const {
        const auto view = m_scrollView.lock();
        return view && &other == view->m_pinch.get();
    }
    // The average window location of the active touches. With none, it returns m_start, so the
    // translation reads zero.
    gfx::Point center() const {
        const auto active = activeTouches();
        if (active.empty()) {
            return m_start;
        }
        gfx::Point sum;
        for (const auto& touch : active) {
            sum = sum + touch->locationInWindow();
        }
        return sum / static_cast<double>(active.size());
    }
    void liftIfDone(bool force = false) {
        if (m_down && (force || activeTouches().empty())) {
            m_down = false;
            m_contentTouched = false;
            cancelTimer();
            if (const auto view = m_scrollView.lock()) {
                view->trackingEnded();
            }
        }
    }

    std::weak_ptr<ScrollView> m_scrollView;
    gfx::Point m_start;
    bool m_down = false;
    /// The views inside got (or get) this sequence's touches.
    bool m_contentTouched = false;
};

/// The zoom recognizer: fails at once when the scroll view has nothing to zoom.
class ScrollPinchGestureRecognizer : public PinchGestureRecognizer {
public:
    using PinchGestureRecognizer::PinchGestureRecognizer;

    void setScrollView(const std::shared_ptr<ScrollView>& view) { m_scrollView = view; }

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override {
        const auto view = m_scrollView.lock();
        // Fails as soon as touches land when zooming is impossible or the scroll view is gone, so
        // it never holds up the pan.
        if (state() == GestureState::Possible && (!view || !view->pinchMayBegin())) {
            setState(GestureState::Failed);
            return;
        }
        PinchGestureRecognizer::touchesBegan(touches, event);
    }
    bool canPrevent(const GestureRecognizer& other) const override {
        return !isSibling(other) && PinchGestureRecognizer::canPrevent(other);
    }
    bool canBePreventedBy(const GestureRecognizer& preventing) const override {
        return !isSibling(preventing) && PinchGestureRecognizer::canBePreventedBy(preventing);
    }

private:
    bool isSibling(const GestureRecognizer& other) const {
        const auto view = m_scrollView.lock();
        return view && &other == view->m_pan.get();
    }

    std::weak_ptr<ScrollView> m_scrollView;
};

// --- Construction ----------------------------------------------------------------------------

ScrollView::ScrollView(const gfx::Rect& frame) : View(frame) {
    // Clipping is needed because the offset is the bounds origin; without it, content scrolled
    // past the bounds would still be drawn.
    setClipsToBounds(true);
    m_lastBoundsSize = frame.size;
    // The recognizers are created here but attached in ensureRecognizers, because attaching needs
    // a shared_ptr to this view.
    auto pan = std::make_shared<ScrollPanGestureRecognizer>();
    pan->setDelaysTouchesBegan(m_delaysContentTouches);
    pan->setCancelsTouchesInView(m_canCancelContentTouches);
    m_pan = pan;
    m_pinch = std::make_shared<ScrollPinchGestureRecognizer>();
    // Both indicator bars start hidden and outside the view tree; showIndicators adds them when
    // they are first used.
    for (auto* bar : {&m_horizontalBar, &m_verticalBar}) {
        *bar = View::make();
        (*bar)->setBackgroundColor(gfx::Color(0, 0, 0, 0.35));
        (*bar)->layer()->setCornerRadius(kIndicatorThickness / 2);
        (*bar)->setUserInteractionEnabled(false);
        (*bar)->setHidden(true);
    }
}

ScrollView::~ScrollView() {
    // Each timer callback holds only a weak pointer, but invalidating them also stops them from
    // firing after the view is gone.
    for (const auto& timer : {m_frameTimer, m_wheelTimer, m_indicatorTimer}) {
        if (timer) {
            timer->invalidate();
        }
    }
}

void ScrollView::ensureRecognizers() {
    if (m_recognizersAttached || weak_from_this().expired()) {
        return; // attached once the view is owned (not from a constructor)
    }
    m_recognizersAttached = true;
    // The recognizers and their targets keep only weak pointers to the view, so attaching them
    // creates no ownership cycle.
    const auto self = std::static_pointer_cast<ScrollView>(sharedView());
    const std::weak_ptr<ScrollView> weak = self;
    std::static_pointer_cast<ScrollPanGestureRecognizer>(m_pan)->setScrollView(self);
    std::static_pointer_cast<ScrollPinchGestureRecognizer>(m_pinch)->setScrollView(self);
    m_pan->addTarget([weak](GestureRecognizer&) {
        if (const auto view = weak.lock()) {
            view->handlePan();
        }
    });
    m_pinch->addTarget([weak](GestureRecognizer&) {
        if (const auto view = weak.lock()) {
            view->handlePinch();
        }
    });
    m_pan->setEnabled(m_scrollEnabled);
    addGestureRecognizer(m_pan);
    addGestureRecognizer(m_pinch);
}

std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
    ensureRecognizers();
    return m_pan;
}

std::shared_ptr<PinchGestureRecognizer> ScrollView::pinchGestureRecognizer() {
    ensureRecognizers();
    return m_pinch;
}

void ScrollView::didMoveToSuperview() {
    View::didMoveToSuperview();
    ensureRecognizers();
}

void ScrollView::didMoveToWindow() {
    View::didMoveToWindow();
    ensureRecognizers();
    if (!window()) {
        // Off screen nothing should keep moving.
        stopMotion();
    }
}

// --- Content -------------------------------------------------------------------------------

void ScrollView::setContentSize(gfx::Size size) {
    TSN_ASSERT_MAIN_THREAD();
    if (!size.isFinite()) {
        base::Log::warning(kScrollViewLog, "ignored a content size that is not finite");
        return;
    }
    // Negative sizes become 0. An equal size returns early, so no geometry change and no offset
    // adjustment take place.
    size = {std::max(0.0, size.width), std::max(0.0, size.height)};
    if (size == m_contentSize) {
        return;
    }
    m_contentSize = size;
    contentGeometryDidChange();
    // Pulls the offset back into the new range, unless a finger, drag, zoom or motion is in
    // progress.
    adjustOffsetIntoRange();
    updateIndicators();
}

void ScrollView::setContentInset(const gfx::EdgeInsets& inset) {
    TSN_ASSERT_MAIN_THREAD();
    if (inset == m_contentInset) {
        return;
    }
    m_contentInset = inset;
    contentGeometryDidChange();
    adjustOffsetIntoRange();
    updateIndicators();
}

gfx::Rect ScrollView::contentOffsetRange() const {
    return offsetRangeFor(m_contentSize);
}

// Example: bounds 320x480, content 320x1000, inset top 20 and bottom 10. y runs from -20 to 1000 +
// 10 - 480 = 530, a rect of height 550. Content smaller than the view gives a size of 0, with the
// maximum pinned to the minimum.
gfx::Rect ScrollView::offsetRangeFor(gfx::Size contentSize) const {
    const gfx::Size size = bounds().size;
    const double minX = -m_contentInset.left;
    const double minY = -m_contentInset.top;
    const double maxX = std::max(minX, contentSize.width + m_contentInset.right - size.width);
    const double maxY = std::max(minY, contentSize.height + m_contentInset.bottom - size.height);
    return {minX, minY, maxX - minX, maxY - minY};
}

gfx::Point ScrollView::clampedOffset(gfx::Point offset) const {
    return clampedInto(offset, contentOffsetRange());
}

// Clamps against the range the zooming view will have at `scale`, before the content size has
// actually changed.
gfx::Point ScrollView::clampedOffsetAtScale(gfx::Point offset, const View& view,
                                            double scale) const {
    const gfx::Size size = view.bounds().size;
    return clampedInto(offset, offsetRangeFor({size.width * scale, size.height * scale}));
}

void ScrollView::setContentOffset(gfx::Point offset, ScrollAnimated animated) {
    TSN_ASSERT_MAIN_THREAD();
    if (!offset.isFinite()) {
        base::Log::warning(kScrollViewLog, "ignored a content offset that is not finite");
        return;
    }
    // An unanimated set stops any running motion first, so a deceleration cannot overwrite the new
    // offset on its next frame.
    if (animated == ScrollAnimated::No) {
        stopMotion();
        applyOffset(offset);
        return;
    }
    // An animated move to the current offset only stops motion and sends no end-of-animation call.
    if (offset == contentOffset()) {
        stopMotion();
        return;
    }
    // The target is not clamped here. finishMotion calls adjustOffsetIntoRange after reaching it.
    Motion motion;
    motion.kind = MotionKind::Animate;
    motion.from = contentOffset();
    motion.to = offset;
    motion.duration = kAnimationDuration;
    startMotion(motion);
}

// Scrolls the least amount that shows `rect`. When rect is larger than the view, its minimum edge
// wins, because the min checks come second. Example: visible y from 0 to 480 and rect y from 600
// to 700 give target.y = 220.
void ScrollView::scrollRectToVisible(const gfx::Rect& rect, ScrollAnimated animated) {
    const gfx::Rect visible{contentOffset(), bounds().size};
    gfx::Point target = contentOffset();
    if (rect.maxX() > visible.maxX()) {
        target.x += rect.maxX() - visible.maxX();
    }
    if (rect.minX() < target.x) {
        target.x = rect.minX();
    }
    if (rect.maxY() > visible.maxY()) {
        target.y += rect.maxY() - visible.maxY();
    }
    if (rect.minY() < target.y) {
        target.y = rect.minY();
    }
    setContentOffset(clampedOffset(target), animated);
}

// An unchanged offset returns early, which also ends the recursion of a delegate that sets the
// same offset again.
void ScrollView::applyOffset(gfx::Point offset) {
    if (offset == contentOffset()) {
        return;
    }
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    setBounds({offset, bounds().size});
    updateIndicators();
    contentOffsetDidChange();
    // Past the limit the bounds have already moved and the indicators are updated, but the
    // delegate is not told about this change.
    if (scrollNesting() >= kMaxScrollNesting) {
        base::Log::warning(kScrollViewLog, "scroll notifications nested too deeply; one dropped");
        return;
    }
    if (const auto delegate = m_delegate.lock()) {
        ++scrollNesting();
        delegate->scrollViewDidScroll(*this);
        --scrollNesting();
    }
}

// --- Behaviour -------------------------------------------------------------------------------

void ScrollView::setScrollEnabled(bool enabled) {
    m_scrollEnabled = enabled;
    m_pan->setEnabled(enabled);
}

void ScrollView::setDecelerationRate(double rate) {
    // A non-finite rate goes back to normal. The cap below 1 keeps tauForRate finite.
    m_decelerationRate = std::isfinite(rate) ? clampTo(rate, 0, 0.9999) : kDecelerationRateNormal;
}

void ScrollView::setDelaysContentTouches(bool value) {
    m_delaysContentTouches = value;
    m_pan->setDelaysTouchesBegan(value);
}

void ScrollView::setCanCancelContentTouches(bool value) {
    m_canCancelContentTouches = value;
    m_pan->setCancelsTouchesInView(value);
}

bool ScrollView::touchesShouldCancelInContentView(View& view) {
    // Walks from the touched view up to, but not including, this scroll view.
    for (auto inside = view.sharedView(); inside && inside.get() != this;
         inside = inside->superview()) {
        // A slider whose thumb follows the finger keeps it; one touched beside its thumb does
        // nothing with the finger and lets the content scroll.
        if (const auto* slider = dynamic_cast<const Slider*>(inside.get());
            slider && slider->isTracking()) {
            return false;
        }
    }
    return true;
}

bool ScrollView::contentTouchesMayBeCancelled(const TouchSet& touches) {
    if (!m_canCancelContentTouches) {
        return true; // the drag begins and the views keep their touches
    }
    for (const auto& touch : touches) {
        const auto hit = touch->view();
        // Touches on the scroll view itself have nothing inside to cancel.
        if (hit && hit.get() != this && !touchesShouldCancelInContentView(*hit)) {
            return false;
        }
    }
    return true;
}

bool ScrollView::canScrollHorizontally() const {
    // alwaysBounce lets content that fits be dragged anyway, so it can rubber-band.
    return contentOffsetRange().width() > 0 || m_alwaysBounceHorizontal;
}

bool ScrollView::canScrollVertically() const {
    return contentOffsetRange().height() > 0 || m_alwaysBounceVertical;
}

bool ScrollView::isTracking() const {
    return m_tracking;
}

bool ScrollView::isDecelerating() const {
    return m_motion.kind == MotionKind::Decelerate;
}

bool ScrollView::isZoomBouncing() const {
    return m_motion.kind == MotionKind::ZoomBounce;
}

// --- Dragging --------------------------------------------------------------------------------

void ScrollView::panTouchedDown() {
    m_tracking = true;
    // A finger on moving content catches it.
    if (m_motion.kind == MotionKind::Decelerate || m_motion.kind == MotionKind::Animate) {
        stopMotion();
    }
}

void ScrollView::trackingEnded() {
    m_tracking = false;
    // Geometry that changed under a resting finger is put right now.
    adjustOffsetIntoRange();
}

bool ScrollView::panMayBegin(gfx::Point translation) const {
    if (!m_scrollEnabled) {
        return false;
    }
    // The dominant axis decides. An exact diagonal counts as vertical.
    const bool horizontal = std::abs(translation.x) > std::abs(translation.y);
    return horizontal ? canScrollHorizontally() : canScrollVertically();
}

// Example: with bounces on, a view height of 480 and a minimum of 0, a proposed y of -100 shows as
// about -49.3. With bounces off it stops at 0.
gfx::Point ScrollView::rubberBanded(gfx::Point proposed) const {
    const gfx::Rect range = contentOffsetRange();
    const gfx::Size size = bounds().size;
    const auto axis = [this](double value, double low, double high, double dimension) {
        if (value < low) {
            return m_bounces ? low + rubber(value - low, dimension) : low;
        }
        if (value > high) {
            return m_bounces ? high + rubber(value - high, dimension) : high;
        }
        return value;
    };
    return {axis(proposed.x, range.minX(), range.maxX(), size.width),
            axis(proposed.y, range.minY(), range.maxY(), size.height)};
}

void ScrollView::handlePan() {
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    // Translation and velocity are read in the superview's space, because this view's own bounds
    // origin moves with the content.
    const View* reference = superview().get();
    switch (m_pan->state()) {
    case GestureState::Began: {
        stopMotion();
        if (m_wheelTimer) {
            // A finger takes over from the wheel: that drag ends here.
            m_wheelTimer->invalidate();
            m_wheelTimer.reset();
            if (m_wheelDragging) {
                m_wheelDragging = false;
                m_dragging = false;
                if (const auto delegate = m_delegate.lock()) {
                    delegate->scrollViewDidEndDragging(*this, false);
                }
            }
        }
        // m_dragLogical is the offset the finger asks for, without the rubber band. m_dragApplied
        // is what was last shown, and it is used to notice outside changes to the offset.
        m_dragging = true;
        m_dragStartOffset = contentOffset();
        m_dragLogical = contentOffset();
        m_dragApplied = contentOffset();
        m_lastTranslation = {};
        showIndicators();
        if (const auto delegate = m_delegate.lock()) {
            delegate->scrollViewWillBeginDragging(*this);
        }
        // The content follows the finger from where it went down.
        [[fallthrough]];
    }
    case GestureState::Changed: {
        if (!m_dragging) {
            return;
        }
        const gfx::Point translation = m_pan->translationInView(reference);
        // Only the change since the last callback is applied, so an offset that someone else set
        // during the drag is kept instead of undone.
        gfx::Point delta = translation - m_lastTranslation;
        m_lastTranslation = translation;
        // The translation is still consumed while zooming, so when the pinch ends the drag resumes
        // without a jump.
        if (m_zooming) {
            return; // the pinch places the content while it runs
        }
        if (!canScrollHorizontally()) {
            delta.x = 0;
        }
        if (!canScrollVertically()) {
            delta.y = 0;
        }
        if (!(contentOffset() == m_dragApplied)) {
            // Someone moved the offset during the drag: continue from there.
            m_dragLogical = contentOffset();
        }
        m_dragLogical = m_dragLogical - delta;
        if (!m_bounces) {
            // Without a rubber band the content turns back as soon as the finger does.
            m_dragLogical = clampedOffset(m_dragLogical);
        }
        m_dragApplied = rubberBanded(m_dragLogical);
        showIndicators();
        applyOffset(m_dragApplied);
        break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
        if (!m_dragging) {
            return;
        }
        // The offset moves opposite to the finger, hence the negation. A cancelled drag settles
        // without momentum.
        gfx::Point velocity = -m_pan->velocityInView(reference);
        if (m_pan->state() == GestureState::Cancelled) {
            velocity = {};
        }
        if (!canScrollHorizontally()) {
            velocity.x = 0;
        }
        if (!canScrollVertically()) {
            velocity.y = 0;
        }
        // A drag that ends during a zoom leaves the settling to the pinch's own end.
        if (m_zooming) {
            m_dragging = false;
            if (const auto delegate = m_delegate.lock()) {
                delegate->scrollViewDidEndDragging(*this, false);
            }
            return;
        }
        endDrag(velocity);
        break;
    }
    default:
        break;
    }
}

// A page is one view size long. A fast flick goes to the next page in its direction; otherwise the
// nearest page is chosen, and never more than one page from where the drag began. Example: width
// 320, start 0, offset 200 (page 0.625). A slow release rounds to page 1, target 320. A flick
// below -kPagingFlickVelocity gives ceil(0.625) - 1 = 0.
gfx::Point ScrollView::pageTarget(gfx::Point offset, gfx::Point velocity) const {
    const gfx::Size size = bounds().size;
    const auto axis = [](double value, double start, double v, double page) {
        if (page <= 0) {
            return value;
        }
        const double current = value / page;
        const double startPage = std::round(start / page);
        double target = std::round(current);
        if (v > kPagingFlickVelocity) {
            target = std::floor(current) + 1;
        } else if (v < -kPagingFlickVelocity) {
            target = std::ceil(current) - 1;
        }
        target = clampTo(target, startPage - 1, startPage + 1);
        return target * page;
    };
    gfx::Point target = offset;
    if (canScrollHorizontally()) {
        target.x = axis(offset.x, m_dragStartOffset.x, velocity.x, size.width);
    }
    if (canScrollVertically()) {
        target.y = axis(offset.y, m_dragStartOffset.y, velocity.y, size.height);
    }
    return clampedOffset(target);
}

// Without paging, the target is where an exponential decay of the release velocity would stop:
// offset + velocity * tau, clamped. Example: rate 0.998 gives tau about 0.5 s, so 1000 points/s
// ends about 500 points further.
void ScrollView::endDrag(gfx::Point velocity) {
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    const gfx::Point offset = contentOffset();
    gfx::Point target;
    if (m_pagingEnabled) {
        target = pageTarget(offset, velocity);
    } else {
        const double tau = tauForRate(m_decelerationRate);
        target = clampedOffset(offset + velocity * tau);
    }
    // The delegate is called while m_dragging is still set. It may move the offset or start a new
    // drag, and the checks below allow for both.
    if (const auto delegate = m_delegate.lock()) {
        delegate->scrollViewWillEndDragging(*this, velocity, target);
    }
    m_dragging = false;
    const bool willDecelerate = gfx::distance(target, contentOffset()) > kRestDistance;
    if (const auto delegate = m_delegate.lock()) {
        delegate->scrollViewDidEndDragging(*this, willDecelerate);
    }
    // If the delegate started a new drag (m_dragging set again), that drag takes over and no
    // deceleration starts.
    if (!willDecelerate || m_dragging) {
        return;
    }
    const gfx::Point from = contentOffset();
    if (gfx::distance(target, from) <= kRestDistance) {
        return; // the delegate moved it there already
    }
    // The time constant that keeps the release velocity, within sensible bounds.
    const double maxTau = std::max(kSettleTau, tauForRate(m_decelerationRate));
    // On each axis, tau = distance / velocity keeps the release speed at the start of the decay. A
    // velocity pointing away or zero uses kSettleTau. The result is kept between 0.05 s and
    // maxTau. Example: 200 points at 800 points/s gives 0.25 s.
    const auto tauFor = [maxTau](double distance, double v) {
        if (std::abs(distance) <= kRestDistance) {
            return kSettleTau;
        }
        const double tau = (v != 0 && (distance > 0) == (v > 0)) ? distance / v : kSettleTau;
        return clampTo(tau, 0.05, maxTau);
    };
    Motion motion;
    motion.kind = MotionKind::Decelerate;
    motion.from = from;
    motion.to = target;
    motion.tauX = tauFor(target.x - from.x, velocity.x);
    motion.tauY = tauFor(target.y - from.y, velocity.y);
    startMotion(motion);
    if (const auto delegate = m_delegate.lock()) {
        delegate->scrollViewWillBeginDecelerating(*this);
    }
}

// --- Motions ---------------------------------------------------------------------------------

void ScrollView::startMotion(Motion motion) {
    // Each motion gets a new generation. When a later motion starts or this one stops, the
    // generation no longer matches, and the frame timer invalidates itself on its next tick.
    stopMotion();
    motion.start = base::Clock::currentTime();
    m_motion = motion;
    const std::uint64_t generation = ++m_motionGeneration;
    // A weak pointer, so the timer never keeps the view alive.
    const std::weak_ptr<Responder> weak = weak_from_this();
    m_frameTimer =
        base::Timer::scheduled(AnimationEngine::kFrameInterval, base::TimerRepeat::Repeating,
                               [weak, generation](base::Timer& timer) {
                                   const auto view =
                                       std::static_pointer_cast<ScrollView>(weak.lock());
                                   if (!view || view->m_motionGeneration != generation) {
                                       timer.invalidate();
                                       return;
                                   }
                                   view->stepMotion();
                               });
    showIndicators();
}

void ScrollView::startZoomMotion(MotionKind kind, gfx::Point to, double fromScale, double toScale) {
    Motion motion;
    motion.kind = kind;
    motion.from = contentOffset();
    motion.to = to;
    motion.duration = kAnimationDuration;
    motion.zoomFrom = fromScale;
    motion.zoomTo = toScale;
    startMotion(motion);
}

// Stopping a zoom bounce also ends the zoom, because the pinch has already finished. No delegate
// call is made here.
void ScrollView::stopMotion() {
    if (m_motion.kind == MotionKind::None) {
        return;
    }
    if (m_motion.kind == MotionKind::ZoomBounce) {
        m_zooming = false;
    }
    m_motion = {};
    ++m_motionGeneration;
    if (m_frameTimer) {
        m_frameTimer->invalidate();
        m_frameTimer.reset();
    }
}

// A deceleration follows to + (from - to) * exp(-t / tau) on each axis and finishes once both axes
// are within kRestDistance. Every other kind eases from `from` to `to` over its duration. Example:
// with tau 0.25 s, after 0.5 s e^-2, about 13.5%, of the distance remains.
void ScrollView::stepMotion() {
    // Saved so that a delegate which starts or stops a motion inside scrollViewDidZoom makes this
    // step return before it moves the offset.
    const std::uint64_t generation = m_motionGeneration;
    const double t = std::max(0.0, base::Clock::currentTime() - m_motion.start);
    const Motion motion = m_motion;
    if (motion.kind == MotionKind::Decelerate) {
        const auto axis = [t](double from, double to, double tau) {
            return tau <= 0 ? to : to + (from - to) * std::exp(-t / tau);
        };
        const gfx::Point p{axis(motion.from.x, motion.to.x, motion.tauX),
                           axis(motion.from.y, motion.to.y, motion.tauY)};
        if (std::abs(p.x - motion.to.x) < kRestDistance &&
            std::abs(p.y - motion.to.y) < kRestDistance) {
            finishMotion();
            return;
        }
        showIndicators();
        applyOffset(p);
        return;
    }
    // A zero duration finishes on the first frame.
    const double u = motion.duration > 0 ? std::min(1.0, t / motion.duration) : 1.0;
    if (u >= 1) {
        finishMotion();
        return;
    }
    const double e = TimingFunction::easeInEaseOut().evaluate(u);
    if (motion.zoomFrom && motion.zoomTo) {
        const double zoom = *motion.zoomFrom + (*motion.zoomTo - *motion.zoomFrom) * e;
        if (const auto view = zoomingView()) {
            m_zoomScale = zoom;
            placeZoomingView(*view, zoom);
            if (const auto delegate = m_delegate.lock()) {
                delegate->scrollViewDidZoom(*this);
            }
            if (generation != m_motionGeneration) {
                return;
            }
        }
    }
    showIndicators();
    applyOffset(motion.from + (motion.to - motion.from) * e);
}

// The motion is cleared first, so the callbacks below see no motion and adjustOffsetIntoRange can
// clamp. Then the scale and offset snap to their exact end values, and the end call for the
// motion's kind is sent.
void ScrollView::finishMotion() {
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    const Motion motion = m_motion;
    m_motion = {};
    ++m_motionGeneration;
    if (m_frameTimer) {
        m_frameTimer->invalidate();
        m_frameTimer.reset();
    }
    std::shared_ptr<View> view;
    if (motion.zoomTo) {
        view = zoomingView();
        if (view) {
            m_zoomScale = *motion.zoomTo;
            placeZoomingView(*view, *motion.zoomTo);
        }
    }
    applyOffset(motion.to);
    if (motion.zoomTo) {
        if (const auto delegate = m_delegate.lock()) {
            delegate->scrollViewDidZoom(*this);
        }
    }
    // Clamping after the snap pulls back an animated target that lay outside the range.
    adjustOffsetIntoRange();
    const auto delegate = m_delegate.lock();
    switch (motion.kind) {
    case MotionKind::Decelerate:
        if (delegate) {
            delegate->scrollViewDidEndDecelerating(*this);
        }
        break;
    case MotionKind::Animate:
        if (delegate) {
            if (motion.zoomTo) {
                delegate->scrollViewDidEndZooming(*this, view.get(), m_zoomScale);
            } else {
                delegate->scrollViewDidEndScrollingAnimation(*this);
            }
        }
        break;
    case MotionKind::ZoomBounce:
        m_zooming = false;
        if (delegate) {
            delegate->scrollViewDidEndZooming(*this, view.get(), m_zoomScale);
        }
        break;
    case MotionKind::None:
        break;
    }
}

// Clamping waits while a finger, drag, zoom or motion is active. trackingEnded and finishMotion
// call it again once those end.
void ScrollView::adjustOffsetIntoRange() {
    if (m_tracking || m_dragging || m_zooming || m_motion.kind != MotionKind::None) {
        return;
    }
    applyOffset(clampedOffset(contentOffset()));
}

// Only a change of bounds size alters the offset range and needs clamping. A change of origin,
// which is scrolling, does not.
void ScrollView::layoutSubviews() {
    View::layoutSubviews();
    if (!(bounds().size == m_lastBoundsSize)) {
        m_lastBoundsSize = bounds().size;
        contentGeometryDidChange();
        adjustOffsetIntoRange();
    }
    updateIndicators();
}

// --- Zoom ------------------------------------------------------------------------------------

std::shared_ptr<View> ScrollView::zoomingView() {
    const auto delegate = m_delegate.lock();
    return delegate ? delegate->viewForZoomingInScrollView(*this) : nullptr;
}

// A pinch needs a real zoom range and a view from the delegate, so equal minimum and maximum
// scales turn zooming off.
bool ScrollView::pinchMayBegin() {
    return m_maximumZoomScale > m_minimumZoomScale && zoomingView() != nullptr;
}

// Non-finite and non-positive values are ignored. A minimum above the maximum is allowed, because
// the callers take max(minimum, maximum) as the top.
void ScrollView::setMinimumZoomScale(double scale) {
    if (std::isfinite(scale) && scale > 0) {
        m_minimumZoomScale = scale;
    }
}

void ScrollView::setMaximumZoomScale(double scale) {
    if (std::isfinite(scale) && scale > 0) {
        m_maximumZoomScale = scale;
    }
}

// Scales the view through its transform and centres it so that its scaled frame starts at the
// content origin; the content size is set directly, not through setContentSize. Example: a 200x100
// view with anchor (0.5, 0.5) at scale 2 gets centre (200, 100) and content 400x200.
void ScrollView::placeZoomingView(View& view, double scale) {
    const gfx::Size size = view.bounds().size;
    const gfx::Point anchor = view.anchorPoint();
    view.setTransform(gfx::AffineTransform::makeScale(scale, scale));
    view.setCenter({anchor.x * size.width * scale, anchor.y * size.height * scale});
    m_contentSize = {size.width * scale, size.height * scale};
}

void ScrollView::setZoomScale(double scale, ScrollAnimated animated) {
    TSN_ASSERT_MAIN_THREAD();
    if (!std::isfinite(scale) || scale <= 0) {
        base::Log::warning(kScrollViewLog, "ignored a zoom scale that is not positive");
        return;
    }
    // When the maximum is below the minimum, the minimum wins.
    scale = clampTo(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    const gfx::Point center{bounds().size.width / 2, bounds().size.height / 2};
    const auto view = zoomingView();
    // Without a zooming view, only the stored scale changes.
    if (!view) {
        m_zoomScale = scale;
        return;
    }
    // The same scale still goes ahead while a motion runs, so the call stops that motion.
    if (scale == m_zoomScale && m_motion.kind == MotionKind::None) {
        return;
    }
    // The unscaled content point under the view's centre stays under the centre. Example: offset
    // (100, 0), centre (160, 240), scale 1 to 2. The point is (260, 240), and the new offset is
    // (360, 240) before clamping.
    const gfx::Point contentPoint = (contentOffset() + center) / m_zoomScale;
    if (animated == ScrollAnimated::Yes) {
        // The end offset is computed with the content size of the end scale.
        const gfx::Point target = clampedOffsetAtScale(contentPoint * scale - center, *view, scale);
        startZoomMotion(MotionKind::Animate, target, m_zoomScale, scale);
        return;
    }
    stopMotion();
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    m_zoomScale = scale;
    placeZoomingView(*view, scale);
    contentGeometryDidChange();
    applyOffset(clampedOffset(contentPoint * scale - center));
    updateIndicators();
    if (const auto delegate = m_delegate.lock()) {
        delegate->scrollViewDidZoom(*this);
    }
}

void ScrollView::zoomToRect(const gfx::Rect& rect, ScrollAnimated animated) {
    const auto view = zoomingView();
    if (!view || rect.isEmpty() || !rect.isFinite()) {
        return;
    }
    const gfx::Size size = bounds().size;
    // The scale makes rect fit on both axes; then rect is centred. Example: a 320x480 view and a
    // 160x160 rect give min(2, 3) = 2.
    double scale = std::min(size.width / rect.width(), size.height / rect.height());
    scale = clampTo(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    const gfx::Point target = clampedOffsetAtScale(
        rect.center() * scale - gfx::Point{size.width / 2, size.height / 2}, *view, scale);
    if (animated == ScrollAnimated::Yes) {
        startZoomMotion(MotionKind::Animate, target, m_zoomScale, scale);
        return;
    }
    stopMotion();
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    m_zoomScale = scale;
    placeZoomingView(*view, scale);
    contentGeometryDidChange();
    applyOffset(target);
    if (const auto delegate = m_delegate.lock()) {
        delegate->scrollViewDidZoom(*this);
    }
}

void ScrollView::handlePinch() {
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    const auto view = zoomingView();
    const GestureState state = m_pinch->state();
    if (state == GestureState::Began) {
        stopMotion();
        if (!view) {
            return;
        }
        m_zooming = true;
        m_pinchStartScale = m_zoomScale;
        // m_pinchContentPoint is the unscaled content point under the fingers; m_pinchAnchor is
        // where the fingers sit within the visible area. Setting the offset to point * scale -
        // anchor keeps that content under the fingers.
        m_pinchContentPoint = m_pinch->locationInView(this) / m_zoomScale;
        m_pinchAnchor = m_pinch->locationInView(this) - contentOffset();
        if (const auto delegate = m_delegate.lock()) {
            delegate->scrollViewWillBeginZooming(*this, view.get());
        }
        return;
    }
    if (!m_zooming) {
        return;
    }
    const double low = m_minimumZoomScale;
    const double high = std::max(m_minimumZoomScale, m_maximumZoomScale);
    if (state == GestureState::Changed) {
        m_pinchAnchor = m_pinch->locationInView(this) - contentOffset();
    }
    // At the end the fingers lift one by one: hold the point last under their centre.
    const gfx::Point anchor = m_pinchAnchor;
    if (state == GestureState::Changed) {
        // Beyond the range, the excess follows as a power. Example: maximum 4, fingers asking for
        // 8, kZoomRubber 0.4: 4 * 2^0.4, about 5.28.
        double scale = m_pinchStartScale * m_pinch->scale();
        if (!std::isfinite(scale) || scale <= 0) {
            return;
        }
        if (scale > high) {
            scale = m_bouncesZoom ? high * std::pow(scale / high, kZoomRubber) : high;
        } else if (scale < low) {
            scale = m_bouncesZoom ? low * std::pow(scale / low, kZoomRubber) : low;
        }
        if (view) {
            m_zoomScale = scale;
            placeZoomingView(*view, scale);
            contentGeometryDidChange();
            applyOffset(m_pinchContentPoint * scale - anchor);
            updateIndicators();
        }
        if (const auto delegate = m_delegate.lock()) {
            delegate->scrollViewDidZoom(*this);
        }
        return;
    }
    if (state != GestureState::Ended && state != GestureState::Cancelled) {
        return;
    }
    // On release, the scale is clamped back into range. If nothing would change, the zoom ends at
    // once. Otherwise a ZoomBounce animates there, and finishMotion sends the end-of-zoom call.
    const double target = clampTo(m_zoomScale, low, high);
    gfx::Point targetOffset;
    if (view) {
        targetOffset = clampedOffsetAtScale(m_pinchContentPoint * target - anchor, *view, target);
    }
    if (!view || (target == m_zoomScale && targetOffset == contentOffset())) {
        m_zooming = false;
        if (const auto delegate = m_delegate.lock()) {
            delegate->scrollViewDidEndZooming(*this, view.get(), m_zoomScale);
        }
        scheduleIndicatorFade();
        return;
    }
    startZoomMotion(MotionKind::ZoomBounce, targetOffset, m_zoomScale, target);
}

// --- Wheel -----------------------------------------------------------------------------------

bool ScrollView::canScrollBy(gfx::Point delta) const {
    // True when some axis can still move in the direction of delta. The 1e-9 slack treats an
    // offset sitting at the edge as unable to go further.
    if (!m_scrollEnabled || isHidden()) {
        return false;
    }
    const gfx::Rect range = contentOffsetRange();
    const gfx::Point offset = contentOffset();
    const auto axis = [](double d, double value, double low, double high) {
        return (d > 0 && value < high - 1e-9) || (d < 0 && value > low + 1e-9);
    };
    return axis(delta.x, offset.x, range.minX(), range.maxX()) ||
           axis(delta.y, offset.y, range.minY(), range.maxY());
}

bool ScrollView::scrollByWheel(gfx::Point delta) {
    TSN_ASSERT_MAIN_THREAD();
    // A wheel step is refused while a finger drag runs, since m_dragging is then set without
    // m_wheelDragging.
    if (!delta.isFinite() || !canScrollBy(delta) || m_dragging != m_wheelDragging) {
        return false;
    }
    const auto self = weak_from_this().lock(); // kept alive across callbacks
    if (m_motion.kind == MotionKind::Decelerate || m_motion.kind == MotionKind::Animate) {
        stopMotion();
    }
    // The first wheel step opens a drag, with the will-begin call. Later steps extend it until the
    // wheel rests.
    if (!m_wheelDragging) {
        m_wheelDragging = true;
        m_dragging = true;
        m_dragStartOffset = contentOffset();
        if (const auto delegate = m_delegate.lock()) {
            delegate->scrollViewWillBeginDragging(*this);
        }
    }
    showIndicators();
    // Wheel steps are clamped, with no rubber band.
    applyOffset(clampedOffset(contentOffset() + delta));
    // Each step restarts the rest timer, so wheelRested fires kWheelRestInterval after the last
    // step.
    if (m_wheelTimer) {
        m_wheelTimer->invalidate();
    }
    const std::weak_ptr<Responder> weak = weak_from_this();
    m_wheelTimer =
        base::Timer::scheduled(kWheelRestInterval, base::TimerRepeat::Once, [weak](base::Timer&) {
            const auto view = std::static_pointer_cast<ScrollView>(weak.lock());
            if (view) {
                view->wheelRested();
            }
        });
    return true;
}

void ScrollView::wheelRested() {
    m_wheelTimer.reset();
    if (!m_wheelDragging) {
        return;
    }
    m_wheelDragging = false;
    // A wheel may spin over many pages: settle on the page nearest to where it rests.
    m_dragStartOffset = contentOffset();
    // With zero velocity, paging snaps to the nearest page. Otherwise the target is the already
    // clamped offset, so no deceleration starts.
    endDrag({});
}

// --- Indicators ------------------------------------------------------------------------------

void ScrollView::setShowsHorizontalScrollIndicator(bool value) {
    m_showsHorizontalIndicator = value;
    updateIndicators();
}

void ScrollView::setShowsVerticalScrollIndicator(bool value) {
    m_showsVerticalIndicator = value;
    updateIndicators();
}

void ScrollView::flashScrollIndicators() {
    showIndicators();
}

void ScrollView::showIndicators() {
    m_indicatorsShown = true;
    for (const auto& bar : {m_horizontalBar, m_verticalBar}) {
        const auto& views = subviews();
        // Either bar among the top two subviews counts as on top, so the pair is not reordered on
        // every call.
        const bool onTop = views.size() >= 2 && (views.back() == bar || views.end()[-2] == bar);
        if (bar->superview().get() != this) {
            addSubview(bar);
        } else if (!onTop) {
            bringSubviewToFront(bar);
        }
    }
    // Without animation, so the bars appear at once even inside an animation block.
    ViewAnimation::performWithoutAnimation([&] {
        m_horizontalBar->setAlpha(1);
        m_verticalBar->setAlpha(1);
        const gfx::Rect range = contentOffsetRange();
        m_verticalBar->setHidden(!(m_showsVerticalIndicator && range.height() > 0));
        m_horizontalBar->setHidden(!(m_showsHorizontalIndicator && range.width() > 0));
        updateIndicators();
    });
    scheduleIndicatorFade();
}

// The fade timer re-arms itself while a drag, zoom or motion goes on, and only then fades both
// bars.
void ScrollView::scheduleIndicatorFade() {
    if (m_indicatorTimer) {
        m_indicatorTimer->invalidate();
    }
    const std::weak_ptr<Responder> weak = weak_from_this();
    m_indicatorTimer =
        base::Timer::scheduled(kIndicatorLinger, base::TimerRepeat::Once, [weak](base::Timer&) {
            const auto view = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!view) {
                return;
            }
            view->m_indicatorTimer.reset();
            if (view->m_dragging || view->m_zooming || view->m_motion.kind != MotionKind::None) {
                view->scheduleIndicatorFade();
                return;
            }
            view->m_indicatorsShown = false;
            for (const auto& bar : {view->m_horizontalBar, view->m_verticalBar}) {
                ViewAnimation::animate(
                    kIndicatorFade, [bar] { bar->setAlpha(0); },
                    [weak, bar](bool) {
                        const auto owner = std::static_pointer_cast<ScrollView>(weak.lock());
                        // The bar is hidden only if showIndicators was not called during the fade.
                        if (owner && !owner->m_indicatorsShown) {
                            bar->setHidden(true);
                        }
                    });
            }
        });
}

void ScrollView::updateIndicators() {
    const gfx::Size size = bounds().size;
    const gfx::Point offset = contentOffset();
    const gfx::Rect range = contentOffsetRange();
    const gfx::EdgeInsets& inset = m_contentInset;
    const bool showV = m_showsVerticalIndicator && range.height() > 0;
    const bool showH = m_showsHorizontalIndicator && range.width() > 0;
    // A shown horizontal bar shortens the vertical track so the two bars do not meet at the
    // corner, and the other way round.
    const double reserveV = showH ? kIndicatorThickness + kIndicatorMargin : 0;
    const double reserveH = showV ? kIndicatorThickness + kIndicatorMargin : 0;
    // One bar: `track` long, showing the visible share of `total`, placed by the offset.
    const auto place = [](double track, double visible, double total, double value, double low,
                          double high, double& start, double& length) {
        // Example: a track of 400, visible 480 and total 1000 give length 192; halfway through the
        // range the bar starts at 104. Fifty points of overscroll shorten it to 142, never below
        // kIndicatorMinLength.
        length = track * std::min(1.0, visible / std::max(total, 1e-9));
        double over = 0;
        if (value < low) {
            over = low - value;
        } else if (value > high) {
            over = value - high;
        }
        length = std::max(kIndicatorMinLength, length - over);
        length = std::min(length, track);
        const double progress = high > low ? clampTo((value - low) / (high - low), 0, 1) : 0;
        start = (track - length) * progress;
    };
    // Bars are only hidden here. Only showIndicators unhides them.
    if (!showV || !m_indicatorsShown) {
        m_verticalBar->setHidden(true);
    }
    if (showV) {
        const double track =
            size.height - inset.top - inset.bottom - 2 * kIndicatorMargin - reserveV;
        double start = 0, length = 0;
        place(std::max(0.0, track), size.height, m_contentSize.height + inset.top + inset.bottom,
              offset.y, range.minY(), range.maxY(), start, length);
        // Frames are in bounds coordinates, so the offset is added to keep the bars fixed on
        // screen while the content scrolls.
        m_verticalBar->setFrame({offset.x + size.width - kIndicatorThickness - kIndicatorMargin,
                                 offset.y + inset.top + kIndicatorMargin + start,
                                 kIndicatorThickness, length});
    }
    if (!showH || !m_indicatorsShown) {
        m_horizontalBar->setHidden(true);
    }
    if (showH) {
        const double track =
            size.width - inset.left - inset.right - 2 * kIndicatorMargin - reserveH;
        double start = 0, length = 0;
        place(std::max(0.0, track), size.width, m_contentSize.width + inset.left + inset.right,
              offset.x, range.minX(), range.maxX(), start, length);
        m_horizontalBar->setFrame({offset.x + inset.left + kIndicatorMargin + start,
                                   offset.y + size.height - kIndicatorThickness - kIndicatorMargin,
                                   length, kIndicatorThickness});
    }
}

} // namespace kit
