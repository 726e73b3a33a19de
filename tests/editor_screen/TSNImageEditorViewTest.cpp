// The photo view: the largest frame of the photo's proportions, centred in its superview;
// unusable ratios never reach the layout; a new photo draws again on the redraw pulse.

#include "tests/editor_screen/EditorScreenTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace editorscreentest {
namespace {

class TSNImageEditorViewTest : public editortest::EditorTest {
protected:
    TSNImageEditorViewTest() {
        m_container = kit::View::make(gfx::Rect(0, 0, 400, 300));
        m_window->addSubview(m_container);
        m_photoView = TSNImageEditorView::make();
        m_photoView->imageRender()->setEnabledBackgroundMode(false);
        m_photoView->presentInView(m_container);
    }

    std::shared_ptr<kit::View> m_container;
    std::shared_ptr<TSNImageEditorView> m_photoView;
};

TEST_F(TSNImageEditorViewTest, TheFrameIsTheLargestOfThePhotosProportionsCentred) {
    const struct {
        double ratio;
        gfx::Rect frame;
    } cases[] = {{1.0, {50, 0, 300, 300}}, {2.0, {0, 50, 400, 200}}, {0.5, {125, 0, 150, 300}}};
    for (const auto& c : cases) {
        m_photoView->updateFrameWithSidesRatio(c.ratio);
        EXPECT_EQ(m_photoView->frame(), c.frame) << c.ratio;
    }
    const gfx::Rect kept = m_photoView->frame();
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        m_photoView->updateFrameWithSidesRatio(bad);
        m_container->layoutIfNeeded();
        EXPECT_EQ(m_photoView->frame(), kept) << bad;
    }
}

TEST_F(TSNImageEditorViewTest, ANewPhotoIsDrawnAndDrawnAgainShortlyAfter) {
    m_photoView->updateImage(kittest::solidImage(200, 100, gfx::Color(1, 0, 0)));
    runUntilIdle();
    const auto& render = m_photoView->imageRender();
    EXPECT_EQ(render->displayedCount(), 1u);
    EXPECT_EQ(m_photoView->frame(), gfx::Rect(0, 50, 400, 200));
    runFor(TSNImageEditorView::kSecondRenderDelay + 0.01);
    EXPECT_EQ(render->displayedCount(), 2u);
    EXPECT_TRUE(kittest::near(kittest::pixel(render->displayedImage(), 100, 50), kittest::kRed));

    // A portrait photo changes the frame on its first render; an empty picture draws nothing.
    m_photoView->updateImage(kittest::solidImage(100, 200, gfx::Color(0, 0, 1)));
    EXPECT_EQ(m_photoView->frame(), gfx::Rect(125, 0, 150, 300));
    const auto shown = render->displayedCount();
    m_photoView->renderImage(imaging::Recipe());
    EXPECT_EQ(render->displayedCount(), shown);
}

} // namespace
} // namespace editorscreentest
