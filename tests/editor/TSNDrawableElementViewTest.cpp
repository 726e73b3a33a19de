// The drawable element base: snapping to anchor lines and the limit rectangle, rotation with
// snapping to right angles, pinch bounds, the re-render rule, the delete cross, activation and
// the opacity helpers.

#include "EditorTestSupport.h"

#include "platform/base/Log.h"

#include "editor/CALayer+TSNAnimations.h"
#include "editor/UIView+TSNRotation.h"
#include "platform/kit/PinchGestureRecognizer.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace editortest {
namespace {

constexpr double kPi = std::numbers::pi;
// Converters so the rotation cases can be written in degrees.
double degrees(double radians) {
    return radians * 180 / kPi;
}
double radians(double degrees) {
    return degrees * kPi / 180;
}

// Each optional left empty lets the element fall back to its own default. The same anchor list
// answers for both axes.
class FakeDataSource : public TSNAutoAlignableViewDataSource {
public:
    std::optional<std::vector<gfx::Point>> anchors;
    std::optional<double> distance;
    std::optional<gfx::Rect> limit;

    std::optional<std::vector<gfx::Point>> viewAnchorsYAxis(TSNAutoAlignableView&) override {
        return anchors;
    }
    std::optional<std::vector<gfx::Point>> viewAnchorsXAxis(TSNAutoAlignableView&) override {
        return anchors;
    }
    std::optional<double> anchorActionsDistance() override { return distance; }
    std::optional<gfx::Rect> viewLimitRect(TSNAutoAlignableView&) override { return limit; }
};

// The 400 x 600 container is the elements' superview. Its bounds serve as the default limit for
// the centre and as the L of the pinch bounds.
class ElementTest : public EditorTest {
protected:
    ElementTest() {
        m_container = kit::View::make(gfx::Rect(0, 0, 400, 600));
        m_window->addSubview(m_container);
    }

    // Wires both recording delegates before adding the element, so alignment reports from the
    // first layout are captured. The default centre is the container's middle.
    std::shared_ptr<BoxElement> addBox(gfx::Size content, gfx::Point center = {200, 300}) {
        auto element = BoxElement::make(content);
        element->setCenter(center);
        element->setDelegate(m_delegate);
        element->setAutoAlignableViewDelegate(m_align);
        m_container->addSubview(element);
        return element;
    }

