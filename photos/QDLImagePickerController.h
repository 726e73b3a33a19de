#pragma once

// The camera screen the picker presents: the live preview filling the screen, a shutter button
// and Cancel. The shutter hands the newest frame on as the unedited image; Cancel, or the screen
// going away while it shows its content, reports a cancel. One completion reports everything.

#include "platform/kit/ViewController.h"
#include "platform/sys/Camera.h"

#include <functional>
#include <memory>
#include <optional>

namespace kit {
class Button;
class ImageView;
class Label;
} // namespace kit

class QDLImagePickerController : public kit::ViewController {
public:
    /// (picker or nullptr when it is being destroyed, unedited image, edited image, cancelled)
    using Completion = std::function<void(QDLImagePickerController*, const gfx::Image& original,
                                          const gfx::Image& edited, bool cancelled)>;

    /// initWithSourceType:completion: for the camera `source` (none: the default source).
    static std::shared_ptr<QDLImagePickerController>
    make(Completion completion, std::optional<sys::CameraSource> source = std::nullopt);
    ~QDLImagePickerController() override;

    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    int statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(int style) { m_statusBarStyle = style; }
    bool isActive() const { return m_isActive; }

    /// The shutter: the newest frame, if one arrived.
    void takePicture();
    void cancel();

    const std::shared_ptr<kit::ImageView>& previewView() const { return m_preview; }
    const std::shared_ptr<kit::Button>& shutterButton() const { return m_shutter; }
    /// What the picker says instead of a preview (no camera, a camera that stopped).
    const std::shared_ptr<kit::Label>& messageLabel() const { return m_message; }
    const std::shared_ptr<sys::CameraCapture>& capture() const { return m_capture; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void finish(const gfx::Image& image, bool cancelled);

    Completion m_completion;
    std::optional<sys::CameraSource> m_source;
    std::shared_ptr<sys::CameraCapture> m_capture;
    std::shared_ptr<kit::ImageView> m_preview;
    std::shared_ptr<kit::Button> m_shutter;
    std::shared_ptr<kit::Button> m_cancel;
    std::shared_ptr<kit::Label> m_message;
    bool m_isActive = false;
    int m_statusBarStyle = 0;
};
