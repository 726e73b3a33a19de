/*
 * Holds the built-in device profiles and the one active profile, which is shared behind a mutex.
 * active() returns a copy taken under the lock. setActive() replaces the profile, then updates
 * gfx's main screen scale and the main screen's bounds once the lock is released.
 * ScopedDeviceProfile saves the active profile when it is constructed and puts it back through
 * setActive in its destructor, so nested scopes restore correctly only when they end in the
 * reverse order of their creation.
 */
#include "platform/kit/DeviceProfile.h"

#include "platform/base/Log.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/kit/Screen.h"

#include <mutex>

namespace kit {

namespace {

// currentModeSize starts equal to the native size, and systemName and systemVersion keep the
// struct's defaults.
DeviceProfile makeProfile(std::string name, UserInterfaceIdiom idiom, double width, double height,
                          double scale, gfx::Size native, std::string identifier, std::string model,
                          std::string internalIdentifier) {
    DeviceProfile profile;
    profile.name = std::move(name);
    profile.idiom = idiom;
    profile.screenSize = {width, height};
    profile.scale = scale;
    profile.nativeSize = native;
    profile.currentModeSize = native;
    profile.modelIdentifier = std::move(identifier);
    profile.model = std::move(model);
    profile.internalModelIdentifier = std::move(internalIdentifier);
    return profile;
}

struct ActiveProfile {
    std::mutex mutex;
    DeviceProfile profile = DeviceProfile::defaultProfile();
};

ActiveProfile& activeProfile() {
    // Allocated and never deleted, so the holder is never destroyed and stays usable while other
    // statics are torn down.
    static ActiveProfile* active = new ActiveProfile();
    return *active;
}

} // namespace

const std::vector<DeviceProfile>& DeviceProfile::builtIn() {
    // Built once, on the first call; the order matters because defaultProfile() takes entry 2.
    static const std::vector<DeviceProfile> profiles = {
        makeProfile("phone-480", UserInterfaceIdiom::Phone, 320, 480, 2, {640, 960}, "iPhone4,1",
                    "iPhone", "N94AP"),
        makeProfile("phone-568", UserInterfaceIdiom::Phone, 320, 568, 2, {640, 1136}, "iPhone6,1",
                    "iPhone", "N51AP"),
        makeProfile("phone-667", UserInterfaceIdiom::Phone, 375, 667, 2, {750, 1334}, "iPhone8,1",
                    "iPhone", "N71AP"),
        makeProfile("phone-736", UserInterfaceIdiom::Phone, 414, 736, 3, {1242, 2208}, "iPhone8,2",
                    "iPhone", "N66AP"),
        makeProfile("pad", UserInterfaceIdiom::Pad, 768, 1024, 2, {1536, 2048}, "iPad5,3", "iPad",
                    "J81AP"),
    };
    return profiles;
}

std::optional<DeviceProfile> DeviceProfile::named(std::string_view name) {
    for (const DeviceProfile& profile : builtIn()) {
        if (profile.name == name) {
            return profile;
        }
    }
    return std::nullopt;
}

const DeviceProfile& DeviceProfile::defaultProfile() {
    // Index 2 is "phone-667" in builtIn()'s order, so reordering that list changes the default.
    return builtIn()[2];
}

DeviceProfile DeviceProfile::active() {
    auto& active = activeProfile();
    // Returns a copy, so a caller keeps a consistent profile even if another thread sets a new one
    // meanwhile.
    std::lock_guard lock(active.mutex);
    return active.profile;
}

void DeviceProfile::setActive(const DeviceProfile& profile) {
    {
        auto& active = activeProfile();
        std::lock_guard lock(active.mutex);
        active.profile = profile;
    }
    gfx::setMainScreenScale(profile.scale);
    Screen::main().resetBoundsSize();
}

ScopedDeviceProfile::ScopedDeviceProfile(const DeviceProfile& profile)
    : m_previous(DeviceProfile::active()) {
    DeviceProfile::setActive(profile);
}

ScopedDeviceProfile::ScopedDeviceProfile(std::string_view name)
    : m_previous(DeviceProfile::active()) {
    if (const auto profile = DeviceProfile::named(name)) {
        DeviceProfile::setActive(*profile);
    } else {
        base::Log::warning("kit.device", "unknown device profile: " + std::string(name));
        // Re-applying the previous profile still resets the screen scale and bounds to match it.
        DeviceProfile::setActive(m_previous);
    }
}

ScopedDeviceProfile::~ScopedDeviceProfile() {
    DeviceProfile::setActive(m_previous);
}

} // namespace kit
