#pragma once

// The buttons the elements and the panels share: the keyboard Done button, the red delete
// cross and the panel back button.

#include "platform/kit/Button.h"

#include <memory>

/// Accent background, title "Done " in Roboto-Regular 22 (25 on a pad), white, light grey
/// while highlighted.
std::shared_ptr<kit::Button> tsn_inputDoneButton();

/// A button of side x side points holding an aspect-fit image view of "red_cross_icon.png" of
/// the same frame.
std::shared_ptr<kit::Button> tsn_crossButtonWithSize(double side);

/// Accent background (at alpha 0.7 while highlighted) holding the white "icon_back.png",
/// aspect-fit and centred, a quarter of the button's width and height.
std::shared_ptr<kit::Button> tsn_menuBackButton();
