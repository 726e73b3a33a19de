/*
 * Builds the Flurry form of each usage event and sends it through sendFlurryEvent, which fixes the
 * service id and defaults to no parameters. Some methods drop the event on empty input. Others map
 * numbers, optionals and flags to fixed words, and the rest pass the caller's text through as it
 * is. Nothing is stored between calls.
 */
#include "analytics/TSNFlurryEvents.h"

#include "analytics/AnalyticsServices.h"

#include <string>

namespace {

using analytics::AnalyticsServiceId;
using analytics::AnalyticsServices;

// The empty default lets the events without parameters, such as hashtag and horizon, pass only a
// name.
void sendFlurryEvent(std::string_view name,
                     analytics::AnalyticsService::Parameters parameters = {}) {
    AnalyticsServices::logEvent(AnalyticsServiceId::Flurry, name, parameters);
}

const char* flurryYesNo(bool value) {
    return value ? "Yes" : "No";
}

} // namespace

void TSNFlurryEvents::logMostPopularFont(std::string_view fontName) {
    if (fontName.empty()) {
        return;
    }
    sendFlurryEvent("Most Popular Font", {{"Font name", std::string(fontName)}});
}

// Uses the same event name and key as logMostPopularTextAlignment, so slider names and alignment
// words land in one parameter.
void TSNFlurryEvents::logAlignProUsage(std::string_view sliderName) {
    sendFlurryEvent("Most Popular Alignment", {{"Alignment", std::string(sliderName)}});
}

void TSNFlurryEvents::logMostPopularTextAlignment(std::int64_t alignment) {
    // Only left and centred text have a word; right and justified are sent as "".
    const char* word = alignment == 0 ? "left" : alignment == 1 ? "center" : "";
    sendFlurryEvent("Most Popular Alignment", {{"Alignment", word}});
}

void TSNFlurryEvents::logGalleryVSCamera(std::optional<bool> camera) {
    // std::nullopt gives "non", true gives "camera" and false gives "gallery".
    const char* word = !camera ? "non" : *camera ? "camera" : "gallery";
    sendFlurryEvent("Gallery VS Camera", {{"Select", word}});
}

// Checks for an empty destination itself, apart from the app-events wrapper, so each service drops
// it on its own.
void TSNFlurryEvents::logShareEventWithDestination(std::string_view destination) {
    if (destination.empty()) {
        return;
    }
    sendFlurryEvent("Share", {{"Destination", std::string(destination)}});
}

void TSNFlurryEvents::logHashtagCopied() {
    sendFlurryEvent("Hashtag copied to Clipboard");
}

void TSNFlurryEvents::logHorizonUsage() {
    sendFlurryEvent("Horizon Used");
}

void TSNFlurryEvents::logNotificationsPermissionWithAccess(bool access) {
    sendFlurryEvent("Permissions on Start", {{"Notifications", flurryYesNo(access)}});
}

void TSNFlurryEvents::logPhotoLibraryPermissionWithAccess(bool access) {
    sendFlurryEvent("Permissions In Use", {{"Photo Library", flurryYesNo(access)}});
}

void TSNFlurryEvents::logCameraPermissionWithAccess(bool access) {
    sendFlurryEvent("Permissions In Use", {{"Camer", flurryYesNo(access)}});
}

void TSNFlurryEvents::logMostUsedMenuOptions(std::string_view option) {
    sendFlurryEvent("Most Used Menu Options", {{"Type", std::string(option)}});
}

void TSNFlurryEvents::logColorUsage(bool custom) {
    sendFlurryEvent("Colors. Custom VS Preset", {{"Type", custom ? "custom" : "preset"}});
}

void TSNFlurryEvents::logArtworkUsage(std::string_view artworkId, std::string_view fromCategory) {
    // If either part is empty the whole event is dropped, so no half-filled value is sent. For
    // example, category "Nature" and id "12" give "Nature: 12".
    if (artworkId.empty() || fromCategory.empty()) {
        return;
    }
    sendFlurryEvent("Artworks Usage",
                    {{"Artwork", std::string(fromCategory) + ": " + std::string(artworkId)}});
}

// The words arrive already built; TSNStats makes them with cropWord and perspectiveWords.
void TSNFlurryEvents::logCropUsage(std::string_view crop, std::string_view perspectiveUsage) {
    sendFlurryEvent("Perspective or Crop",
                    {{"Perspective", std::string(perspectiveUsage)}, {"Crop", std::string(crop)}});
}

void TSNFlurryEvents::logFilterUsage(std::string_view filterName) {
    sendFlurryEvent("Filter Used", {{"Filter", std::string(filterName)}});
}

void TSNFlurryEvents::logPresetUsageWithPreset(std::string_view preset) {
    sendFlurryEvent("Background Preset Used", {{"Preset", std::string(preset)}});
}
