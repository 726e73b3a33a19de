#pragma once

// Image buttons of the bars: while pressed, a button shows its image tinted in the button
// highlight colour instead of the toolkit's darkening.

#include "platform/gfx/Image.h"
#include "platform/kit/Button.h"

#include <memory>

/// Gives `button` `image` in `state` and, while pressed in that state, the image tinted in the
/// button highlight colour; the toolkit's own darkening of a pressed image is switched off. A
/// null image clears both.
void tsn_setImageTintedWhenHighlighted(kit::Button& button, const gfx::Image& image,
                                       kit::ControlState state = kit::ControlState::Normal);

/// A button showing `image`, tinted in the button highlight colour while pressed.
std::shared_ptr<kit::Button> tsn_highlightingImageButton(const gfx::Image& image);
