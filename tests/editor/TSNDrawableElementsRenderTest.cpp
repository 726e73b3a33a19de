// The final picture: element centres, sizes and rotations mapped by the factor k in z-order,
// the photo under them, and a render on a worker from snapshots taken on the main thread.

#include "EditorTestSupport.h"

#include "editor/TSNDrawableElementsRender.h"
#include "editor/UIView+TSNRotation.h"
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <optional>

namespace editortest {
namespace {

using kittest::kBlack;
using kittest::kBlue;
using kittest::kGreen;
using kittest::kRed;
using kittest::kWhite;
using kittest::near;
using kittest::pixel;

gfx::Image solidImage(gfx::Size size, const gfx::Color& color, double scale = 1) {
    gfx::ImageContext context(size, gfx::Opacity::Translucent, scale);
    context.canvas().setFillColor(color);
    context.canvas().fillRect(gfx::Rect(0, 0, size.width, size.height));
    return context.takeImage();
}

class RenderTest : public EditorTest {
protected:
    RenderTest() {
        // A 200 x 100 canvas over a 600 x 300 photo: k = 3.
        m_canvas = TSNDrawableElementsEditorView::make(gfx::Rect(0, 0, 200, 100));
        m_window->addSubview(m_canvas);
    }

    std::shared_ptr<BoxElement> add(gfx::Point at, gfx::Size content, const gfx::Color& color) {
        auto element = BoxElement::make(content);
        element->setColor(color);
        m_canvas->addDrawableElement(element, at);
        return element;
    }

    std::shared_ptr<TSNDrawableElementsEditorView> m_canvas;
    TSNDrawableElementsRender m_render;
    gfx::Image m_photo = solidImage({600, 300}, gfx::Color::white());
};

TEST_F(RenderTest, MapsCentresSizesAndRotationsByTheFactorInZOrder) {
    auto a = add({100, 50}, {20, 10}, gfx::Color(1, 0, 0));
    auto b = add({40, 50}, {40, 10}, gfx::Color(0, 1, 0));
    tsn_rotateWithAngle(*b, std::numbers::pi / 2);
    auto c = add({105, 50}, {20, 10}, gfx::Color(0, 0, 1)); // over a, on top

    const gfx::Image out =
        m_render.renderDrawableElements(m_canvas->drawableElements(), m_photo, 3);
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.size(), gfx::Size(600, 300));

    struct Probe {
        const char* what;
        int x;
        int y;
        kittest::Rgba expected;
    };
    const std::vector<Probe> probes{
        {"a's centre is under c", 300, 150, kBlue},
        {"a's left part shows", 275, 150, kRed},
        {"a spans 60 points", 268, 150, kWhite},
        {"a spans 30 points in height", 275, 163, kRed},
        {"a ends at half height", 275, 167, kWhite},
        {"c spans to 345", 343, 150, kBlue},
        {"b's centre at (120, 150)", 120, 150, kGreen},
        {"b turned: 120 points high", 120, 205, kGreen},
        {"b turned: 120 points high (other end)", 120, 93, kGreen},
        {"b turned: 30 points wide", 137, 150, kWhite},
        {"outside every element", 500, 40, kWhite},
    };
    for (const Probe& p : probes) {
        EXPECT_TRUE(near(pixel(out, p.x, p.y), p.expected)) << p.what;
    }

