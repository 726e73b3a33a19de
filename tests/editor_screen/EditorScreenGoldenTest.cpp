// Pictures of the editor screen: a bent caption over a photo, and the Restart confirmation on
// a phone and on a pad.

#include "tests/editor_screen/EditorScreenTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace editorscreentest {
namespace {

class EditorScreenGoldenTest : public EditorScreenTest {
protected:
    void SetUp() override {
        for (const char* face : {"Roboto-Regular", "Roboto-Medium"}) {
            if (!typeset::FontRegistry::shared().isInstalled(face)) {
                GTEST_SKIP() << face << " is not installed";
            }
        }
    }
    /// Once every picture the workers make for the screen (photo renders) has arrived.
    void expectGolden(const std::string& name) {
        ASSERT_TRUE(testsupport::settleWorkers());
        const gfx::Image picture = m_editor->view()->renderImage(m_editor->view()->bounds(), 1);
        const auto result = kit::matchGolden(
            picture, std::string(TSN_TEST_DATA_DIR) + "/editor_screen/" + name + ".png");
        EXPECT_TRUE(result.matched) << result.message;
    }
};

TEST_F(EditorScreenGoldenTest, BentCaptionOverAPhoto) {
    showEditor();
    auto caption = TSNTextElementView::make();
    caption->updateFontName("Roboto-Medium");
    caption->setText("Summer\nin the hills");
    caption->setTextAlignment(1);
    caption->setCurve(0.35);
    caption->setColor(gfx::Color(1, 0.95, 0.8));
    caption->setShadowRadius(3);
    canvas()->addDrawableElement(caption, {190, 110});
    canvas()->deactivateElements();
    runFor(1);
    expectGolden("bent_caption_over_photo");
}

TEST_F(EditorScreenGoldenTest, RestartConfirmationOnAPhoneAndOnAPad) {
    for (const char* profile : {"phone-667", "pad"}) {
        SCOPED_TRACE(profile);
        kit::ScopedDeviceProfile device(profile);
        showEditor();
        canvas()->addDrawableElement(editortest::BoxElement::make({60, 30}), {120, 80});
        m_editor->panelEditorRestartPressed();
        runFor(0.5);
        expectGolden(std::string("restart_confirmation_") + profile);
    }
}

} // namespace
} // namespace editorscreentest
