/*
 * Implements the activity sheet's data helpers. The item provider picks a caption for each
 * activity type, and the context pulls the first picture and the joined text out of its mixed
 * items. VXRActivity reports its end through a callback that fires once. The adapter turns an
 * activity type into a short name.
 */
#include "share/VXRActivity.h"

#include <utility>

// A missing caption becomes the empty text, and missing per-activity captions become an empty map,
// in which case item() falls back to the placeholder for every type.
VXRActivityItemProvider::VXRActivityItemProvider(
    std::optional<std::string> userCaption,
    std::optional<VXRCaptionsByActivity> activitiesToUserCaptions)
    : m_placeholder(userCaption.value_or(std::string{})),
      m_captions(activitiesToUserCaptions.value_or(VXRCaptionsByActivity{})) {}

std::string VXRActivityItemProvider::placeholderItem() const { return m_placeholder; }

std::string VXRActivityItemProvider::item(const std::string& activityType) const {
    if (const auto found = m_captions.find(activityType); found != m_captions.end()) {
        return found->second;
    }
    return m_placeholder;
}

gfx::Image VXRActivityContext::firstImage() const {
    for (const auto& item : items) {
        // Null pictures are skipped; if no picture remains, a default-constructed image is
        // returned.
        if (const auto* image = std::get_if<gfx::Image>(&item); image && !image->isNull()) {
            return *image;
        }
    }
    return {};
}

std::string VXRActivityContext::text(const std::string& activityType) const {
    std::string joined;
    auto append = [&joined](const std::string& text) {
        // Empty texts are dropped before joining. For example, the items "Hi", a provider giving
        // "" and "there" yield "Hi there" with no double space; pictures and null providers add
        // nothing.
        if (text.empty()) {
            return;
        }
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += text;
    };
    for (const auto& item : items) {
        if (const auto* text = std::get_if<std::string>(&item)) {
            append(*text);
        } else if (const auto* provider =
                       std::get_if<std::shared_ptr<VXRActivityItemProvider>>(&item)) {
            if (*provider) {
                append((*provider)->item(activityType));
            }
        }
    }
    return joined;
}

void VXRActivity::activityDidFinish(bool completed, std::optional<VXRShareError> error) {
    // std::exchange clears m_finish before the call, so the callback runs at most once per
    // setFinish, even if it calls activityDidFinish again.
    if (auto finish = std::exchange(m_finish, nullptr)) {
        finish(completed, std::move(error));
    }
}

std::string VXRActivitiesTypesAdapter::adaptUIActivity(
    const std::optional<std::string>& activityType) {
    if (!activityType) {
        return "Other";
    }
    static const std::pair<const char*, const char*> kNames[] = {
        {UIActivityTypeMail, "Mail"},
        {UIActivityTypePostToTwitter, "Twitter"},
        {UIActivityTypeMessage, "iMessage"},
        {UIActivityTypePostToFacebook, "Facebook"},
        {UIActivityTypePostToWeibo, "Weibo"},
        {UIActivityTypePrint, "Print"},
        {UIActivityTypeCopyToPasteboard, "Copy"},
        {UIActivityTypeSaveToCameraRoll, "Camera Roll"},
        {UIActivityTypeAddToReadingList, "Reading List"},
        {UIActivityTypePostToFlickr, "Flickr"},
        {UIActivityTypePostToVimeo, "Vimeo"},
        {UIActivityTypePostToTencentWeibo, "Tencent Weibo"},
        {UIActivityTypeAirDrop, "AirDrop"},
    };
    // A linear scan that compares the text. Types not in the table, such as
    // UIActivityTypeAssignToContact and VXRActivityTypeOpenWith, fall through to "Other".
    for (const auto& [type, name] : kNames) {
        if (*activityType == type) {
            return name;
        }
    }
    return "Other";
}
