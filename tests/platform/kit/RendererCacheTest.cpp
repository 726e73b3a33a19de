// Render caches must never show a stale picture: after any change the cached path gives the
// same pixels as a tree drawn for the first time.

#include "KitTestSupport.h"

#include "platform/gfx/BitmapContext.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/View.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using kit::Layer;
using kit::Renderer;

constexpr double kCacheScale = 2;

/// A white scene holding one red card with a soft shadow; returns the scene, the card in `card`.
std::shared_ptr<Layer> shadowScene(std::shared_ptr<Layer>& card) {
    auto scene = Layer::make();
    scene->setFrame({0, 0, 80, 60});
    scene->setBackgroundColor(gfx::Color::white());
    card = Layer::make();
    card->setFrame({20, 15, 30, 25});
    card->setBackgroundColor({1, 0, 0, 1});
    card->setCornerRadius(4);
    card->setShadowColor({0, 0, 0, 1});
    card->setShadowOpacity(0.8);
    card->setShadowOffset({4, 5});
    card->setShadowRadius(3);
    scene->addSublayer(card);
    return scene;
}

gfx::Image renderCached(Layer& scene) {
    return Renderer::renderToImage(scene, scene.bounds(), kCacheScale, gfx::Opacity::Opaque);
}

using kittest::differingPixels;

struct ShadowChange {
    std::string name;
    std::function<void(Layer&)> apply;
};

class RendererCacheTest : public kittest::KitTest {};

/// A view drawing a disc of a colour that can change.
class CachedDiscView : public kit::View {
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

TEST_F(RendererCacheTest, CachedShadowFollowsEveryChange) {
    const std::vector<ShadowChange> changes = {
        {"bounds",
         [](Layer& l) {
             l.setBounds({0, 0, 36, 20});
         }},
        {"place, by whole pixels",
         [](Layer& l) {
             l.setPosition({l.position().x + 5, l.position().y + 3});
         }},
        {"corner radius", [](Layer& l) { l.setCornerRadius(12); }},
        {"rotation",
         [](Layer& l) { l.setAffineTransform(gfx::AffineTransform::makeRotation(0.3)); }},
        {"background colour",
         [](Layer& l) {
             l.setBackgroundColor({0, 0, 1, 0.5});
         }},
        {"opacity", [](Layer& l) { l.setOpacity(0.4); }},
        {"shadow colour",
         [](Layer& l) {
             l.setShadowColor({0, 0.6, 0, 1});
         }},
        {"shadow opacity", [](Layer& l) { l.setShadowOpacity(0.3); }},
        {"shadow offset",
         [](Layer& l) {
             l.setShadowOffset({-6, 2});
         }},
        {"shadow radius", [](Layer& l) { l.setShadowRadius(8); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        std::shared_ptr<Layer> card;
        auto scene = shadowScene(card);
        const gfx::Image before = renderCached(*scene);
        ASSERT_FALSE(before.isNull());
        EXPECT_EQ(differingPixels(before, renderCached(*scene)), 0) << "a repeated frame differs";

        change.apply(*card);
        const gfx::Image cached = renderCached(*scene);

        std::shared_ptr<Layer> freshCard;
        auto fresh = shadowScene(freshCard);
        change.apply(*freshCard);
        const gfx::Image expected = renderCached(*fresh);

        EXPECT_GT(differingPixels(before, cached), 0) << "the change did not show";
        EXPECT_EQ(differingPixels(cached, expected), 0);
    }
}

TEST_F(RendererCacheTest, ShadowUnderAnOpacityGroupMatchesAFreshTree) {
    // Two overlapping children in a half-transparent parent with a shadow: the group's picture
    // (both children) casts the shadow, and a change to one child reaches it.
    auto build = [](std::shared_ptr<Layer>& child) {
        auto scene = Layer::make();
        scene->setFrame({0, 0, 80, 60});
        scene->setBackgroundColor(gfx::Color::white());
        auto group = Layer::make();
        group->setFrame({10, 10, 50, 30});
        group->setOpacity(0.5);
        group->setShadowOpacity(1);
        group->setShadowOffset({3, 3});
        group->setShadowRadius(2);
        child = Layer::make();
        child->setFrame({0, 0, 30, 30});
        child->setBackgroundColor({1, 0, 0, 1});
        auto other = Layer::make();
        other->setFrame({20, 0, 30, 30});
        other->setBackgroundColor({0, 0, 1, 1});
        group->addSublayer(child);
        group->addSublayer(other);
        scene->addSublayer(group);
        return scene;
    };
    std::shared_ptr<Layer> child;
    auto scene = build(child);
    const gfx::Image before = renderCached(*scene);
    child->setPosition({10, 20});
    const gfx::Image cached = renderCached(*scene);
    std::shared_ptr<Layer> freshChild;
    auto fresh = build(freshChild);
    freshChild->setPosition({10, 20});
    EXPECT_GT(differingPixels(before, cached), 0);
    EXPECT_EQ(differingPixels(cached, renderCached(*fresh)), 0);
}

TEST_F(RendererCacheTest, CachedShadowDrawsWhatTheCanvasShadowDraws) {
    // A canvas state the cached path does not take on (a non-default interpolation quality)
    // sends the layer through the canvas's own shadow; with nothing sampled the two must agree
    // pixel for pixel, rotated and faded included.
    std::shared_ptr<Layer> card;
    auto scene = shadowScene(card);
    card->setAffineTransform(gfx::AffineTransform::makeRotation(0.2));
    card->setOpacity(0.7);
    auto draw = [&](bool viaCanvasShadow) {
        gfx::BitmapContext bitmap(160, 120, gfx::Opacity::Opaque, kCacheScale);
        if (viaCanvasShadow) {
            bitmap.canvas().setInterpolationQuality(gfx::InterpolationQuality::High);
        }
        Renderer::renderInContext(*scene, bitmap.canvas());
        return bitmap.takeImage(kCacheScale);
    };
    const gfx::Image cached = draw(false);
    const gfx::Image reference = draw(true);
    EXPECT_EQ(differingPixels(cached, reference), 0);
}

TEST_F(RendererCacheTest, RedrawnBackingReachesTheCachedShadow) {
    // A view's own drawing changes behind a kept shadow: setNeedsDisplay must show the new
    // picture and the shadow it casts, and nothing changes while the view is left alone.
    auto build = [](std::shared_ptr<CachedDiscView>& disc) {
        auto scene = kit::View::make({0, 0, 80, 60});
        scene->setBackgroundColor(gfx::Color::white());
        disc = std::make_shared<CachedDiscView>(gfx::Rect{20, 10, 30, 30});
        disc->setOpaque(false);
        disc->setAlpha(0.8);
        disc->layer()->setShadowOpacity(1);
        disc->layer()->setShadowOffset({2, 4});
        disc->layer()->setShadowRadius(2);
        scene->addSubview(disc);
        return scene;
    };
    std::shared_ptr<CachedDiscView> disc;
    auto scene = build(disc);
    const gfx::Image before = renderCached(*scene->layer());
    EXPECT_EQ(differingPixels(before, renderCached(*scene->layer())), 0);
    disc->color = {0, 0, 1, 0.5};
    disc->setNeedsDisplay();
    const gfx::Image cached = renderCached(*scene->layer());
    std::shared_ptr<CachedDiscView> freshDisc;
    auto fresh = build(freshDisc);
    freshDisc->color = {0, 0, 1, 0.5};
    EXPECT_GT(differingPixels(before, cached), 0);
    EXPECT_EQ(differingPixels(cached, renderCached(*fresh->layer())), 0);
}

/// A 6 x 6 picture: an opaque one (red to blue) or a translucent one (green, fading).
gfx::Image smallPicture(bool opaque) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const auto step = static_cast<std::uint8_t>(40 * x);
            if (opaque) {
                rgba.insert(rgba.end(), {static_cast<std::uint8_t>(255 - step), 0, step, 255});
            } else {
                rgba.insert(rgba.end(), {0, 200, 0, static_cast<std::uint8_t>(55 + step)});
            }
        }
    }
    return gfx::Image::fromRGBA8(rgba, 6, 6, 24, gfx::AlphaMode::Straight);
}

