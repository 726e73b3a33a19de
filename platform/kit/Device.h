#pragma once

// The device the application runs on (the stand-in for UIDevice), read from the active
// DeviceProfile.

#include "platform/kit/DeviceProfile.h"

#include <string>

namespace kit {

class Device {
public:
    static const Device& current();

    UserInterfaceIdiom userInterfaceIdiom() const { return DeviceProfile::active().idiom; }
    /// "iPhone" or "iPad".
    std::string model() const { return DeviceProfile::active().model; }
    /// e.g. "iPhone8,1".
    std::string modelIdentifier() const { return DeviceProfile::active().modelIdentifier; }
    std::string systemName() const { return DeviceProfile::active().systemName; }
    std::string systemVersion() const { return DeviceProfile::active().systemVersion; }

private:
    Device() = default;
};

} // namespace kit
