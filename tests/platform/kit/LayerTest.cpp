// Layer model: key paths, transform decomposition, the animation list and presentation, the
// implicit-action hook, tree operations and coordinate conversion.

#include "KitTestSupport.h"

#include "platform/base/Log.h"
#include "platform/kit/LayerProperties.h"
#include "platform/kit/ShapeLayer.h"
#include "platform/kit/Transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using kit::AnimatableValue;
using kit::Layer;
using kit::LayerProperties;

/// Moves one double key path linearly from `from` to `to` over [begin, begin + duration].
class LinearAnimation : public kit::LayerAnimation {
public:
    // Stores the key path, the two end values and the time window [begin, begin + duration] that
    // apply reads.
    LinearAnimation(std::string keyPath, double from, double to, double begin, double duration)
        : m_keyPath(std::move(keyPath)), m_from(from), m_to(to), m_begin(begin),
          m_duration(duration) {}

    // t is the elapsed share of the window, clamped to [0, 1], so the animation writes from before
    // it starts and to after it ends. For example, 0 to 100 over 2 seconds, read 0.5 seconds in,
    // gives t = 0.25 and a value of 25.
    void apply(LayerProperties& p, double now) const override {
        const double t = std::clamp((now - m_begin) / m_duration, 0.0, 1.0);
        p.setValueForKeyPath(m_keyPath, m_from + (m_to - m_from) * t);
    }
    // Finished from the moment now reaches begin + duration, including that moment itself.
    bool isFinished(double now) const override { return now >= m_begin + m_duration; }
    // True by default, so the layer drops the animation once it finishes. A test sets it to false
    // to keep the animation holding its last value.
    bool isRemovedOnCompletion() const override { return m_removed; }
    // Records each stop in order: true for a completion, false for a replacement or a removal.
    void didStop(Layer&, bool finished) override { stops.push_back(finished); }

    bool m_removed = true;
    std::vector<bool> stops;

private:
    std::string m_keyPath;
    double m_from, m_to, m_begin, m_duration;
};

// A single LayerProperties is shared across the table, so later rows see earlier writes. Sub-paths
// write into the whole value: position.x = 7 over (3, 4) gives (7, 4), and bounds.size.width = 55
// over (1, 2, 30, 40) gives (1, 2, 55, 40).
TEST(LayerPropertiesTest, KeyPathsReadAndWriteTheirParts) {
    LayerProperties p;
    struct Case {
        const char* keyPath;
        AnimatableValue value;
    };
    const Case cases[] = {
        {"opacity", 0.25},
        {"position", gfx::Point(3, 4)},
        {"position.x", 7.0},
        {"bounds", gfx::Rect(1, 2, 30, 40)},
        {"bounds.size.width", 55.0},
        {"anchorPoint", gfx::Point(0, 1)},
        {"cornerRadius", 6.0},
        {"backgroundColor", gfx::Color(1, 0, 0)},
        {"shadowOffset", gfx::Size(2, 3)},
        {"lineDashPhase", 15.0},
        {"strokeEnd", 0.5},
        {"path", gfx::Path::rect({0, 0, 5, 5})},
        {"colors", std::vector<gfx::Color>{gfx::Color::white(), gfx::Color::black()}},
        {"locations", std::vector<double>{0, 0.3, 1}},
        {"hidden", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyPath);
        ASSERT_TRUE(p.setValueForKeyPath(c.keyPath, c.value));
        const auto read = p.valueForKeyPath(c.keyPath);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(*read == c.value);
    }
    EXPECT_EQ(p.position, gfx::Point(7, 4));
    EXPECT_EQ(p.bounds, gfx::Rect(1, 2, 55, 40));

    // Unknown key paths and wrong types change nothing.
    EXPECT_FALSE(p.setValueForKeyPath("nonsense", 1.0));
    // A double for the point-valued "position" is the wrong type, so it is refused and the
    // position stays (7, 4).
    EXPECT_FALSE(p.setValueForKeyPath("position", 1.0));
    EXPECT_FALSE(p.valueForKeyPath("nonsense").has_value());
    EXPECT_EQ(p.position, gfx::Point(7, 4));
}

