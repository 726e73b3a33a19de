/*
 * Holds an optional test override of the user defaults behind a mutex; serviceDefaults returns it
 * when one is set, otherwise the standard defaults.
 */
#include "analytics/ServiceDefaults.h"

#include <mutex>

namespace analytics {

namespace {

std::mutex gServiceDefaultsMutex;
std::shared_ptr<base::UserDefaults> gServiceDefaults;

} // namespace

base::UserDefaults& serviceDefaults() {
    const std::lock_guard lock(gServiceDefaultsMutex);
    return gServiceDefaults ? *gServiceDefaults : base::UserDefaults::standard();
}

void setServiceDefaultsForTesting(std::shared_ptr<base::UserDefaults> defaults) {
    const std::lock_guard lock(gServiceDefaultsMutex);
    gServiceDefaults = std::move(defaults);
}

} // namespace analytics
