/*
 * Keeps the registered host in a function-local static weak pointer: setCurrent replaces it, and
 * current() returns null when no host was set or it is gone.
 */
#include "photos/TSNPhotoScreensHost.h"

namespace {

std::weak_ptr<TSNPhotoScreensHost>& registeredHost() {
    static std::weak_ptr<TSNPhotoScreensHost> host;
    return host;
}

} // namespace

std::shared_ptr<TSNPhotoScreensHost> TSNPhotoScreensHost::current() {
    return registeredHost().lock();
}

void TSNPhotoScreensHost::setCurrent(const std::shared_ptr<TSNPhotoScreensHost>& host) {
    registeredHost() = host;
}
