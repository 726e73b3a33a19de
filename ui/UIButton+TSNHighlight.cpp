/*
 * Gives image buttons a tinted pressed image in place of the toolkit's darkening; the button
 * factory builds a button and passes it to the setter with the default Normal state.
 */
#include "ui/UIButton+TSNHighlight.h"

#include "ui/UIColor+TSNColors.h"
#include "ui/UIImage+TSNColoredImage.h"

void tsn_setImageTintedWhenHighlighted(kit::Button& button, const gfx::Image& image,
                                       kit::ControlState state) {
    button.setImage(image, state);
    // A null image is stored as it is for the pressed state too, so clearing the image clears both
    // states.
    button.setImage(image.isNull() ? image : tsn_tintedImageWithColor(image, tsn_buttonHighlightColor()),
                    state | kit::ControlState::Highlighted);
    button.setAdjustsImageWhenHighlighted(false);
}

std::shared_ptr<kit::Button> tsn_highlightingImageButton(const gfx::Image& image) {
    auto button = kit::Button::make();
    tsn_setImageTintedWhenHighlighted(*button, image);
    return button;
}
