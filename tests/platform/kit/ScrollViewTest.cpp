/*
 * Tests scroll view behaviour (flinging, paging, rubber banding, offset clamping, zooming, wheel
 * input, nesting, content touches and indicators) by driving simulated fingers, wheel moves and
 * injected backend events. RecordingDelegate turns each delegate message into a string in an
 * ordered log and keeps the offsets and zoom scales it saw. Its optional hooks let a test change
 * the scroll view from inside a message. Each scroll view made by ScrollViewTest shares the
 * fixture's one delegate, so tests compare exact message sequences and offset lists against that
 * record.
 */
#include "GestureTestSupport.h"

#include "platform/kit/HeadlessBackend.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/ScrollView.h"

#include <cmath>
#include <functional>

using namespace kittest;

namespace {

/// Records the messages and the offsets seen by did-scroll; hooks let a case react.
class RecordingDelegate : public kit::ScrollViewDelegate {
public:
    // The offset is recorded before the hook runs. If the hook sets a new offset, the nested
    // did-scroll shows up after this one, as the snap test expects.
    void scrollViewDidScroll(kit::ScrollView& view) override {
        offsets.push_back(view.contentOffset());
        log.push_back("scroll");
        if (onScroll) {
            onScroll(view);
        }
    }
    void scrollViewWillBeginDragging(kit::ScrollView&) override { log.push_back("willBeginDrag"); }
    // Stores the target offset as handed in, without changing it, so tests can compare where the
    // deceleration was aimed with where it came to rest.
    void scrollViewWillEndDragging(kit::ScrollView&, gfx::Point, gfx::Point& target) override {
        log.push_back("willEndDrag");
        lastTarget = target;
    }
    // The two outcomes log different strings, so count("didEndDrag") counts only the drags that
    // ended without decelerating.
    void scrollViewDidEndDragging(kit::ScrollView&, bool decelerate) override {
        log.push_back(decelerate ? "didEndDrag decelerate" : "didEndDrag");
    }
    void scrollViewWillBeginDecelerating(kit::ScrollView& view) override {
        log.push_back("willBeginDecel");
        if (onWillDecelerate) {
            onWillDecelerate(view);
        }
    }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { log.push_back("didEndDecel"); }
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override {
        log.push_back("didEndAnimation");
    }
    // zoomView is empty unless a test sets it. The pinch test with nothing to zoom relies on this
    // to expect no zoom at all.
    std::shared_ptr<kit::View> viewForZoomingInScrollView(kit::ScrollView&) override {
        return zoomView;
    }
    void scrollViewWillBeginZooming(kit::ScrollView&, kit::View*) override {
        log.push_back("willBeginZoom");
    }
    void scrollViewDidZoom(kit::ScrollView& view) override { zooms.push_back(view.zoomScale()); }
    void scrollViewDidEndZooming(kit::ScrollView&, kit::View*, double scale) override {
        log.push_back("didEndZoom");
        endScale = scale;
    }

    // Counts exact matches only, so "didEndDrag decelerate" is not counted as "didEndDrag".
    int count(const std::string& entry) const {
        return static_cast<int>(std::count(log.begin(), log.end(), entry));
    }

