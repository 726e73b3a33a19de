/*
 * Runs the album-list screen. make constructs the controller and then build creates the bar and
 * the table, routing album taps to albumSelected, which opens a roll that carries the same
 * completion. viewDidLoad lays the bar above the table and refreshes the access picture now and
 * after each authorization-end notification, hopping to the main queue first. Close and a cropped
 * camera picture both end in editCroppedImage: the stored completion is called with album index -1
 * if one is set, otherwise a new editor is opened.
 */
#include "photos/TSNSelectAlbumsViewController.h"

#include "adjustments/TSNCropViewController.h"
#include "app/TSNNavigationChildController.h"
#include "editor/screen/TSNEditorViewController.h"
#include "photos/QDLImagePicker.h"
#include "photos/TSNNavigationChildController+TSNAlbums.h"
#include "photos/TSNPhotoScreens.h"
#include "photos/TSNSelectImageViewController.h"
#include "photos/VXRPhotoLibrary.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"

std::shared_ptr<TSNSelectAlbumsViewController> TSNSelectAlbumsViewController::make() {
    auto controller = std::make_shared<TSNSelectAlbumsViewController>();
    controller->build();
    return controller;
}

// This is valid only once a shared_ptr owns the controller, which is why make calls build after
// construction rather than from the constructor.
std::shared_ptr<TSNSelectAlbumsViewController> TSNSelectAlbumsViewController::self() {
    return std::static_pointer_cast<TSNSelectAlbumsViewController>(shared_from_this());
}

void TSNSelectAlbumsViewController::build() {
    m_navBarView = TSNSelectAlbumsNavigationBarView::make(self());
    m_tableView = TSNSelectAlbumsTableView::make(tsnphotos::currentInterfaceOrientation());
    std::weak_ptr<TSNSelectAlbumsViewController> weakSelf = self();
    // The table is owned by the controller, so the callback captures it weakly; a strong capture
    // would form a cycle.
    m_tableView->setDidSelectCell([weakSelf](long albumIndex) {
        if (const auto strong = weakSelf.lock()) {
            strong->albumSelected(albumIndex);
        }
    });
}

void TSNSelectAlbumsViewController::albumSelected(long albumIndex) {
    const auto roll = TSNSelectImageViewController::make(albumIndex);
    // The completion is handed down so that a picture picked in the roll ends the flow the same
    // way as one picked from here.
    roll->setSelectImageComletion(m_completion);
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController())) {
        tsn_animationControllerAlbumsToRoll(*container, self(), roll);
    }
}

void TSNSelectAlbumsViewController::viewDidLoad() {
    TSNLayoutViewController::viewDidLoad();
    const auto& root = view();
    root->setBackgroundColor(gfx::Color::black());
    // The returned horizontal constraints are kept for setLayoutConstraintsTableViewOffsetX.
    m_tableViewHConstraints = tsnphotos::layOutBarAboveTable(*root, m_navBarView, m_tableView);
    std::weak_ptr<TSNSelectAlbumsViewController> weakSelf = self();
    m_disposeBag.add(base::NotificationCenter::defaultCenter().observe(
        VXRPhotosDidEndAuthorizationNotification, nullptr, [weakSelf](const base::Notification&) {
            // The refresh is deferred to the main queue, so it touches views there whichever
            // thread posts the notification.
            base::DispatchQueue::main().async([weakSelf] {
                if (const auto strong = weakSelf.lock()) {
                    strong->updateAccessPicture();
                }
            });
        }));
    updateAccessPicture();
}

void TSNSelectAlbumsViewController::updateAccessPicture() {
    std::weak_ptr<TSNSelectAlbumsViewController> weakSelf = self();
    tsnphotos::updateAccessPicture(*view(), *m_tableView, m_imageView, [weakSelf] {
        if (const auto strong = weakSelf.lock()) {
            strong->tappedImage();
        }
    });
}

void TSNSelectAlbumsViewController::viewDidLayoutSubviews() {
    TSNLayoutViewController::viewDidLayoutSubviews();
    if (m_imageView) {
        tsnphotos::showAccessImage(*m_imageView);
    }
}

