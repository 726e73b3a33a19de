// Partial redraw: after a change, Window::renderChanges repaints only the area the change
// touched, and the frame it leaves equals a frame drawn from scratch, pixel for pixel.

#include "KitTestSupport.h"

#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/kit/AnimationEngine.h"
#include "platform/kit/BasicAnimation.h"
#include "platform/kit/HeadlessBackend.h"
#include "platform/kit/KeyframeAnimation.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using kit::View;
using kittest::differingPixels;

constexpr double kScale = 2;
constexpr int kWidth = 240;
constexpr int kHeight = 180;

/// A view drawing a disc of a colour that can change.
class DiscView : public View {
public:
    using View::View;
    gfx::Color color{1, 0, 0, 1};

    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override {
        static_cast<void>(rect);
        canvas.setFillColor(color);
        canvas.beginPath();
        canvas.addEllipse(bounds());
        canvas.fillPath();
    }
};

void giveShadow(View& view, gfx::Size offset) {
    const auto& layer = view.layer();
    layer->setShadowColor({0, 0, 0, 1});
    layer->setShadowOpacity(0.7);
    layer->setShadowOffset(offset);
    layer->setShadowRadius(3);
}

std::shared_ptr<View> addBox(View& parent, const gfx::Rect& frame, gfx::Color color) {
    auto view = View::make(frame);
    view->setBackgroundColor(color);
    parent.addSubview(view);
    return view;
}

/// A small screen with plain, rotated, translucent, shadowed, drawn and clipped views.
struct Scene {
    std::shared_ptr<kit::Window> window =
        std::make_shared<kit::Window>(gfx::Rect{0, 0, kWidth / kScale, kHeight / kScale});
    std::shared_ptr<View> card;
    std::shared_ptr<View> overlap;
    std::shared_ptr<View> shadowed;
    std::shared_ptr<View> rotated;
    std::shared_ptr<DiscView> disc;
    std::shared_ptr<View> group;
    std::shared_ptr<View> groupChild;
    std::shared_ptr<View> clipper;
    std::shared_ptr<View> clipped;
    std::shared_ptr<View> boxClipper;
    std::shared_ptr<View> poke;
    // Not shown at first: a clear view over the whole window holding one small box.
    std::shared_ptr<View> overlay;
    std::shared_ptr<View> badge;

    Scene() {
        window->setBackgroundColor({0.95, 0.95, 0.97, 1});
        card = addBox(*window, {10, 10, 24, 18}, {0, 0, 1, 1});
        card->layer()->setCornerRadius(3);
        overlap = addBox(*window, {52, 22, 20, 15}, {0.6, 0, 0.8, 1});
        shadowed = addBox(*window, {60, 12, 26, 20}, {1, 0, 0, 1});
        giveShadow(*shadowed, {3, 4});
        rotated = addBox(*window, {14, 50, 22, 16}, {0, 0.7, 0, 1});
        rotated->setTransform(gfx::AffineTransform::makeRotation(0.3));
        rotated->setAlpha(0.8);
        disc = std::make_shared<DiscView>(gfx::Rect{72, 52, 16, 16});
        disc->setOpaque(false);
        window->addSubview(disc);
        group = addBox(*window, {40, 44, 26, 26}, {1, 1, 1, 0.5});
        giveShadow(*group, {2, 3});
        groupChild = addBox(*group, {4, 4, 10, 10}, {1, 0.8, 0, 1});
        clipper = addBox(*window, {96, 62, 22, 26}, {0.8, 0.8, 0.8, 1});
        clipper->layer()->setCornerRadius(6);
        clipper->setClipsToBounds(true);
        clipped = addBox(*clipper, {3, 3, 12, 12}, {0, 0.5, 0.5, 1});
        giveShadow(*clipped, {2, 2});
        boxClipper = addBox(*window, {2, 72, 34, 16}, {0.9, 0.9, 0.7, 1});
        boxClipper->setClipsToBounds(true);
        auto slanted = addBox(*boxClipper, {16, 3, 30, 10}, {0.8, 0.2, 0.2, 0.9});
        slanted->setTransform(gfx::AffineTransform::makeRotation(0.5));
        poke = addBox(*window, {0, 62, 6, 6}, {0, 0, 0, 1});
        overlay = View::make(window->bounds());
        overlay->setBackgroundColor(gfx::Color::clear());
        badge = addBox(*overlay, {50, 40, 12, 12}, {0, 0, 0, 0.8});
    }
};