    std::vector<gfx::Point> offsets;
    std::vector<std::string> log;
    std::vector<double> zooms;
    gfx::Point lastTarget;
    // Stays 0 until a zoom has ended.
    double endScale = 0;
    std::shared_ptr<kit::View> zoomView;
    std::function<void(kit::ScrollView&)> onScroll;
    std::function<void(kit::ScrollView&)> onWillDecelerate;
};

class ScrollViewTest : public GestureTest {
protected:
    // Each view made here reports to the shared m_delegate. It goes into the window unless a
    // parent is given.
    std::shared_ptr<kit::ScrollView> addScrollView(const gfx::Rect& frame, gfx::Size content,
                                                   kit::View* parent = nullptr) {
        auto view = std::make_shared<kit::ScrollView>(frame);
        view->setContentSize(content);
        view->setDelegate(m_delegate);
        (parent ? parent : m_window.get())->addSubview(view);
        runUntilIdle();
        return view;
    }

    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(ScrollViewTest, FlingDeceleratesMonotonicallyAndEndsOnce) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 5000});
    // 150 points upward in 0.05 s is fast enough to leave the content coasting after the finger
    // lifts.
    m_fingers.drag({150, 350}, {150, 200}, 5, 0.05);
    ASSERT_TRUE(view->isDecelerating());
    const double released = view->contentOffset().y;
    // The offsets from this index on come after the release. The loop compares the first of them
    // with the last offset of the drag, so the content must never move back during the coast.
    const std::size_t firstCoasting = m_delegate->offsets.size();
    runFor(10);
    EXPECT_FALSE(view->isDecelerating());
    const double rest = view->contentOffset().y;
    EXPECT_GT(rest, released + 100);
    for (std::size_t i = firstCoasting; i < m_delegate->offsets.size(); ++i) {
        EXPECT_GE(m_delegate->offsets[i].y, m_delegate->offsets[i - 1].y) << "frame " << i;
    }
    // The content must rest exactly on the target reported in willEndDragging.
    EXPECT_NEAR(rest, m_delegate->lastTarget.y, 1e-9);
    const std::vector<std::string> expected{"willBeginDrag", "willEndDrag", "didEndDrag decelerate",
                                            "willBeginDecel", "didEndDecel"};
    std::vector<std::string> events;
    for (const auto& entry : m_delegate->log) {
        if (entry != "scroll") {
            events.push_back(entry);
        }
    }
    EXPECT_EQ(events, expected);
    // Nothing moves once it rested.
    const std::size_t seen = m_delegate->offsets.size();
    runFor(1);
    // No further did-scroll arrives once the deceleration has ended.
    EXPECT_EQ(m_delegate->offsets.size(), seen);
}

TEST_F(ScrollViewTest, AScrollViewGoneWhileDeceleratingIsNoProblem) {
    auto view = addScrollView({0, 0, 300, 400}, {300, 5000});
    m_fingers.drag({150, 350}, {150, 200}, 5, 0.05);
    ASSERT_TRUE(view->isDecelerating());
    runFor(0.1);
    view->removeFromSuperview();
    view.reset();
    // The delegate outlives the view. It must receive no end-of-deceleration message for a view
    // that was removed and released mid-coast.
    runFor(3);
    EXPECT_EQ(m_delegate->count("didEndDecel"), 0);
}

TEST_F(ScrollViewTest, SlowReleaseDoesNotDecelerate) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 5000});
    m_fingers.down(kit::Fingers::kFirstFinger, {150, 300});
    for (int i = 1; i <= 10; ++i) {
        m_fingers.wait(0.05);
        m_fingers.move(kit::Fingers::kFirstFinger, {150, 300.0 - 10 * i});
    }
    // Ten 10-point moves over 0.5 s, then a 0.3 s rest, so the lift has no speed to carry. The
    // offset equals the full 100 points the finger travelled.
    m_fingers.wait(0.3); // rest before lifting: no velocity left
    m_fingers.up(kit::Fingers::kFirstFinger);
    EXPECT_FALSE(view->isDecelerating());
    EXPECT_EQ(m_delegate->count("didEndDrag"), 1);
    EXPECT_EQ(m_delegate->count("willBeginDecel"), 0);
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 100);
}

TEST_F(ScrollViewTest, DelegateStoppingTheDecelerationStopsIt) {
    // Setting the current offset when the deceleration is about to begin stops the content
    // where the finger left it.
    const auto view = addScrollView({0, 0, 300, 400}, {300, 5000});
    m_delegate->onWillDecelerate = [](kit::ScrollView& v) {
        v.setContentOffset(v.contentOffset());
    };
    m_fingers.drag({150, 350}, {150, 200}, 5, 0.05);
    const gfx::Point released = view->contentOffset();
    runFor(3);
    EXPECT_FALSE(view->isDecelerating());
    EXPECT_EQ(view->contentOffset(), released);
    EXPECT_EQ(m_delegate->count("didEndDecel"), 0);
}

