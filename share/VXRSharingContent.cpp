/*
 * Implements the plain content holder and the helpers around it. The two factories fill either the
 * single image or the image list and leave the other empty. vxr_imagesToShare then decides which
 * of the two a share actually carries. The settings factory moves extra activities and exclusions
 * into a shared object.
 */
#include "share/VXRSharingContent.h"

VXRSharingContent::VXRSharingContent(gfx::Image image, std::vector<gfx::Image> images,
                                     VXRCaptionsByActivity activitiesToUserCaptions,
                                     std::optional<std::string> userCaption,
                                     std::optional<std::string> subject)
    : m_image(std::move(image)), m_images(std::move(images)),
      m_captions(std::move(activitiesToUserCaptions)), m_userCaption(std::move(userCaption)),
      m_subject(std::move(subject)) {}

std::shared_ptr<VXRSharingContent>
VXRSharingContent::contentWithImage(gfx::Image image, VXRCaptionsByActivity captions,
                                    std::optional<std::string> userCaption,
                                    std::optional<std::string> subject) {
    // The list is empty here, so vxr_imagesToShare falls back to the single image.
    return std::make_shared<VXRSharingContent>(std::move(image), std::vector<gfx::Image>{},
                                               std::move(captions), std::move(userCaption),
                                               std::move(subject));
}

std::shared_ptr<VXRSharingContent>
VXRSharingContent::contentWithImages(std::vector<gfx::Image> images,
                                     VXRCaptionsByActivity captions,
                                     std::optional<std::string> userCaption,
                                     std::optional<std::string> subject) {
    // The single image is default-constructed, and vxr_imagesToShare uses it only when the list
    // yields nothing and it is not null.
    return std::make_shared<VXRSharingContent>(gfx::Image{}, std::move(images),
                                               std::move(captions), std::move(userCaption),
                                               std::move(subject));
}

std::vector<gfx::Image> vxr_imagesToShare(const IVXRShareable& content) {
    auto images = content.images();
    // Null entries are dropped first, so a list that holds only null images counts as empty and
    // the single image is tried next.
    std::erase_if(images, [](const gfx::Image& image) { return image.isNull(); });
    if (!images.empty()) {
        return images;
    }
    // Example: images() = {null, null} with a non-null image() returns {image}. If both are null,
    // an empty vector is returned.
    if (const auto image = content.image(); !image.isNull()) {
        return {image};
    }
    return {};
}

std::shared_ptr<VXRActivitySharingSettings>
VXRActivitySharingSettings::settingsWithApplicationActivities(
    std::vector<std::shared_ptr<VXRActivity>> activities,
    std::vector<std::string> excludedActivityTypes) {
    auto settings = std::make_shared<VXRActivitySharingSettings>();
    settings->applicationActivities = std::move(activities);
    settings->excludedActivityTypes = std::move(excludedActivityTypes);
    return settings;
}
