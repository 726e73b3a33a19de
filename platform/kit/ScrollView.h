#pragma once

// A view that shows a movable window onto larger content (the stand-in for a UIScrollView).
//
// The content offset is the bounds origin: moving it moves every subview on screen. The
// offset's range is [-inset.left, contentWidth + inset.right - boundsWidth] (at least the
// minimum) and the same vertically; contentOffsetRange() answers it.
//
// Input:
// - A pan recognizer (panGestureRecognizer()) drags the content. Beyond the edges it follows
//   the finger with a rubber band when bounces() is on (else it stops at the edge). On release
//   the content decelerates (exponential decay, decelerationRate() per millisecond), pages
//   (pagingEnabled(): targets at multiples of the bounds size, one page per flick) or springs
//   back into range. Every motion is a function of the time since it started, read from
//   base::Clock, and is advanced by a frame timer on the main run loop, so runs under a manual
//   clock are deterministic.
// - A pinch recognizer (pinchGestureRecognizer()) zooms the delegate's viewForZooming about
//   the fingers between minimumZoomScale and maximumZoomScale (with bouncesZoom beyond them,
//   springing back on release). The zoomed view gets a scale transform and sits at the content
//   origin; the content size follows the zoom.
// - The mouse wheel or a touchpad (scrollByWheel, routed by kit::Application) moves the offset
//   within range. A run of wheel events counts as one drag for the delegate (will begin / will
//   end / did end dragging); a paging scroll view settles on a page once the wheel rests.
//
// Delegate messages (ScrollViewDelegate, held weakly): scrollViewDidScroll only when the
// offset actually changed; it may set the offset again (the new value is applied at once and
// reported by a nested call). Setting the offset without animation stops a running motion
// (a delegate that sets the current offset in willBeginDecelerating stops the deceleration).
//
// delaysContentTouches (default on): the touch handlers of the views inside get a touch only
// once the pan has failed or the finger has rested kContentTouchDelay without starting a drag
// (a button then highlights under the resting finger). A tap released sooner arrives whole at
// touch-up; a drag started sooner never reaches them.
// canCancelContentTouches (default on): a drag that begins cancels the touches the views
// inside already got (touchesCancelled), unless touchesShouldCancelInContentView refuses for
// the touched view: then the drag does not begin and the view keeps the touch. Off, the drag
// begins and the views inside keep their touches. Recognizers of the views inside are not
// delayed.
//
// Main thread only. Make scroll views with std::make_shared.

#include "platform/base/Timer.h"
#include "platform/kit/View.h"

#include <memory>
#include <optional>

namespace kit {

class PanGestureRecognizer;
class PinchGestureRecognizer;
class ScrollView;

/// Optional messages of a scroll view; every member has a default that does nothing.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;

    virtual void scrollViewDidScroll(ScrollView& scrollView) { static_cast<void>(scrollView); }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {
        static_cast<void>(scrollView);
    }
    /// `velocity` in points per second (offset direction); `targetContentOffset` may be changed
    /// to where the content should come to rest.
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, gfx::Point velocity,
                                           gfx::Point& targetContentOffset) {
        static_cast<void>(scrollView);
        static_cast<void>(velocity);
        static_cast<void>(targetContentOffset);
    }
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
        static_cast<void>(scrollView);
        static_cast<void>(willDecelerate);
    }
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {
        static_cast<void>(scrollView);
    }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {
        static_cast<void>(scrollView);
    }
    /// An animated setContentOffset / scrollRectToVisible / setZoomScale reached its end.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {
        static_cast<void>(scrollView);
    }
    /// The view the pinch zooms; none (the default) disables zooming.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView& scrollView) {
        static_cast<void>(scrollView);
        return nullptr;
    }
    virtual void scrollViewWillBeginZooming(ScrollView& scrollView, View* view) {
        static_cast<void>(scrollView);
        static_cast<void>(view);
    }
    virtual void scrollViewDidZoom(ScrollView& scrollView) { static_cast<void>(scrollView); }
    /// A pinch (after its bounce back) or an animated zoom ended at `scale`.
    virtual void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) {
        static_cast<void>(scrollView);
        static_cast<void>(view);
        static_cast<void>(scale);
    }
};

/// Deceleration rates (the share of the velocity kept per millisecond).
inline constexpr double kDecelerationRateNormal = 0.998;
inline constexpr double kDecelerationRateFast = 0.99;

enum class ScrollAnimated { No, Yes };

