/*
 * Runs the photo-roll screen for one album and passes pictures from it, from the camera, or from
 * files opened by the app to the crop screen. build creates the grid and the bar. A grid tap, a
 * camera picture and an opened file all flow into activatePicture, which prepares the crop screen
 * before it is shown and pushes it once ready; m_cropOnItsWay drops any second picture in the
 * meantime. editCroppedImage ends the flow with the stored completion and the album index, or else
 * opens an editor. Opened file URLs are parsed into a local path, then decoded and prepared on a
 * high-priority background queue, with the result delivered on the main queue.
 */
#include "photos/TSNSelectImageViewController.h"

#include "adjustments/TSNCropViewController.h"
#include "analytics/TSNStats.h"
#include "app/TSNNavigationChildController.h"
#include "app/TSNToastView.h"
#include "editor/screen/TSNEditorViewController.h"
#include "photos/QDLImagePicker.h"
#include "photos/TSNNavigationChildController+TSNAlbums.h"
#include "photos/TSNPhotoLibrary.h"
#include "photos/TSNPhotoScreens.h"
#include "photos/TSNSelectAlbumsViewController.h"
#include "photos/VXRPhotoLibrary.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Strings.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/sys/PhotoImageLoader.h"
#include "ui/UIColor+TSNColors.h"

#include <cstdio>

namespace {

constexpr const char* kTSNSelectImageViewControllerLog = "photos.roll";

} // namespace

std::shared_ptr<TSNSelectImageViewController> TSNSelectImageViewController::make(long albumIndex) {
    auto roll = std::make_shared<TSNSelectImageViewController>(albumIndex);
    roll->build();
    return roll;
}

TSNSelectImageViewController::TSNSelectImageViewController(long albumIndex)
    : m_albumIndex(albumIndex) {}

TSNSelectImageViewController::~TSNSelectImageViewController() = default;

long TSNSelectImageViewController::albumIndex() const {
    // Once the grid exists its index is preferred, since after a library change the album it shows
    // may have moved from the position first given.
    return m_tableView ? m_tableView->albumIndex() : m_albumIndex;
}

std::shared_ptr<TSNSelectImageViewController> TSNSelectImageViewController::self() {
    return std::static_pointer_cast<TSNSelectImageViewController>(shared_from_this());
}

void TSNSelectImageViewController::build() {
    // Makes build safe to call more than once; a second call would otherwise replace the grid and
    // the bar.
    if (m_built) {
        return;
    }
    m_built = true;
    const auto roll = self();
    m_tableView =
        TSNAlbumTableView::make(m_albumIndex, tsnphotos::currentInterfaceOrientation(), roll);
    std::weak_ptr<TSNSelectImageViewController> weakSelf = roll;
    // Only the picture is used; the index and point are ignored. Grid picks are logged as gallery
    // picks, so isCamera is false.
    m_tableView->setImageSelectedBlock([weakSelf](long, const TSNCropPicture& picture, gfx::Point) {
        if (const auto strong = weakSelf.lock()) {
            strong->activatePicture(picture, false);
        }
    });
    m_navigationBarView = TSNAlbumsNavigationBarView::make(roll);
}

// --- View ------------------------------------------------------------------------------------

void TSNSelectImageViewController::viewDidLoad() {
    TSNLayoutViewController::viewDidLoad();
    std::weak_ptr<TSNSelectImageViewController> weakSelf = self();
    m_disposeBag.add(base::NotificationCenter::defaultCenter().observe(
        VXRPhotosDidEndAuthorizationNotification, nullptr, [weakSelf](const base::Notification&) {
            // Both the title and the access picture are refreshed on the main queue after
            // authorization ends, since the album list may have changed.
            base::DispatchQueue::main().async([weakSelf] {
                if (const auto strong = weakSelf.lock()) {
                    strong->updatePhotoLibrary();
                    strong->updateAccessPicture();
                }
            });
        }));
    updatePhotoLibrary();

    const auto& root = view();
    root->setBackgroundColor(tsn_defaultBackgroundColor());
    m_constraintHTableViewArr =
        tsnphotos::layOutBarAboveTable(*root, m_navigationBarView, m_tableView);
    updateAccessPicture();
}

