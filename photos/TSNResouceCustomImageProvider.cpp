/*
 * Picks the access picture's resource name by idiom, orientation and screen. It loads the picture
 * at once or through the catalog's ready callback, and in both ways a missing picture becomes a
 * plain 4 by 4 picture in the default background color.
 */
#include "photos/TSNResouceCustomImageProvider.h"

#include "photos/TSNPhotoScreens.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/Screen.h"
#include "ui/UIColor+TSNColors.h"
#include "ui/UIImage+TSNColoredImage.h"

#include <vector>

std::string
TSNResouceCustomImageProvider::accessImageNameForOrientation(QDLInterfaceOrientation orientation) {
    // On the pad only portrait versus landscape matters; elsewhere the name is chosen from the
    // list by the main screen, falling back to "acess_Default".
    if (tsnphotos::isPad()) {
        return tsnphotos::isPortrait(orientation) ? "squares_ipad_port.png"
                                                  : "squares_ipad_land.png";
    }
    const std::vector<std::string> names{"acess_Default", "acess_Default-568h", "acess_Default-667",
                                         "acess_Default-736"};
    return qdl_chooseValueForCurrentScreenFrom(kit::Screen::main(), names)
        .value_or("acess_Default");
}

namespace {

/// The picture, or the plain one when the application has none.
gfx::Image accessImageOrPlain(gfx::Image image) {
    if (image.isNull()) {
        // Made once and reused for every missing picture.
        static const gfx::Image plain = tsn_imageWithColor(tsn_defaultBackgroundColor(), {4, 4});
        image = plain;
    }
    return image;
}

} // namespace

gfx::Image
TSNResouceCustomImageProvider::accessImageForOrientation(QDLInterfaceOrientation orientation) {
    return accessImageOrPlain(tsnphotos::namedImage(accessImageNameForOrientation(orientation)));
}

void TSNResouceCustomImageProvider::accessImageForOrientationWhenReady(
    QDLInterfaceOrientation orientation, std::function<void(const gfx::Image&)> done) {
    const auto catalog = kit::NamedImageCatalog::current();
    // Without a catalog, done runs at once on the caller's thread with the plain picture.
    if (!catalog) {
        done(accessImageOrPlain({}));
        return;
    }
    // The name is requested at the main screen's scale.
    catalog->imageWhenReady(
        accessImageNameForOrientation(orientation), kit::Screen::main().scale(),
        [done = std::move(done)](const gfx::Image& image) { done(accessImageOrPlain(image)); });
}
