#include "photos/TSNPhotoScreens.h"

#include "platform/kit/Device.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/Screen.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "share/TSNNoAccessAlertView.h"

namespace tsnphotos {

bool isPad() {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad;
}

QDLInterfaceOrientation currentInterfaceOrientation() {
    const auto bounds = kit::Screen::main().bounds();
    return bounds.width() < bounds.height() ? QDLInterfaceOrientation::Portrait
                                            : QDLInterfaceOrientation::LandscapeLeft;
}

bool isPortrait(QDLInterfaceOrientation orientation) {
    return orientation == QDLInterfaceOrientation::Portrait ||
           orientation == QDLInterfaceOrientation::PortraitUpsideDown;
}

double hairline() {
    const double scale = kit::Screen::main().scale();
    return scale > 0 ? 1.0 / scale : 1.0;
}

typeset::Font robotoRegular(double size) {
    return typeset::Font::named("Roboto-Regular", size);
}

gfx::Image namedImage(std::string_view name) {
    if (const auto catalog = kit::NamedImageCatalog::current()) {
        return catalog->image(name);
    }
    return {};
}

void showNoAccessAlert(NoAccess kind) {
    TSNNotecastManager::instance().setEnabled(false);
    const auto alert = TSNNoAccessAlertView::make(static_cast<int>(kind));
    alert->setActionCallback([] { TSNNotecastManager::instance().start(); });
    alert->show();
}

} // namespace tsnphotos
