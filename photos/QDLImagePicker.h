#pragma once

// The camera picker: checks (and on first use asks for) camera access, presents the camera
// screen modally and reports the chosen unedited image, a cancel, a missing access and the
// answer of a first-time camera request through four callbacks. Only the camera exists on the
// desktop; other sources are reported as unavailable.

#include "platform/gfx/Image.h"
#include "platform/sys/Camera.h"

#include <functional>
#include <memory>
#include <optional>

namespace kit {
class View;
class ViewController;
} // namespace kit
class QDLImagePickerController;

class QDLImagePicker : public std::enable_shared_from_this<QDLImagePicker> {
public:
    enum class SourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

    /// Whether a source can be used: for the camera, whether a capture device exists.
    static bool isSourceTypeAvailable(SourceType type);

    static std::shared_ptr<QDLImagePicker> make();

    void setImageSelectedBlock(std::function<void(const gfx::Image&)> block) {
        m_imageSelectedBlock = std::move(block);
    }
    void setCancelBlock(std::function<void()> block) { m_cancelBlock = std::move(block); }
    void setNoAccessBlock(std::function<void()> block) { m_noAccessBlock = std::move(block); }
    void setRegistrationBlock(std::function<void(bool granted)> block) {
        m_registrationBlock = std::move(block);
    }
    int statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(int style) { m_statusBarStyle = style; }

    /// Keeps the controller and view, makes the picker, decides access (asking on first use)
    /// and presents the picker from `containerVC`, or runs the no-access block.
    void showImagePicker(SourceType type, const std::shared_ptr<kit::ViewController>& containerVC,
                         const std::shared_ptr<kit::View>& containerView);
    /// Asks the picker to go away.
    void hidePickerController(bool animated);

    const std::shared_ptr<QDLImagePickerController>& pickerController() const {
        return m_pickerController;
    }
    /// The camera the picker uses (none: the default source). Tests.
    void setCameraSource(std::optional<sys::CameraSource> source) { m_source = std::move(source); }

private:
    void showPickerController(bool access);
    void pickerFinished(QDLImagePickerController* picker, const gfx::Image& original,
                        bool cancelled);

    std::function<void(const gfx::Image&)> m_imageSelectedBlock;
    std::function<void()> m_cancelBlock;
    std::function<void()> m_noAccessBlock;
    std::function<void(bool)> m_registrationBlock;
    // Weak: the screen that owns this picker is inside the container.
    std::weak_ptr<kit::ViewController> m_containerVC;
    std::weak_ptr<kit::View> m_containerView;
    std::shared_ptr<QDLImagePickerController> m_pickerController;
    std::optional<sys::CameraSource> m_source;
    int m_statusBarStyle = 0;
};
