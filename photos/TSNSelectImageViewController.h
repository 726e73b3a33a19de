#pragma once

// The photo roll: the photos of one album in a grid under a top bar with Close, Albums and
// Camera. Whatever the user chooses (a photo of the grid, a camera picture, an image file handed
// to the application) goes to the crop screen; the cropped image then opens a new editor, or is
// handed to the completion given by whoever opened the roll.

#include "adjustments/TSNCropViewController.h"
#include "app/TSNLayoutViewController.h"
#include "app/TSNRefreshableTable.h"
#include "photos/TSNAlbumTableView.h"
#include "photos/TSNAlbumsNavigationBarView.h"
#include "platform/base/Disposable.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kit {
class ImageView;
class Label;
} // namespace kit
class QDLImagePicker;

class TSNSelectImageViewController : public TSNLayoutViewController,
                                     public TSNAlbumsNavigationBarViewDelegate,
                                     public TSNAlbumTableViewDelegate,
                                     public TSNRefreshableTable {
public:
    /// Called with the cropped image and the album index, or a null image when the roll closes.
    using SelectImageCompletion = std::function<void(const gfx::Image&, long albumIndex)>;

    /// initWithAlbumIndex: the roll of the album at `albumIndex` (0 is the first album).
    static std::shared_ptr<TSNSelectImageViewController> make(long albumIndex);
    explicit TSNSelectImageViewController(long albumIndex);
    ~TSNSelectImageViewController() override;

    /// The shown album's position in the library's list now (the grid follows the album when
    /// a library change moves it).
    long albumIndex() const;

    void setSelectImageComletion(SelectImageCompletion completion) {
        m_completion = std::move(completion);
    }
    const SelectImageCompletion& selectImageComletion() const { return m_completion; }

    // --- Files handed to the application -------------------------------------------------------
    /// True for a file URL whose path extension, in lower case, is "jpg", "jpeg" or "png".
    bool canHandleOpeningURL(std::string_view url) const;
    /// For a URL it can handle, reads the file as an image (on a worker) and then hands it on as
    /// a camera picture. A file that cannot be read is refused with a short message and nothing
    /// is pushed. Returns the canHandleOpeningURL answer at once.
    bool handleOpenURL(std::string_view url);
    /// Hands a picture already read from an opened file on (as handleOpenURL does).
    void handleOpenedPicture(const TSNCropPicture& picture);
    /// The picture of the opened file, readied for the crop screen (null when none).
    const TSNCropPicture& openedPicture() const { return m_openedPicture; }
    const gfx::Image& openedImage() const { return m_openedPicture.image; }
    /// Reads and decodes the file a URL names: a regular file, within the size and pixel caps,
    /// upright, reduced to fit the crop screen's cap. The error says why not. Any thread.
    static base::Expected<gfx::Image> imageForOpeningURL(std::string_view url);
    using OpenedPictureCompletion =
        std::function<void(const std::string& url, const base::Expected<TSNCropPicture>&)>;
    /// Reads the file a URL names (imageForOpeningURL) and readies it for the crop screen, both
    /// on a worker: neither the decode nor the crop screen's copy of a large photo holds the
    /// main thread. `completion` runs on the main thread. Main thread.
    static void readOpenedPicture(std::string url, OpenedPictureCompletion completion);
    /// The local path of a file URL ("file://" with an empty or "localhost" host), decoded;
    /// nothing for any other URL.
    static std::optional<std::filesystem::path> filePathOfURL(std::string_view url);

    // --- Hand-off ------------------------------------------------------------------------------
    /// Sends an image to the crop screen (a null image does nothing).
    void activateImage(const gfx::Image& image, bool isCamera);
    /// Sends a picture readied off the main thread to the crop screen, which scales nothing
    /// again (a null image does nothing).
    void activatePicture(const TSNCropPicture& picture, bool isCamera);
    /// Pushes a crop screen readied by activatePicture.
    void showPreparedCrop(const std::shared_ptr<TSNCropViewController>& crop);
    /// Whether a crop screen is being readied (see activatePicture).
    bool isCropOnItsWay() const { return m_cropOnItsWay; }
    /// Hands a cropped image (or none) on: to the completion, else to a new editor.
    void editCroppedImage(const gfx::Image& image);

    // --- Bar -----------------------------------------------------------------------------------
    void closeAlbumsNavigationBarViewDelegate(kit::Button& button) override;
    void cameraAlbumsNavigationBarViewDelegate(kit::Button& button) override;
    void albumsAlbumsNavigationBarViewDelegate(kit::Button& button) override;

    // --- Grid ----------------------------------------------------------------------------------
    bool isAllowedToFetchAssets() override;
    void albumTableViewDidUpdateData() override;
    bool isRefreshTableAllowed() const;
    void forceUIReload() override;
    void updatePhotoLibrary();
    void checkForPhotosPermission();
    void tappedImage();

    // --- For the transitions -------------------------------------------------------------------
    const std::shared_ptr<TSNAlbumTableView>& getCurrentTableView() const { return m_tableView; }
    int countItemsInLine() const;
    void getVisibleImages(const TSNAlbumTableView::VisibleImagesBlock& block);
    const std::shared_ptr<TSNAlbumsNavigationBarView>& getCustomNavigationBar() const {
        return m_navigationBarView;
    }
    std::shared_ptr<kit::Button> getCurrentAlbumsBtn() const;
    std::shared_ptr<kit::Label> getCurrentTitleLabel() const;
    /// Moves the grid x points to the left, keeping its width.
    void setLayoutTableViewOffsetX(double x);

    /// The access picture, there while photo access is refused (the grid is hidden then).
    const std::shared_ptr<kit::ImageView>& accessImageView() const { return m_imageView; }
    const std::shared_ptr<QDLImagePicker>& imagePicker() const { return m_imagePicker; }

    // --- Rotation ------------------------------------------------------------------------------
    void willRotateAutolayoutsToOrientation(QDLInterfaceOrientation orientation);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

protected:
    void
    willTransitionToSize(gfx::Size size,
                         const std::shared_ptr<kit::TransitionCoordinator>& coordinator) override;

private:
    std::shared_ptr<TSNSelectImageViewController> self();
    void build();
    void showMessage(const std::string& text);
    /// The access picture and the grid for the photo access now.
    void updateAccessPicture();

    long m_albumIndex;
    std::shared_ptr<TSNAlbumTableView> m_tableView;
    std::shared_ptr<TSNAlbumsNavigationBarView> m_navigationBarView;
    std::shared_ptr<kit::ImageView> m_imageView;
    SelectImageCompletion m_completion;
    std::shared_ptr<QDLImagePicker> m_imagePicker;
    Constraints m_constraintHTableViewArr;
    TSNCropPicture m_openedPicture;
    base::DisposeBag m_disposeBag;
    bool m_built = false;
    bool m_cropOnItsWay = false;
};
