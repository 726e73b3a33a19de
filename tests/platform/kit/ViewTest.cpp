// Views: geometry relations, hit testing, coordinate conversion, subview order, hierarchy
// hooks, the coalesced layout and display passes, autoresizing and the responder chain.

#include "KitTestSupport.h"

#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using kit::View;
using kit::Window;
using kittest::KitTest;

constexpr double kPi = std::numbers::pi;

// The frame is the axis-aligned box around the bounds rect after the transform is applied about
// the anchor point, which sits at center. For "plain": origin = center − anchor × size = (60 − 50,
// 45 − 25) = (10, 20). For "turn about top-left": the corners (100, 0) and (0, 50) rotate to (0,
// 100) and (−50, 0), which gives (−50, 0, 50, 100).
TEST(ViewGeometryTest, FrameBoundsCenterAndTransformRelations) {
    struct Case {
        const char* name;
        gfx::Size size;
        gfx::Point center;
        gfx::Point anchor;
        gfx::AffineTransform transform;
        // This is the bounding box of the transformed bounds. Its size differs from the bounds
        // size whenever the transform rotates or scales, as in 50 x 100 for the quarter turn.
        gfx::Rect expectedFrame;
    };
    const Case cases[] = {
        {"plain", {100, 50}, {60, 45}, {0.5, 0.5}, {}, {10, 20, 100, 50}},
        {"anchor top-left", {100, 50}, {60, 45}, {0, 0}, {}, {60, 45, 100, 50}},
        {"anchor bottom-right", {100, 50}, {60, 45}, {1, 1}, {}, {-40, -5, 100, 50}},
        {"quarter turn",
         {100, 50},
         {60, 45},
         {0.5, 0.5},
         gfx::AffineTransform::makeRotation(kPi / 2),
         {35, -5, 50, 100}},
        {"scaled",
         {100, 50},
         {60, 45},
         {0.5, 0.5},
         gfx::AffineTransform::makeScale(2, 0.5),
         {-40, 32.5, 200, 25}},
        {"turn about top-left",
         {100, 50},
         {0, 0},
         {0, 0},
         gfx::AffineTransform::makeRotation(kPi / 2),
         {-50, 0, 50, 100}},
        {"eighth turn",
         {100, 100},
         {0, 0},
         {0.5, 0.5},
         gfx::AffineTransform::makeRotation(kPi / 4),
         {-50 * std::numbers::sqrt2, -50 * std::numbers::sqrt2, 100 * std::numbers::sqrt2,
          100 * std::numbers::sqrt2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = View::make();
        view->setAnchorPoint(c.anchor);
        // With the bounds origin at zero, only the size feeds the frame.
        view->setBounds({0, 0, c.size.width, c.size.height});
        view->setCenter(c.center);
        view->setTransform(c.transform);
        // The tolerance absorbs rounding from cos(π/2) and sin(π/4), which are not exact in
        // floating point.
        EXPECT_TRUE(gfx::approxEqual(view->frame(), c.expectedFrame, 1e-9))
            << view->frame().origin.x << "," << view->frame().origin.y << " "
            << view->frame().size.width << "x" << view->frame().size.height;
        // The transform does not touch bounds or center.
        EXPECT_EQ(view->bounds().size, c.size);
        EXPECT_EQ(view->center(), c.center);
    }
}

// With the default anchor of 0.5, the frame (10, 20, 30, 40) puts the center at (10 + 15, 20 + 20)
// = (25, 40).
TEST(ViewGeometryTest, SetFrameSetsSizeAndCenterThroughTheAnchor) {
    auto view = View::make({10, 20, 30, 40});
    EXPECT_EQ(view->bounds(), gfx::Rect(0, 0, 30, 40));
    EXPECT_EQ(view->center(), gfx::Point(25, 40));
    view->setAnchorPoint({0, 1});
    view->setFrame({100, 100, 10, 10});
    // With anchor (0, 1), center = origin + anchor × size = (100 + 0, 100 + 10).
    EXPECT_EQ(view->center(), gfx::Point(100, 110));
    EXPECT_EQ(view->frame(), gfx::Rect(100, 100, 10, 10));
    // The bounds origin scrolls the content, not the frame.
    view->setBounds({5, 5, 10, 10});
    // The frame keeps its origin even though the bounds origin is now (5, 5).
    EXPECT_EQ(view->frame(), gfx::Rect(100, 100, 10, 10));
}

// Fixture: a 300 x 300 root with two transformed subviews. Their visible areas differ from their
// untransformed frames, so each hit shows whether the transform was used.
class HitTestTest : public KitTest {
protected:
    HitTestTest() {
        root = View::make({0, 0, 300, 300});
        rotated = View::make({100, 100, 100, 20}); // a bar through (150, 110)
        rotated->setTransform(gfx::AffineTransform::makeRotation(kPi / 2));
        // A 10 x 10 square at (250, 250), scaled by 4, covers 40 x 40, from 230 to 270 on both
        // axes.
        scaled = View::make({0, 0, 10, 10});
        scaled->setCenter({250, 250});
        scaled->setTransform(gfx::AffineTransform::makeScale(4, 4));
        root->addSubview(rotated);
        root->addSubview(scaled);
    }
    // Kept as shared pointers so hitTest results can be compared with them directly.
    std::shared_ptr<View> root, rotated, scaled;
};

TEST_F(HitTestTest, WalksSubviewsThroughTheirTransforms) {
    // The rotated bar stands upright around (150, 110): 20 wide, 100 high.
    EXPECT_EQ(root->hitTest({150, 70}, nullptr), rotated);
    // x = 185 is inside the old frame (100...200) but outside the upright bar (140...160), so the
    // hit falls through to root.
    EXPECT_EQ(root->hitTest({185, 110}, nullptr), root); // inside the unrotated frame only
    // The scaled square covers 230...270.
    EXPECT_EQ(root->hitTest({232, 268}, nullptr), scaled);
    // 226 is just left of the scaled square's edge at 230.
    EXPECT_EQ(root->hitTest({226, 250}, nullptr), root);
    // Outside root's 300-point width, nothing is hit, not even root.
    EXPECT_EQ(root->hitTest({310, 10}, nullptr), nullptr);
}

// The last subview in the list is front-most and is tested first. Sending it to the back lets the
// rotated bar, which also covers (150, 70), win instead.
TEST_F(HitTestTest, FrontMostSubviewWins) {
    auto top = View::make({140, 60, 20, 20});
    root->addSubview(top);
    EXPECT_EQ(root->hitTest({150, 70}, nullptr), top);
    root->sendSubviewToBack(top);
    EXPECT_EQ(root->hitTest({150, 70}, nullptr), rotated);
}

// The alpha cases show that the cutoff lies between 0.009 and 0.01: at 0.01 the child still takes
// the touch.
TEST_F(HitTestTest, HiddenTransparentAndDisabledViewsAreSkipped) {
    struct Case {
        const char* name;
        std::function<void(View&)> change;
        bool hit;
    };
    const Case cases[] = {
        {"visible", [](View&) {}, true},
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"alpha 0.009", [](View& v) { v.setAlpha(0.009); }, false},
        {"alpha 0.01", [](View& v) { v.setAlpha(0.01); }, true},
        {"interaction off", [](View& v) { v.setUserInteractionEnabled(false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = View::make({0, 0, 50, 50});
        auto child = View::make({10, 10, 20, 20});
        view->addSubview(child);
        c.change(*child);
        // (20, 20) lies inside the child (10...30). When the child is skipped, the touch lands on
        // the parent and does not return null.
        EXPECT_EQ(view->hitTest({20, 20}, nullptr), c.hit ? child : view);
    }
    // A disabled parent hides its children from touches too.
    auto parent = View::make({0, 0, 50, 50});
    parent->addSubview(View::make({0, 0, 50, 50}));
    parent->setUserInteractionEnabled(false);
    // The child covers the point, but the disabled parent returns null without looking at its
    // subviews.
    EXPECT_EQ(parent->hitTest({5, 5}, nullptr), nullptr);
}

/// A small view whose touch area reaches `margin` points beyond its bounds.
class GenerousView : public View {
public:
    using View::View;
    // Growing the bounds by 15 on every side accepts local points from −15 to 25 on each axis of
    // the 10 x 10 view.
    bool pointInside(gfx::Point p, const kit::Event*) const override {
        return bounds().insetBy(-15, -15).contains(p);
    }
};

TEST_F(HitTestTest, PointInsideOverrideEnlargesTheHitArea) {
    auto small = std::make_shared<GenerousView>(gfx::Rect(20, 20, 10, 10));
    root->addSubview(small);
    // Root point (10, 10) is (−10, −10) in the small view, which is inside the grown area. (4, 4)
    // maps to (−16, −16), which is outside it.
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), small);
    EXPECT_EQ(root->hitTest({4, 4}, nullptr), root);
    // The enlarged area also lets a subview outside the bounds take touches.
    auto cross = View::make({12, -14, 10, 10});
    small->addSubview(cross);
    // (40, 10) is (20, −10) in the small view. That point is outside its bounds but inside the
    // grown area, and inside the cross (x 12...22, y −14...−4). The walk into subviews depends on
    // the parent's pointInside passing first.
    EXPECT_EQ(root->hitTest({40, 10}, nullptr), cross);
}

TEST(ViewCoordinatesTest, ConversionBetweenTransformedSiblingsRoundTrips) {
    auto root = View::make({0, 0, 400, 400});
    auto a = View::make({50, 50, 100, 60});
    // The rotation combined with unequal scaling makes any mistake in the conversion order show up
    // in the round trip.
    a->setTransform(gfx::AffineTransform::makeRotation(0.7).scaled(1.5, 0.8));
    auto b = View::make({200, 180, 80, 80});
    // A nonzero bounds origin adds a content offset to the conversion on b's side.
    b->setBounds({-10, 5, 80, 80});
    b->setTransform(gfx::AffineTransform::makeRotation(-1.2));
    root->addSubview(a);
    root->addSubview(b);

    const gfx::Point p(12, 34);
    const gfx::Point inB = a->convertPointTo(p, b.get());
    EXPECT_TRUE(gfx::approxEqual(b->convertPointTo(inB, a.get()), p, 1e-9));
    EXPECT_TRUE(gfx::approxEqual(b->convertPointFrom(p, a.get()), inB, 1e-9));
    // Through the common superview by hand.
    const gfx::Point inRoot = a->convertPointTo(p, root.get());
    EXPECT_TRUE(gfx::approxEqual(root->convertPointTo(inRoot, b.get()), inB, 1e-9));

    // An untransformed case with known numbers: frame origins plus the bounds origin.
    auto c = View::make({10, 20, 50, 50});
    auto d = View::make({100, 200, 50, 50});
    d->setBounds({5, 5, 50, 50});
    root->addSubview(c);
    root->addSubview(d);
    // (0, 0) in c is (10, 20) in root. In d that is (10 − 100 + 5, 20 − 200 + 5) = (−85, −175);
    // the bounds origin is added back.
    EXPECT_EQ(c->convertPointTo({0, 0}, d.get()), gfx::Point(-85, -175));
    EXPECT_EQ(c->convertRectTo({0, 0, 10, 10}, root.get()), gfx::Rect(10, 20, 10, 10));
}

TEST(ViewCoordinatesTest, NullViewMeansWindowCoordinates) {
    auto window = Window::make({0, 0, 320, 480});
    auto view = View::make({30, 40, 10, 10});
    window->addSubview(view);
    // A null target means the window. With the window at the origin, (1, 1) becomes (30 + 1, 40 +
    // 1).
    EXPECT_EQ(view->convertPointTo({1, 1}, nullptr), gfx::Point(31, 41));
    EXPECT_EQ(view->convertPointFrom({31, 41}, nullptr), gfx::Point(1, 1));
}

// Collects each view's layer in subview order, to compare with a layer's sublayers.
std::vector<std::shared_ptr<kit::Layer>> layersOf(const std::vector<std::shared_ptr<View>>& v) {
    std::vector<std::shared_ptr<kit::Layer>> layers;
    for (const auto& view : v) {
        layers.push_back(view->layer());
    }
    return layers;
}

TEST(ViewHierarchyTest, OrderingOperationsKeepSubviewsAndLayersInStep) {
    auto parent = View::make();
    auto a = View::make();
    auto b = View::make();
    auto c = View::make();
    auto d = View::make();
    using List = std::vector<std::shared_ptr<View>>;
    parent->addSubview(a);
    parent->addSubview(b);
    // Inserting at index 1 between a and b gives a, c, b.
    parent->insertSubview(c, 1);
    EXPECT_EQ(parent->subviews(), (List{a, c, b}));
    parent->insertSubviewBelow(d, a);
    EXPECT_EQ(parent->subviews(), (List{d, a, c, b}));
    // d is already a subview, so it is moved next to c rather than added twice: a, c, d, b.
    parent->insertSubviewAbove(d, c);
    EXPECT_EQ(parent->subviews(), (List{a, c, d, b}));
    // Bringing a view to the front moves it to the end of the list.
    parent->bringSubviewToFront(a);
    EXPECT_EQ(parent->subviews(), (List{c, d, b, a}));
    parent->sendSubviewToBack(b);
    EXPECT_EQ(parent->subviews(), (List{b, c, d, a}));
    parent->exchangeSubviews(0, 3);
    EXPECT_EQ(parent->subviews(), (List{a, c, d, b}));
    // Each reorder has to move the layers in the same way as the subviews.
    EXPECT_EQ(parent->layer()->sublayers(), layersOf(parent->subviews()));

    // A sublayer added by hand stays above the subviews that were there before it.
    auto extra = kit::Layer::make();
    // The added sublayer is not tied to any subview.
    parent->layer()->addSublayer(extra);
    auto e = View::make();
    // Index 1 counts subviews only, so e's layer goes after a's layer and the hand-added layer
    // stays last.
    parent->insertSubview(e, 1);
    EXPECT_EQ(parent->subviews(), (List{a, e, c, d, b}));
    const auto& sublayers = parent->layer()->sublayers();
    EXPECT_EQ(sublayers.back(), extra);
    EXPECT_EQ(std::vector<std::shared_ptr<kit::Layer>>(sublayers.begin(), sublayers.end() - 1),
              layersOf(parent->subviews()));

    // Removal detaches the layer from the superlayer as well as the view from the superview.
    c->removeFromSuperview();
    EXPECT_EQ(parent->subviews(), (List{a, e, d, b}));
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_EQ(c->layer()->superlayer(), nullptr);

    // Adding a view elsewhere takes it from its old superview.
    auto other = View::make();
    // a is not removed by hand first; the new superview takes it from the old one.
    other->addSubview(a);
    EXPECT_EQ(parent->subviews(), (List{e, d, b}));
    EXPECT_EQ(a->superview(), other);

    a->setTag(7);
    EXPECT_EQ(other->viewWithTag(7), a);
    EXPECT_EQ(other->viewWithTag(8), nullptr);
}

/// Records its hierarchy hooks.
class RecordingView : public View {
public:
    // The log is held by reference, so the caller's vector must outlive the view.
    RecordingView(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name)), m_log(log) {}
    void willMoveToSuperview(View* s) override {
        m_log.push_back(m_name + ".willMoveToSuperview(" + (s ? "view" : "null") + ")");
    }
    void didMoveToSuperview() override { m_log.push_back(m_name + ".didMoveToSuperview"); }
    void willMoveToWindow(Window* w) override {
        m_log.push_back(m_name + ".willMoveToWindow(" + (w ? "window" : "null") + ")");
        // Records whether window() is already set while the will-hook runs.
        windowDuringWill.push_back(window() != nullptr);
    }
    void didMoveToWindow() override {
        m_log.push_back(m_name + ".didMoveToWindow");
        windowDuringDid.push_back(window() != nullptr);
    }
    // onLayout lets a test run code inside the layout pass itself.
    void layoutSubviews() override {
        ++layoutCount;
        if (onLayout) {
            onLayout();
        }
    }
    // Filling the bounds makes this a view that really draws, so it keeps a backing.
    void drawRect(gfx::Canvas& canvas, const gfx::Rect&) override {
        ++drawCount;
        canvas.setFillColor(gfx::Color(1, 0, 0));
        canvas.fillRect(bounds());
    }

    std::vector<bool> windowDuringWill, windowDuringDid;
    int layoutCount = 0;
    int drawCount = 0;
    // Called from layoutSubviews when set; left empty, it does nothing.
    std::function<void()> onLayout;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST_F(KitTest, HierarchyHooksRunInOrderAroundTheMove) {
    std::vector<std::string> log;
    auto window = Window::make({0, 0, 100, 100});
    auto container = View::make();
    auto view = std::make_shared<RecordingView>("v", log);
    auto child = std::make_shared<RecordingView>("c", log);
    // The log is cleared so that hooks from attaching the child do not count.
    view->addSubview(child);
    log.clear();

    // container has no window, so only the superview hooks run, and the child's hooks do not run.
    container->addSubview(view); // no window yet
    EXPECT_EQ(log,
              (std::vector<std::string>{"v.willMoveToSuperview(view)", "v.didMoveToSuperview"}));
    log.clear();

    // Adding an ancestor to a window sends window hooks to every descendant, parent first: all the
    // will-hooks, then all the did-hooks. v gets no superview hooks because its superview does not
    // change.
    window->addSubview(container);
    EXPECT_EQ(log,
              (std::vector<std::string>{"v.willMoveToWindow(window)", "c.willMoveToWindow(window)",
                                        "v.didMoveToWindow", "c.didMoveToWindow"}));
    // window() is still unset during the will-hook and set by the did-hook.
    EXPECT_EQ(view->windowDuringWill, std::vector<bool>{false});
    EXPECT_EQ(view->windowDuringDid, std::vector<bool>{true});
    log.clear();

    view->removeFromSuperview();
    // On removal, the window hooks run between willMoveToSuperview and didMoveToSuperview.
    EXPECT_EQ(log,
              (std::vector<std::string>{"v.willMoveToSuperview(null)", "v.willMoveToWindow(null)",
                                        "c.willMoveToWindow(null)", "v.didMoveToWindow",
                                        "c.didMoveToWindow", "v.didMoveToSuperview"}));
    EXPECT_EQ(child->window(), nullptr);
}

TEST_F(KitTest, LayoutRequestsCoalesceIntoOnePassBeforeTheLoopWaits) {
    std::vector<std::string> log;
    auto window = Window::make({0, 0, 100, 100});
    auto view = std::make_shared<RecordingView>("v", log);
    auto child = std::make_shared<RecordingView>("c", log);
    view->addSubview(child);
    window->addSubview(view);
    window->makeKeyAndVisible();
    // Showing the window runs one initial layout pass over both views.
    runUntilIdle();
    EXPECT_EQ(view->layoutCount, 1);
    EXPECT_EQ(child->layoutCount, 1);

    view->setNeedsLayout();
    view->setNeedsLayout();
    // The size change from the setFrame call joins the pending request instead of causing a pass
    // of its own.
    view->setFrame({0, 0, 50, 50});
    child->setNeedsLayout();
    EXPECT_EQ(view->layoutCount, 1); // nothing until the pass
    runUntilIdle();
    // Four requests give one pass. The child is laid out again because it asked for it.
    EXPECT_EQ(view->layoutCount, 2);
    EXPECT_EQ(child->layoutCount, 2);
    // Without new requests, running the loop lays nothing out.
    runUntilIdle();
    EXPECT_EQ(view->layoutCount, 2);

    // A parent that resizes its child in layoutSubviews gets the child laid out in the same
    // pass; layoutIfNeeded runs it at once.
    view->onLayout = [&] { child->setFrame({0, 0, view->bounds().size.width / 2, 10}); };
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->layoutCount, 3);
    EXPECT_EQ(child->layoutCount, 3);
    // layoutIfNeeded on a child starts from the outermost ancestor that needs layout.
    view->setNeedsLayout();
    child->layoutIfNeeded();
    EXPECT_EQ(view->layoutCount, 4);
}

TEST_F(KitTest, DisplayRequestsCoalesceAndOnlyDrawingViewsKeepABacking) {
    std::vector<std::string> log;
    auto window = Window::make({0, 0, 100, 100});
    auto drawing = std::make_shared<RecordingView>("d", log);
    drawing->setFrame({0, 0, 20, 20});
    // A plain view draws nothing, so it should end up with no backing.
    auto plain = View::make({0, 0, 20, 20});
    window->addSubview(drawing);
    window->addSubview(plain);
    window->makeKeyAndVisible();
    runUntilIdle();
    EXPECT_EQ(drawing->drawCount, 1);
    EXPECT_FALSE(drawing->layer()->backing().isNull());
    EXPECT_TRUE(plain->layer()->backing().isNull());

    // Two requests give a single draw on the next pass.
    drawing->setNeedsDisplay();
    drawing->setNeedsDisplay();
    runUntilIdle();
    EXPECT_EQ(drawing->drawCount, 2);
    // The default content mode stretches the old picture on resize; Redraw draws again.
    drawing->setFrame({0, 0, 40, 40});
    runUntilIdle();
    EXPECT_EQ(drawing->drawCount, 2);
    // With Redraw, the next size change asks for a fresh draw.
    drawing->setContentMode(kit::ContentMode::Redraw);
    drawing->setFrame({0, 0, 30, 30});
    runUntilIdle();
    EXPECT_EQ(drawing->drawCount, 3);
}

/// Counts its drawRect calls and draws nothing of its own (the base's drawRect).
class ViewTestPlainCounting : public View {
public:
    using View::View;
    // Counts the attempt and then draws nothing, as the base does.
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override {
        ++tries;
        View::drawRect(canvas, rect);
    }
    int tries = 0;
};

// A view learns that it draws nothing by trying once, into a backing of its size; a second view
// of the same class does not try again (a new screen of plain full-size views used to take and
// clear a backing for each of them on its first frame). Drawing classes keep drawing.
TEST_F(KitTest, AClassFoundDrawingNothingIsNotTriedAgainForItsOtherViews) {
    // The log exists only because RecordingView's constructor takes one.
    std::vector<std::string> log;
    auto window = Window::make({0, 0, 100, 100});
    auto first = std::make_shared<ViewTestPlainCounting>(gfx::Rect{0, 0, 50, 50});
    window->addSubview(first);
    window->makeKeyAndVisible();
    runUntilIdle();
    ASSERT_LE(first->tries, 1); // once at most (none when an earlier case taught the class)

    auto second = std::make_shared<ViewTestPlainCounting>(gfx::Rect{50, 50, 50, 50});
    auto drawing = std::make_shared<RecordingView>("d", log);
    drawing->setFrame({0, 50, 20, 20});
    auto drawingToo = std::make_shared<RecordingView>("e", log);
    drawingToo->setFrame({50, 0, 20, 20});
    window->addSubview(second);
    window->addSubview(drawing);
    window->addSubview(drawingToo);
    runUntilIdle();
    // The class is already known to draw nothing, so the second view is neither drawn nor given a
    // backing.
    EXPECT_EQ(second->tries, 0);
    EXPECT_TRUE(second->layer()->backing().isNull());
    // Views of a drawing class are drawn and keep their backings.
    for (const auto& view : {drawing, drawingToo}) {
        EXPECT_EQ(view->drawCount, 1);
        EXPECT_FALSE(view->layer()->backing().isNull());
    }
}

// The parent grows by 100 in width and 50 in height. "flexible size": 30 + 100 = 130 and 40 + 50 =
// 90. "flexible left and top": 10 + 100 = 110 and 20 + 50 = 70. "centred": the left margin 10 and
// the right margin 60 share the 100 in proportion, so x = 10 + 100 × 10 / 70 ≈ 24.29.
TEST(ViewAutoresizingTest, MasksSpreadTheSizeChange) {
    using kit::Autoresizing;
    struct Case {
        const char* name;
        Autoresizing mask;
        gfx::Rect expected;
    };
    // Child at (10, 20, 30, 40) in a 100 x 100 parent that grows to 200 x 150.
    const Case cases[] = {
        {"none", Autoresizing::None, {10, 20, 30, 40}},
        {"flexible size",
         Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight,
         {10, 20, 130, 90}},
        {"flexible left and top",
         Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleTopMargin,
         {110, 70, 30, 40}},
        {"centred",
         Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin,
         {10 + 100.0 * 10 / 70, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = View::make({0, 0, 100, 100});
        auto child = View::make({10, 20, 30, 40});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // Growing the parent's frame applies each child's mask.
        parent->setFrame({0, 0, 200, 150});
        // The centred case has a repeating fraction, so the test compares with a tolerance.
        EXPECT_TRUE(gfx::approxEqual(child->frame(), c.expected, 1e-9))
            << child->frame().origin.x << " " << child->frame().size.width;
    }
}

/// Accepts first-responder status and records keys.
class Field : public View {
public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    // While false, the field refuses to give up first-responder status.
    bool canResignFirstResponder() const override { return allowResign; }
    void keyDown(const kit::KeyEvent& e) override { keys.push_back(e.characters); }
    bool allowResign = true;
    std::vector<std::string> keys;
};

TEST_F(KitTest, FirstResponderIsTrackedByTheWindow) {
    auto window = Window::make({0, 0, 100, 100});
    auto a = std::make_shared<Field>(gfx::Rect(0, 0, 10, 10));
    auto b = std::make_shared<Field>(gfx::Rect(0, 0, 10, 10));
    auto loose = std::make_shared<Field>(gfx::Rect(0, 0, 10, 10));
    window->addSubview(a);
    window->addSubview(b);
    // Neither a view outside a window nor a plain view, which does not accept the status, can
    // become first responder.
    EXPECT_FALSE(loose->becomeFirstResponder()); // not in a window
    EXPECT_FALSE(View::make()->becomeFirstResponder());
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    a->allowResign = false;
    // a refuses to resign, so b cannot take over.
    EXPECT_FALSE(b->becomeFirstResponder());
    a->allowResign = true;
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_EQ(window->firstResponder(), b);
    b->removeFromSuperview();
    // Removing the first responder from the window clears the window's record of it.
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(KitTest, ResponderChainGoesThroughTheControllerOfARootView) {
    auto window = Window::make({0, 0, 100, 100});
    auto controller = kit::ViewController::make();
    window->setRootViewController(controller);
    auto button = View::make({0, 0, 10, 10});
    controller->view()->addSubview(button);
    // The chain goes from button to the controller's root view, to the controller, then to the
    // window.
    EXPECT_EQ(button->nextResponder(), controller->view());
    EXPECT_EQ(controller->view()->nextResponder(), controller);
    EXPECT_EQ(controller->nextResponder(), window);
}

TEST(ViewTintTest, TintColorIsInheritedUntilSet) {
    auto parent = View::make();
    auto child = View::make();
    parent->addSubview(child);
    const gfx::Color red(1, 0, 0);
    parent->setTintColor(red);
    EXPECT_EQ(child->tintColor(), red);
    // A value set on the child overrides the inherited one.
    child->setTintColor(gfx::Color(0, 1, 0));
    EXPECT_EQ(child->tintColor(), gfx::Color(0, 1, 0));
    // Clearing it with nullopt brings back the parent's red.
    child->setTintColor(std::nullopt);
    EXPECT_EQ(child->tintColor(), red);
}

} // namespace