void TSNSelectAlbumsViewController::willTransitionToSize(
    gfx::Size size, const std::shared_ptr<kit::TransitionCoordinator>& coordinator) {
    TSNLayoutViewController::willTransitionToSize(size, coordinator);
    // A square size counts as landscape, because only a strictly taller size is portrait.
    const bool newPortrait = size.height > size.width;
    if (newPortrait != tsnphotos::isPortrait(tsnphotos::currentInterfaceOrientation())) {
        willRotateAutolayoutsToOrientation(newPortrait ? QDLInterfaceOrientation::Portrait
                                                       : QDLInterfaceOrientation::LandscapeLeft);
    }
}

void TSNSelectAlbumsViewController::willRotateAutolayoutsToOrientation(
    QDLInterfaceOrientation orientation) {
    m_tableView->setOrientation(orientation);
}

void TSNSelectAlbumsViewController::tappedImage() {
    // The alert appears only when permission is refused and no authorization prompt is still
    // pending.
    if (VXRPhotoLibrary::hasPhotosPermission() || VXRPhotoLibrary::needAuthorization()) {
        return;
    }
    tsnphotos::showNoAccessAlert(tsnphotos::NoAccess::Photos);
}

void TSNSelectAlbumsViewController::closeAlbumsNavigationBarViewDelegate(kit::Button&) {
    editCroppedImage({});
}

void TSNSelectAlbumsViewController::cameraAlbumsNavigationBarViewDelegate(kit::Button&) {
    std::weak_ptr<TSNSelectAlbumsViewController> weakSelf = self();
    // The picker is stored only when one was shown, so a null result leaves any earlier picker in
    // place.
    auto picker = tsnphotos::showCameraPicker(*this, [weakSelf](const gfx::Image& image) {
        if (const auto strong = weakSelf.lock()) {
            strong->activateImage(image);
        }
    });
    if (picker) {
        m_imagePicker = std::move(picker);
    }
}

void TSNSelectAlbumsViewController::activateImage(const gfx::Image& image) {
    if (image.isNull()) {
        return;
    }
    const auto crop = TSNCropViewController::controllerWithImageToCrop(image);
    std::weak_ptr<TSNSelectAlbumsViewController> weakSelf = self();
    crop->setCropCompletion([weakSelf](const gfx::Image& cropped) {
        if (const auto strong = weakSelf.lock()) {
            strong->editCroppedImage(cropped);
        }
    });
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController())) {
        container->pushChildViewControllerDefaultTransition(crop);
    }
}

void TSNSelectAlbumsViewController::editCroppedImage(const gfx::Image& image) {
    if (m_completion) {
        const auto completion = m_completion;
        // -1 stands for "no album", as used for Close and for camera pictures. The completion is
        // called through a copy, so it stays valid even if the call replaces m_completion.
        completion(image, -1);
        return;
    }
    const auto editor = TSNEditorViewController::make();
    editor->editImage(image);
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController())) {
        container->setChildViewControllerOffsetAnimation(editor);
    }
}

std::shared_ptr<kit::Label> TSNSelectAlbumsViewController::getCurrentTitleLabel() const {
    return m_navBarView->titleLabel();
}

void TSNSelectAlbumsViewController::setLayoutConstraintsTableViewOffsetX(double x) {
    // With fewer than two constraints nothing changes. The first and last constraints get opposite
    // constants so both ends move together.
    if (m_tableViewHConstraints.size() < 2) {
        return;
    }
    m_tableViewHConstraints.front()->setConstant(x);
    m_tableViewHConstraints.back()->setConstant(-x);
}

gfx::Rect TSNSelectAlbumsViewController::getRectPreviewAlbumIndex(long albumIndex) {
    return m_tableView->getRectPreviewAlbumIndex(albumIndex);
}

void TSNSelectAlbumsViewController::getAlbumPreviewIndex(
    long albumIndex,
    const std::function<void(const std::shared_ptr<TSNSelectAlbumsPreviewPadView>&,
                             const gfx::Image&)>& completion) {
    m_tableView->getPreviewAlbumIndex(albumIndex, completion);
}
