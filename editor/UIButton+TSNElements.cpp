/*
 * Factory functions that build three styled buttons from the shared tint colour and named images.
 * Each call returns a new button that the caller owns and places. Only the back button lays out
 * its content with constraints; the cross button gives its image view a fixed frame.
 */
#include "editor/UIButton+TSNElements.h"

#include "platform/base/Localization.h"
#include "platform/kit/Device.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/NamedImage.h"
#include "platform/typeset/Font.h"
#include "ui/UIColor+TSNColors.h"
#include "ui/UIImage+TSNColoredImage.h"

namespace {

constexpr double kDoneFontSize = 22;
constexpr double kDoneFontSizePad = 25;
// Used as the multiplier of the icon's width and height constraints, so a 100 by 60 point button
// gets a 25 by 15 point icon box, with the icon aspect-fit inside it.
constexpr double kBackIconShare = 0.25;

} // namespace

std::shared_ptr<kit::Button> tsn_inputDoneButton() {
    auto button = kit::Button::make();
    button->setBackgroundImage(tsn_imageWithColor(tsn_defaultTintColor()));
    // The pad's larger title size is picked once, when the button is built.
    const bool pad = kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad;
    button->titleLabel()->setFont(
        typeset::Font::named("Roboto-Regular", pad ? kDoneFontSizePad : kDoneFontSize));
    button->setTitle(base::localized("Done "));
    button->setTitleColor(gfx::Color::white());
    // Only the title colour changes when highlighted; the background image stays the plain tint
    // for every state.
    button->setTitleColor(gfx::Color::fromWhite(2.0 / 3.0), kit::ControlState::Highlighted);
    return button;
}

std::shared_ptr<kit::Button> tsn_crossButtonWithSize(double side) {
    const gfx::Rect frame(0, 0, side, side);
    // The button and its image view share one frame at the origin, so the cross fills the button
    // exactly at the size given.
    auto button = kit::Button::make(frame);
    auto imageView = kit::ImageView::make(kit::imageNamed("red_cross_icon.png"));
    imageView->setContentMode(kit::ContentMode::ScaleAspectFit);
    imageView->setFrame(frame);
    button->addSubview(imageView);
    return button;
}

std::shared_ptr<kit::Button> tsn_menuBackButton() {
    auto button = kit::Button::make();
    button->setBackgroundImage(tsn_imageWithColor(tsn_defaultTintColor()));
    // The highlighted state gets the same tint at alpha 0.7, so a pressed button shows lighter
    // over what lies behind it.
    button->setBackgroundImage(tsn_imageWithColor(tsn_defaultTintColorWithAlpha(0.7)),
                               kit::ControlState::Highlighted);
    auto icon = kit::ImageView::make(
        tsn_tintedImageWithColor(kit::imageNamed("icon_back.png"), gfx::Color::white()));
    icon->setContentMode(kit::ContentMode::ScaleAspectFit);
    // Turned off so the four constraints below alone size and place the icon.
    icon->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->addSubview(icon);
    kit::LayoutConstraint::activate({
        icon->centerXAnchor().constraintEqualTo(button->centerXAnchor()),
        icon->centerYAnchor().constraintEqualTo(button->centerYAnchor()),
        icon->widthAnchor().constraintEqualTo(button->widthAnchor(), kBackIconShare, 0),
        icon->heightAnchor().constraintEqualTo(button->heightAnchor(), kBackIconShare, 0),
    });
    return button;
}