void TSNSelectImageViewController::updateAccessPicture() {
    std::weak_ptr<TSNSelectImageViewController> weakSelf = self();
    tsnphotos::updateAccessPicture(*view(), *m_tableView, m_imageView, [weakSelf] {
        if (const auto strong = weakSelf.lock()) {
            strong->tappedImage();
        }
    });
}

void TSNSelectImageViewController::viewWillAppear(bool animated) {
    TSNLayoutViewController::viewWillAppear(animated);
    setPrefersStatusBarHidden(true);
}

void TSNSelectImageViewController::viewDidLayoutSubviews() {
    TSNLayoutViewController::viewDidLayoutSubviews();
    if (m_imageView) {
        tsnphotos::showAccessImage(*m_imageView);
    }
}

void TSNSelectImageViewController::updatePhotoLibrary() {
    // The grid's own album: the one at the old position may be another one after a change.
    const auto album = m_tableView ? m_tableView->album()
                                   : TSNPhotoLibrary::sharedLibrary()->albumAtIndex(m_albumIndex);
    // A missing album gives an empty title rather than a stale one.
    m_navigationBarView->updateTitleText(album ? album->localizedTitle() : std::string());
}

void TSNSelectImageViewController::tappedImage() {
    checkForPhotosPermission();
}

void TSNSelectImageViewController::checkForPhotosPermission() {
    // Same rule as the album list: an alert only when access is refused and no prompt is still
    // pending.
    if (VXRPhotoLibrary::hasPhotosPermission() || VXRPhotoLibrary::needAuthorization()) {
        return;
    }
    tsnphotos::showNoAccessAlert(tsnphotos::NoAccess::Photos);
}

// --- Grid ------------------------------------------------------------------------------------

bool TSNSelectImageViewController::isAllowedToFetchAssets() {
    // The grid may fetch assets only while the roll has no child controllers on top of it.
    return isRefreshTableAllowed();
}

void TSNSelectImageViewController::albumTableViewDidUpdateData() {
    // build assigns the bar after the grid, so a data report that arrives before that finds no bar
    // and is ignored.
    if (m_navigationBarView) {
        updatePhotoLibrary();
    }
}

bool TSNSelectImageViewController::isRefreshTableAllowed() const {
    return childViewControllers().empty();
}

void TSNSelectImageViewController::forceUIReload() {
    if (tsnphotos::isPad()) {
        // Only the pad layout depends on orientation, so phones skip the reload.
        m_tableView->forceUpdateOrientationAndReload(tsnphotos::currentInterfaceOrientation());
    }
}

int TSNSelectImageViewController::countItemsInLine() const {
    return m_tableView->countItemsInLine();
}

void TSNSelectImageViewController::getVisibleImages(
    const TSNAlbumTableView::VisibleImagesBlock& block) {
    m_tableView->getVisibleImages(block);
}

std::shared_ptr<kit::Button> TSNSelectImageViewController::getCurrentAlbumsBtn() const {
    return m_navigationBarView->albumsBtn();
}

std::shared_ptr<kit::Label> TSNSelectImageViewController::getCurrentTitleLabel() const {
    return m_navigationBarView->titleLabel();
}

void TSNSelectImageViewController::setLayoutTableViewOffsetX(double x) {
    if (m_constraintHTableViewArr.size() < 2) {
        return;
    }
    // The signs are opposite to the album list's method: front gets -x and back gets +x.
    m_constraintHTableViewArr.front()->setConstant(-x);
    m_constraintHTableViewArr.back()->setConstant(x);
}

// --- Rotation ----------------------------------------------------------------------------------

void TSNSelectImageViewController::willTransitionToSize(
    gfx::Size size, const std::shared_ptr<kit::TransitionCoordinator>& coordinator) {
    TSNLayoutViewController::willTransitionToSize(size, coordinator);
    // As on the album list, a square size counts as landscape.
    const bool newPortrait = size.width < size.height;
    if (newPortrait != tsnphotos::isPortrait(tsnphotos::currentInterfaceOrientation())) {
        willRotateAutolayoutsToOrientation(newPortrait ? QDLInterfaceOrientation::Portrait
                                                       : QDLInterfaceOrientation::LandscapeLeft);
    }
}

void TSNSelectImageViewController::willRotateAutolayoutsToOrientation(
    QDLInterfaceOrientation orientation) {
    // Rotation is ignored while a child controller is shown; the grid keeps its old orientation
    // until forceUIReload.
    if (isRefreshTableAllowed()) {
        m_tableView->setOrientation(orientation);
    }
}