/// The view's box on the screen in device pixels.
gfx::Rect deviceFrame(const View& view) {
    const auto& layer = view.layer();
    const gfx::Rect points = layer->convertRectTo(layer->bounds(), nullptr);
    return {points.origin.x * kScale, points.origin.y * kScale, points.size.width * kScale,
            points.size.height * kScale};
}

/// The window drawn from scratch over black.
gfx::Image fullFrame(kit::Window& window) {
    gfx::BitmapContext bitmap(kWidth, kHeight, gfx::Opacity::Opaque, kScale);
    window.layoutAndDisplayIfNeeded();
    kit::Renderer::renderLayer(*window.layer(), bitmap.canvas());
    return bitmap.takeImage(kScale);
}

class PartialRedrawTest : public kittest::KitTest {};

struct Change {
    std::string name;
    std::function<void(Scene&, base::ManualClockScope&)> apply;
    /// The view whose old and new boxes must be repainted (nullptr: none to check).
    std::function<View*(Scene&)> watched;
    /// How far (points) beyond the watched view's boxes the repaint may reach.
    double reach = 0;
};

TEST_F(PartialRedrawTest, ChangesRepaintTheirAreaAndMatchAFullRedraw) {
    const double shadowReach = 3 * 3 + 2 + 4 + 2; // blur, rounding, offset, margin
    const std::vector<Change> changes = {
        {"move",
         [](Scene& s, auto&) {
             s.card->setCenter({40, 40});
         },
         [](Scene& s) { return s.card.get(); }, 2},
        {"opacity", [](Scene& s, auto&) { s.card->setAlpha(0.4); },
         [](Scene& s) { return s.card.get(); }, 2},
        {"hide", [](Scene& s, auto&) { s.shadowed->setHidden(true); },
         [](Scene& s) { return s.shadowed.get(); }, shadowReach},
        {"transform",
         [](Scene& s, auto&) { s.rotated->setTransform(gfx::AffineTransform::makeRotation(0.9)); },
         [](Scene& s) { return s.rotated.get(); }, 8},
        {"z-order", [](Scene& s, auto&) { s.window->bringSubviewToFront(s.overlap); },
         [](Scene& s) { return s.overlap.get(); }, 2},
        {"content redraw",
         [](Scene& s, auto&) {
             s.disc->color = {0, 0.6, 0, 1};
             s.disc->setNeedsDisplay();
         },
         [](Scene& s) { return s.disc.get(); }, 2},
        {"animation step",
         [](Scene& s, base::ManualClockScope& clock) {
             auto animation = kit::BasicAnimation::make("position");
             animation->setFromValue(gfx::Point{22, 19});
             animation->setToValue(gfx::Point{60, 70});
             animation->setDuration(1);
             s.card->layer()->addAnimation(animation, "slide");
             clock.advance(0.25);
         },
         nullptr, 0},
        {"shadowed view moves",
         [](Scene& s, auto&) {
             s.shadowed->setCenter({80, 30});
         },
         [](Scene& s) { return s.shadowed.get(); }, shadowReach},
        {"child of a shadowed view moves",
         [](Scene& s, auto&) {
             s.groupChild->setCenter({18, 16});
         },
         [](Scene& s) { return s.group.get(); }, shadowReach},
        {"removal", [](Scene& s, auto&) { s.card->removeFromSuperview(); },
         [](Scene& s) { return s.card.get(); }, 2},
        {"shadow inside a rounded clip",
         [](Scene& s, auto&) {
             s.clipped->setCenter({12, 14});
         },
         [](Scene& s) { return s.clipped.get(); }, shadowReach},
        {"over a slanted view cut by a clip",
         [](Scene& s, auto&) {
             s.poke->setCenter({31, 80});
         },
         [](Scene& s) { return s.poke.get(); }, 2},
        {"a full-window overlay that draws only a small box appears",
         [](Scene& s, auto&) { s.window->addSubview(s.overlay); },
         [](Scene& s) { return s.badge.get(); }, 2},
        {"next to a shadow inside a rounded clip",
         [](Scene& s, auto&) {
             s.disc->setCenter({94, 70});
         },
         [](Scene& s) { return s.disc.get(); }, 2},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        Scene scene;
        gfx::BitmapContext frame(kWidth, kHeight, gfx::Opacity::Opaque, kScale);
        const gfx::Rect whole{0, 0, kWidth, kHeight};
        ASSERT_TRUE(scene.window->renderChanges(frame.canvas()) == whole);
        EXPECT_TRUE(scene.window->renderChanges(frame.canvas()).isNull())
            << "a frame without changes repainted something";

        View* watched = change.watched ? change.watched(scene) : nullptr;
        const gfx::Rect before = watched ? deviceFrame(*watched) : gfx::Rect::null();
        change.apply(scene, m_clock);
        const gfx::Rect after =
            watched && watched->window() ? deviceFrame(*watched) : gfx::Rect::null();

        const gfx::Rect area = scene.window->renderChanges(frame.canvas());
        ASSERT_FALSE(area.isNull());
        EXPECT_FALSE(area.contains(whole)) << "the whole frame was repainted";
        if (watched) {
            const gfx::Rect moved = before.unionWith(after);
            EXPECT_TRUE(area.contains(before.intersection(whole)));
            if (!after.isNull()) {
                EXPECT_TRUE(area.contains(after.intersection(whole)));
            }
            const double margin = change.reach * kScale;
            EXPECT_TRUE(moved.insetBy(-margin, -margin).contains(area))
                << "repainted " << area.origin.x << "," << area.origin.y << " " << area.size.width
                << "x" << area.size.height;
        }
        EXPECT_EQ(differingPixels(frame.makeImage(kScale), fullFrame(*scene.window)), 0);

        // Later frames (an animation's next step) stay exact too.
        m_clock.advance(0.25);
        scene.window->renderChanges(frame.canvas());
        EXPECT_EQ(differingPixels(frame.makeImage(kScale), fullFrame(*scene.window)), 0)
            << "on the next frame";
    }
}

