// A picture of the canvas: a turned element dragged onto the canvas's centre lines, with both
// guide lines under it and another element below the guides.

#include "EditorTestSupport.h"

#include "editor/UIView+TSNRotation.h"

#include <numbers>

namespace editortest {
namespace {

class CanvasGoldenTest : public EditorTest {};

TEST_F(CanvasGoldenTest, TurnedElementOnItsGuideLines) {
    auto backdrop = kit::View::make(gfx::Rect(0, 0, 200, 150));
    backdrop->setBackgroundColor(gfx::Color(0.2, 0.2, 0.25));
    m_window->addSubview(backdrop);
    auto canvas = TSNDrawableElementsEditorView::make(backdrop->bounds());
    backdrop->addSubview(canvas);
    // The crosses are left out of the picture (hidden as while the editor edits text).
    canvas->setState(TSNDrawableElementsEditorView::kStateEditing);

    auto lower = BoxElement::make({50, 30});
    lower->setColor(gfx::Color(0.95, 0.8, 0.1));
    canvas->addDrawableElement(lower, {50, 40});
    auto turned = BoxElement::make({60, 24});
    turned->setColor(gfx::Color(1, 1, 1));
    turned->setOpacity(0.9);
    canvas->addDrawableElement(turned, {150, 110});
    tsn_rotateWithAngle(*turned, std::numbers::pi / 6);
    runFor(1);

    // Dragged to 2 points off the centre: it snaps onto (100, 75) and both guides show.
    m_fingers.down(kit::Fingers::kFirstFinger, {150, 110});
    for (int i = 1; i <= 6; ++i) {
        m_fingers.wait(0.02);
        m_fingers.move(kit::Fingers::kFirstFinger, {150 - 48.0 * i / 6, 110 - 37.0 * i / 6});
    }
    runFor(1); // the guides' fade-in and the activation blink are over
    ASSERT_EQ(turned->center(), gfx::Point(100, 75));

    const gfx::Image picture = backdrop->renderImage(backdrop->bounds(), 2);
    const auto result = kit::matchGolden(picture, std::string(TSN_TEST_DATA_DIR) +
                                                      "/editor/canvas_turned_element_guides.png");
    EXPECT_TRUE(result.matched) << result.message;
    m_fingers.up(kit::Fingers::kFirstFinger);
}

} // namespace
} // namespace editortest