class ScrollView : public View {
public:
    /// How long animated offset and zoom changes take.
    static constexpr double kAnimationDuration = 0.3;
    /// The flick speed (points per second) above which a paging release moves a page.
    static constexpr double kPagingFlickVelocity = 250;
    /// How long the wheel must rest before a wheel "drag" ends.
    static constexpr double kWheelRestInterval = 0.15;
    /// How long a resting finger's touch is held from the views inside (delaysContentTouches).
    static constexpr double kContentTouchDelay = 0.15;
    /// How long the indicators stay after scrolling stopped, then how long they fade.
    static constexpr double kIndicatorLinger = 0.5;
    static constexpr double kIndicatorFade = 0.25;

    explicit ScrollView(const gfx::Rect& frame = {});
    ~ScrollView() override;

    // --- Content -----------------------------------------------------------------------------
    gfx::Size contentSize() const { return m_contentSize; }
    void setContentSize(gfx::Size size);
    gfx::Point contentOffset() const { return bounds().origin; }
    void setContentOffset(gfx::Point offset, ScrollAnimated animated = ScrollAnimated::No);
    gfx::EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const gfx::EdgeInsets& inset);
    /// The smallest and the largest offset.
    gfx::Rect contentOffsetRange() const;
    /// `offset` brought into contentOffsetRange().
    gfx::Point clampedOffset(gfx::Point offset) const;
    /// Scrolls the least needed to show `rect` (content coordinates).
    void scrollRectToVisible(const gfx::Rect& rect, ScrollAnimated animated);

    // --- Behaviour ---------------------------------------------------------------------------
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool value) { m_alwaysBounceVertical = value; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool value) { m_alwaysBounceHorizontal = value; }
    double decelerationRate() const { return m_decelerationRate; }
    /// Clamped to [0, 0.9999]; 0 stops the content where the finger leaves it.
    void setDecelerationRate(double rate);
    bool delaysContentTouches() const { return m_delaysContentTouches; }
    void setDelaysContentTouches(bool value);
    bool canCancelContentTouches() const { return m_canCancelContentTouches; }
    void setCanCancelContentTouches(bool value);
    /// Asked (with canCancelContentTouches on) when a drag is about to begin over `view`, a view
    /// inside that already got the touch: true lets the drag begin and cancels the view's
    /// touch, false leaves the touch to the view. The default lets the drag win for every view
    /// (buttons and other controls included) except a Slider tracking the finger on its thumb
    /// (or a view inside such a slider): its value follows the finger instead.
    virtual bool touchesShouldCancelInContentView(View& view);

    // --- Indicators --------------------------------------------------------------------------
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool value);
    bool showsVerticalScrollIndicator() const { return m_showsVerticalIndicator; }
    void setShowsVerticalScrollIndicator(bool value);
    /// Shows the indicators briefly.
    void flashScrollIndicators();
    /// The indicator bars (subviews, hidden while idle).
    const std::shared_ptr<View>& horizontalScrollIndicator() const { return m_horizontalBar; }
    const std::shared_ptr<View>& verticalScrollIndicator() const { return m_verticalBar; }

    // --- Zoom --------------------------------------------------------------------------------
    double zoomScale() const { return m_zoomScale; }
    /// Clamped to the zoom range; keeps the visible centre where it is.
    void setZoomScale(double scale, ScrollAnimated animated = ScrollAnimated::No);
    double minimumZoomScale() const { return m_minimumZoomScale; }
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return m_maximumZoomScale; }
    void setMaximumZoomScale(double scale);
    bool bouncesZoom() const { return m_bouncesZoom; }
    void setBouncesZoom(bool value) { m_bouncesZoom = value; }
    /// Zooms so that `rect` (in the zoomed view's coordinates) fills the bounds, centred.
    void zoomToRect(const gfx::Rect& rect, ScrollAnimated animated);
    bool isZooming() const { return m_zooming; }
    bool isZoomBouncing() const;

    // --- State -------------------------------------------------------------------------------
    /// A finger is on the content (touched, maybe not moved yet).
    bool isTracking() const;
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const;

    std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }
    /// Kept weakly.
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { m_delegate = delegate; }

    /// The recognizers (attached to the scroll view on first use or when it joins a view tree).
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();
    std::shared_ptr<PinchGestureRecognizer> pinchGestureRecognizer();

    // --- Wheel -------------------------------------------------------------------------------
    /// Whether a wheel move by `delta` (offset direction) would move the offset.
    virtual bool canScrollBy(gfx::Point delta) const;
    /// Moves the offset by `delta` within range; false when it could not move at all.
    virtual bool scrollByWheel(gfx::Point delta);

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void didMoveToWindow() override;

