// Partial redraw: after a change, Window::renderChanges repaints only the area the change
// touched, and the frame it leaves equals a frame drawn from scratch, pixel for pixel.

#include "KitTestSupport.h"

#include "platform/gfx/BitmapContext.h"
#include "platform/kit/BasicAnimation.h"
#include "platform/kit/HeadlessBackend.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kit::View;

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

int differingPixels(const gfx::Image& a, const gfx::Image& b) {
    int count = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x) {
            if (a.pixelRGBA8(x, y) != b.pixelRGBA8(x, y)) {
                ++count;
            }
        }
    }
    return count;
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

} // namespace
