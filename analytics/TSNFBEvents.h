#pragma once

// The social network's app-events service: its event names, parameter keys and value words.
// Class operations only; each call sends at most one event to the installed
// `AnalyticsServiceId::FacebookAppEvents` sink (none when the service is off).

#include <string_view>

class TSNFBEvents {
public:
    TSNFBEvents() = delete;

    /// "Share" {"Destination"}; nothing for an empty destination.
    static void logShareEventWithDestination(std::string_view destination);
    /// "Start From Deeplink" {"Source"}; nothing for an empty source.
    static void logStartFromDeeplinkWithSource(std::string_view source);
    /// "Permissions on Start" {"Notifications": "Yes" / "No"}.
    static void logNotificationsPermissionWithAccess(bool access);
    /// "Permissions In Use" {"Photo Library": "Yes" / "No"}.
    static void logPhotoLibraryPermissionWithAccess(bool access);
    /// "Permissions In Use" {"Camer": "Yes" / "No"}.
    static void logCameraPermissionWithAccess(bool access);
    /// "Perspective or Crop" {"Crop", "Perspective"}, both words made by the caller.
    static void logCropUsage(std::string_view crop, std::string_view perspectiveUsage);
    /// "Filter Used" {"Filter"}.
    static void logFilterUsage(std::string_view filterName);
    /// "Background Preset Used" {"Preset"}.
    static void logPresetUsageWithPreset(std::string_view preset);
};