// --- Hand-off ----------------------------------------------------------------------------------

void TSNSelectImageViewController::activateImage(const gfx::Image& image, bool isCamera) {
    // A bare image is wrapped with an empty second member, so the crop screen gets it unprepared.
    activatePicture(TSNCropPicture{image, {}}, isCamera);
}

void TSNSelectImageViewController::activatePicture(const TSNCropPicture& picture, bool isCamera) {
    // A null picture from any source gets a toast instead of a crop screen.
    if (picture.image.isNull()) {
        showMessage(base::localized("This photo cannot be opened."));
        return;
    }
    // One crop screen at a time: a second picture landing while one is readied is dropped.
    if (m_cropOnItsWay) {
        return;
    }
    const auto crop = TSNCropViewController::controllerWithPreparedPicture(picture);
    std::weak_ptr<TSNSelectImageViewController> weakSelf = self();
    crop->setCropCompletion([weakSelf](const gfx::Image& cropped) {
        if (const auto strong = weakSelf.lock()) {
            strong->editCroppedImage(cropped);
        }
    });
    TSNStats::logGalleryVSCamera(isCamera);
    // The screen is built, laid out and first drawn over the next frames, and pushed once
    // ready; the roll takes no touch meanwhile.
    m_cropOnItsWay = true;
    view()->setUserInteractionEnabled(false);
    // The screen will be faded in over the top level of the container: its first frames are
    // drawn ahead there too.
    std::shared_ptr<kit::View> host;
    // host stays null when there is no container, no visible child, or its view is not loaded yet.
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController())) {
        if (const auto top = container->visibleChildViewController()) {
            host = top->viewIfLoaded();
        }
    }
    // The closure holds crop strongly to keep it alive until preparation ends, but holds the roll
    // only weakly.
    crop->prepareToShow(
        [weakSelf, crop] {
            if (const auto strong = weakSelf.lock()) {
                strong->showPreparedCrop(crop);
            }
        },
        host);
}

void TSNSelectImageViewController::showPreparedCrop(
    const std::shared_ptr<TSNCropViewController>& crop) {
    // Both guards are cleared before the push, so the roll accepts taps again once the crop screen
    // is shown.
    m_cropOnItsWay = false;
    view()->setUserInteractionEnabled(true);
    const auto container =
        std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController());
    if (container) {
        container->pushChildViewControllerDefaultTransition(crop);
    } else {
        base::Log::warning(kTSNSelectImageViewControllerLog,
                           "no container to show the crop screen in");
    }
}

void TSNSelectImageViewController::editCroppedImage(const gfx::Image& image) {
    if (m_completion) {
        const auto completion = m_completion;
        // albumIndex() is used rather than m_albumIndex, so the completion gets the grid's current
        // position.
        completion(image, albumIndex());
        return;
    }
    const auto editor = TSNEditorViewController::make();
    editor->editImage(image);
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController())) {
        container->setChildViewControllerOffsetAnimation(editor);
    }
}

void TSNSelectImageViewController::showMessage(const std::string& text) {
    const auto root = viewIfLoaded();
    // A toast needs a loaded view, so messages before load are dropped.
    if (!root) {
        return;
    }
    const auto toast = TSNToastView::make();
    toast->setTitle(text);
    toast->addToView(root);
    toast->showToast();
}

// --- Bar -------------------------------------------------------------------------------------

void TSNSelectImageViewController::closeAlbumsNavigationBarViewDelegate(kit::Button&) {
    editCroppedImage({});
}

void TSNSelectImageViewController::cameraAlbumsNavigationBarViewDelegate(kit::Button&) {
    std::weak_ptr<TSNSelectImageViewController> weakSelf = self();
    auto picker = tsnphotos::showCameraPicker(*this, [weakSelf](const gfx::Image& image) {
        if (const auto strong = weakSelf.lock()) {
            strong->activateImage(image, true);
        }
    });
    if (picker) {
        m_imagePicker = std::move(picker);
    }
}

void TSNSelectImageViewController::albumsAlbumsNavigationBarViewDelegate(kit::Button&) {
    const auto albums = TSNSelectAlbumsViewController::make();
    // The completion is forwarded so that the album list, and any roll opened from it, ends the
    // flow the same way.
    albums->setSelectImageComletion(m_completion);
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController())) {
        tsn_animationControllerTo(*container, self(), albums);
    }
}