struct PagingCase {
    const char* name;
    int startPage;
    double distance; // finger movement to the left (positive pages forward)
    double duration;
    int expectedPage;
};

class ScrollViewPagingTest : public ScrollViewTest,
                             public ::testing::WithParamInterface<PagingCase> {};

TEST_P(ScrollViewPagingTest, ReleaseSettlesOnAPage) {
    const PagingCase& c = GetParam();
    // Five pages of 300, at offsets 0, 300 ... 1200. The drag starts near whichever edge it
    // leaves, so it stays inside the frame. For example, a 260-point leftward drag goes from x 280
    // to x 20.
    const auto view = addScrollView({0, 0, 300, 200}, {1500, 200});
    view->setPagingEnabled(true);
    view->setContentOffset({300.0 * c.startPage, 0});
    const gfx::Point from{c.distance > 0 ? 280.0 : 20.0, 100};
    m_fingers.drag(from, from - gfx::Point{c.distance, 0}, 10, c.duration);
    runFor(3);
    EXPECT_FALSE(view->isDecelerating());
    EXPECT_DOUBLE_EQ(view->contentOffset().x, 300.0 * c.expectedPage) << c.name;
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 0);
}

// Slow drags change page only past half a page: 100 stays, 200 moves on. Fast flicks change page
// even when short, but never by more than one page or past either end. Case names come from the
// index, because Google Test parameter names may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ScrollViewPagingTest,
    ::testing::Values(PagingCase{"short slow drag stays", 0, 100, 2.0, 0},
                      PagingCase{"past the middle slowly", 0, 200, 2.0, 1},
                      PagingCase{"short fast flick", 0, 60, 0.1, 1},
                      PagingCase{"flick back", 2, -60, 0.1, 1},
                      PagingCase{"long flick moves one page only", 1, 260, 0.1, 2},
                      PagingCase{"slow drag back past the middle", 3, -200, 2.0, 2},
                      PagingCase{"flick past the last page", 4, 80, 0.1, 4},
                      PagingCase{"flick before the first page", 0, -80, 0.1, 0}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(ScrollViewTest, DragBeyondTheEdgeRubberBandsAndSpringsBack) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 1000});
    m_fingers.down(kit::Fingers::kFirstFinger, {150, 100});
    for (int i = 1; i <= 10; ++i) {
        m_fingers.wait(0.03);
        // The finger moves down 200 points from the top edge, pulling the content to a negative
        // offset.
        m_fingers.move(kit::Fingers::kFirstFinger, {150, 100.0 + 20 * i});
    }
    const double pulled = view->contentOffset().y;
    EXPECT_LT(pulled, 0);
    EXPECT_GT(pulled, -190); // the rubber band gives less than the finger moved
    m_fingers.up(kit::Fingers::kFirstFinger);
    // Springing back counts as deceleration and ends with exactly one didEndDecel.
    EXPECT_TRUE(view->isDecelerating());
    runFor(3);
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 0);
    EXPECT_EQ(m_delegate->count("didEndDecel"), 1);
}

TEST_F(ScrollViewTest, WithoutBouncingTheDragStopsAtTheEdge) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 1000});
    view->setBounces(false);
    view->setContentOffset({0, 50});
    // Starting at offset 50, a 200-point drag toward the top would reach -150 if bouncing were
    // allowed. Every recorded offset must stay at or above 0.
    m_fingers.drag({150, 100}, {150, 300}, 10, 0.5);
    runFor(3);
    for (const auto& offset : m_delegate->offsets) {
        EXPECT_GE(offset.y, 0);
    }
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 0);
    // Pulled past the edge, the content follows again as soon as the finger turns back.
    m_fingers.down(kit::Fingers::kFirstFinger, {150, 100});
    for (const double y : {120.0, 160.0, 200.0, 190.0}) {
        m_fingers.wait(0.05);
        m_fingers.move(kit::Fingers::kFirstFinger, {150, y});
    }
    // The finger went 100 points past the edge and then back 10. The content moves by those 10
    // points, so the overshoot was not stored up.
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 10);
    m_fingers.wait(0.5);
    m_fingers.up(kit::Fingers::kFirstFinger);
}

