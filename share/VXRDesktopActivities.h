#pragma once

// The desktop's activities of the activity sheet, and the application chooser they share with
// the activity share chain's Open In.
//
// - Save to Pictures: a new photo in the picture library (alerts for no access, with the in-app
//   messages off while it is up, or a failed write; only a written photo completes). The
//   picture saved last (by Send, say) is not written again: a notice says it is already saved.
// - Copy: the picture on the clipboard as PNG (wl-copy / xclip); without a picture, the text.
//   A notice says what was copied.
// - Mail: the picture as a JPEG attachment of the mail program's composer (xdg-email).
// - Open With…: the applications registered for image/jpeg; the chosen one starts with the file.
// Files handed out are JPEGs in the private hand-off folder with unique names. An outside
// program that is missing or fails gives a short message; the activity then does not complete.

#include "share/VXRActivity.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TSNImageGalleryProvider;

class VXRSaveToPicturesActivity : public VXRActivity {
public:
    explicit VXRSaveToPicturesActivity(std::shared_ptr<TSNImageGalleryProvider> saver = nullptr);
    std::string activityType() const override { return UIActivityTypeSaveToCameraRoll; }
    std::string activityTitle() const override { return "Save to Pictures"; }
    bool canPerformWithActivityItems(const VXRActivityContext& context) override;
    void perform(const VXRActivityContext& context,
                 const std::shared_ptr<kit::ViewController>& presenter) override;

private:
    void save(const gfx::Image& image);

    std::shared_ptr<TSNImageGalleryProvider> m_saver;
};

class VXRCopyActivity : public VXRActivity {
public:
    std::string activityType() const override { return UIActivityTypeCopyToPasteboard; }
    std::string activityTitle() const override { return "Copy"; }
    bool canPerformWithActivityItems(const VXRActivityContext& context) override;
    void perform(const VXRActivityContext& context,
                 const std::shared_ptr<kit::ViewController>& presenter) override;
};

class VXRMailActivity : public VXRActivity {
public:
    std::string activityType() const override { return UIActivityTypeMail; }
    std::string activityTitle() const override { return "Mail"; }
    bool canPerformWithActivityItems(const VXRActivityContext& context) override;
    void perform(const VXRActivityContext& context,
                 const std::shared_ptr<kit::ViewController>& presenter) override;
};

class VXROpenWithActivity : public VXRActivity {
public:
    std::string activityType() const override { return VXRActivityTypeOpenWith; }
    std::string activityTitle() const override { return "Open With\u2026"; }
    bool canPerformWithActivityItems(const VXRActivityContext& context) override;
    void perform(const VXRActivityContext& context,
                 const std::shared_ptr<kit::ViewController>& presenter) override;
};

/// Writes `image` as a JPEG hand-off file "<stem>-XXXXXXXX.jpg" (any thread).
std::optional<std::filesystem::path>
vxr_writeHandoffJpeg(const gfx::Image& image, const std::string& stem, double quality = 0.92);

/// Shows a short message ("Ok" to close) above everything.
void vxr_showShortMessage(const std::string& title, const std::string& message);

class VXRApplicationChooser {
public:
    static constexpr const char* kImageType = "image/jpeg";
    /// Lists the applications for `mimeType`, lets the user pick one in a sheet presented from
    /// `presenter`, and starts it with `file`. The completion (main queue) says whether an
    /// application was started; none installed, a failed start or Cancel give false (the first
    /// two with a short message).
    static void present(const std::shared_ptr<kit::ViewController>& presenter,
                        const std::filesystem::path& file, const std::string& mimeType,
                        std::function<void(bool launched)> completion);
};
