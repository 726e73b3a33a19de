#pragma once

// The phone's screen, read from the active DeviceProfile. bounds() follows the interface
// orientation: a size transition of the application (window resize, rotation) sets it; a new
// profile resets it to the profile's portrait size.

#include "platform/gfx/Geometry.h"

#include <mutex>
#include <optional>

namespace kit {

class Screen {
public:
    static Screen& main();

    /// Points, origin zero, in the current interface orientation.
    gfx::Rect bounds() const;
    double scale() const;
    /// Pixels of the panel in portrait.
    gfx::Rect nativeBounds() const;
    double nativeScale() const;
    /// Pixels of the current display mode.
    gfx::Size currentModeSize() const;

    /// Sets the interface-oriented size in points (the application does this on a size
    /// transition). Ignored for sizes that are not positive and finite.
    void setBoundsSize(gfx::Size size);
    /// Back to the profile's portrait size.
    void resetBoundsSize();

private:
    Screen() = default;

    mutable std::mutex m_mutex;
    std::optional<gfx::Size> m_size;
};

} // namespace kit