// The transform is built from a scale of 2, a z rotation of 0.5 and a translation of (10, 20).
// Each sub-path reads its own part back, and writing one part rebuilds the matrix with the other
// parts unchanged.
TEST(LayerPropertiesTest, TransformSubPathsKeepTheOtherParts) {
    LayerProperties p;
    p.transform = gfx::Transform3D::makeScale(2, 2)
                      .concatenating(gfx::Transform3D::makeRotationZ(0.5))
                      .concatenating(gfx::Transform3D::makeTranslation(10, 20));
    EXPECT_NEAR(std::get<double>(*p.valueForKeyPath("transform.scale")), 2, 1e-12);
    EXPECT_NEAR(std::get<double>(*p.valueForKeyPath("transform.rotation.z")), 0.5, 1e-12);
    EXPECT_NEAR(std::get<double>(*p.valueForKeyPath("transform.translation.x")), 10, 1e-12);

    ASSERT_TRUE(p.setValueForKeyPath("transform.rotation.z", std::numbers::pi / 2));
    const auto expected = gfx::Transform3D::makeScale(2, 2)
                              .concatenating(gfx::Transform3D::makeRotationZ(std::numbers::pi / 2))
                              .concatenating(gfx::Transform3D::makeTranslation(10, 20));
    EXPECT_TRUE(gfx::approxEqual(p.transform, expected, 1e-12));

    ASSERT_TRUE(p.setValueForKeyPath("transform.scale", 3.0));
    EXPECT_NEAR(std::get<double>(*p.valueForKeyPath("transform.rotation")), std::numbers::pi / 2,
                1e-12);
    // The y scale being 3 shows that "transform.scale" sets both axes. m42 holds the y
    // translation, which is still 20.
    EXPECT_NEAR(kit::TransformParts::decompose(p.transform).scaleY, 3, 1e-12);
    EXPECT_NEAR(p.transform.m42, 20, 1e-12);
}

TEST(LayerPropertiesTest, NegativeScaleSurvivesTheRoundTrip) {
    // A y flip, that is a scale of (1, -1), must come back as the same matrix after decompose and
    // compose, within 1e-12.
    const auto flipped = gfx::Transform3D::makeScale(1, -1);
    const auto parts = kit::TransformParts::decompose(flipped);
    EXPECT_TRUE(gfx::approxEqual(parts.compose(), flipped, 1e-12));
}

// The fixture's m_clock gives the current time for addAnimation and presentation.
class LayerAnimationTest : public kittest::KitTest {};

// Both animations start at t0. Half a second later, the presentation shows opacity 0.5 (0 to 1
// over 1 second) and position.x 25 (0 to 100 over 2 seconds), while the model opacity stays 1.
TEST_F(LayerAnimationTest, PresentationAppliesAnimationsInOrderAndModelStays) {
    auto layer = Layer::make();
    layer->setOpacity(1);
    const double t0 = m_clock.now();
    auto first = std::make_shared<LinearAnimation>("opacity", 0, 1, t0, 1);
    auto second = std::make_shared<LinearAnimation>("position.x", 0, 100, t0, 2);
    layer->addAnimation(first, "fade");
    layer->addAnimation(second, "move");
    // Keys are listed in the order the animations were added.
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"fade", "move"}));

    m_clock.advance(0.5);
    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 0.5);
    EXPECT_DOUBLE_EQ(layer->presentation().position.x, 25);
    EXPECT_DOUBLE_EQ(layer->opacity(), 1);

    // Same key: the old one is replaced and told it did not finish.
    auto replacement = std::make_shared<LinearAnimation>("opacity", 1, 1, t0, 1);
    // Adding under the existing key "fade" stops the first animation with false. It also moves the
    // key to the end of the order, giving "move" then "fade".
    layer->addAnimation(replacement, "fade");
    EXPECT_EQ(first->stops, std::vector<bool>{false});
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"move", "fade"}));
    EXPECT_EQ(layer->animation("fade"), replacement);
}

