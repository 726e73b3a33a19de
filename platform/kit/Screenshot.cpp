/*
 * Thin wrappers that render through the window or the application, plus a PNG writer. The writer
 * logs a warning and returns false when either encoding or writing fails.
 */
#include "platform/kit/Screenshot.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Application.h"
#include "platform/kit/Window.h"

namespace kit {

gfx::Image screenshot(Window& window, double scale) {
    return window.renderImage(scale);
}

gfx::Image screenshotScreen(double scale) {
    return Application::shared().renderScreen(scale);
}

bool writePng(const gfx::Image& image, const std::filesystem::path& path) {
    const auto png = gfx::encodePng(image);
    if (!png) {
        base::Log::warning("kit.screenshot",
                           "could not encode " + path.string() + ": " + png.error().describe());
        return false;
    }
    // A truthy return from writeAtomically means failure. The file is written with mode 0644 and
    // Durability::Unsynced.
    if (const auto error =
            base::Files::writeAtomically(path, *png, 0644, base::Files::Durability::Unsynced)) {
        base::Log::warning("kit.screenshot",
                           "could not write " + path.string() + ": " + error.message());
        return false;
    }
    return true;
}

} // namespace kit