TEST_F(RendererCacheTest, KeptDeviceDrawingsGiveTheDirectPixels) {
    // A layer that draws one thing is kept as it lands on the device once it stays the same
    // for two frames; the frames after that must equal the first, drawn directly, pixel for
    // pixel (slanted and curved edges over a busy background included).
    struct Case {
        std::string name;
        std::function<void(Layer&)> dress;
    };
    const std::vector<Case> cases = {
        {"translucent background",
         [](Layer& l) {
             l.setBackgroundColor({0, 0, 1, 0.6});
         }},
        {"opaque rounded background",
         [](Layer& l) {
             l.setBackgroundColor({1, 0.8, 0, 1});
             l.setCornerRadius(9);
         }},
        {"faded rounded background",
         [](Layer& l) {
             l.setBackgroundColor({1, 0.8, 0, 1});
             l.setCornerRadius(9);
             l.setOpacity(0.7);
         }},
        {"opaque picture", [](Layer& l) { l.setContents(smallPicture(true)); }},
        {"faded opaque picture",
         [](Layer& l) {
             l.setContents(smallPicture(true));
             l.setOpacity(0.5);
         }},
        {"translucent picture", [](Layer& l) { l.setContents(smallPicture(false)); }},
        {"faded translucent picture",
         [](Layer& l) {
             l.setContents(smallPicture(false));
             l.setOpacity(0.6);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = Layer::make();
        scene->setFrame({0, 0, 80, 60});
        scene->setBackgroundColor(gfx::Color::white());
        auto stripe = Layer::make();
        stripe->setFrame({0, 20, 80, 15});
        stripe->setBackgroundColor({0.2, 0.6, 0.3, 1});
        scene->addSublayer(stripe);
        for (const double angle : {0.0, 0.35, -1.1}) {
            auto layer = Layer::make();
            layer->setFrame({10 + 22 * (angle + 1.1), 12.3, 21.5, 17.25});
            layer->setAffineTransform(gfx::AffineTransform::makeRotation(angle));
            c.dress(*layer);
            scene->addSublayer(layer);
        }
        const gfx::Image direct = renderCached(*scene);
        renderCached(*scene);
        EXPECT_EQ(differingPixels(direct, renderCached(*scene)), 0);
    }
}

} // namespace