protected:
    /// Told after every change of the content offset, before the delegate's did-scroll.
    virtual void contentOffsetDidChange() {}
    /// Told after the content size, inset or bounds size changed.
    virtual void contentGeometryDidChange() {}

private:
    friend class ScrollPanGestureRecognizer;
    friend class ScrollPinchGestureRecognizer;

    // Entry points of the recognizers.
    void ensureRecognizers();
    void panTouchedDown();
    void trackingEnded();
    void handlePan();
    void handlePinch();
    bool panMayBegin(gfx::Point translation) const;
    /// Whether the views inside that got the touches let a drag take them.
    bool contentTouchesMayBeCancelled(const TouchSet& touches);
    bool pinchMayBegin();

    enum class MotionKind { None, Decelerate, Animate, ZoomBounce };
    struct Motion {
        MotionKind kind = MotionKind::None;
        double start = 0;
        gfx::Point from;
        gfx::Point to;
        /// Exponential approach (Decelerate) time constant per axis; fixed duration otherwise.
        double tauX = 0;
        double tauY = 0;
        double duration = 0;
        std::optional<double> zoomFrom;
        std::optional<double> zoomTo;
        /// For ZoomBounce: the point of the bounds (relative to the offset) held still.
        gfx::Point zoomAnchor;
    };

    /// Sets the offset (no clamping), tells the subclass and the delegate when it changed.
    void applyOffset(gfx::Point offset);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    gfx::Point rubberBanded(gfx::Point proposed) const;
    gfx::Point pageTarget(gfx::Point offset, gfx::Point velocity) const;
    /// Ends a drag (finger or wheel): target, delegate messages, then the motion.
    void endDrag(gfx::Point velocity);
    void startMotion(Motion motion);
    /// Moves to `to` while the zoom scale goes from `fromScale` to `toScale`.
    void startZoomMotion(MotionKind kind, gfx::Point to, double fromScale, double toScale);
    void stopMotion();
    void stepMotion();
    void finishMotion();
    /// The offset brought into range after a geometry change, when nothing holds it.
    void adjustOffsetIntoRange();

    std::shared_ptr<View> zoomingView();
    void placeZoomingView(View& view, double scale);
    /// The offset range for a content of `contentSize`.
    gfx::Rect offsetRangeFor(gfx::Size contentSize) const;
    /// `offset` brought into the range the offset has once `view` is zoomed to `scale`.
    gfx::Point clampedOffsetAtScale(gfx::Point offset, const View& view, double scale) const;

    void updateIndicators();
    void showIndicators();
    void scheduleIndicatorFade();
    void wheelRested();

    gfx::Size m_contentSize;
    gfx::EdgeInsets m_contentInset;
    gfx::Size m_lastBoundsSize;
    bool m_scrollEnabled = true;
    bool m_pagingEnabled = false;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    double m_decelerationRate = kDecelerationRateNormal;
    bool m_delaysContentTouches = true;
    bool m_canCancelContentTouches = true;
    bool m_showsHorizontalIndicator = true;
    bool m_showsVerticalIndicator = true;

    double m_zoomScale = 1;
    double m_minimumZoomScale = 1;
    double m_maximumZoomScale = 1;
    bool m_bouncesZoom = true;
    bool m_zooming = false;
    double m_pinchStartScale = 1;
    gfx::Point m_pinchContentPoint; // unscaled content point under the fingers
    gfx::Point m_pinchAnchor;       // where that point is held in the visible area

    bool m_tracking = false;
    bool m_dragging = false;
    bool m_wheelDragging = false;
    gfx::Point m_dragStartOffset;
    /// The drag's offset before the rubber band, the offset last applied, the last translation.
    gfx::Point m_dragLogical;
    gfx::Point m_dragApplied;
    gfx::Point m_lastTranslation;
    std::shared_ptr<base::Timer> m_wheelTimer;

    Motion m_motion;
    std::uint64_t m_motionGeneration = 0;
    std::shared_ptr<base::Timer> m_frameTimer;

    std::shared_ptr<View> m_horizontalBar;
    std::shared_ptr<View> m_verticalBar;
    bool m_indicatorsShown = false;
    std::shared_ptr<base::Timer> m_indicatorTimer;

    std::shared_ptr<PanGestureRecognizer> m_pan;
    std::shared_ptr<PinchGestureRecognizer> m_pinch;
    bool m_recognizersAttached = false;
    std::weak_ptr<ScrollViewDelegate> m_delegate;
};

} // namespace kit