TEST_F(ScrollViewTest, DidScrollOnlyWhenTheOffsetChanges) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 1000});
    view->setContentOffset({0, 120});
    // Setting the same offset again must not send a second did-scroll.
    view->setContentOffset({0, 120});
    EXPECT_EQ(m_delegate->offsets, (std::vector<gfx::Point>{{0, 120}}));
    // Animated to where it already is: no motion, no message.
    view->setContentOffset({0, 120}, kit::ScrollAnimated::Yes);
    runFor(1);
    EXPECT_EQ(m_delegate->offsets.size(), 1u);
    EXPECT_EQ(m_delegate->count("didEndAnimation"), 0);
}

TEST_F(ScrollViewTest, OffsetSetFromDidScrollIsAppliedAndReported) {
    // A handler that snaps to 100 when the offset comes near it, as a dial does.
    const auto view = addScrollView({0, 0, 300, 400}, {300, 1000});
    m_delegate->onScroll = [](kit::ScrollView& v) {
        const double y = v.contentOffset().y;
        if (y != 100 && std::abs(y - 100) < 10) {
            // The hook changes the offset only near 100 and not at 100 itself, so the nested call
            // it triggers does nothing more.
            v.setContentOffset({0, 100});
        }
    };
    view->setContentOffset({0, 95});
    EXPECT_EQ(view->contentOffset(), gfx::Point(0, 100));
    EXPECT_EQ(m_delegate->offsets, (std::vector<gfx::Point>{{0, 95}, {0, 100}}));

    // A handler that always moves it again is cut off instead of recursing for ever.
    m_delegate->onScroll = [](kit::ScrollView& v) {
        // This hook moves the offset on every did-scroll. The test requires that some of these
        // moves are applied and that fewer than 100 messages arrive.
        v.setContentOffset(v.contentOffset() + gfx::Point{0, 1});
    };
    view->setContentOffset({0, 300});
    EXPECT_GT(view->contentOffset().y, 300);
    EXPECT_LT(m_delegate->offsets.size(), 100u);
}

TEST_F(ScrollViewTest, OffsetSetDuringADragHoldsAndTheDragContinuesFromIt) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 1000});
    bool snapped = false;
    m_delegate->onScroll = [&snapped](kit::ScrollView& v) {
        // The flag makes the snap happen only once. Without it, every later did-scroll at 45 or
        // more would set 100 again.
        if (!snapped && v.contentOffset().y >= 45) {
            snapped = true;
            v.setContentOffset({0, 100});
        }
    };
    m_fingers.down(kit::Fingers::kFirstFinger, {150, 300});
    for (int i = 1; i <= 5; ++i) {
        m_fingers.wait(0.05);
        m_fingers.move(kit::Fingers::kFirstFinger, {150, 300.0 - 10 * i});
    }
    // The finger moved 50 points; the snap to 100 happened at 50 and stays.
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 100);
    m_fingers.wait(0.05);
    m_fingers.move(kit::Fingers::kFirstFinger, {150, 240});
    // One more 10-point move gives 110, so the drag continues from the snapped offset instead of
    // going back to the 60 the finger alone would give.
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 110);
    m_fingers.wait(0.5);
    m_fingers.up(kit::Fingers::kFirstFinger);
}

TEST_F(ScrollViewTest, SubclassesMayConfigureThemselvesInTheirConstructor) {
    class Strip : public kit::ScrollView {
    public:
        // Every setting is made inside the constructor, before the view is in any window, and must
        // still hold once it is added.
        Strip() : kit::ScrollView(gfx::Rect(0, 0, 100, 50)) {
            setContentSize({1000, 50});
            setContentOffset({300, 0});
            setZoomScale(2);
            panGestureRecognizer()->setMaximumNumberOfTouches(1);
        }
    };
    const auto strip = std::make_shared<Strip>();
    m_window->addSubview(strip);
    EXPECT_EQ(strip->contentOffset(), gfx::Point(300, 0));
    EXPECT_EQ(strip->panGestureRecognizer()->view(), strip);
    // A 50-point leftward drag over 1 s moves the offset from 300 to about 350, and only a little
    // coasting follows.
    m_fingers.drag({80, 25}, {30, 25}, 10, 1.0);
    runFor(3);
    EXPECT_GT(strip->contentOffset().x, 350); // moved with the finger, then coasted a little
    EXPECT_LT(strip->contentOffset().x, 400);
}