TEST_F(PartialRedrawTest, PixelsOutsideTheChangeAreNotTouched) {
    Scene scene;
    gfx::BitmapContext frame(kWidth, kHeight, gfx::Opacity::Opaque, kScale);
    scene.window->renderChanges(frame.canvas());
    // A mark in a corner far from the card: a repaint of anything but the card's area would
    // paint over it.
    cairo_t* cr = frame.canvas().cairo();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, kWidth - 4, kHeight - 4, 4, 4);
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_fill(cr);
    cairo_restore(cr);

    scene.card->setCenter({30, 30});
    scene.window->renderChanges(frame.canvas());
    EXPECT_TRUE(kittest::near(kittest::pixel(frame.makeImage(kScale), kWidth - 2, kHeight - 2),
                              {255, 0, 255, 255}, 0));

    scene.window->setNeedsFullRedraw();
    scene.window->renderChanges(frame.canvas());
    EXPECT_EQ(differingPixels(frame.makeImage(kScale), fullFrame(*scene.window)), 0);
}

TEST_F(PartialRedrawTest, AnotherTargetOrScaleIsDrawnWhole) {
    Scene scene;
    gfx::BitmapContext first(kWidth, kHeight, gfx::Opacity::Opaque, kScale);
    scene.window->renderChanges(first.canvas());
    gfx::BitmapContext second(kWidth, kHeight, gfx::Opacity::Opaque, kScale);
    EXPECT_TRUE(scene.window->renderChanges(second.canvas()) == (gfx::Rect{0, 0, kWidth, kHeight}));
    gfx::BitmapContext smaller(kWidth / 2, kHeight / 2, gfx::Opacity::Opaque, kScale / 2);
    EXPECT_TRUE(scene.window->renderChanges(smaller.canvas()) ==
                (gfx::Rect{0, 0, kWidth / 2, kHeight / 2}));
}

