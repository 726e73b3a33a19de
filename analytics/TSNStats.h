#pragma once

// The one entry point through which the application reports usage events. Each operation
// decides which analytics services receive the event, and in which order, and hands it to the
// services' event wrappers (`TSNFBEvents`, `TSNFlurryEvents`, `TSNFirebaseEvents`), which
// turn the values into the services' words. No state, no return values, no visible failures;
// callable from any thread. Events go to the sinks installed in `analytics::AnalyticsServices`.

#include "analytics/TSNFlurryEvents.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>

class TSNStats {
public:
    TSNStats() = delete;

    /// "Share" to app events, then Flurry; each skips an empty destination.
    static void logShareEventWithDestination(std::string_view destination);
    /// "Start From Deeplink" to app events only; nothing for an empty source.
    static void logStartFromDeeplinkWithSource(std::string_view source);
    /// "Most Popular Font" to Flurry; nothing for an empty name.
    static void logMostPopularFont(std::string_view fontName);
    /// "Most Popular Alignment" with a slider name ("Character Spacing", "Line Spacing",
    /// "Curve") to Flurry.
    static void logAlignProUsage(std::string_view sliderName);
    /// "Most Popular Alignment" with "left" (0), "center" (1) or "" (any other) to Flurry.
    static void logMostPopularTextAlignment(std::int64_t alignment);
    /// "Gallery VS Camera" to Flurry: "camera", "gallery", or "non" when not known.
    static void logGalleryVSCamera(std::optional<bool> camera);
    /// "Hashtag copied to Clipboard" to Flurry, then "Hashtag_copied_to_Clipboard" to Firebase.
    static void logHashtagCopied();
    /// "Horizon Used" to Flurry.
    static void logHorizonUsage();
    /// "Permissions on Start" to Flurry, then app events. May be called off the main thread.
    static void logNotificationsPermissionWithAccess(bool access);
    /// "Permissions In Use" {"Photo Library"} to Flurry, then app events.
    static void logPhotoLibraryPermissionWithAccess(bool access);
    /// "Permissions In Use" {"Camer"} to Flurry, then app events.
    static void logCameraPermissionWithAccess(bool access);
    /// "Most Used Menu Options" to Flurry ("Art", "Text", "Image", "Restart").
    static void logMostUsedMenuOptions(std::string_view option);

    /// One "Colors. Custom VS Preset" event to Flurry per element, in order: "custom" when
    /// `colorIsCustom(element)` says the element's colour is a user-created one (the colour
    /// store's test), else "preset". An empty range sends nothing. The canvas passes its
    /// element list and the colour store's test, which live in components above this one.
    template <std::ranges::input_range Elements, typename ColorIsCustom>
    requires std::predicate<ColorIsCustom&, std::ranges::range_reference_t<const Elements>>
    static void logDrawableElementsState(const Elements& elements, ColorIsCustom colorIsCustom) {
        for (auto&& element : elements) {
            TSNFlurryEvents::logColorUsage(static_cast<bool>(colorIsCustom(element)));
        }
    }

    /// "Artworks Usage" {"Artwork": "<category>: <id>"} to Flurry; nothing when either is
    /// empty.
    static void logArtworkUsage(std::string_view artworkId, std::string_view fromCategory);
    /// "Filter Used" to Flurry, then app events; no check on the name.
    static void logFilterUsage(std::string_view filterName);

    /// "Perspective or Crop" to Flurry, then app events. "Perspective" joins with ", " the
    /// words "Horizontal", "Vertical" and "Horizon Fix" of the set flags, or is "No"; "Crop" is
    /// "Square" for kind 1, "Freeform" for 2 and "No" for any other kind.
    static void logPerspectiveHorisontal(bool perspectiveHorisontal, bool perspectiveVertical,
                                         bool horison, std::uint64_t cropUsage);

    /// "Background Preset Used" to app events, then Flurry; nothing at all when `preset` is
    /// absent (an empty text is sent as it is).
    static void logPresetUsageWithPreset(std::optional<std::string_view> preset);

private:
    static std::string cropWord(std::uint64_t cropUsage);
    static std::string perspectiveWords(bool perspectiveHorisontal, bool perspectiveVertical,
                                        bool horison);
};