TEST_F(ScrollViewTest, AnimatedOffsetEndsAtTheTargetWithOneMessage) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 1000});
    view->setContentOffset({0, 300}, kit::ScrollAnimated::Yes);
    // After 0.1 s the animation must be partway between 0 and 300.
    runFor(0.1);
    EXPECT_GT(view->contentOffset().y, 0);
    EXPECT_LT(view->contentOffset().y, 300);
    runFor(1);
    EXPECT_EQ(view->contentOffset(), gfx::Point(0, 300));
    EXPECT_EQ(m_delegate->count("didEndAnimation"), 1);
}

TEST_F(ScrollViewTest, OffsetComesBackIntoRangeWhenTheGeometryShrinks) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 1000});
    view->setContentOffset({0, 600});
    // Content 500 tall in a 400-tall frame allows at most 100, so the offset of 600 is pulled back
    // to 100.
    view->setContentSize({300, 500});
    EXPECT_EQ(view->contentOffset(), gfx::Point(0, 100));
    view->setContentInset({20, 0, 0, 0});
    // Content shorter than the frame leaves only the top inset's position, -20, as the valid
    // offset.
    view->setContentSize({300, 100});
    EXPECT_EQ(view->contentOffset(), gfx::Point(0, -20));
    view->setContentSize({300, 1000});
    view->setContentOffset({0, 600});
    // A 700-tall frame over 1000 of content allows at most 300.
    view->setFrame({0, 0, 300, 700});
    runUntilIdle();
    EXPECT_EQ(view->contentOffset(), gfx::Point(0, 300));
    // Under a resting finger the offset waits until the finger lifts.
    view->setContentOffset({0, 300});
    m_fingers.down(kit::Fingers::kFirstFinger, {150, 300});
    // 800 of content in the 700-tall frame allows at most 100. The clamp is applied only once the
    // finger lifts.
    view->setContentSize({300, 800});
    EXPECT_EQ(view->contentOffset(), gfx::Point(0, 300));
    m_fingers.up(kit::Fingers::kFirstFinger);
    EXPECT_EQ(view->contentOffset(), gfx::Point(0, 100));
}

TEST_F(ScrollViewTest, ZoomIsClampedAndKeepsTheVisibleCentre) {
    m_delegate->zoomView = kit::View::make({0, 0, 400, 400});
    const auto view = addScrollView({0, 0, 100, 100}, {400, 400});
    view->addSubview(m_delegate->zoomView);
    view->setMinimumZoomScale(0.5);
    view->setMaximumZoomScale(3);
    // At offset 100, the 100-wide bounds show content 100..200, whose centre is 150.
    view->setContentOffset({100, 100}); // centre on content point (150, 150)
    view->setZoomScale(2);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 2);
    EXPECT_EQ(view->contentSize(), gfx::Size(800, 800));
    // Scale 2 moves the centre 150 to 300, and 300 - 50 = 250.
    EXPECT_EQ(view->contentOffset(), gfx::Point(250, 250));
    EXPECT_EQ(m_delegate->zoomView->frame(), gfx::Rect(0, 0, 800, 800));
    view->setZoomScale(10);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 3);
    view->setZoomScale(0.01);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 0.5);
    EXPECT_EQ(view->contentOffset(), gfx::Point(25, 25)); // centre (75, 75) of 200 x 200
    // Animated: the same end state, reported once at the end.
    view->setZoomScale(1, kit::ScrollAnimated::Yes);
    runFor(1);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1);
    EXPECT_EQ(m_delegate->count("didEndZoom"), 1);
    // A rectangle of the zoomed view fills the bounds, centred.
    view->zoomToRect({100, 200, 50, 40}, kit::ScrollAnimated::No);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 2);                 // 100 / 50
    EXPECT_EQ(view->contentOffset(), gfx::Point(200, 390)); // centre (125, 220) x 2 - 50
    view->zoomToRect({0, 0, 10, 10}, kit::ScrollAnimated::No);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 3); // clamped
}

