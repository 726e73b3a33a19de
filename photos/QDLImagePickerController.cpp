/*
 * Camera screen. viewDidLoad builds the preview, message label, round shutter and Cancel button
 * and wires the buttons through weak pointers. viewWillAppear marks the screen active and starts a
 * capture that feeds frames into the preview and failures into the message. takePicture and cancel
 * both end in finish, which clears the active flag, stops the capture and calls the completion
 * with this controller. Once the flag is cleared, neither button nor the destructor reports again
 * until the screen reappears; a controller destroyed while active reports a cancel with a null
 * picker.
 */
#include "photos/QDLImagePickerController.h"

#include "photos/TSNPhotoScreens.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/VisualFormat.h"
#include "ui/UIImage+TSNColoredImage.h"

std::shared_ptr<QDLImagePickerController>
QDLImagePickerController::make(Completion completion, std::optional<sys::CameraSource> source) {
    auto picker = std::make_shared<QDLImagePickerController>();
    picker->m_completion = std::move(completion);
    picker->m_source = std::move(source);
    return picker;
}

// Capture stops first so no more frames or failures arrive. The flag is cleared before the
// completion runs, and the completion gets nullptr because this object is being destroyed.
QDLImagePickerController::~QDLImagePickerController() {
    if (m_capture) {
        m_capture->stop();
    }
    if (m_isActive && m_completion) {
        m_isActive = false;
        m_completion(nullptr, {}, {}, true);
    }
}

void QDLImagePickerController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    const auto& root = view();
    root->setBackgroundColor(gfx::Color::black());
    m_preview = kit::ImageView::make();
    m_preview->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_preview->setContentMode(kit::ContentMode::ScaleAspectFit);
    root->addSubview(m_preview);
    m_message = kit::Label::make();
    m_message->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_message->setTextColor(gfx::Color::white());
    m_message->setFont(tsnphotos::robotoRegular(16));
    m_message->setTextAlignment(typeset::TextAlignment::Center);
    m_message->setNumberOfLines(0);
    root->addSubview(m_message);

    m_shutter = kit::Button::make();
    m_shutter->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_shutter->setBackgroundImage(tsn_imageWithColor(gfx::Color::white()),
                                  kit::ControlState::Normal);
    m_shutter->setBackgroundImage(tsn_imageWithColor(gfx::Color(0.8, 0.8, 0.8, 1)),
                                  kit::ControlState::Highlighted);
    // A radius of 33 is half the 66-point size set below, so the shutter is a circle;
    // clipsToBounds keeps the background image inside it.
    m_shutter->layer()->setCornerRadius(33);
    m_shutter->layer()->setBorderWidth(5);
    m_shutter->layer()->setBorderColor(gfx::Color(0.5, 0.5, 0.5, 1));
    m_shutter->setClipsToBounds(true);
    root->addSubview(m_shutter);
    m_cancel = kit::Button::make();
    m_cancel->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_cancel->setTitle(base::localized("Cancel"));
    m_cancel->setTitleColor(gfx::Color::white());
    m_cancel->setTitleFont(tsnphotos::robotoRegular(18));
    root->addSubview(m_cancel);

    // The buttons capture only a weak pointer; a strong capture would form a cycle, since the
    // controller holds the buttons.
    std::weak_ptr<QDLImagePickerController> weakSelf =
        std::static_pointer_cast<QDLImagePickerController>(shared_from_this());
    m_shutter->addAction(kit::ControlEvents::TouchUpInside,
                         [weakSelf](kit::Control&, kit::ControlEvents) {
                             if (const auto self = weakSelf.lock()) {
                                 self->takePicture();
                             }
                         });
    m_cancel->addAction(kit::ControlEvents::TouchUpInside,
                        [weakSelf](kit::Control&, kit::ControlEvents) {
                            if (const auto self = weakSelf.lock()) {
                                self->cancel();
                            }
                        });
    const kit::VisualFormat::Views views{{"preview", m_preview},
                                         {"shutter", m_shutter},
                                         {"cancel", m_cancel},
                                         {"message", m_message}};
    // The preview spans the full width from the top down to the shutter. The 66-point shutter sits
    // 24 points above the bottom, Cancel 16 points from the left, and the message 20 points in
    // from each side; the anchors below do the centring.
    for (const char* format :
         {"H:|[preview]|", "V:|[preview]-(0)-[shutter]", "H:[shutter(==66)]",
          "V:[shutter(==66)]-(24)-|", "H:|-(16)-[cancel]", "H:|-(20)-[message]-(20)-|"}) {
        root->addConstraints(kit::VisualFormat::constraints(format, {}, views));
    }
    m_shutter->centerXAnchor().constraintEqualTo(root->centerXAnchor())->setActive(true);
    m_cancel->centerYAnchor().constraintEqualTo(m_shutter->centerYAnchor())->setActive(true);
    m_message->centerYAnchor().constraintEqualTo(root->centerYAnchor())->setActive(true);
}

void QDLImagePickerController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // This is set on every appearance, even when no camera is found, so Cancel works in that case
    // too.
    m_isActive = true;
    if (m_capture) {
        return;
    }
    // An explicitly set source wins, otherwise the system default is used. With neither, only the
    // message is shown and no capture is made, so takePicture does nothing.
    const auto source = m_source ? m_source : sys::CameraDevices::defaultSource();
    if (!source) {
        m_message->setText(base::localized("No camera is connected."));
        return;
    }
    m_capture = sys::CameraCapture::make(*source);
    std::weak_ptr<QDLImagePickerController> weakSelf =
        std::static_pointer_cast<QDLImagePickerController>(shared_from_this());
    const auto showFrame = [weakSelf](const gfx::Image& frame) {
        if (const auto self = weakSelf.lock()) {
            self->m_preview->setImage(frame);
        }
    };
    // A camera that stops later (unplugged, a format it cannot keep) leaves the picker usable:
    // the message says so, and Cancel still works.
    const auto showFailure = [weakSelf](const std::string& message) {
        if (const auto self = weakSelf.lock()) {
            self->m_preview->setImage({});
            self->m_message->setText(base::localized(message));
        }
    };
    if (const auto failure = m_capture->start(showFrame, showFailure)) {
        base::Log::warning("photos.camera", *failure);
        m_message->setText(base::localized("The camera cannot be used now."));
    }
}

void QDLImagePickerController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    if (m_capture) {
        m_capture->stop();
    }
}

void QDLImagePickerController::takePicture() {
    // The shutter acts only while the screen is active and the capture is running. A null frame,
    // when none has arrived yet, is ignored and the screen stays open.
    if (!m_isActive || !m_capture || !m_capture->isRunning()) {
        return;
    }
    const gfx::Image still = m_capture->latestFrame();
    if (still.isNull()) {
        return;
    }
    finish(still, false);
}

void QDLImagePickerController::cancel() {
    if (!m_isActive) {
        return;
    }
    finish({}, true);
}

void QDLImagePickerController::finish(const gfx::Image& image, bool cancelled) {
    m_isActive = false;
    if (m_capture) {
        m_capture->stop();
    }
    // This strong reference keeps the controller alive through the call, since the completion may
    // dismiss and release it. The completion is copied so it may replace itself.
    const auto keep = shared_from_this();
    if (m_completion) {
        const auto completion = m_completion;
        completion(this, image, {}, cancelled);
    }
}