// Both animations span one second. At t0 the tick reports running work. One second later, both are
// finished: "a" is dropped after a stop with true, while "b" stays without a stop because
// m_removed is false.
TEST_F(LayerAnimationTest, TickDropsFinishedAnimationsThatAreRemovedOnCompletion) {
    auto layer = Layer::make();
    const double t0 = m_clock.now();
    auto removed = std::make_shared<LinearAnimation>("opacity", 0, 0.5, t0, 1);
    auto kept = std::make_shared<LinearAnimation>("cornerRadius", 0, 8, t0, 1);
    kept->m_removed = false;
    layer->addAnimation(removed, "a");
    layer->addAnimation(kept, "b");

    // tickAnimations is static: it is handed only a time and still reaches this layer's
    // animations.
    EXPECT_TRUE(Layer::tickAnimations(m_clock.now()));
    m_clock.advance(1.0);
    // At t0 + 1 it returns false, because the one animation left is finished and only held.
    EXPECT_FALSE(Layer::tickAnimations(m_clock.now()));
    EXPECT_EQ(removed->stops, std::vector<bool>{true});
    EXPECT_TRUE(kept->stops.empty());
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"b"});
    // The kept animation holds its last value over the model.
    EXPECT_DOUBLE_EQ(layer->presentation().cornerRadius, 8);
    // The dropped opacity animation no longer applies, so the presentation shows the model opacity
    // of 1.
    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 1);

    // Removing the kept animation stops it with false, because it is removed rather than finished.
    layer->removeAllAnimations();
    EXPECT_EQ(kept->stops, std::vector<bool>{false});
    EXPECT_FALSE(layer->hasAnimations());
}

// subtreeStamp changes when a tick at a new time moves values or when the animation list changes.
// A second tick at the same t0 + 0.1 leaves it as it was.
TEST_F(LayerAnimationTest, ARunningAnimationChangesItsLayerOncePerMomentTicked) {
    // Several commits may tick within one frame; only a tick at a later time shows new values.
    auto layer = Layer::make();
    const double t0 = m_clock.now();
    layer->addAnimation(std::make_shared<LinearAnimation>("opacity", 0, 1, t0, 1), "fade");
    EXPECT_TRUE(Layer::tickAnimations(t0 + 0.1));
    const auto ticked = layer->subtreeStamp();
    EXPECT_TRUE(Layer::tickAnimations(t0 + 0.1));
    EXPECT_EQ(layer->subtreeStamp(), ticked);
    // A change of the animations at the same moment still counts, and so does a later tick.
    layer->addAnimation(std::make_shared<LinearAnimation>("cornerRadius", 0, 4, t0, 1), "round");
    const auto added = layer->subtreeStamp();
    EXPECT_NE(added, ticked);
    EXPECT_TRUE(Layer::tickAnimations(t0 + 0.2));
    EXPECT_NE(layer->subtreeStamp(), added);
    layer->removeAllAnimations();
}

/// A layer whose implicit action for "opacity" is a recorded animation.
class ActionLayer : public Layer {
public:
    // Records the key and the current opacity, then returns an animation whose from and to both
    // equal that opacity, with a zero-length window at time 0.
    std::shared_ptr<kit::LayerAnimation> actionForKey(std::string_view key) override {
        asked.emplace_back(key);
        // The action sees the old value: it is asked before the model changes.
        oldValues.push_back(opacity());
        return std::make_shared<LinearAnimation>(std::string(key), opacity(), opacity(), 0, 0);
    }
    std::vector<std::string> asked;
    std::vector<double> oldValues;
};

