/*
 * Drives a camera pick. showImagePicker stores the container, builds the picker controller with a
 * completion that reaches pickerFinished through a weak pointer, and then branches on the camera
 * permission status. Authorized presents the controller at once, Restricted or Denied run the
 * no-access block, and NotDetermined asks for access, then hops to the main queue to decide and
 * report the answer to the registration block. pickerFinished runs the cancel or image block and
 * dismisses the picker. The object must be owned by a shared_ptr, as make gives, because
 * shared_from_this is called.
 */
#include "photos/QDLImagePicker.h"

#include "photos/QDLImagePickerController.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/kit/ViewController.h"

std::shared_ptr<QDLImagePicker> QDLImagePicker::make() {
    return std::make_shared<QDLImagePicker>();
}

// Any other source gives false, even when a camera exists.
bool QDLImagePicker::isSourceTypeAvailable(SourceType type) {
    return type == SourceType::Camera && sys::CameraDevices::defaultSource().has_value();
}

void QDLImagePicker::showImagePicker(SourceType type,
                                     const std::shared_ptr<kit::ViewController>& containerVC,
                                     const std::shared_ptr<kit::View>& containerView) {
    m_containerVC = containerVC;
    m_containerView = containerView;
    // The controller's completion and the permission callback hold only weak references, so a
    // picker released before either fires is skipped.
    std::weak_ptr<QDLImagePicker> weakSelf = shared_from_this();
    m_pickerController = QDLImagePickerController::make(
        [weakSelf](QDLImagePickerController* picker, const gfx::Image& original,
                   const gfx::Image&, bool cancelled) {
            if (const auto self = weakSelf.lock()) {
                self->pickerFinished(picker, original, cancelled);
            }
        },
        m_source);
    m_pickerController->setStatusBarStyle(m_statusBarStyle);
    if (type != SourceType::Camera) {
        base::Log::warning("photos.camera", "only the camera can be picked from on this system");
        return;
    }
    const auto permissions = sys::CameraPermissions::shared();
    switch (permissions->status()) {
    case sys::AuthorizationStatus::Authorized:
        showPickerController(true);
        return;
    case sys::AuthorizationStatus::Restricted:
    case sys::AuthorizationStatus::Denied:
        showPickerController(false);
        return;
    case sys::AuthorizationStatus::NotDetermined:
        // The answer may come on any thread; what follows belongs to the main thread.
        permissions->requestAccess([weakSelf](bool granted) {
            base::DispatchQueue::main().async([weakSelf, granted] {
                if (const auto self = weakSelf.lock()) {
                    self->showPickerController(granted);
                    if (self->m_registrationBlock) {
                        // The block is copied before the call so it may replace or clear
                        // m_registrationBlock while it runs; the other blocks follow the same
                        // pattern.
                        const auto block = self->m_registrationBlock;
                        block(granted);
                    }
                }
            });
        });
        return;
    }
}

void QDLImagePicker::showPickerController(bool access) {
    if (!access) {
        if (m_noAccessBlock) {
            const auto block = m_noAccessBlock;
            block();
        }
        return;
    }
    // If the container has already gone, nothing is presented and no block runs.
    const auto container = m_containerVC.lock();
    if (container && m_pickerController) {
        container->presentViewController(m_pickerController, true);
    }
}

void QDLImagePicker::pickerFinished(QDLImagePickerController* picker, const gfx::Image& original,
                                    bool cancelled) {
    if (cancelled) {
        if (m_cancelBlock) {
            const auto block = m_cancelBlock;
            block();
        }
    } else if (m_imageSelectedBlock) {
        const auto block = m_imageSelectedBlock;
        block(original);
    }
    if (picker != nullptr) {
        picker->dismissViewController(true);
    }
}

void QDLImagePicker::hidePickerController(bool animated) {
    if (m_pickerController) {
        m_pickerController->dismissViewController(animated);
    }
}
