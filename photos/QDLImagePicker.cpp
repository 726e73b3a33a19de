#include "photos/QDLImagePicker.h"

#include "platform/base/Log.h"

std::shared_ptr<QDLImagePicker> QDLImagePicker::make() {
    return std::make_shared<QDLImagePicker>();
}

bool QDLImagePicker::isSourceTypeAvailable(SourceType type) {
    static_cast<void>(type);
    return false;
}

void QDLImagePicker::showImagePicker(SourceType type,
                                     const std::shared_ptr<kit::ViewController>& containerVC,
                                     const std::shared_ptr<kit::View>& containerView) {
    static_cast<void>(type);
    m_containerVC = containerVC;
    m_containerView = containerView;
    base::Log::info("photos.camera", "no camera source");
}
