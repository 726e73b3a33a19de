#include "ui/UIButton+TSNHighlight.h"
#include "ui/UIColor+TSNColors.h"

#include "platform/gfx/BitmapContext.h"
#include "platform/kit/Fingers.h"
#include "platform/kit/Window.h"

#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

namespace {

using kittest::near;
using kittest::pixel;

gfx::Image barButtonIcon(const gfx::Color& color) {
    gfx::BitmapContext context(8, 8);
    context.canvas().setFillColor(color);
    context.canvas().fillRect({2, 2, 4, 4});
    return context.makeImage(1);
}

/// The pixel at the middle of the icon (tinted icons are drawn at the screen's scale).
kittest::Rgba barButtonMiddlePixel(const gfx::Image& image) {
    return pixel(image, image.pixelWidth() / 2, image.pixelHeight() / 2);
}

kittest::Rgba barButtonRgba(const gfx::Color& color) {
    const auto channel = [](double value) { return static_cast<std::uint8_t>(value * 255 + 0.5); };
    return {channel(color.red), channel(color.green), channel(color.blue), channel(color.alpha)};
}

class BarButtonTest : public kittest::KitTest {
protected:
    BarButtonTest() {
        m_window = kit::Window::make(gfx::Rect(0, 0, 100, 100));
        m_window->makeKeyAndVisible();
    }
    std::shared_ptr<kit::Window> m_window;
    kit::Fingers m_fingers;
};

// A finger held on the button shows the icon's silhouette in the highlight grey (not the
// toolkit's darkened icon); lifting it brings the icon back. Selected buttons keep their own
// icon in both states.
TEST_F(BarButtonTest, PressedButtonShowsItsIconInTheHighlightColour) {
    const gfx::Color red(1, 0, 0);
    const gfx::Color blue(0, 0, 1);
    auto button = tsn_highlightingImageButton(barButtonIcon(red));
    tsn_setImageTintedWhenHighlighted(*button, barButtonIcon(blue), kit::ControlState::Selected);
    button->setFrame(gfx::Rect(10, 10, 40, 40));
    m_window->addSubview(button);
    runUntilIdle();

    const gfx::Color grey = tsn_buttonHighlightColor();
    struct Case {
        bool selected;
        gfx::Color idle;
    };
    for (const Case& c : {Case{false, red}, Case{true, blue}}) {
        SCOPED_TRACE(c.selected ? "selected" : "normal");
        button->setSelected(c.selected);
        EXPECT_TRUE(near(barButtonMiddlePixel(button->currentImage()), barButtonRgba(c.idle)));
        m_fingers.down(1, gfx::Point(30, 30));
        runUntilIdle();
        ASSERT_TRUE(button->isHighlighted());
        EXPECT_TRUE(near(barButtonMiddlePixel(button->currentImage()), barButtonRgba(grey)));
        EXPECT_EQ(pixel(button->currentImage(), 0, 0)[3], 0); // the silhouette only
        m_fingers.up(1);
        runUntilIdle();
        EXPECT_TRUE(near(barButtonMiddlePixel(button->currentImage()), barButtonRgba(c.idle)));
    }
}

} // namespace
