#pragma once

// The phone / other value pairs of the panels and tools: the first value on a device whose
// model string is "iPhone", the second on any other model.

#include "platform/kit/Device.h"

#include <string>

inline bool tsn_isPhoneModel() { return kit::Device::current().model() == "iPhone"; }

inline double tsn_phoneOr(double phone, double other) {
    return tsn_isPhoneModel() ? phone : other;
}

/// The first value when the interface idiom is pad, the second otherwise.
inline double tsn_padOr(double pad, double other) {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad ? pad
                                                                                      : other;
}
