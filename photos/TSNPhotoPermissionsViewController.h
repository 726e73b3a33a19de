#pragma once

// The access settings: shows the photo library folder and the stored answers for the photos
// and the camera, lets the user allow or refuse each and choose another folder. The no-access
// alerts' "Settings" (photos and camera) lead here.
//
// The folder field takes a full path ("~/" is the home folder). A folder is accepted only when
// it exists, is a directory and can be read; otherwise the error line says why and the old
// folder stays. Each accepted change is stored in the photo permissions at once and announced
// with VXRPhotosDidEndAuthorizationNotification, so the photo screens reload.

#include "platform/kit/TextView.h"
#include "platform/kit/ViewController.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kit {
class Button;
class Label;
class SegmentedControl;
} // namespace kit
namespace sys {
class CameraPermissions;
class PhotoPermissions;
} // namespace sys

class TSNPhotoPermissionsViewController : public kit::ViewController, public kit::TextViewDelegate {
public:
    static constexpr int kAllowSegment = 0;
    static constexpr int kDenySegment = 1;

    /// Over `permissions` and `camera` (the application's when null).
    static std::shared_ptr<TSNPhotoPermissionsViewController>
    make(std::shared_ptr<sys::PhotoPermissions> permissions = nullptr,
         std::shared_ptr<sys::CameraPermissions> camera = nullptr);

    TSNPhotoPermissionsViewController(std::shared_ptr<sys::PhotoPermissions> permissions,
                                      std::shared_ptr<sys::CameraPermissions> camera);
    ~TSNPhotoPermissionsViewController() override;

    /// Stores the answer (allowed or not) and shows it.
    void setAccessAllowed(bool allowed);
    /// Stores the camera answer (allowed or not) and shows it.
    void setCameraAllowed(bool allowed);
    /// Validates and stores the folder typed in `text`; false (with the error shown) when it
    /// is refused, the stored folder unchanged.
    bool applyLibraryFolder(const std::string& text);

    /// The folder a text names after validation, or the reason it is refused.
    struct FolderCheck {
        std::optional<std::filesystem::path> folder;
        std::string error;
    };
    static FolderCheck checkFolder(const std::string& text);

    // Parts (after the view loaded).
    std::shared_ptr<kit::TextView> folderField() const { return m_folderField; }
    std::shared_ptr<kit::SegmentedControl> accessControl() const { return m_accessControl; }
    std::shared_ptr<kit::Label> statusLabel() const { return m_statusLabel; }
    std::shared_ptr<kit::SegmentedControl> cameraControl() const { return m_cameraControl; }
    std::shared_ptr<kit::Label> errorLabel() const { return m_errorLabel; }
    std::shared_ptr<kit::Button> applyButton() const { return m_applyButton; }
    std::shared_ptr<kit::Button> doneButton() const { return m_doneButton; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // Text field: Return applies the folder instead of breaking the line.
    bool textViewShouldChangeTextInRangeReplacementText(kit::TextView& textView,
                                                        kit::TextRange range,
                                                        const std::string& replacement) override;

private:
    class RootView;
    void layout();
    /// Shows the stored values.
    void refresh();
    void announceChange();

    std::shared_ptr<sys::PhotoPermissions> m_permissions;
    std::shared_ptr<sys::CameraPermissions> m_camera;
    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::Label> m_folderCaption;
    std::shared_ptr<kit::TextView> m_folderField;
    std::shared_ptr<kit::Button> m_applyButton;
    std::shared_ptr<kit::Label> m_errorLabel;
    std::shared_ptr<kit::Label> m_accessCaption;
    std::shared_ptr<kit::SegmentedControl> m_accessControl;
    std::shared_ptr<kit::Label> m_statusLabel;
    std::shared_ptr<kit::Label> m_cameraCaption;
    std::shared_ptr<kit::SegmentedControl> m_cameraControl;
    std::shared_ptr<kit::Button> m_doneButton;
};