    // Activating a puts it on top, in the picture as on the canvas.
    m_canvas->activateElement(a);
    const gfx::Image again =
        m_render.renderDrawableElements(m_canvas->drawableElements(), m_photo, 3);
    EXPECT_TRUE(near(pixel(again, 300, 150), kRed));
    EXPECT_TRUE(near(pixel(again, 343, 150), kBlue));
}

TEST_F(RenderTest, ElementsDrawnApartGiveThePixelsOfDrawingStraightIntoThePicture) {
    // Turned, translucent, overlapping, hanging over the picture's edges, on a photo of scale 2
    // (so that picture pixels are not points).
    struct Placement {
        gfx::Point at;
        gfx::Size content;
        double angle;
        double opacity;
        gfx::Color color;
    };
    std::vector<Placement> large;
    for (int i = 0; i < 12; ++i) {
        // Each layer more than half the picture: only one is drawn at a time, and they still
        // land in their order.
        large.push_back({{100.0 + 3 * i, 50.0 - 2 * i},
                         {150, 70},
                         0.05 * i,
                         0.5,
                         gfx::Color::fromHSB(i / 12.0, 0.8, 1.0)});
    }
    struct Scene {
        const char* what;
        std::vector<Placement> placements;
    };
    const std::vector<Scene> scenes{
        {"small elements",
         {
             {{100, 50}, {60, 20}, 0.3, 1, gfx::Color(1, 0, 0)},
             {{110, 55}, {50, 30}, 1.1, 0.6, gfx::Color(0, 0.5, 1)},
             {{2, 40}, {30, 30}, -0.7, 1, gfx::Color(0, 1, 0)},
             {{198, 98}, {40, 16}, 2.5, 0.8, gfx::Color(1, 1, 0)},
             {{150, 20}, {0.2, 0.2}, 0.1, 1, gfx::Color(1, 0, 1)},
         }},
        {"elements whose layers do not fit beside each other", large},
    };
    const gfx::Image photo = solidImage({300, 150}, gfx::Color(0.2, 0.3, 0.4), 2);
    const double k = 1.5;
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        m_canvas->removeFromSuperview();
        m_canvas = TSNDrawableElementsEditorView::make(gfx::Rect(0, 0, 200, 100));
        m_window->addSubview(m_canvas);
        for (const Placement& p : scene.placements) {
            auto element = add(p.at, p.content, p.color);
            element->setOpacity(p.opacity);
            tsn_rotateWithAngle(*element, p.angle);
        }
        const auto snapshots =
            TSNDrawableElementsRender::snapshotElements(m_canvas->drawableElements());
        const gfx::Image out = TSNDrawableElementsRender::renderSnapshots(snapshots, photo, k);

        gfx::ImageContext reference(photo.size(), gfx::Opacity::Translucent, photo.scale());
        reference.canvas().drawImage(photo, gfx::Rect(0, 0, 300, 150));
        for (const auto& snapshot : snapshots) {
            TSNDrawableElementsRender::renderDrawableElement(*snapshot, reference.canvas(), k);
        }
        const gfx::Image expected = reference.takeImage();

        ASSERT_EQ(out.pixelWidth(), expected.pixelWidth());
        ASSERT_EQ(out.pixelHeight(), expected.pixelHeight());
        const auto a = out.toRGBA8(gfx::AlphaMode::Premultiplied);
        const auto b = expected.toRGBA8(gfx::AlphaMode::Premultiplied);
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const int d = std::abs(int(a[i]) - int(b[i]));
            worst = std::max(worst, d);
            differing += d > 1 ? 1 : 0;
        }
        EXPECT_LE(worst, 2);
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(RenderTest, WithoutElementsThePhotoOnBlackAtItsOwnScale) {
    gfx::ImageContext context({40, 20}, gfx::Opacity::Translucent, 2);
    context.canvas().setFillColor(gfx::Color(0, 0, 1));
    context.canvas().fillRect(gfx::Rect(0, 0, 20, 20)); // the right half stays transparent
    const gfx::Image photo = context.takeImage();

    const gfx::Image out = TSNDrawableElementsRender::renderSnapshots({}, photo, 3);
    EXPECT_EQ(out.size(), gfx::Size(40, 20));
    EXPECT_DOUBLE_EQ(out.scale(), 2);
    EXPECT_TRUE(near(pixel(out, 10, 10), kBlue));
    EXPECT_TRUE(near(pixel(out, 70, 10), kBlack));
    EXPECT_TRUE(TSNDrawableElementsRender::renderSnapshots({}, gfx::Image(), 3).isNull());
}

TEST_F(RenderTest, AWorkerRenderIsUnaffectedByEditsMadeAfterTheSnapshot) {
    auto a = add({100, 50}, {20, 10}, gfx::Color(1, 0, 0));
    std::optional<gfx::Image> result;
    m_render.renderDrawableElements(m_canvas->drawableElements(), m_photo, 3,
                                    [&result](gfx::Image image) { result = std::move(image); });

    // The user goes on editing while the worker draws.
    a->setColor(gfx::Color(0, 1, 0));
    a->setCenter({20, 20});
    a->setScale(2);
    tsn_rotateWithAngle(*a, 1.0);
    m_canvas->removeAllElements();
    a.reset();

    ASSERT_TRUE(base::RunLoop::main().runUntil([&result] { return result.has_value(); }));
    EXPECT_TRUE(near(pixel(*result, 300, 150), kRed));
    EXPECT_TRUE(near(pixel(*result, 275, 160), kRed));
    EXPECT_TRUE(near(pixel(*result, 60, 60), kWhite));

    // Two drawings at different factors from one renderer keep their own factor.
    auto b = add({50, 50}, {20, 10}, gfx::Color(0, 0, 1));
    std::optional<gfx::Image> small;
    std::optional<gfx::Image> large;
    const gfx::Image halfPhoto = solidImage({100, 50}, gfx::Color::white());
    m_render.renderDrawableElements(m_canvas->drawableElements(), halfPhoto, 0.5,
                                    [&small](gfx::Image image) { small = std::move(image); });
    m_render.renderDrawableElements(m_canvas->drawableElements(), m_photo, 3,
                                    [&large](gfx::Image image) { large = std::move(image); });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return small && large; }));
    EXPECT_TRUE(near(pixel(*small, 25, 25), kBlue));
    EXPECT_TRUE(near(pixel(*small, 31, 25), kWhite)); // 10 points wide at 0.5
    EXPECT_TRUE(near(pixel(*large, 150, 150), kBlue));
    EXPECT_TRUE(near(pixel(*large, 178, 150), kBlue)); // 60 points wide at 3
}

