/*
 * Routes each usage report to one or more service wrappers, calling them in a fixed order for each
 * event. It also builds the two words of the crop and perspective event itself, through cropWord
 * and perspectiveWords. It keeps no state and only forwards calls. Empty-input checks live in the
 * wrappers; the one exception is the absent-preset check here.
 */
#include "analytics/TSNStats.h"

#include "analytics/TSNFBEvents.h"
#include "analytics/TSNFirebaseEvents.h"

void TSNStats::logShareEventWithDestination(std::string_view destination) {
    TSNFBEvents::logShareEventWithDestination(destination);
    TSNFlurryEvents::logShareEventWithDestination(destination);
}

void TSNStats::logStartFromDeeplinkWithSource(std::string_view source) {
    TSNFBEvents::logStartFromDeeplinkWithSource(source);
}

void TSNStats::logMostPopularFont(std::string_view fontName) {
    TSNFlurryEvents::logMostPopularFont(fontName);
}

void TSNStats::logAlignProUsage(std::string_view sliderName) {
    TSNFlurryEvents::logAlignProUsage(sliderName);
}

void TSNStats::logMostPopularTextAlignment(std::int64_t alignment) {
    TSNFlurryEvents::logMostPopularTextAlignment(alignment);
}

void TSNStats::logGalleryVSCamera(std::optional<bool> camera) {
    TSNFlurryEvents::logGalleryVSCamera(camera);
}

// The two services get different event names; the Firebase one uses underscores.
void TSNStats::logHashtagCopied() {
    TSNFlurryEvents::logHashtagCopied();
    TSNFirebaseEvents::logHashtagCopied();
}

void TSNStats::logHorizonUsage() {
    TSNFlurryEvents::logHorizonUsage();
}

void TSNStats::logNotificationsPermissionWithAccess(bool access) {
    TSNFlurryEvents::logNotificationsPermissionWithAccess(access);
    TSNFBEvents::logNotificationsPermissionWithAccess(access);
}

void TSNStats::logPhotoLibraryPermissionWithAccess(bool access) {
    TSNFlurryEvents::logPhotoLibraryPermissionWithAccess(access);
    TSNFBEvents::logPhotoLibraryPermissionWithAccess(access);
}

void TSNStats::logCameraPermissionWithAccess(bool access) {
    TSNFlurryEvents::logCameraPermissionWithAccess(access);
    TSNFBEvents::logCameraPermissionWithAccess(access);
}

void TSNStats::logMostUsedMenuOptions(std::string_view option) {
    TSNFlurryEvents::logMostUsedMenuOptions(option);
}

void TSNStats::logArtworkUsage(std::string_view artworkId, std::string_view fromCategory) {
    TSNFlurryEvents::logArtworkUsage(artworkId, fromCategory);
}

void TSNStats::logFilterUsage(std::string_view filterName) {
    TSNFlurryEvents::logFilterUsage(filterName);
    TSNFBEvents::logFilterUsage(filterName);
}

void TSNStats::logPerspectiveHorisontal(bool perspectiveHorisontal, bool perspectiveVertical,
                                        bool horison, std::uint64_t cropUsage) {
    // Both words are built once, and the same strings go to both services. Example: flags true,
    // false, true with cropUsage 2 give crop "Freeform" and perspective "Horizontal, Horizon Fix".
    const std::string crop = cropWord(cropUsage);
    const std::string perspective =
        perspectiveWords(perspectiveHorisontal, perspectiveVertical, horison);
    TSNFlurryEvents::logCropUsage(crop, perspective);
    TSNFBEvents::logCropUsage(crop, perspective);
}

void TSNStats::logPresetUsageWithPreset(std::optional<std::string_view> preset) {
    // Only absence stops the event; a present but empty view still reaches both services.
    if (!preset) {
        return;
    }
    TSNFBEvents::logPresetUsageWithPreset(*preset);
    TSNFlurryEvents::logPresetUsageWithPreset(*preset);
}

std::string TSNStats::cropWord(std::uint64_t cropUsage) {
    // Only 1 and 2 have their own word; 0 and every value above 2 fall to "No".
    switch (cropUsage) {
    case 1:
        return "Square";
    case 2:
        return "Freeform";
    default:
        return "No";
    }
}

std::string TSNStats::perspectiveWords(bool perspectiveHorisontal, bool perspectiveVertical,
                                       bool horison) {
    std::string words;
    // Puts ", " before every word except the first, so a single set flag gives just that word.
    const auto add = [&words](std::string_view word) {
        if (!words.empty()) {
            words += ", ";
        }
        words += word;
    };
    if (perspectiveHorisontal) {
        add("Horizontal");
    }
    if (perspectiveVertical) {
        add("Vertical");
    }
    if (horison) {
        add("Horizon Fix");
    }
    // With no flag set the text stays empty, and "No" is returned instead, the same word cropWord
    // uses when there is no crop.
    return words.empty() ? "No" : words;
}
