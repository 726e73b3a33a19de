// A text element drawn straight into the final picture looks like its own picture at the same
// factor drawn there: the same place, size, bend and shadow, without the intermediate picture.

#include "text/TSNTextElementView.h"

#include "editor/TSNDrawableElementsRender.h"

#include "platform/gfx/ImageContext.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TextElementDirectDraw, MatchesTheElementsPictureAtTheSameFactor) {
    auto element = TSNTextElementView::make();
    element->updateFontName("Roboto-Regular");
    element->setText("Bent\ncaption");
    element->setCurve(0.4);
    element->setShadowRadius(3);
    element->setCenter({60, 40});
    const auto snapshot = element->renderSnapshot();
    const double k = 2.5;

    gfx::ImageContext backdrop(gfx::Size(300, 200), gfx::Opacity::Opaque, 1);
    backdrop.canvas().setFillColor(gfx::Color(0.2, 0.4, 0.6));
    backdrop.canvas().fillRect(gfx::Rect(0, 0, 300, 200));
    const gfx::Image photo = backdrop.takeImage();

    const gfx::Image direct = TSNDrawableElementsRender::renderSnapshots({snapshot}, photo, k);

    // The same composite through the element's picture.
    gfx::ImageContext context(gfx::Size(300, 200), gfx::Opacity::Translucent, 1);
    context.canvas().drawImage(photo, gfx::Rect(0, 0, 300, 200));
    const auto& state = snapshot->state();
    const double w = state.size.width * k;
    const double h = state.size.height * k;
    context.canvas().translate(state.center.x * k, state.center.y * k);
    context.canvas().drawImage(snapshot->processedImageScaledBy(k), gfx::Rect(-w / 2, -h / 2, w, h));
    const gfx::Image viaPicture = context.takeImage();

    const auto a = direct.toRGBA8(gfx::AlphaMode::Straight);
    const auto b = viaPicture.toRGBA8(gfx::AlphaMode::Straight);
    ASSERT_EQ(a.size(), b.size());
    long total = 0;
    int inked = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        total += std::abs(int{a[i]} - int{b[i]});
    }
    for (std::size_t i = 0; i < a.size(); i += 4) {
        inked += a[i] > 200 ? 1 : 0; // white text
    }
    EXPECT_GT(inked, 200);
    // Only the edges differ: the picture is made at the screen's scale and resampled.
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(a.size()), 4.0);
}

} // namespace
