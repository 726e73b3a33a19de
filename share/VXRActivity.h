#pragma once

// One action of the activity sheet (the stand-in for UIActivity), the sheet's items, the
// activity types and the item provider that gives each activity its caption.

#include "platform/gfx/Image.h"
#include "share/VXRSharingContent.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kit {
class ViewController;
}

// Activity types of the desktop sheet (the stand-ins of the system's types).
inline constexpr const char* UIActivityTypeMail = "com.tessivane.activity.Mail";
inline constexpr const char* UIActivityTypePostToTwitter = "com.tessivane.activity.PostToTwitter";
inline constexpr const char* UIActivityTypeMessage = "com.tessivane.activity.Message";
inline constexpr const char* UIActivityTypePostToFacebook = "com.tessivane.activity.PostToFacebook";
inline constexpr const char* UIActivityTypePostToWeibo = "com.tessivane.activity.PostToWeibo";
inline constexpr const char* UIActivityTypePrint = "com.tessivane.activity.Print";
inline constexpr const char* UIActivityTypeCopyToPasteboard =
    "com.tessivane.activity.CopyToPasteboard";
inline constexpr const char* UIActivityTypeSaveToCameraRoll =
    "com.tessivane.activity.SaveToCameraRoll";
inline constexpr const char* UIActivityTypeAssignToContact =
    "com.tessivane.activity.AssignToContact";
inline constexpr const char* UIActivityTypeAddToReadingList =
    "com.tessivane.activity.AddToReadingList";
inline constexpr const char* UIActivityTypePostToFlickr = "com.tessivane.activity.PostToFlickr";
inline constexpr const char* UIActivityTypePostToVimeo = "com.tessivane.activity.PostToVimeo";
inline constexpr const char* UIActivityTypePostToTencentWeibo =
    "com.tessivane.activity.PostToTencentWeibo";
inline constexpr const char* UIActivityTypeAirDrop = "com.tessivane.activity.AirDrop";
/// "Open With…": the desktop's applications for pictures.
inline constexpr const char* VXRActivityTypeOpenWith = "com.tessivane.activity.OpenWith";

/// Gives the caption for the activity being performed (UIActivityItemProvider stand-in).
class VXRActivityItemProvider {
public:
    VXRActivityItemProvider(std::optional<std::string> userCaption,
                            std::optional<VXRCaptionsByActivity> activitiesToUserCaptions);

    /// The user caption, or the empty text.
    std::string placeholderItem() const;
    /// The caption kept for `activityType`, else a copy of the placeholder.
    std::string item(const std::string& activityType) const;
    const VXRCaptionsByActivity& activitiesToUserCaptions() const { return m_captions; }

private:
    std::string m_placeholder;
    VXRCaptionsByActivity m_captions;
};

using VXRActivityItem =
    std::variant<gfx::Image, std::string, std::shared_ptr<VXRActivityItemProvider>>;

/// What the sheet passes to an activity: its items and the subject for mail.
struct VXRActivityContext {
    std::vector<VXRActivityItem> items;
    std::optional<std::string> subject;

    /// The first picture among the items.
    gfx::Image firstImage() const;
    /// Every text for `activityType` (texts, and providers' captions), joined by one space.
    std::string text(const std::string& activityType) const;
};

class VXRActivity : public std::enable_shared_from_this<VXRActivity> {
public:
    using Finish = std::function<void(bool completed, std::optional<VXRShareError> error)>;

    virtual ~VXRActivity() = default;
    virtual std::string activityType() const = 0;
    virtual std::string activityTitle() const = 0;
    virtual bool canPerformWithActivityItems(const VXRActivityContext& context) = 0;
    /// Runs the activity; it ends with activityDidFinish (on the main thread).
    virtual void perform(const VXRActivityContext& context,
                         const std::shared_ptr<kit::ViewController>& presenter) = 0;

    /// Set by the sheet before perform.
    void setFinish(Finish finish) { m_finish = std::move(finish); }
    /// Reports the end once; later calls do nothing.
    void activityDidFinish(bool completed, std::optional<VXRShareError> error = std::nullopt);

private:
    Finish m_finish;
};

class VXRActivitiesTypesAdapter {
public:
    /// The short name of an activity type ("Mail", "Copy", "Camera Roll", ...; "Other" for
    /// anything else, none included).
    static std::string adaptUIActivity(const std::optional<std::string>& activityType);
};