// setOpacity(0.5) asks once, for "opacity", and sees the old value 1.0. The action it gets back is
// added under that key. Later checks count the keys asked for to show which setters asked.
TEST_F(LayerAnimationTest, SettersAskForActionsUnlessTheTransactionDisablesThem) {
    auto layer = std::make_shared<ActionLayer>();
    layer->setOpacity(0.5);
    EXPECT_EQ(layer->asked, std::vector<std::string>{"opacity"});
    EXPECT_EQ(layer->oldValues, std::vector<double>{1.0});
    EXPECT_NE(layer->animation("opacity"), nullptr);

    {
        kit::Transaction::DisableActionsScope scope;
        layer->setOpacity(0.25);
        layer->setPosition({1, 1});
    }
    // Neither setter inside the scope asked, so the count is still 1.
    EXPECT_EQ(layer->asked.size(), 1u);
    layer->setPosition({2, 2});
    EXPECT_EQ(layer->asked.back(), "position");
    // Setting the value it already has is no change and asks nothing.
    layer->setPosition({2, 2});
    EXPECT_EQ(layer->asked.size(), 2u);
    // A key path asks for the action of the property it belongs to.
    EXPECT_TRUE(layer->setValueForKeyPath("transform.rotation.z", 0.5));
    EXPECT_EQ(layer->asked.back(), "transform");
    // A bad sub-path is refused without asking for anything, so the count stays at 3.
    EXPECT_FALSE(layer->setValueForKeyPath("transform.bogus", 0.5));
    EXPECT_EQ(layer->asked.size(), 3u);
}

// The inner Scope starts with the outer one's disabled setting. Re-enabling inside it lasts only
// until it ends. Outside every scope, setDisableActions holds until flushImplicit ends the
// implicit transaction.
TEST(TransactionTest, NestedScopesRestoreTheOuterSettingsAndTheImplicitOneIsFlushed) {
    EXPECT_TRUE(kit::Transaction::actionsEnabled());
    {
        kit::Transaction::DisableActionsScope outer;
        {
            kit::Transaction::Scope inner;
            EXPECT_FALSE(kit::Transaction::actionsEnabled());
            kit::Transaction::setDisableActions(false);
            EXPECT_TRUE(kit::Transaction::actionsEnabled());
        }
        EXPECT_FALSE(kit::Transaction::actionsEnabled());
    }
    kit::Transaction::setDisableActions(true);
    kit::Transaction::commit(); // unmatched: ignored
    EXPECT_FALSE(kit::Transaction::actionsEnabled());
    kit::Transaction::flushImplicit();
    EXPECT_TRUE(kit::Transaction::actionsEnabled());
}

// addSublayer appends and insertSublayer(c, 0) puts c first. insertSublayerAbove(c, b) moves c to
// just after b, and insertSublayerBelow(c, a) moves it to just before a. Each layer stays under
// one parent at a time.
TEST(LayerTreeTest, SublayerOperationsKeepOneParentAndRefuseCycles) {
    auto root = Layer::make();
    auto a = Layer::make();
    auto b = Layer::make();
    auto c = Layer::make();
    root->addSublayer(a);
    root->addSublayer(b);
    root->insertSublayer(c, 0);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, a, b}));
    root->insertSublayerAbove(c, b);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, b, c}));
    root->insertSublayerBelow(c, a);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, a, b}));

    a->addSublayer(b); // moves b
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, a}));
    EXPECT_EQ(b->superlayer(), a);

    // The sink drops every log line while in scope, which keeps the cycle refusal's message out of
    // the output.
    base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    b->addSublayer(root); // a cycle: refused
    EXPECT_EQ(root->superlayer(), nullptr);
    EXPECT_TRUE(b->sublayers().empty());

    auto d = Layer::make();
    // d takes a's place in the list, and a is left without a superlayer.
    root->replaceSublayer(a, d);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, d}));
    EXPECT_EQ(a->superlayer(), nullptr);

    // A mask is not a sublayer; making it one takes it from its owner.
    auto mask = Layer::make();
    root->setMask(mask);
    EXPECT_EQ(mask->superlayer(), nullptr);
    d->addSublayer(mask);
    EXPECT_EQ(root->mask(), nullptr);
}

// clearNeedsRedraw resets a flag that is static on Layer. A change to the child sets it again and
// gives the root a new stamp equal to the child's.
TEST(LayerTreeTest, ChangesMarkAncestorsAndTheRedrawFlag) {
    auto root = Layer::make();
    auto child = Layer::make();
    root->addSublayer(child);
    const auto before = root->subtreeStamp();
    Layer::clearNeedsRedraw();
    child->setBackgroundColor(gfx::Color::white());
    EXPECT_TRUE(Layer::needsRedraw());
    EXPECT_NE(root->subtreeStamp(), before);
    EXPECT_EQ(root->subtreeStamp(), child->subtreeStamp());
}

