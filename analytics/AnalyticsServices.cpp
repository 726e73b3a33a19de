/*
 * Holds one shared_ptr slot per analytics service in a process-wide registry that is never
 * destroyed and is guarded by a single mutex. service, install and removeAll read or replace slots
 * under that lock. logEvent copies a slot out and calls the sink only after the lock is released.
 * keysOf maps each service to its configuration keys, isConfigured checks them in the service's
 * section, and installConfigured uses both to fill or empty every slot at launch.
 */
#include "analytics/AnalyticsServices.h"

#include "analytics/JsonLinesAnalyticsService.h"
#include "analytics/ServicesConfiguration.h"
#include "platform/base/Log.h"

#include <mutex>
#include <string>

namespace analytics {

namespace {

// The slot array is sized from kAllAnalyticsServices, and slotIndex casts the id directly, so
// every id's numeric value must be below this count or slots.at throws std::out_of_range.
constexpr std::size_t kServiceCount = std::size(kAllAnalyticsServices);

struct Registry {
    std::mutex mutex;
    std::array<std::shared_ptr<AnalyticsService>, kServiceCount> slots;
};

Registry& registry() {
    // Never destroyed: events may still arrive from worker threads while the process exits.
    static auto* instance = new Registry();
    return *instance;
}

std::size_t slotIndex(AnalyticsServiceId id) {
    return static_cast<std::size_t>(id);
}

} // namespace

std::shared_ptr<AnalyticsService> AnalyticsServices::service(AnalyticsServiceId id) {
    auto& shared = registry();
    const std::lock_guard lock(shared.mutex);
    // A copy of the shared_ptr is returned, so the sink stays alive for the caller even if another
    // thread installs over the slot right after the lock is released.
    return shared.slots.at(slotIndex(id));
}

std::shared_ptr<AnalyticsService>
AnalyticsServices::install(AnalyticsServiceId id, std::shared_ptr<AnalyticsService> service) {
    auto& shared = registry();
    const std::lock_guard lock(shared.mutex);
    // After the swap the parameter holds the previous sink, which is returned. For example,
    // installing nullptr over sink A returns A, and A is destroyed only when the caller drops it,
    // outside the lock.
    std::swap(shared.slots.at(slotIndex(id)), service);
    return service;
}

void AnalyticsServices::removeAll() {
    // The sinks are released outside the lock: a sink's destructor may log.
    std::array<std::shared_ptr<AnalyticsService>, kServiceCount> removed;
    {
        auto& shared = registry();
        const std::lock_guard lock(shared.mutex);
        // All slots move into removed, whose destructor releases the sinks when the function
        // returns, after this scope has unlocked the mutex.
        std::swap(removed, shared.slots);
    }
}

void AnalyticsServices::logEvent(AnalyticsServiceId id, std::string_view name,
                                 const AnalyticsService::Parameters& parameters) {
    // Called outside the lock, so that a slow sink never holds up the others.
    if (const auto sink = service(id)) {
        sink->logEvent(name, parameters);
    }
}

AnalyticsServices::ServiceKeys AnalyticsServices::keysOf(AnalyticsServiceId id) {
    switch (id) {
    case AnalyticsServiceId::FacebookAppEvents:
        // The empty second entry is skipped by isConfigured, so only app_id can switch this
        // service on.
        return {{"app_id", ""}, "endpoint"};
    case AnalyticsServiceId::Flurry:
        // One key for phones, one for tablets; the session picks one at launch.
        return {{"api_key_phone", "api_key_tablet"}, "endpoint"};
    case AnalyticsServiceId::Firebase:
        return {{"api_key", ""}, "endpoint"};
    }
    return {};
}

bool AnalyticsServices::isConfigured(const ServicesConfiguration& configuration,
                                     AnalyticsServiceId id) {
    const std::string_view section = analyticsServiceName(id);
    // The first non-empty key that is configured in the service's section switches the service on.
    // For example, Flurry with only api_key_tablet set is still on.
    for (const auto key : keysOf(id).keys) {
        if (!key.empty() && configuration.isConfigured(section, key)) {
            return true;
        }
    }
    return false;
}

void AnalyticsServices::installConfigured(const ServicesConfiguration& configuration,
                                          const std::filesystem::path& eventLog) {
    for (const auto id : kAllAnalyticsServices) {
        const std::string name(analyticsServiceName(id));
        if (!isConfigured(configuration, id)) {
            install(id, nullptr);
            base::Log::info("analytics", name + " is off: no key configured");
            continue;
        }
        // The endpoint is read from the same section under the endpoint key. install's returned
        // previous sink is dropped here, which releases it.
        const std::string endpoint = configuration.value(name, keysOf(id).endpointKey);
        install(id, std::make_shared<JsonLinesAnalyticsService>(name, eventLog, endpoint));
    }
}

} // namespace analytics