TEST_F(ScrollViewTest, PinchBeyondTheMaximumBouncesBack) {
    m_delegate->zoomView = kit::View::make({0, 0, 300, 300});
    const auto view = addScrollView({0, 0, 300, 300}, {300, 300});
    view->addSubview(m_delegate->zoomView);
    view->setMaximumZoomScale(2);
    // The pinch is meant to go beyond the maximum of 2. The recorded peak checks that it overshot,
    // but only partly.
    m_fingers.pinch({150, 150}, 40, 200);
    ASSERT_FALSE(m_delegate->zooms.empty());
    const double peak = *std::max_element(m_delegate->zooms.begin(), m_delegate->zooms.end());
    EXPECT_GT(peak, 2);
    EXPECT_LT(peak, 5); // beyond the maximum the zoom follows the fingers only partly
    runFor(1);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 2);
    // After the bounce, the reported end scale is the maximum, not the peak.
    EXPECT_DOUBLE_EQ(m_delegate->endScale, 2);
    EXPECT_EQ(m_delegate->count("willBeginZoom"), 1);
    EXPECT_EQ(m_delegate->count("didEndZoom"), 1);
    // Zoomed about the centre of the fingers (which wobbles by a few points as they move one
    // after the other): the content centre stays in the middle.
    EXPECT_NEAR(view->contentOffset().x, 150, 10);
    EXPECT_NEAR(view->contentOffset().y, 150, 10);
    EXPECT_FALSE(view->isZooming());
}

TEST_F(ScrollViewTest, ASecondFingerDuringADragZooms) {
    m_delegate->zoomView = kit::View::make({0, 0, 300, 300});
    const auto view = addScrollView({0, 0, 300, 300}, {300, 300});
    view->addSubview(m_delegate->zoomView);
    view->setMaximumZoomScale(4);
    // Content and frame are both 300 by 300, so without this the first finger would have nothing
    // to drag.
    view->setAlwaysBounceVertical(true);
    m_fingers.down(kit::Fingers::kFirstFinger, {100, 150});
    for (int i = 1; i <= 3; ++i) {
        m_fingers.wait(0.05);
        m_fingers.move(kit::Fingers::kFirstFinger, {100, 150.0 + 10 * i});
    }
    EXPECT_TRUE(view->isDragging());
    // The second finger lands while the drag is running and moves 100 points away from the first,
    // which turns the gesture into a zoom.
    m_fingers.down(kit::Fingers::kSecondFinger, {200, 180});
    for (int i = 1; i <= 5; ++i) {
        m_fingers.wait(0.05);
        m_fingers.move(kit::Fingers::kSecondFinger, {200.0 + 20 * i, 180});
    }
    EXPECT_GT(view->zoomScale(), 1.5);
    m_fingers.up(kit::Fingers::kSecondFinger);
    m_fingers.up(kit::Fingers::kFirstFinger);
    runFor(2);
    EXPECT_FALSE(view->isZooming());
    EXPECT_FALSE(view->isDragging());
    // An offset that equals its own clamped value lies within the allowed range once the gesture
    // has ended.
    EXPECT_EQ(view->contentOffset(), view->clampedOffset(view->contentOffset()));
}

TEST_F(ScrollViewTest, NothingToZoomLeavesPinchesAlone) {
    // The delegate's zoomView is left empty here, so the pinch has nothing to zoom.
    const auto view = addScrollView({0, 0, 300, 300}, {300, 600});
    view->setMaximumZoomScale(2);
    m_fingers.pinch({150, 150}, 40, 200);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1);
    EXPECT_EQ(m_delegate->count("willBeginZoom"), 0);
}

