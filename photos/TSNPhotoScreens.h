#pragma once

// Small helpers the photo screens share: the device's idiom and interface orientation, the
// hairline width, the bar's font, the named pictures, and the no-access alerts that switch the
// in-app messages off while they are up.

#include "platform/gfx/Image.h"
#include "platform/typeset/Font.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <string_view>

namespace tsnphotos {

/// The device reports the pad idiom.
bool isPad();
/// Portrait when the screen is narrower than high, else landscape (left).
QDLInterfaceOrientation currentInterfaceOrientation();
/// Interface orientations 1 and 2.
bool isPortrait(QDLInterfaceOrientation orientation);
/// One device pixel, in points.
double hairline();
/// "Roboto-Regular" at `size`.
typeset::Font robotoRegular(double size);
/// A named picture of the application's resources ("Close_btn.png").
gfx::Image namedImage(std::string_view name);

/// The kinds of the no-access alert.
enum class NoAccess { Camera = 0, Photos = 1 };
/// Switches the in-app messages off, shows the no-access alert of that kind and starts the
/// messages again when either of its buttons is pressed.
void showNoAccessAlert(NoAccess kind);

} // namespace tsnphotos
