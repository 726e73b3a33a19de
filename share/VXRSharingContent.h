/*
 * Declares the data a share carries and the callback shapes each sharer reports with.
 * IVXRShareable is the read side that sharers consume. VXRSharingContent implements it by holding
 * values that setters can replace, and vxr_imagesToShare reduces either to the images to send. A
 * content object and optional VXRActivitySharingSettings go into IVXRSharer::shareContent, which
 * reports back through VXRShareCompletion with success, an activity type string and an optional
 * VXRShareError.
 */
#pragma once

// What one share carries, and the shapes every share road reports with.

#include "platform/gfx/Image.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {
class ViewController;
}

/// Activity types of the share component ("Instagram", "Facebook", "Messenger", "Other").
inline constexpr const char* VXRSharingActivityTypeInstagram = "Instagram";
inline constexpr const char* VXRSharingActivityTypeFacebook = "Facebook";
inline constexpr const char* VXRSharingActivityTypeMessenger = "Messenger";
inline constexpr const char* VXRSharingActivityTypeOther = "Other";

/// Why a share failed (code 2: no application or account for the destination).
struct VXRShareError {
    int code = 0;
    std::string message;
};

/// (success, activity type, error).
using VXRShareCompletion = std::function<void(bool success, const std::string& activityType,
                                              const std::optional<VXRShareError>& error)>;

using VXRCaptionsByActivity = std::map<std::string, std::string>;

/// Shareable content: image, captions and subject; optionally several images and a hashtag.
class IVXRShareable {
public:
    virtual ~IVXRShareable() = default;
    virtual gfx::Image image() const = 0;
    // Captions come as a string-to-string map returned by value, so each caller gets its own copy.
    virtual VXRCaptionsByActivity activitiesToUserCaptions() const = 0;
    virtual std::optional<std::string> userCaption() const = 0;
    virtual std::optional<std::string> subject() const = 0;
    // images() and hashtag() have defaults (an empty list and no hashtag). An implementation that
    // overrides only the four pure methods therefore shares just its single image through
    // vxr_imagesToShare.
    virtual std::vector<gfx::Image> images() const { return {}; }
    virtual std::optional<std::string> hashtag() const { return std::nullopt; }
};

class VXRSharingContent : public IVXRShareable {
public:
    // Default-constructed content has an empty image list, no captions and no caption, subject or
    // hashtag.
    VXRSharingContent() = default;
    VXRSharingContent(gfx::Image image, std::vector<gfx::Image> images,
                      VXRCaptionsByActivity activitiesToUserCaptions,
                      std::optional<std::string> userCaption, std::optional<std::string> subject);

    // Defaults let callers pass only the image. The hashtag is not a factory or constructor
    // argument and can only be set afterwards through setHashtag.
    static std::shared_ptr<VXRSharingContent>
    contentWithImage(gfx::Image image, VXRCaptionsByActivity activitiesToUserCaptions = {},
                     std::optional<std::string> userCaption = std::nullopt,
                     std::optional<std::string> subject = std::nullopt);
    static std::shared_ptr<VXRSharingContent>
    contentWithImages(std::vector<gfx::Image> images,
                      VXRCaptionsByActivity activitiesToUserCaptions = {},
                      std::optional<std::string> userCaption = std::nullopt,
                      std::optional<std::string> subject = std::nullopt);

    gfx::Image image() const override { return m_image; }
    void setImage(gfx::Image image) { m_image = std::move(image); }
    // Getters return the stored values by value; setters take by value and move in.
    std::vector<gfx::Image> images() const override { return m_images; }
    void setImages(std::vector<gfx::Image> images) { m_images = std::move(images); }
    VXRCaptionsByActivity activitiesToUserCaptions() const override { return m_captions; }
    void setActivitiesToUserCaptions(VXRCaptionsByActivity captions) {
        m_captions = std::move(captions);
    }
    std::optional<std::string> userCaption() const override { return m_userCaption; }
    void setUserCaption(std::optional<std::string> caption) { m_userCaption = std::move(caption); }
    std::optional<std::string> subject() const override { return m_subject; }
    void setSubject(std::optional<std::string> subject) { m_subject = std::move(subject); }
    std::optional<std::string> hashtag() const override { return m_hashtag; }
    void setHashtag(std::optional<std::string> hashtag) { m_hashtag = std::move(hashtag); }

private:
    gfx::Image m_image;
    std::vector<gfx::Image> m_images;
    VXRCaptionsByActivity m_captions;
    std::optional<std::string> m_userCaption;
    std::optional<std::string> m_subject;
    std::optional<std::string> m_hashtag;
};

/// The images a share carries: the list when it is not empty, else the single image (if any).
std::vector<gfx::Image> vxr_imagesToShare(const IVXRShareable& content);

/// Extra activities and exclusions for the activity sheet.
class VXRActivity;
// A plain aggregate. Its factory only moves both vectors in and returns the result behind a shared
// pointer.
struct VXRActivitySharingSettings {
    std::vector<std::shared_ptr<VXRActivity>> applicationActivities;
    std::vector<std::string> excludedActivityTypes;

    static std::shared_ptr<VXRActivitySharingSettings>
    settingsWithApplicationActivities(std::vector<std::shared_ptr<VXRActivity>> activities,
                                      std::vector<std::string> excludedActivityTypes);
};

/// A custom sharer registered with the share component.
class IVXRSharer {
public:
    virtual ~IVXRSharer() = default;
    // Implementations receive the content, the view controller to present from, an anchor
    // rectangle and the settings pointer, and report through completion.
    virtual void shareContent(const std::shared_ptr<IVXRShareable>& content,
                              const std::shared_ptr<kit::ViewController>& viewController,
                              const gfx::Rect& fromRect,
                              const std::shared_ptr<VXRActivitySharingSettings>& settings,
                              VXRShareCompletion completion) = 0;
    // Returns the sharer's activity type as a string, the same type that VXRShareCompletion
    // reports as activityType.
    virtual std::string activityType() const = 0;
};