TEST_F(ScrollViewTest, WheelScrollsTheInnermostViewThatCanMoveThatWay) {
    auto outerDelegate = m_delegate;
    const auto outer = addScrollView({0, 0, 300, 400}, {300, 2000});
    auto innerDelegate = std::make_shared<RecordingDelegate>();
    auto inner = std::make_shared<kit::ScrollView>(gfx::Rect(0, 100, 300, 100));
    // 900 wide in a 300-wide frame gives the inner view a horizontal range of 0..600 and no
    // vertical range.
    inner->setContentSize({900, 100});
    inner->setDelegate(innerDelegate);
    outer->addSubview(inner);
    runUntilIdle();

    // The inner view cannot move vertically, so the vertical wheel move goes to the outer view.
    m_fingers.scroll({150, 150}, 0, 40); // vertical over the horizontal view: the outer one
    EXPECT_EQ(outer->contentOffset(), gfx::Point(0, 40));
    EXPECT_EQ(inner->contentOffset(), gfx::Point(0, 0));
    m_fingers.scroll({150, 150}, 50, 0); // inner view now at y 60..160 on screen
    EXPECT_EQ(inner->contentOffset(), gfx::Point(50, 0));
    m_fingers.scroll({150, 150}, 10000, 0);
    EXPECT_EQ(inner->contentOffset(), gfx::Point(600, 0)); // kept in range
    // The inner view is at its end and the outer view has no horizontal range, so the move is
    // dropped.
    m_fingers.scroll({150, 150}, 10, 0); // at its end, and nobody else moves sideways
    EXPECT_EQ(inner->contentOffset(), gfx::Point(600, 0));
    EXPECT_EQ(outer->contentOffset(), gfx::Point(0, 40));
    m_fingers.scroll({150, 350}, 0, -100); // outside the inner view, clamped at the top
    EXPECT_EQ(outer->contentOffset(), gfx::Point(0, 0));

    // A run of wheel moves is one drag; it ends once the wheel rests.
    runFor(1);
    EXPECT_EQ(innerDelegate->count("willBeginDrag"), 1);
    EXPECT_EQ(innerDelegate->count("didEndDrag"), 1);
    // The outer view's two wheel moves, with the inner view's moves between them, still count as a
    // single drag.
    EXPECT_EQ(outerDelegate->count("willBeginDrag"), 1);
}

TEST_F(ScrollViewTest, WheelInputFromTheBackendReachesTheScrollView) {
    const auto view = addScrollView({0, 100, 300, 300}, {300, 2000});
    auto backend = std::make_shared<kit::HeadlessBackend>();
    kit::Application::shared().setBackend(backend);
    // y 50 lies above the scroll view's frame, which starts at y 100. Only the second injected
    // move may reach it.
    backend->injectScroll({150, 50}, {0, 30}); // above the scroll view: nothing
    backend->injectScroll({150, 250}, {0, 30});
    // Injected events do nothing until they are pumped. An offset of exactly 30 shows that only
    // one of them arrived.
    kit::Application::shared().pumpEvents();
    EXPECT_EQ(view->contentOffset(), gfx::Point(0, 30));
}

TEST_F(ScrollViewTest, NestedScrollViewsEachTakeTheirOwnDirection) {
    const auto outer = addScrollView({0, 0, 300, 400}, {300, 2000});
    auto inner = std::make_shared<kit::ScrollView>(gfx::Rect(0, 100, 300, 100));
    inner->setContentSize({900, 100});
    outer->addSubview(inner);
    runUntilIdle();
    // The finger goes down inside the inner view, which covers y 100..200. A 100-point leftward
    // drag moves only the inner view.
    m_fingers.down(kit::Fingers::kFirstFinger, {250, 150});
    for (int i = 1; i <= 10; ++i) {
        m_fingers.wait(0.05);
        m_fingers.move(kit::Fingers::kFirstFinger, {250.0 - 10 * i, 150});
    }
    m_fingers.wait(0.5);
    m_fingers.up(kit::Fingers::kFirstFinger);
    EXPECT_EQ(inner->contentOffset(), gfx::Point(100, 0));
    EXPECT_EQ(outer->contentOffset(), gfx::Point(0, 0));

    // This drag also starts inside the inner view, but it is vertical, so only the outer view
    // moves.
    m_fingers.down(kit::Fingers::kFirstFinger, {150, 180});
    for (int i = 1; i <= 10; ++i) {
        m_fingers.wait(0.05);
        m_fingers.move(kit::Fingers::kFirstFinger, {150, 180.0 - 10 * i});
    }
    m_fingers.wait(0.5);
    m_fingers.up(kit::Fingers::kFirstFinger);
    EXPECT_EQ(inner->contentOffset(), gfx::Point(100, 0));
    EXPECT_EQ(outer->contentOffset(), gfx::Point(0, 100));
}

