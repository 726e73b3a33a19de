#pragma once

// The mobile analytics service (Flurry): its event names, parameter keys and value words.
// Class operations only; each call sends at most one event to the installed
// `AnalyticsServiceId::Flurry` sink (none when the service is off).

#include <cstdint>
#include <optional>
#include <string_view>

class TSNFlurryEvents {
public:
    TSNFlurryEvents() = delete;

    /// "Most Popular Font" {"Font name"}; nothing for an empty name.
    static void logMostPopularFont(std::string_view fontName);
    /// "Most Popular Alignment" {"Alignment": the slider name}.
    static void logAlignProUsage(std::string_view sliderName);
    /// "Most Popular Alignment" {"Alignment": "left" for 0, "center" for 1, "" otherwise}.
    static void logMostPopularTextAlignment(std::int64_t alignment);
    /// "Gallery VS Camera" {"Select": "camera" / "gallery", "non" when unknown}.
    static void logGalleryVSCamera(std::optional<bool> camera);
    /// "Share" {"Destination"}; nothing for an empty destination.
    static void logShareEventWithDestination(std::string_view destination);
    /// "Hashtag copied to Clipboard", no parameters.
    static void logHashtagCopied();
    /// "Horizon Used", no parameters.
    static void logHorizonUsage();
    /// "Permissions on Start" {"Notifications": "Yes" / "No"}.
    static void logNotificationsPermissionWithAccess(bool access);
    /// "Permissions In Use" {"Photo Library": "Yes" / "No"}.
    static void logPhotoLibraryPermissionWithAccess(bool access);
    /// "Permissions In Use" {"Camer": "Yes" / "No"}.
    static void logCameraPermissionWithAccess(bool access);
    /// "Most Used Menu Options" {"Type": the option}.
    static void logMostUsedMenuOptions(std::string_view option);
    /// "Colors. Custom VS Preset" {"Type": "custom" when the colour is a user-created one,
    /// else "preset"}.
    static void logColorUsage(bool custom);
    /// "Artworks Usage" {"Artwork": "<category>: <artwork id>"}; nothing when either is empty.
    static void logArtworkUsage(std::string_view artworkId, std::string_view fromCategory);
    /// "Perspective or Crop" {"Crop", "Perspective"}, both words made by the caller.
    static void logCropUsage(std::string_view crop, std::string_view perspectiveUsage);
    /// "Filter Used" {"Filter"}.
    static void logFilterUsage(std::string_view filterName);
    /// "Background Preset Used" {"Preset"}.
    static void logPresetUsageWithPreset(std::string_view preset);
};