    std::shared_ptr<kit::View> m_container;
    std::shared_ptr<RecordingElementDelegate> m_delegate =
        std::make_shared<RecordingElementDelegate>();
    std::shared_ptr<RecordingAlignDelegate> m_align = std::make_shared<RecordingAlignDelegate>();
};

TEST_F(ElementTest, SnapsWithinTheDistanceAndStaysInTheLimit) {
    struct Case {
        const char* name;
        std::optional<std::vector<gfx::Point>> anchors;
        std::optional<double> distance;
        std::optional<gfx::Rect> limit;
        gfx::Point underAlign;
        gfx::Point expected;
        Log expectedLog;
    };
    // The cases show a default snap distance between 3.9 and 4. Each axis reports either its
    // snapped coordinate or an "end" word, with y before x. In the limit case, the rectangle (10,
    // 20, 100, 50) spans x 10..110 and y 20..70, so (500, 0) is held at (110, 20). Without a
    // limit, (-50, 700) is held to the container's 0..400 by 0..600.
    const std::vector<Case> cases{
        {"3.9 points from a vertical line snaps onto it",
         std::vector<gfx::Point>{{100, 50}},
         {},
         {},
         {103.9, 300},
         {100, 300},
         {"end y", "x 100.000000"}},
        {"4.0 points does not snap",
         std::vector<gfx::Point>{{100, 50}},
         {},
         {},
         {104, 300},
         {104, 300},
         {"end y", "end x"}},
        {"both axes snap, y reported first",
         std::vector<gfx::Point>{{100, 50}},
         {},
         {},
         {97, 53},
         {100, 50},
         {"y 50.000000", "x 100.000000"}},
        {"the nearest of several lines wins",
         std::vector<gfx::Point>{{110, 50}, {102, 50}, {98.5, 50}},
         {},
         {},
         {100, 300},
         {98.5, 300},
         {"end y", "x 98.500000"}},
        {"a line at coordinate 0 never snaps",
         std::vector<gfx::Point>{{0, 0}},
         {},
         {},
         {2, 3},
         {2, 3},
         {"end y", "end x"}},
        {"the data source's distance is used",
         std::vector<gfx::Point>{{100, 50}},
         10.0,
         {},
         {109, 300},
         {100, 300},
         {"end y", "x 100.000000"}},
        {"no answers: no anchors, centre kept inside the superview",
         {},
         {},
         {},
         {-50, 700},
         {0, 600},
         {"end y", "end x"}},
        {"the data source's limit rectangle holds the centre",
         {},
         {},
         gfx::Rect(10, 20, 100, 50),
         {500, 0},
         {110, 20},
         {"end y", "end x"}},
        {"a zero limit rectangle lets the centre go anywhere",
         {},
         {},
         gfx::Rect(),
         {-50, 700},
         {-50, 700},
         {"end y", "end x"}},
    };
    // Each case gets a fresh element and data source. The log is cleared after wiring, so only the
    // reports from moveToAnchor are compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = addBox({40, 20});
        auto source = std::make_shared<FakeDataSource>();
        source->anchors = c.anchors;
        source->distance = c.distance;
        source->limit = c.limit;
        element->setAutoAlignableViewDataSource(source);
        m_align->log.clear();

        element->setCenterUnderAutoAlign(c.underAlign);
        element->moveToAnchor();

        EXPECT_NEAR(element->center().x, c.expected.x, 1e-9);
        EXPECT_NEAR(element->center().y, c.expected.y, 1e-9);
        EXPECT_EQ(m_align->log, c.expectedLog);
        // Removed so that cases do not pile up in the container.
        element->removeFromSuperview();
    }
}

