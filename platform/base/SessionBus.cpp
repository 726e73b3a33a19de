/*
 * Checks for an existing session bus without connecting: first a non-empty address variable, then
 * a socket in the user's runtime folder.
 */
#include "platform/base/SessionBus.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace base {

bool sessionBusIsKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat status {};
    // A missing path and a file that is not a socket both give false.
    return ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

} // namespace base