TEST_F(PartialRedrawTest, TheApplicationPresentsOnlyTheChangedArea) {
    kit::ScopedDeviceProfile small("phone-480");
    auto backend = std::make_shared<kit::HeadlessBackend>();
    auto& app = kit::Application::shared();
    app.setBackend(backend);
    app.launch();
    auto window = kit::Window::make();
    window->setBackgroundColor({0, 0, 1, 1});
    auto square = addBox(*window, {10, 10, 20, 20}, {1, 0, 0, 1});
    auto other = addBox(*window, {100, 100, 40, 40}, {0, 1, 0, 1});
    other->setTransform(gfx::AffineTransform::makeRotation(0.4));
    window->makeKeyAndVisible();
    runUntilIdle();
    const gfx::Image& first = backend->lastFrame();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(backend->lastChangedArea() ==
                (gfx::Rect{0, 0, double(first.pixelWidth()), double(first.pixelHeight())}));

    square->setCenter({60, 30});
    runUntilIdle();
    ASSERT_EQ(backend->presentedFrameCount(), 2);
    const gfx::Rect changed = backend->lastChangedArea();
    // The old place (20...60 pixels) and the new one (100...140), and not the rotated view.
    EXPECT_TRUE(changed.contains(gfx::Rect{20, 20, 100, 40}));
    EXPECT_FALSE(changed.intersects(gfx::Rect{190, 190, 100, 100}));
    EXPECT_EQ(differingPixels(backend->lastFrame(), app.renderScreen()), 0);

    // Nothing changed: nothing presented.
    runUntilIdle();
    EXPECT_EQ(backend->presentedFrameCount(), 2);
}

/// An opacity animation kept on its layer, and when it ends (infinity: never).
struct KeptAnimation {
    std::string name;
    std::function<std::shared_ptr<kit::Animation>()> make;
    double end;
    /// A time (after attaching) at which the animation still moves for another frame or more.
    double moving;
};

std::shared_ptr<kit::BasicAnimation> keptFade(double from, double to, double duration) {
    auto animation = kit::BasicAnimation::make("opacity");
    animation->setFromValue(from);
    animation->setToValue(to);
    animation->setDuration(duration);
    animation->setFillMode(kit::FillMode::Forwards);
    animation->setRemovedOnCompletion(false);
    return animation;
}