TEST_F(ScrollViewTest, WheelOnAPagingViewSettlesOnAPage) {
    const auto view = addScrollView({0, 0, 300, 200}, {1500, 200});
    view->setPagingEnabled(true);
    // 200 points is past half of a 300-point page, so the view settles on page 1 with one
    // didEndDecel.
    m_fingers.scroll({150, 100}, 200, 0);
    runFor(2);
    EXPECT_EQ(view->contentOffset(), gfx::Point(300, 0));
    EXPECT_EQ(m_delegate->count("didEndDecel"), 1);
}

TEST_F(ScrollViewTest, ContentTouchesGetTapsButNotDrags) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 2000});
    const auto button = addView({50, 50, 100, 100}, "button", view.get());
    // With the default delay a quick tap still reaches the view, as a begin and an end.
    m_fingers.tap({100, 100});
    EXPECT_EQ(*m_log, (Log{"button began", "button ended"}));
    m_log->clear();
    // The drag starts before the delay ends, so the view never sees the touch.
    m_fingers.drag({100, 100}, {100, 20}, 10, 0.3);
    EXPECT_TRUE(m_log->empty()) << m_log->front();
    EXPECT_GT(view->contentOffset().y, 0);

    // Without the delay the view sees the touch at once and loses it when the drag begins.
    runFor(5);
    view->setContentOffset({0, 0});
    view->setDelaysContentTouches(false);
    m_fingers.drag({100, 100}, {100, 20}, 10, 0.3);
    EXPECT_EQ(collapsed(), (Log{"button began", "button moved", "button cancelled"}));
}

TEST_F(ScrollViewTest, ScrollDisabledIgnoresDragsAndWheel) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 2000});
    view->setScrollEnabled(false);
    m_fingers.drag({100, 300}, {100, 20}, 10, 0.3);
    m_fingers.scroll({100, 100}, 0, 50);
    EXPECT_EQ(view->contentOffset(), gfx::Point(0, 0));
    // Not even a did-scroll may be sent.
    EXPECT_TRUE(m_delegate->log.empty());
}

TEST_F(ScrollViewTest, IndicatorsShowWhileScrollingAndFadeAfterwards) {
    const auto view = addScrollView({0, 0, 300, 400}, {300, 1600});
    // Before any scrolling, the indicator is either hidden or not yet in the view tree.
    EXPECT_TRUE(view->verticalScrollIndicator()->isHidden() ||
                view->verticalScrollIndicator()->superview() == nullptr);
    m_fingers.down(kit::Fingers::kFirstFinger, {150, 300});
    m_fingers.wait(0.05);
    m_fingers.move(kit::Fingers::kFirstFinger, {150, 200});
    const auto& bar = view->verticalScrollIndicator();
    EXPECT_FALSE(bar->isHidden());
    // Content width equals frame width, so only the vertical bar appears.
    EXPECT_TRUE(view->horizontalScrollIndicator()->isHidden()); // nothing to scroll sideways
    // A quarter of the content is visible: the bar is about a quarter of the height, placed by
    // the offset, inside the visible area.
    EXPECT_NEAR(bar->frame().height(), 394.0 / 4, 2);
    // The bar is placed in content coordinates, so its top lies at or below the current offset.
    EXPECT_GE(bar->frame().minY(), view->contentOffset().y);
    m_fingers.wait(2); // held still under the finger: still shown
    EXPECT_FALSE(bar->isHidden());
    m_fingers.up(kit::Fingers::kFirstFinger);
    runFor(2);
    // Two seconds after the lift the bar has faded out, although a still finger had kept it
    // visible.
    EXPECT_TRUE(bar->isHidden());
}

} // namespace
