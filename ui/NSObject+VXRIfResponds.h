#pragma once

// Proxies that send optional messages to a receiver only when it implements them (see
// VXRIfRespondsProxy.h for the mechanism and an example).

#include "ui/VXRIfRespondsProxy.h"

#include <cstdint>
#include <memory>
#include <utility>

/// Unimplemented messages give zero (nullptr, 0, false, an empty value) or do nothing.
template <class T> VXRIfRespondsProxy<T> vxr_ifResponds(std::shared_ptr<T> target) {
    return VXRIfRespondsProxy<T>(std::move(target));
}
/// The same for a non-owning reference (a delegate); a receiver that is gone implements
/// nothing.
template <class T> VXRIfRespondsProxy<T> vxr_ifResponds(const std::weak_ptr<T>& target) {
    return VXRIfRespondsProxy<T>(target.lock());
}
/// Unimplemented messages give `object` (converted to the message's result type).
template <class T, class V>
VXRIfRespondsProxy<T, V> vxr_ifRespondsElseObject(std::shared_ptr<T> target, V object) {
    return VXRIfRespondsProxy<T, V>(std::move(target), std::move(object));
}
/// Unimplemented messages give `value`.
template <class T>
VXRIfRespondsProxy<T, std::int64_t> vxr_ifRespondsElseInteger(std::shared_ptr<T> target,
                                                              std::int64_t value) {
    return VXRIfRespondsProxy<T, std::int64_t>(std::move(target), value);
}
/// Unimplemented messages give `value`.
template <class T>
VXRIfRespondsProxy<T, double> vxr_ifRespondsElseCGFloat(std::shared_ptr<T> target, double value) {
    return VXRIfRespondsProxy<T, double>(std::move(target), value);
}
/// The target seen as `Protocol`: a target that does not adopt the protocol implements none of
/// its messages; unimplemented messages give zero.
template <class Protocol, class T>
VXRIfRespondsProxy<Protocol> vxr_ifActsAs(const std::shared_ptr<T>& target) {
    return VXRIfRespondsProxy<Protocol>(std::dynamic_pointer_cast<Protocol>(target));
}