// --- Files handed to the application ---------------------------------------------------------

std::optional<std::filesystem::path>
TSNSelectImageViewController::filePathOfURL(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    if (url.size() < kScheme.size() ||
        base::toLowerAscii(url.substr(0, kScheme.size())) != kScheme) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(kScheme.size());
    const auto slash = rest.find('/');
    // With no slash after the scheme there is no path.
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string host = base::toLowerAscii(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") {
        return std::nullopt;
    }
    // The slash is kept, so the resulting path is absolute.
    rest = rest.substr(slash);
    // A query or fragment is not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto decoded = base::percentDecode(rest);
    // A failed decode, or a decoded NUL that would cut the path short, rejects the URL.
    if (!decoded || decoded->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return std::filesystem::path(*decoded);
}

bool TSNSelectImageViewController::canHandleOpeningURL(std::string_view url) const {
    const auto path = filePathOfURL(url);
    if (!path) {
        return false;
    }
    // The extension is compared lowercased, so ".JPG" passes. Only the name is checked here; the
    // content is checked when decoding.
    const std::string extension = base::toLowerAscii(path->extension().string());
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

base::Expected<gfx::Image> TSNSelectImageViewController::imageForOpeningURL(std::string_view url) {
    const auto path = filePathOfURL(url);
    if (!path) {
        return base::Error(std::make_error_code(std::errc::invalid_argument), "not a file URL");
    }
    // The read is capped at kDefaultMaxImageFileBytes, and a read failure is returned unchanged as
    // the error.
    auto bytes = gfx::readImageFileBytes(*path, gfx::kDefaultMaxImageFileBytes);
    if (!bytes) {
        return bytes.error();
    }
    // Decoded at a reduced scale, then fitted exactly to the crop screen's cap (never enlarged):
    // the full size of a large photo is never in memory.
    const double side = TSNCropViewController::kMaxImagePixels;
    // The image is fitted inside a side×side box with its aspect kept, under the pixel cap
    // kDefaultMaxPixels.
    return sys::PhotoImageLoader::decode(*bytes, {side, side}, sys::ContentMode::AspectFit,
                                         gfx::kDefaultMaxPixels);
}

void TSNSelectImageViewController::readOpenedPicture(std::string url,
                                                     OpenedPictureCompletion completion) {
    // The preparer is obtained on the calling thread and only used on the background queue.
    auto prepare = TSNCropViewController::picturePreparer();
    base::DispatchQueue::global(base::QueuePriority::High)
        .async([link = std::move(url), prepare = std::move(prepare),
                completion = std::move(completion)] {
            // Reading, decoding and preparing all run off the main queue; the completion always
            // runs on main with the original link.
            const auto image = imageForOpeningURL(link);
            base::Expected<TSNCropPicture> picture =
                image ? base::Expected<TSNCropPicture>(prepare(*image))
                      : base::Expected<TSNCropPicture>(image.error());
            base::DispatchQueue::main().async(
                [link, completion, picture = std::move(picture)] { completion(link, picture); });
        });
}

bool TSNSelectImageViewController::handleOpenURL(std::string_view url) {
    // Only supported file URLs are accepted. Returning true means the URL was taken, not that
    // decoding succeeded; that result arrives later in the callback.
    if (!canHandleOpeningURL(url)) {
        return false;
    }
    std::weak_ptr<TSNSelectImageViewController> weakSelf = self();
    readOpenedPicture(std::string(url), [weakSelf](const std::string& opened,
                                                   const base::Expected<TSNCropPicture>& picture) {
        const auto strong = weakSelf.lock();
        if (!strong) {
            return;
        }
        if (!picture) {
            base::Log::warning(kTSNSelectImageViewControllerLog,
                               "cannot open " + filePathOfURL(opened)->string() + ": " +
                                   picture.error().describe());
            strong->showMessage(base::localized("This photo cannot be opened."));
            return;
        }
        strong->handleOpenedPicture(*picture);
    });
    return true;
}

void TSNSelectImageViewController::handleOpenedPicture(const TSNCropPicture& picture) {
    // The picture is remembered, then goes through the same hand-off as the others, logged as a
    // camera pick.
    m_openedPicture = picture;
    activatePicture(picture, true);
}