TEST_F(ElementTest, RotationSnapsToRightAnglesWithinThreeDegrees) {
    struct Case {
        double in;
        double out;
    };
    // Angles within 3 degrees of 0, ±90 or 180 snap, while 3.1 degrees away is kept. -178 snaps to
    // 180, the same angle as -180; -86.9 is 3.1 from -90, so it stays.
    const std::vector<Case> cases{{2.9, 0},   {-2.9, 0},  {3.1, 3.1},  {178, 180}, {-178, 180},
                                  {182, 180}, {91, 90},   {87.5, 90},  {-91, -90}, {-86.9, -86.9},
                                  {45, 45},   {177, 177}, {-120, -120}};
    auto view = kit::View::make(gfx::Rect(0, 0, 10, 10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The same view is reused across cases. The expected angles hold only because each call
        // sets the angle outright rather than adding to the previous case's.
        tsn_rotateWithAngle(*view, radians(c.in));
        EXPECT_NEAR(degrees(tsn_transformAngle(*view)), c.out, 1e-4);
        // The transform holds a pure rotation.
        EXPECT_NEAR(view->transform().xScale(), 1, 1e-9);
    }
}

TEST_F(ElementTest, PinchStaysWithinItsBounds) {
    // The limit is the 400 x 600 superview: its longer side L is 600.
    struct Case {
        const char* name;
        gfx::Size content;
        double shadow;
        double step;
        double expectedScale;
    };
    // With L 600, the shorter side is kept between 20 and L and the longer side below 2 L. For 100
    // x 50 at step 0.1, the shorter side of 5 is raised to 20, giving scale 0.4. At step 100, 50 x
    // 12 = 600, giving 12. For 500 x 100, 500 x 2.4 = 1200. For 1000 x 10, the lower bound needs 2
    // and the upper allows 1.2, so the result is 1.2.
    const std::vector<Case> cases{
        {"a free step", {100, 50}, 0, 1.5, 1.5},
        {"the shorter side stops at 20 points", {100, 50}, 0, 0.1, 0.4},
        {"the shadow margin does not count as content", {100, 50}, 10, 0.1, 0.4},
        {"the shorter side stops at L", {100, 50}, 0, 100, 12},
        {"the longer side stops at 2 L", {500, 100}, 0, 100, 2.4},
        {"a tiny shorter side grows to 20 points", {100, 10}, 0, 0.5, 2},
        {"the upper bound wins when the bounds cross", {1000, 10}, 0, 0.5, 1.2},
        // Content that is all shadow margin cannot be measured: the step may not shrink it, and
        // it is not thrown to the upper bound either.
        {"no content inside the shadow margin, pinching in", {0, 0}, 10, 0.5, 1},
        {"no content inside the shadow margin, pinching out", {0, 0}, 10, 2, 2},
        {"content of nothing inside the margin", {kTSNNothingValue, kTSNNothingValue}, 10, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = addBox(c.content);
        element->setShadowRadius(c.shadow);
        auto pinch = std::make_shared<kit::PinchGestureRecognizer>();
        // The element starts at scale 1, so the expected scale equals the clamped step.
        pinch->setScale(c.step);

        // Calls the handler directly, with no touches, so only the arithmetic is tested.
        element->pinchWithGesture(*pinch);

        EXPECT_NEAR(element->scale(), c.expectedScale, 1e-9);
        EXPECT_DOUBLE_EQ(pinch->scale(), 1) << "steps are relative";
        element->removeFromSuperview();
    }
}

TEST_F(ElementTest, ContentIsRenderedAgainOnlyPastTwoPercentOrBelowScaleOne) {
    auto element = addBox({40, 20});
    element->setScale(1.0); // first render at 1 (the last rendered scale starts at 0)
    ASSERT_DOUBLE_EQ(element->lastUpdatedScale(), 1.0);
    struct Step {
        double scale;
        bool rerenders;
    };
    // Trace with the last render at 1: 1.015 is 1.5% away and is skipped, 1.03 renders, and 1.045
    // and 1.02 are within 2% of 1.03. 1.06 is 2.9% past 1.03 and renders, and 1.0 is 5.7% below
    // it. 0.99, 0.985 and 0.999 are below 1 and each renders. 1.001 is 0.2% from 0.999 and is
    // skipped.
    const std::vector<Step> steps{{1.015, false}, {1.03, true},  {1.045, false}, {1.02, false},
                                  {1.06, true},   {1.0, true},   {0.99, true},   {0.985, true},
                                  {0.999, true},  {1.001, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.scale);
        const int before = element->contentUpdates();
        const double lastRendered = element->lastUpdatedScale();
        element->setScale(step.scale);
        // A skipped step changes the scale but leaves the last rendered scale and the update count
        // alone.
        EXPECT_EQ(element->contentUpdates() - before, step.rerenders ? 1 : 0);
        EXPECT_DOUBLE_EQ(element->lastUpdatedScale(), step.rerenders ? step.scale : lastRendered);
        EXPECT_DOUBLE_EQ(element->scale(), step.scale);
        if (step.rerenders) {
            // The bounds follow the scale only when the content is rendered again.
            EXPECT_NEAR(element->bounds().size.width, 40 * step.scale, 1e-9);
        }
    }
}

// With shadow 10, the 100 x 50 content spans 10..110 inside 120 x 70 bounds. The 33-point cross is
// centred half its width right of the content's right edge, at the content's top. It is turned by
// the negative of the element's 0.5 radians, so it stays upright on screen.
TEST_F(ElementTest, CrossSitsOnTheContentCornerAndStaysUpright) {
    auto element = addBox({100, 50});
    element->setShadowRadius(10);
    element->setTransform(gfx::AffineTransform::makeRotation(0.5));
    // The transform is set first, because the cross is laid out from the element's current
    // rotation.
    element->updateCrossState();
    const auto& cross = element->crossButton();
    EXPECT_NEAR(cross->center().x, 120 - 10 + 16.5, 1e-9);
    EXPECT_NEAR(cross->center().y, 10, 1e-9);
    EXPECT_NEAR(cross->transform().rotationAngle(), -0.5, 1e-6);
    EXPECT_EQ(cross->bounds().size, gfx::Size(33, 33));
    // The cross sticks out of the bounds and still takes touches.
    EXPECT_TRUE(element->pointInside({130, 0}, nullptr));
    EXPECT_FALSE(element->pointInside({130, 40}, nullptr));
}

TEST_F(ElementTest, AnElementWithNothingToShowIsDrawnWithoutComplaint) {
    // An empty text while it is typed is sized 2^-23 on each side: drawing it must not ask for a
    // picture of 0 x 0 pixels (the log once filled with such warnings).
    std::vector<std::string> warnings;
    // Sends warnings and worse to a vector for the length of the test; the previous sink is put
    // back afterwards.
    const auto previous = base::Log::setSink(
        [&warnings](base::LogLevel level, std::string_view category, std::string_view message) {
            if (level >= base::LogLevel::Warning) {
                warnings.push_back(std::string(category) + ": " + std::string(message));
            }
        });
    auto element = addBox({1.0 / 8388608.0, 1.0 / 8388608.0});
    element->setNeedsDisplay();
    // Rendering the window forces the element to draw, which is where a zero-pixel picture would
    // be asked for.
    EXPECT_FALSE(m_window->renderImage().isNull());
    base::Log::setSink(previous);
    // The streamed front() is evaluated only when the expectation fails, which means the vector is
    // not empty.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(ElementTest, APressOnTheCrossRemovesOnlyTheActiveElementReleasedOverItOnce) {
    struct Case {
        const char* name;
        bool active;
        double held; // seconds between down and up
        // Where a held finger moves before it is lifted; none: lifted where it went down.
        std::optional<gfx::Point> release;
        Log expected;
    };
    // The element's frame is (150, 275, 100, 50); the cross is centred on (266.5, 275).
    const gfx::Point cross{266.5, 275};
    // The delete fires when the active element's cross is released over the cross, whatever the
    // hold time, even zero. It does not fire for an inactive element or for a release elsewhere.
    const std::vector<Case> cases{
        {"active, held, released over the cross", true, 0.1, cross, {"cross"}},
        {"active, held, released elsewhere", true, 0.1, gfx::Point{266.5, 350}, {}},
        {"inactive, held, released over the cross", false, 0.1, cross, {}},
        {"active, click with no time between down and up", true, 0, std::nullopt, {"cross"}},
        {"active, click shorter than the press minimum", true, 0.005, std::nullopt, {"cross"}},
        {"active, press longer than the minimum", true, 0.1, std::nullopt, {"cross"}},
        {"inactive, quick click", false, 0, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = addBox({100, 50});
        element->setIsActive(c.active);
        // The cross is shown even in the inactive cases, so those cases show that inactivity, not
        // a hidden cross, stops the delete.
        element->setCrossHidden(false, false);
        m_delegate->log.clear();

        m_fingers.down(kit::Fingers::kFirstFinger, cross);
        // With no hold, down and up fall on the same clock time.
        if (c.held > 0) {
            m_fingers.wait(c.held);
        }
        if (c.release) {
            // Dimmed while held, also when the finger moves away.
            EXPECT_DOUBLE_EQ(element->crossButton()->alpha(), 0.5);
            m_fingers.move(kit::Fingers::kFirstFinger, *c.release);
            EXPECT_DOUBLE_EQ(element->crossButton()->alpha(), 0.5);
        }
        m_fingers.up(kit::Fingers::kFirstFinger, c.release.value_or(cross));
        runUntilIdle();

        // After release the cross returns to full alpha in every case.
        EXPECT_DOUBLE_EQ(element->crossButton()->alpha(), 1);
        EXPECT_EQ(m_delegate->log, c.expected);
        element->removeFromSuperview();
        // The next case's press comes a while later, not as the second tap of a double tap on
        // an element that is gone.
        m_fingers.wait(1.0);
    }
}

TEST_F(ElementTest, ActivationBlinksShowsTheCrossAndDeactivationEndsTheGuides) {
    auto element = addBox({100, 50});
    element->setIsActive(true);
    // Activation starts the blink animation under the key "scaleText".
    EXPECT_NE(element->layer()->animation("scaleText"), nullptr);
    EXPECT_DOUBLE_EQ(element->crossButton()->alpha(), 1);
    EXPECT_TRUE(element->transform().isIdentity()) << "the blink leaves the transform alone";

    // The blink is removed by hand, so the repeated setIsActive(true) shows whether it starts
    // another.
    element->layer()->removeAnimation("scaleText");
    element->setIsActive(true);
    EXPECT_EQ(element->layer()->animation("scaleText"), nullptr) << "unchanged: no blink";
    EXPECT_TRUE(m_align->log.empty());

    // Deactivating hides the cross and ends both guides, reporting x before y.
    element->setIsActive(false);
    EXPECT_DOUBLE_EQ(element->crossButton()->alpha(), 0);
    EXPECT_EQ(m_align->log, (Log{"end x", "end y"}));
}

TEST_F(ElementTest, TapsActivateAndDoubleTapsEditOnlyEditableElements) {
    struct Case {
        const char* name;
        bool editable;
        bool active;
        int taps;
        Log expected;
    };
    const std::vector<Case> cases{
        {"single tap on an inactive element", false, false, 1, {"activate"}},
        {"single tap on the active element", false, true, 1, {}},
        // The single tap does not wait for the double tap.
        {"double tap on an editable element", true, false, 2, {"activate", "edit", "activate"}},
        {"double tap on an active editable element", true, true, 2, {"edit"}},
        {"double tap on an artwork", false, false, 2, {"activate", "activate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Editable cases use type 1, and the others keep the BoxElement default of type 2.
        auto element = BoxElement::make({100, 50}, c.editable ? 1 : 2, c.editable);
        element->setCenter({200, 300});
        element->setDelegate(m_delegate);
        m_container->addSubview(element);
        element->setIsActive(c.active);
        m_delegate->log.clear();

        m_fingers.tap({200, 300}, c.taps);
        // Runs the clock on past any double-tap wait, so late single-tap callbacks reach the log.
        runFor(1);

        EXPECT_EQ(m_delegate->log, c.expected);
        element->removeFromSuperview();
    }
}

TEST_F(ElementTest, OpacityIsClampedAndAnimatedOnlyWithADuration) {
    struct Case {
        double opacity;
        double duration;
        double expected;
        bool animated;
    };
    const std::vector<Case> cases{
        {1.5, 0.3, 1, true}, {-1, 0.3, 0, true}, {0.4, 0, 0.4, false}, {0.4, 0x1p-24, 0.4, false}};
    for (const Case& c : cases) {
        auto layer = std::make_shared<kit::Layer>();
        // The layer starts at 0.7, so every target differs from the current opacity.
        layer->setOpacity(0.7);
        tsn_makeOpacity(*layer, c.opacity, c.duration);
        EXPECT_DOUBLE_EQ(layer->opacity(), c.expected);
        EXPECT_EQ(layer->animation("opacity") != nullptr, c.animated);
    }
    auto layer = std::make_shared<kit::Layer>();
    tsn_fadeOutWithDuration(*layer, 0.2);
    // The fades end at kTSNNothingValue and at 1 minus it, not at exactly 0 and 1.
    EXPECT_DOUBLE_EQ(layer->opacity(), kTSNNothingValue);
    tsn_fadeInWithDuration(*layer, 0.2);
    EXPECT_DOUBLE_EQ(layer->opacity(), 1 - kTSNNothingValue);
}

} // namespace
} // namespace editortest
