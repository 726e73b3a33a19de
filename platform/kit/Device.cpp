/*
 * Hands out the single Device, built on the first call.
 */
#include "platform/kit/Device.h"

namespace kit {

const Device& Device::current() {
    static const Device device;
    return device;
}

} // namespace kit