/// A block filling its box but for the shadow's margin, casting a black shadow of the
/// element's radius: the block's own shadow reaches the box's edge at a few percent.
class ShadowedBlockSnapshot : public TSNDrawableElementSnapshot {
public:
    using TSNDrawableElementSnapshot::TSNDrawableElementSnapshot;
    void drawScaledBy(double k, gfx::Canvas& canvas, const gfx::Rect& rect) const override {
        const double margin = state().shadowRadius * k;
        canvas.save();
        canvas.clipToRect(rect.insetBy(-shadowOutset(k), -shadowOutset(k)));
        canvas.setShadow(gfx::Size(0, 0), state().shadowRadius * k, gfx::Color::black());
        canvas.setFillColor(gfx::Color::white());
        canvas.fillRect(rect.insetBy(margin, margin));
        canvas.restore();
    }
};

TEST_F(RenderTest, AWideShadowGoesOnPastTheElementsBoxAndFadesWithoutAnEdge) {
    TSNDrawableElementState state;
    state.center = {100, 50};
    state.size = {60, 40};
    state.shadowRadius = 8;
    const double k = 3;
    const auto block = std::make_shared<ShadowedBlockSnapshot>(state);
    const gfx::Image out = TSNDrawableElementsRender::renderSnapshots({block}, m_photo, k);
    ASSERT_FALSE(out.isNull());
    const auto rgba = out.toRGBA8(gfx::AlphaMode::Straight);
    // How dark the white photo has become (the block is white too: only the shadow shows).
    const auto shade = [&](int x, int y) {
        return 255 - int{rgba[(static_cast<std::size_t>(y) * 600 + static_cast<std::size_t>(x)) * 4]};
    };
    // The box spans x 210...390, y 90...210 in the picture; the shadow's margin is 24 pixels,
    // two of its sigmas (12 pixels). From 1.7 sigmas out the shadow fades by at most 2 levels
    // a pixel; a box that cut it would leave a step of about 6.
    int pastTheBox = 0;
    int worstStep = 0;
    for (int y = 100; y < 200; ++y) {
        for (int x = 386; x < 420; ++x) {
            EXPECT_GE(shade(x, y), shade(x + 1, y)) << x << ", " << y;
            worstStep = std::max(worstStep, shade(x, y) - shade(x + 1, y));
        }
        pastTheBox = std::max(pastTheBox, shade(392, y));
    }
    for (int x = 220; x < 380; ++x) {
        for (int y = 206; y < 235; ++y) {
            worstStep = std::max(worstStep, std::abs(shade(x, y) - shade(x, y + 1)));
        }
        pastTheBox = std::max(pastTheBox, shade(x, 212));
    }
    EXPECT_GE(pastTheBox, 2);
    EXPECT_LE(worstStep, 3);
}

} // namespace
} // namespace editortest