// With the default centre anchor, a 100 by 50 bounds at position (200, 100) gives a frame origin
// of (200 - 50, 100 - 25) = (150, 75). An anchor of (0, 0) puts the origin at the position. A
// scale of 2 doubles the frame size about that anchor.
TEST(LayerGeometryTest, FrameFollowsAnchorPositionAndTransform) {
    auto layer = Layer::make();
    layer->setBounds({0, 0, 100, 50});
    layer->setPosition({200, 100});
    EXPECT_EQ(layer->frame(), gfx::Rect(150, 75, 100, 50));
    layer->setAnchorPoint({0, 0});
    EXPECT_EQ(layer->frame(), gfx::Rect(200, 100, 100, 50));
    layer->setTransform(gfx::Transform3D::makeScale(2, 2));
    EXPECT_EQ(layer->frame(), gfx::Rect(200, 100, 200, 100));
    // With the scale-2 transform still set, the frame {10, 10, 40, 40} leaves the bounds at 40 by
    // 40 and the position at (10, 10).
    layer->setFrame({10, 10, 40, 40});
    EXPECT_EQ(layer->bounds().size, gfx::Size(40, 40));
    EXPECT_EQ(layer->position(), gfx::Point(10, 10));
}

// The card is 200 by 200 with a centre anchor at (200, 200). A local point is shifted by (-100,
// -100) to the anchor, tilted, then moved by the position; (150, 40) becomes tilt(50, -60) + (200,
// 200). The root's anchor is (0, 0) and its bounds origin is 0, so its points are used as they
// are.
TEST(LayerGeometryTest, PerspectiveConversionFollowsTheHomographyBothWays) {
    auto root = Layer::make();
    root->setBounds({0, 0, 400, 400});
    root->setAnchorPoint({0, 0});
    auto card = Layer::make();
    card->setBounds({0, 0, 200, 200});
    card->setPosition({200, 200});
    const auto tilt = gfx::Transform3D::makePerspectiveRotationY(0.6, 0.002);
    card->setTransform(tilt);
    root->addSublayer(card);

    const gfx::Point local(150, 40);
    const gfx::Point expected = *tilt.apply(local - gfx::Point(100, 100)) + gfx::Point(200, 200);
    const gfx::Point inRoot = card->convertPointTo(local, root.get());
    EXPECT_TRUE(gfx::approxEqual(inRoot, expected, 1e-9));
    // convertPointFrom must undo the mapping back to the same local point.
    EXPECT_TRUE(gfx::approxEqual(card->convertPointFrom(inRoot, root.get()), local, 1e-9));

    // Hit testing goes through the inverse map.
    EXPECT_EQ(root->hitTest(expected), card);
}

TEST(ShapeLayerTest, TrimmedPathKeepsTheRequestedStretch) {
    const gfx::Path line = [] {
        gfx::Path p;
        p.moveTo({0, 0});
        p.lineTo({100, 0});
        p.lineTo({100, 100});
        return p;
    }();
    const gfx::Path part = kit::ShapeLayer::trimmedPath(line, 0.25, 0.75);
    const gfx::Rect box = part.bounds();
    EXPECT_TRUE(gfx::approxEqual(box, gfx::Rect(50, 0, 50, 50), 1e-6)) << box.origin.x;
    EXPECT_TRUE(kit::ShapeLayer::trimmedPath(line, 0.5, 0.5).isEmpty());
}

/// Fills one rectangle (layer points) in one colour, or draws nothing.
class RectDelegate : public kit::LayerDelegate {
public:
    // Returns false without drawing while rect is null; otherwise it fills rect in color and
    // returns true. The large-layer test expects no backing after a false return.
    bool drawLayer(Layer&, gfx::Canvas& canvas) override {
        if (rect.isNull()) {
            return false;
        }
        canvas.setFillColor(color);
        canvas.fillRect(rect);
        return true;
    }
    gfx::Rect rect = gfx::Rect::null();
    gfx::Color color = gfx::Color(0, 0, 1);
};

