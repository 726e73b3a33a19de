#pragma once

// The activity share chain's own activities and the photo-sharing hand-over they use. Nothing in
// the application creates them; the chain stands as a component of its own (QDLSharingHandler).
//
// - QDLBaseShareActivity: performs with at least one picture; the first picture is shareImage and
//   every text, joined by single spaces, is shareString.
// - QDLActivityOpenIn ("Open In"): offered when the picture can be written and some application
//   opens pictures; it writes the picture and shows the same application chooser as "Open With".
// - QDLActivityInstagram ("Instagram"): offered when the photo-sharing application is there;
//   hands it the picture through QDLInstagramShare.
// - QDLActivityFacebookMessenger ("Messenger"): offered when Messenger shares pictures.
// Files are written with unique names in the private hand-off folder.

#include "share/VXRActivity.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kActivityNotificationRemoveUIActivityViewController =
    "kActivityNotificationRemoveUIActivityViewController";

class QDLBaseShareActivity : public VXRActivity {
public:
    bool canPerformWithActivityItems(const VXRActivityContext& context) override;
    /// Takes the first picture and the joined texts.
    void prepareWithActivityItems(const VXRActivityContext& context);
    const gfx::Image& shareImage() const { return m_shareImage; }
    const std::string& shareString() const { return m_shareString; }

private:
    gfx::Image m_shareImage;
    std::string m_shareString;
};

class QDLActivityOpenIn : public QDLBaseShareActivity {
public:
    std::string activityType() const override { return "UIActivityTypePostToOpenIn"; }
    std::string activityTitle() const override { return "Open In"; }
    bool canPerformWithActivityItems(const VXRActivityContext& context) override;
    void perform(const VXRActivityContext& context,
                 const std::shared_ptr<kit::ViewController>& presenter) override;
};

class QDLActivityInstagram : public QDLBaseShareActivity {
public:
    std::string activityType() const override { return "UIActivityTypePostToInstagram"; }
    std::string activityTitle() const override { return "Instagram"; }
    bool canPerformWithActivityItems(const VXRActivityContext& context) override;
    void perform(const VXRActivityContext& context,
                 const std::shared_ptr<kit::ViewController>& presenter) override;
};

class QDLActivityFacebookMessenger : public QDLBaseShareActivity {
public:
    std::string activityType() const override { return "UIActivityFacebookMessenger"; }
    std::string activityTitle() const override { return "Messenger"; }
    bool canPerformWithActivityItems(const VXRActivityContext& context) override;
    void perform(const VXRActivityContext& context,
                 const std::shared_ptr<kit::ViewController>& presenter) override;
};

/// Hands a picture to the photo-sharing application with an optional caption.
class QDLInstagramShare : public std::enable_shared_from_this<QDLInstagramShare> {
public:
    QDLInstagramShare(gfx::Image image, std::weak_ptr<kit::ViewController> presenter);

    static bool isAvailibleInstagramApp();
    void setText(std::optional<std::string> text) { m_text = std::move(text); }
    /// Writes the picture (JPEG, quality 1.0) to a new hand-off file; false when it failed.
    bool prepareData();
    /// Offers the file; the completion (main queue) says whether it was handed over.
    void open(std::function<void(bool)> completion);
    const std::optional<std::filesystem::path>& url() const { return m_url; }

private:
    gfx::Image m_image;
    std::weak_ptr<kit::ViewController> m_presenter;
    std::optional<std::string> m_text;
    std::optional<std::filesystem::path> m_url;
};