// Ends lie off the 1/60 s frame grid, so that the last frame before the end shows a value
// visibly short of the final one.
TEST_F(PartialRedrawTest, AKeptAnimationRepaintsUntilItsEndAndThenRestsUntilRemoved) {
    constexpr double kForever = std::numeric_limits<double>::infinity();
    const std::vector<KeptAnimation> cases = {
        {"fade filling forwards", [] { return keptFade(0.1, 0.9, 0.105); }, 0.105, 0.05},
        {"fade kept without a fill mode",
         [] {
             auto animation = keptFade(0.9, 0.2, 0.105);
             animation->setFillMode(kit::FillMode::Removed);
             return animation;
         },
         0.105, 0.05},
        {"delayed fade filling both ways",
         [] {
             auto animation = keptFade(0.1, 0.8, 0.065);
             animation->setBeginOffset(0.05);
             animation->setFillMode(kit::FillMode::Both);
             return animation;
         },
         0.115, 0.07},
        {"repeated and autoreversed a few times",
         [] {
             auto animation = keptFade(0.2, 0.9, 0.055);
             animation->setRepeatCount(2);
             animation->setAutoreverses(true);
             return animation;
         },
         0.22, 0.15},
        {"keyframes",
         [] {
             auto animation = kit::KeyframeAnimation::make("opacity");
             animation->setValues({0.1, 0.9, 0.4});
             animation->setDuration(0.105);
             animation->setRemovedOnCompletion(false);
             animation->setFillMode(kit::FillMode::Forwards);
             return animation;
         },
         0.105, 0.05},
        {"spring",
         [] {
             auto animation = kit::SpringAnimation::makeWithDampingRatio("opacity", 0.105, 0.6);
             animation->setFromValue(0.1);
             animation->setToValue(0.7);
             animation->setRemovedOnCompletion(false);
             animation->setFillMode(kit::FillMode::Forwards);
             return animation;
         },
         0.105, 0.05},
        {"repeating forever",
         [] {
             auto animation = keptFade(0.1, 0.9, 0.055);
             animation->setRepeatCount(kit::Animation::kForever);
             return animation;
         },
         kForever, 0.2},
        {"autoreversing forever",
         [] {
             auto animation = keptFade(0.1, 0.9, 0.055);
             animation->setRepeatCount(kit::Animation::kForever);
             animation->setAutoreverses(true);
             return animation;
         },
         kForever, 0.2},
    };
    for (const auto& kept : cases) {
        SCOPED_TRACE(kept.name);
        base::RunLoop::main().discardPendingWork();
        kit::Application::shared().resetForTesting();
        kit::ScopedDeviceProfile small("phone-480");
        auto backend = std::make_shared<kit::HeadlessBackend>();
        auto& app = kit::Application::shared();
        app.setBackend(backend);
        app.launch();
        auto window = kit::Window::make();
        window->setBackgroundColor({0, 0, 1, 1});
        auto square = addBox(*window, {10, 10, 20, 20}, {1, 0, 0, 1});
        auto other = addBox(*window, {100, 100, 40, 40}, {0, 1, 0, 1});
        window->makeKeyAndVisible();
        runUntilIdle();
        const double scale = gfx::mainScreenScale();
        const gfx::Rect squareBox{10 * scale, 10 * scale, 20 * scale, 20 * scale};
        const auto frames = [&] { return backend->presentedFrameCount(); };
        const auto showsTheScreen = [&] {
            return differingPixels(backend->lastFrame(), app.renderScreen()) == 0;
        };

        const double start = m_clock.now();
        square->layer()->addAnimation(kept.make(), "fade");
        runFor(kept.moving);
        int before = frames();
        runFor(kit::AnimationEngine::kFrameInterval);
        EXPECT_GT(frames(), before) << "no frame while the animation moves";
        EXPECT_TRUE(backend->lastChangedArea().contains(squareBox));
        EXPECT_TRUE(kit::AnimationEngine::hasActiveAnimations());
        EXPECT_TRUE(base::RunLoop::main().nextDueTime().has_value());

        if (kept.end < kForever) {
            runFor(start + kept.end + 0.05 - m_clock.now());
            EXPECT_TRUE(showsTheScreen()) << "the final value was not presented";
            EXPECT_FALSE(kit::AnimationEngine::hasActiveAnimations());
            EXPECT_FALSE(base::RunLoop::main().nextDueTime().has_value())
                << "frames are still scheduled for an animation that ended";

            // At rest: no frames, and a change elsewhere repaints only itself.
            before = frames();
            runFor(1);
            EXPECT_EQ(frames(), before);
            other->setCenter({110, 130});
            runUntilIdle();
            ASSERT_EQ(frames(), before + 1);
            EXPECT_FALSE(backend->lastChangedArea().intersects(squareBox))
                << "the rested animation's layer was repainted";
            EXPECT_TRUE(showsTheScreen());
        }

        // Removed: the layer shows its model value again.
        before = frames();
        square->layer()->removeAnimation("fade");
        runUntilIdle();
        ASSERT_EQ(frames(), before + 1);
        EXPECT_TRUE(backend->lastChangedArea().contains(squareBox));
        EXPECT_TRUE(
            kittest::near(kittest::pixel(backend->lastFrame(), static_cast<int>(squareBox.midX()),
                                         static_cast<int>(squareBox.midY())),
                          kittest::kRed, 0));
        EXPECT_TRUE(showsTheScreen());
        runFor(1);
        EXPECT_EQ(frames(), before + 1);
        EXPECT_FALSE(base::RunLoop::main().nextDueTime().has_value());
    }
}

} // namespace
