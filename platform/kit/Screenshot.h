#pragma once

// Pictures of what the screen shows, for tests and debugging.

#include "platform/gfx/Image.h"

#include <filesystem>

namespace kit {

class Window;

/// The window after its layout and display passes, at `scale` (0: the screen's), over black.
gfx::Image screenshot(Window& window, double scale = 0);
/// Every visible window of the application, as the backend would be given it.
gfx::Image screenshotScreen(double scale = 0);
/// Writes the image as PNG atomically; false (and a log line) on failure.
bool writePng(const gfx::Image& image, const std::filesystem::path& path);

} // namespace kit
