#include "platform/kit/backends/sdl/SessionBus.h"

#include "platform/base/SessionBus.h"

#include <cstdlib>

namespace kit {

namespace {

constexpr const char* kSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";
/// An address with no transport libdbus knows: connecting fails without trying anything.
constexpr const char* kNoSessionBusAddress = "disabled:";

} // namespace

bool withoutBusAutolaunch(const std::function<bool()>& start) {
    if (base::sessionBusIsKnown()) {
        return start();
    }
    // An empty variable counts as unset for libdbus too; it is put back as it was.
    const char* before = std::getenv(kSessionBusVariable);
    const bool wasSetEmpty = before != nullptr;
    ::setenv(kSessionBusVariable, kNoSessionBusAddress, 1);
    const bool result = start();
    if (wasSetEmpty) {
        ::setenv(kSessionBusVariable, "", 1);
    } else {
        ::unsetenv(kSessionBusVariable);
    }
    return result;
}

} // namespace kit
