#include "editor/screen/TSNEditorViewController.h"

#include "app/PlaceholderView.h"
#include "platform/base/Localization.h"
#include "platform/kit/Screen.h"

std::shared_ptr<TSNEditorViewController> TSNEditorViewController::make() {
    return std::make_shared<TSNEditorViewController>();
}

void TSNEditorViewController::editImage(const gfx::Image& image) {
    if (image.isNull()) {
        return;
    }
    m_imageToEdit = image;
    if (const auto content = std::dynamic_pointer_cast<PlaceholderView>(viewIfLoaded())) {
        content->setImage(m_imageToEdit);
    }
}

void TSNEditorViewController::loadView() {
    auto content = std::make_shared<PlaceholderView>(kit::Screen::main().bounds());
    content->setTitle(base::localized("Editor"));
    content->setImage(m_imageToEdit);
    setView(content);
}
