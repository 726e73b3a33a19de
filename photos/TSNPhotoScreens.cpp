/*
 * Reads the device and the main screen for idiom, orientation and pixel size, and builds the
 * pieces the photo screens share. When photo access is refused there is the no-access alert and a
 * full-screen access picture; updateAccessPicture adds or removes that picture as the answer
 * changes, and showAccessImage fills it asynchronously. layOutBarAboveTable sets up the
 * bar-over-table constraints, and showCameraPicker opens and wires the camera picker.
 */
#include "photos/TSNPhotoScreens.h"

#include "analytics/TSNStats.h"
#include "photos/QDLImagePicker.h"
#include "photos/TSNResouceCustomImageProvider.h"
#include "photos/VXRPhotoLibrary.h"
#include "platform/kit/Device.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/VisualFormat.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "share/TSNNoAccessAlertView.h"

namespace tsnphotos {

bool isPad() {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad;
}

// Only the screen bounds are read, so the result is only ever Portrait or LandscapeLeft; a square
// screen counts as landscape.
QDLInterfaceOrientation currentInterfaceOrientation() {
    const auto bounds = kit::Screen::main().bounds();
    return bounds.width() < bounds.height() ? QDLInterfaceOrientation::Portrait
                                            : QDLInterfaceOrientation::LandscapeLeft;
}

bool isPortrait(QDLInterfaceOrientation orientation) {
    return orientation == QDLInterfaceOrientation::Portrait ||
           orientation == QDLInterfaceOrientation::PortraitUpsideDown;
}

// Scale 2 gives 0.5 points; a scale of zero or less falls back to 1.
double hairline() {
    const double scale = kit::Screen::main().scale();
    return scale > 0 ? 1.0 / scale : 1.0;
}

typeset::Font robotoRegular(double size) {
    return typeset::Font::named("Roboto-Regular", size);
}

// Without a catalog the image is empty.
gfx::Image namedImage(std::string_view name) {
    if (const auto catalog = kit::NamedImageCatalog::current()) {
        return catalog->image(name);
    }
    return {};
}

// Messages are switched off before the alert shows, and the action callback starts them again.
void showNoAccessAlert(NoAccess kind) {
    TSNNotecastManager::instance().setEnabled(false);
    const auto alert = TSNNoAccessAlertView::make(static_cast<int>(kind));
    alert->setActionCallback([] { TSNNotecastManager::instance().start(); });
    alert->show();
}

// Inserted at index 0 so it lies under the other subviews, and pinned to all four edges.
std::shared_ptr<kit::ImageView> addAccessImageView(kit::View& root, std::function<void()> onTap) {
    auto imageView = kit::ImageView::make();
    imageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    imageView->setContentMode(kit::ContentMode::ScaleAspectFill);
    imageView->setClipsToBounds(true);
    root.insertSubview(imageView, 0);
    const kit::VisualFormat::Views views{{"imageView", imageView}};
    root.addConstraints(kit::VisualFormat::constraints("H:|[imageView]|", {}, views));
    root.addConstraints(kit::VisualFormat::constraints("V:|[imageView]|", {}, views));
    // Without onTap the picture takes no interaction and gets no gesture.
    if (onTap) {
        imageView->setUserInteractionEnabled(true);
        auto tap = std::make_shared<kit::TapGestureRecognizer>();
        tap->addTarget([onTap = std::move(onTap)](kit::GestureRecognizer&) { onTap(); });
        imageView->addGestureRecognizer(tap);
    }
    return imageView;
}

void updateAccessPicture(kit::View& root, kit::View& table,
                         std::shared_ptr<kit::ImageView>& imageView,
                         const std::function<void()>& onTap) {
    // Refused only when both calls return false.
    const bool refused =
        !VXRPhotoLibrary::hasPhotosPermission() && !VXRPhotoLibrary::needAuthorization();
    // Returns when the picture is already present exactly when access is refused, so repeated
    // calls neither stack pictures nor hide the table again.
    if (refused == (imageView != nullptr)) {
        return;
    }
    table.setHidden(refused);
    if (refused) {
        imageView = addAccessImageView(root, onTap);
    } else {
        // Allowed since the screen was made: the picture would stand over the photos and take
        // every tap, and a tap on it only asks again when access is refused.
        imageView->removeFromSuperview();
        imageView.reset();
    }
    root.setNeedsLayout();
}

void showAccessImage(kit::ImageView& view) {
    // The picture is a drawing of the whole screen: drawn on a worker, so that the screen's
    // first frame does not wait for it, and set when it arrives unless the orientation has
    // changed meanwhile (the layout of the new one asks for its own).
    const QDLInterfaceOrientation orientation = currentInterfaceOrientation();
    // Weak so a closed screen's view is not kept alive until the drawing arrives.
    const std::weak_ptr<kit::ImageView> weakView =
        std::static_pointer_cast<kit::ImageView>(view.shared_from_this());
    TSNResouceCustomImageProvider::accessImageForOrientationWhenReady(
        orientation, [weakView, orientation](const gfx::Image& image) {
            const auto strong = weakView.lock();
            if (!strong || currentInterfaceOrientation() != orientation) {
                return;
            }
            // Same pixels are not set again, which would only cost a layout pass.
            if (!image.sharesPixelsWith(strong->image())) {
                strong->setImage(image);
            }
        });
}

// The table is added first so the bar lies above it. The table's horizontal constraints use zero
// insets and are returned so the caller can change them later.
std::vector<std::shared_ptr<kit::LayoutConstraint>>
layOutBarAboveTable(kit::View& root, const std::shared_ptr<kit::View>& bar,
                    const std::shared_ptr<kit::View>& table) {
    table->setTranslatesAutoresizingMaskIntoConstraints(false);
    bar->setTranslatesAutoresizingMaskIntoConstraints(false);
    root.addSubview(table);
    root.addSubview(bar);
    const kit::VisualFormat::Views views{{"bar", bar}, {"table", table}};
    root.addConstraints(kit::VisualFormat::constraints("H:|[bar]|", {}, views));
    auto horizontal = kit::VisualFormat::constraints("H:|-(0)-[table]-(0)-|", {}, views);
    root.addConstraints(horizontal);
    // Bar height is 66 points on the pad, else 50; the table fills the rest down to the bottom.
    const kit::VisualFormat::Metrics metrics{{"barHeight", isPad() ? 66.0 : 50.0}};
    root.addConstraints(
        kit::VisualFormat::constraints("V:|[bar(==barHeight)][table]|", metrics, views));
    return horizontal;
}

std::shared_ptr<QDLImagePicker> showCameraPicker(kit::ViewController& screen,
                                                 std::function<void(const gfx::Image&)> taken) {
    // Without a camera source nothing is shown and null is returned.
    if (!QDLImagePicker::isSourceTypeAvailable(QDLImagePicker::SourceType::Camera)) {
        return nullptr;
    }
    auto picker = QDLImagePicker::make();
    picker->setImageSelectedBlock(std::move(taken));
    // Each consent answer is counted, granted or not.
    picker->setRegistrationBlock(
        [](bool granted) { TSNStats::logCameraPermissionWithAccess(granted); });
    picker->setNoAccessBlock([] { showNoAccessAlert(NoAccess::Camera); });
    picker->showImagePicker(QDLImagePicker::SourceType::Camera, screen.navigationController(),
                            screen.view());
    return picker;
}

} // namespace tsnphotos
