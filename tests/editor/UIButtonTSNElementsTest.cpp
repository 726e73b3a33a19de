// The shared buttons: the Done button's title and font by idiom, the cross's size, and the back
// button's icon centred at a quarter of the button once laid out.

#include "EditorTestSupport.h"

#include "editor/UIButton+TSNElements.h"
#include "platform/kit/DeviceProfile.h"

namespace editortest {
namespace {

// Calls the shared button factories and checks what each one returns: titles, colours and
// background images per control state, frames, and the icon subview that layout places. The device
// profile is set per case by a scoped object, so a button must be built inside that scope for its
// idiom to count.
class ButtonTest : public EditorTest {};

TEST_F(ButtonTest, DoneButtonTitleAndFontSizeByIdiom) {
    struct Case {
        const char* profile;
        double fontSize;
    };
    for (const Case& c : {Case{"phone-667", 22}, Case{"pad", 25}}) {
        SCOPED_TRACE(c.profile);
        kit::ScopedDeviceProfile profile(c.profile);
        const auto button = tsn_inputDoneButton();
        EXPECT_EQ(button->title(kit::ControlState::Normal), "Done ");
        EXPECT_DOUBLE_EQ(button->titleLabel()->font().size(), c.fontSize);
        EXPECT_EQ(button->titleColor(kit::ControlState::Normal), gfx::Color::white());
        EXPECT_NE(button->titleColor(kit::ControlState::Highlighted), gfx::Color::white());
        EXPECT_FALSE(button->backgroundImage(kit::ControlState::Normal).isNull());
    }
}

TEST_F(ButtonTest, CrossAndBackButtonParts) {
    const auto cross = tsn_crossButtonWithSize(33);
    EXPECT_EQ(cross->frame(), gfx::Rect(0, 0, 33, 33));

    const auto back = tsn_menuBackButton();
    EXPECT_FALSE(back->backgroundImage(kit::ControlState::Normal).isNull());
    EXPECT_FALSE(back->backgroundImage(kit::ControlState::Highlighted)
                     .sharesPixelsWith(back->backgroundImage(kit::ControlState::Normal)));
    // The icon's frame is read only after the button sits in the window and layout has run, and
    // the last subview is taken as the icon.
    back->setFrame(gfx::Rect(0, 0, 80, 40));
    m_window->addSubview(back);
    m_window->layoutIfNeeded();
    const auto& subviews = back->subviews();
    ASSERT_FALSE(subviews.empty());
    // A quarter of 80 x 40 is 20 x 10, centred at ((80 - 20) / 2, (40 - 10) / 2) = (30, 15).
    EXPECT_EQ(subviews.back()->frame(), gfx::Rect(30, 15, 20, 10));
}

} // namespace
} // namespace editortest
