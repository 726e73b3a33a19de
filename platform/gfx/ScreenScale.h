#pragma once

// The scale (pixels per point) of the screen, used where a caller asks for "the screen's scale"
// (an image context begun with scale 0). A process-wide setting: 2 until the device profile
// sets it at start-up. Thread-safe.

namespace gfx {

double mainScreenScale();
/// Ignores values that are not positive finite numbers.
void setMainScreenScale(double scale);

} // namespace gfx
