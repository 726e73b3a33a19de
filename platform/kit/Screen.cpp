/*
 * Serves screen metrics from the active DeviceProfile, read again on every call. The one exception
 * is bounds: a size set by setBoundsSize replaces the profile's until resetBoundsSize. The mutex
 * guards only that override.
 */
#include "platform/kit/Screen.h"

#include "platform/kit/DeviceProfile.h"

#include <cmath>

namespace kit {

Screen& Screen::main() {
    // The singleton is allocated and never deleted, so it stays usable while other statics are
    // destroyed.
    static Screen* screen = new Screen();
    return *screen;
}

gfx::Rect Screen::bounds() const {
    {
        std::lock_guard lock(m_mutex);
        if (m_size) {
            return {0, 0, m_size->width, m_size->height};
        }
    }
    return DeviceProfile::active().bounds();
}

double Screen::scale() const {
    return DeviceProfile::active().scale;
}

gfx::Rect Screen::nativeBounds() const {
    return DeviceProfile::active().nativeBounds();
}

double Screen::nativeScale() const {
    const DeviceProfile profile = DeviceProfile::active();
    // Example: a native width of 1170 over a screen width of 390 gives 3. A zero screen width
    // falls back to the profile's scale.
    if (profile.screenSize.width > 0) {
        return profile.nativeSize.width / profile.screenSize.width;
    }
    return profile.scale;
}

gfx::Size Screen::currentModeSize() const {
    return DeviceProfile::active().currentModeSize;
}

void Screen::setBoundsSize(gfx::Size size) {
    if (!(size.width > 0 && size.height > 0) || !size.isFinite()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_size = size;
}

void Screen::resetBoundsSize() {
    std::lock_guard lock(m_mutex);
    m_size.reset();
}

} // namespace kit
