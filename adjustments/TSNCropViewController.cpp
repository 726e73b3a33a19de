#include "adjustments/TSNCropViewController.h"

#include "app/PlaceholderView.h"
#include "app/TSNNavigationChildController.h"
#include "platform/base/Localization.h"
#include "platform/kit/Screen.h"

std::shared_ptr<TSNCropViewController> TSNCropViewController::controllerWithImageToCrop(
    const gfx::Image& image) {
    return std::make_shared<TSNCropViewController>(image);
}

TSNCropViewController::TSNCropViewController(gfx::Image image) : m_imageToCrop(std::move(image)) {}

void TSNCropViewController::loadView() {
    auto content = std::make_shared<PlaceholderView>(kit::Screen::main().bounds());
    content->setTitle(base::localized("Crop"));
    content->setImage(m_imageToCrop);
    std::weak_ptr<TSNCropViewController> weakSelf =
        std::static_pointer_cast<TSNCropViewController>(shared_from_this());
    content->setButton(base::localized("Done"), [weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->donePressed();
        }
    });
    setView(content);
}

void TSNCropViewController::donePressed() {
    // One hand-off per screen, however fast the taps come.
    if (m_done || !m_cropCompletion) {
        return;
    }
    m_done = true;
    const auto completion = m_cropCompletion;
    completion(m_imageToCrop);
}

void TSNCropViewController::backPressed() {
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(parentViewController())) {
        container->popChildViewController();
    }
}
