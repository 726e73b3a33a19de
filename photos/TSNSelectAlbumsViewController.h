#pragma once

// The album list: picks another album for the photo roll. Tapping an album opens its roll with
// the picker flow's completion; Close leaves for the editor, Camera takes a picture for the crop
// screen. While photo access is refused it shows the no-access picture instead of the list (also
// when access is refused or allowed again while the list is open).

#include "app/TSNLayoutViewController.h"
#include "photos/TSNSelectAlbumsNavigationBarView.h"
#include "photos/TSNSelectAlbumsTableView.h"
#include "platform/base/Disposable.h"

#include <functional>
#include <memory>

namespace kit {
class ImageView;
class Label;
} // namespace kit
class QDLImagePicker;
class TSNSelectAlbumsPreviewPadView;

class TSNSelectAlbumsViewController : public TSNLayoutViewController,
                                      public TSNSelectAlbumsNavigationBarViewDelegate {
public:
    using SelectImageCompletion = std::function<void(const gfx::Image&, long albumIndex)>;

    /// init
    static std::shared_ptr<TSNSelectAlbumsViewController> make();

    void setSelectImageComletion(SelectImageCompletion completion) {
        m_completion = std::move(completion);
    }
    const SelectImageCompletion& selectImageComletion() const { return m_completion; }

    void closeAlbumsNavigationBarViewDelegate(kit::Button& button) override;
    void cameraAlbumsNavigationBarViewDelegate(kit::Button& button) override;
    void tappedImage();

    /// A camera picture goes to the crop screen.
    void activateImage(const gfx::Image& image);
    /// Finishes the flow: the completion with album index -1, else a new editor.
    void editCroppedImage(const gfx::Image& image);
    /// The list's album i was chosen: a roll for it replaces the list.
    void albumSelected(long albumIndex);

    // For the transitions.
    std::shared_ptr<kit::Label> getCurrentTitleLabel() const;
    /// Moves the list x points to the right, keeping its width.
    void setLayoutConstraintsTableViewOffsetX(double x);
    gfx::Rect getRectPreviewAlbumIndex(long albumIndex);
    void getAlbumPreviewIndex(
        long albumIndex,
        const std::function<void(const std::shared_ptr<TSNSelectAlbumsPreviewPadView>&,
                                 const gfx::Image&)>& completion);
    void willRotateAutolayoutsToOrientation(QDLInterfaceOrientation orientation);

    const std::shared_ptr<TSNSelectAlbumsTableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<TSNSelectAlbumsNavigationBarView>& navBarView() const {
        return m_navBarView;
    }
    const std::shared_ptr<kit::ImageView>& accessImageView() const { return m_imageView; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

protected:
    void willTransitionToSize(gfx::Size size,
                              const std::shared_ptr<kit::TransitionCoordinator>& coordinator) override;

private:
    void build();
    std::shared_ptr<TSNSelectAlbumsViewController> self();
    /// The access picture and the list for the photo access now.
    void updateAccessPicture();

    std::shared_ptr<TSNSelectAlbumsNavigationBarView> m_navBarView;
    std::shared_ptr<TSNSelectAlbumsTableView> m_tableView;
    std::shared_ptr<kit::ImageView> m_imageView;
    SelectImageCompletion m_completion;
    std::shared_ptr<QDLImagePicker> m_imagePicker;
    Constraints m_tableViewHConstraints;
    base::DisposeBag m_disposeBag;
};
