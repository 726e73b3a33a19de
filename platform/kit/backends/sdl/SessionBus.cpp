#include "platform/kit/backends/sdl/SessionBus.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace kit {

namespace {

constexpr const char* kSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";
/// An address with no transport libdbus knows: connecting fails without trying anything.
constexpr const char* kNoSessionBusAddress = "disabled:";

bool sessionBusVariableIsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool sessionBusIsKnown() {
    if (sessionBusVariableIsSet(kSessionBusVariable)) {
        return true;
    }
    // libdbus's second place: the bus socket in the user's runtime folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat status {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

bool withoutBusAutolaunch(const std::function<bool()>& start) {
    if (sessionBusIsKnown()) {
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
