#pragma once

// The phone or tablet the application pretends to run on: screen size in points, scale,
// native pixels, idiom, model and system. The desktop window is sized from the active profile;
// kit::Screen::main() and kit::Device::current() read it. Tests inject profiles with
// ScopedDeviceProfile.

#include "platform/gfx/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

enum class UserInterfaceIdiom { Unspecified, Phone, Pad };

struct DeviceProfile {
    /// Lookup name: "phone-480", "phone-568", "phone-667", "phone-736", "pad".
    std::string name;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    /// Portrait screen size in points.
    gfx::Size screenSize;
    /// Pixels per point.
    double scale = 2;
    /// Portrait panel size in pixels.
    gfx::Size nativeSize;
    /// Size in pixels of the screen's current display mode (differs from the native size in
    /// display zoom).
    gfx::Size currentModeSize;
    /// e.g. "iPhone8,1".
    std::string modelIdentifier;
    /// "iPhone" or "iPad".
    std::string model;
    /// The board's internal model code, e.g. "N71AP".
    std::string internalModelIdentifier;
    std::string systemName = "iOS";
    std::string systemVersion = "10.3";

    gfx::Rect bounds() const { return {0, 0, screenSize.width, screenSize.height}; }
    gfx::Rect nativeBounds() const { return {0, 0, nativeSize.width, nativeSize.height}; }
    /// The screen size in pixels (points x scale).
    gfx::Size pixelSize() const { return screenSize * scale; }

    /// The built-in profiles: the 480, 568, 667 (default) and 736-point phones and the pad.
    static const std::vector<DeviceProfile>& builtIn();
    /// A built-in profile by name (case-sensitive); nothing for an unknown name.
    static std::optional<DeviceProfile> named(std::string_view name);
    /// "phone-667": 375 x 667 points at scale 2.
    static const DeviceProfile& defaultProfile();

    /// The active profile (the default until set). Thread-safe.
    static DeviceProfile active();
    /// Makes `profile` active and sets gfx's main screen scale to its scale. Main thread.
    static void setActive(const DeviceProfile& profile);

    friend bool operator==(const DeviceProfile&, const DeviceProfile&) = default;
};

/// Activates a profile for its lifetime and restores the previous one (and its screen scale)
/// afterwards.
class ScopedDeviceProfile {
public:
    explicit ScopedDeviceProfile(const DeviceProfile& profile);
    /// A built-in profile by name; an unknown name keeps the current profile.
    explicit ScopedDeviceProfile(std::string_view name);
    ~ScopedDeviceProfile();
    ScopedDeviceProfile(const ScopedDeviceProfile&) = delete;
    ScopedDeviceProfile& operator=(const ScopedDeviceProfile&) = delete;

private:
    DeviceProfile m_previous;
};

} // namespace kit