// The first display draws a blue 20 by 10 rectangle at the top left of a 40 by 30 layer. The
// redraw puts red at (20, 10, 20, 10). The backing memory is reused only when the size is
// unchanged and the test holds no copy. Every redraw starts clear, so the blue must be gone from
// the new picture.
TEST(LayerBackingTest, ARedrawReusesTheBackingUnlessSomethingElseHoldsIt) {
    const kittest::Rgba blue{0, 0, 255, 255};
    const kittest::Rgba red{255, 0, 0, 255};
    const kittest::Rgba clear{0, 0, 0, 0};
    struct Case {
        const char* name;
        bool holdOldPicture;
        gfx::Rect newBounds;
        bool expectSameMemory;
    };
    const Case cases[] = {
        {"redrawn alone", false, {0, 0, 40, 30}, true},
        {"the old picture is held", true, {0, 0, 40, 30}, false},
        {"resized", false, {0, 0, 40, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectDelegate delegate;
        auto layer = Layer::make();
        layer->setDelegate(&delegate);
        layer->setBounds({0, 0, 40, 30});
        delegate.rect = {0, 0, 20, 10};
        layer->display();
        gfx::Image old = layer->backing();
        ASSERT_FALSE(old.isNull());
        // The pixel address is kept only to compare memory identity after the redraw.
        const unsigned char* oldMemory = old.pixels()->bytes();
        if (!c.holdOldPicture) {
            // Dropping the test's copy leaves the layer as the only holder of the old picture.
            old = gfx::Image();
        }
        layer->setBounds(c.newBounds);
        delegate.rect = {20, 10, 20, 10};
        delegate.color = gfx::Color(1, 0, 0);
        layer->display();
        const gfx::Image& redrawn = layer->backing();
        ASSERT_FALSE(redrawn.isNull());
        EXPECT_EQ(redrawn.pixels()->bytes() == oldMemory, c.expectSameMemory);
        // Point coordinates are multiplied by the backing scale to find their pixels.
        const double s = redrawn.scale();
        EXPECT_TRUE(kittest::near(kittest::pixel(redrawn, static_cast<int>(5 * s), 5), clear));
        EXPECT_TRUE(kittest::near(
            kittest::pixel(redrawn, static_cast<int>(30 * s), static_cast<int>(15 * s)), red));
        if (c.holdOldPicture) {
            // The held copy must still show the first picture: blue at the top left, and clear
            // where the red now goes.
            EXPECT_TRUE(kittest::near(kittest::pixel(old, 5, 5), blue));
            EXPECT_TRUE(kittest::near(
                kittest::pixel(old, static_cast<int>(30 * s), static_cast<int>(15 * s)), clear));
        }
        // Detached before the delegate, a stack object, goes out of scope at the end of the
        // iteration.
        layer->setDelegate(nullptr);
    }
}

// The first display runs with a null rect, so the delegate declines and the layer keeps no
// backing. After the rect is set, every pixel outside the 10 by 10 blue square must be clear,
// including the far corner and the pixel just right of the square at x 11.
TEST(LayerBackingTest, ALargeLayerDrawsOnCleanPixelsAndKeepsNoneWhenItDrawsNothing) {
    // Large enough for mapped pixel pages, which may come back from an earlier buffer.
    RectDelegate delegate;
    auto layer = Layer::make();
    layer->setDelegate(&delegate);
    layer->setBounds({0, 0, 1000, 800});
    layer->display();
    EXPECT_TRUE(layer->backing().isNull());

    delegate.rect = {0, 0, 10, 10};
    // displayIfNeeded draws here because setNeedsDisplay marked the layer just before.
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
    const gfx::Image& drawn = layer->backing();
    ASSERT_FALSE(drawn.isNull());
    const double s = drawn.scale();
    EXPECT_TRUE(kittest::near(kittest::pixel(drawn, 2, 2), {0, 0, 255, 255}));
    for (const gfx::Point p : {gfx::Point(500, 400), gfx::Point(999, 799), gfx::Point(11, 0)}) {
        EXPECT_TRUE(kittest::near(
            kittest::pixel(drawn, static_cast<int>(p.x * s), static_cast<int>(p.y * s)),
            {0, 0, 0, 0}));
    }
    layer->setDelegate(nullptr);
}

} // namespace
