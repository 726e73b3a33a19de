/*
 * Turns app usage facts into named events with text parameters and hands each one to the
 * FacebookAppEvents sink through send. An empty destination or source sends nothing, booleans
 * become "Yes" or "No", and all other text is passed through unchanged.
 */
#include "analytics/TSNFBEvents.h"

#include "analytics/AnalyticsServices.h"

#include <string>

namespace {

using analytics::AnalyticsServiceId;
using analytics::AnalyticsServices;

// Every event in this file goes through this one call, so the service id is fixed in a single
// place.
void send(std::string_view name, analytics::AnalyticsService::Parameters parameters) {
    AnalyticsServices::logEvent(AnalyticsServiceId::FacebookAppEvents, name, parameters);
}

// All three permission events use this, so they report the same two words.
const char* yesNo(bool value) {
    return value ? "Yes" : "No";
}

} // namespace

void TSNFBEvents::logShareEventWithDestination(std::string_view destination) {
    if (destination.empty()) {
        return;
    }
    send("Share", {{"Destination", std::string(destination)}});
}

void TSNFBEvents::logStartFromDeeplinkWithSource(std::string_view source) {
    if (source.empty()) {
        return;
    }
    send("Start From Deeplink", {{"Source", std::string(source)}});
}

void TSNFBEvents::logNotificationsPermissionWithAccess(bool access) {
    send("Permissions on Start", {{"Notifications", yesNo(access)}});
}

void TSNFBEvents::logPhotoLibraryPermissionWithAccess(bool access) {
    send("Permissions In Use", {{"Photo Library", yesNo(access)}});
}

void TSNFBEvents::logCameraPermissionWithAccess(bool access) {
    send("Permissions In Use", {{"Camer", yesNo(access)}});
}

void TSNFBEvents::logCropUsage(std::string_view crop, std::string_view perspectiveUsage) {
    send("Perspective or Crop",
         {{"Perspective", std::string(perspectiveUsage)}, {"Crop", std::string(crop)}});
}

void TSNFBEvents::logFilterUsage(std::string_view filterName) {
    send("Filter Used", {{"Filter", std::string(filterName)}});
}

void TSNFBEvents::logPresetUsageWithPreset(std::string_view preset) {
    send("Background Preset Used", {{"Preset", std::string(preset)}});
}
