#pragma once

// The photo roll of one album of the shared photo library. It also takes image files handed to
// the application (open URL).
//
// A plain stand-in for the finished photo roll: it names the album and its photo count (or says
// that photo access is missing) and shows an opened image file; the crop screen and the editor
// it will hand images to do not exist yet.

#include "app/TSNLayoutViewController.h"
#include "platform/gfx/Image.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class PlaceholderView;

class TSNSelectImageViewController : public TSNLayoutViewController {
public:
    /// Called with the chosen image and the album index, or a null image when the roll closes.
    using SelectImageCompletion = std::function<void(const gfx::Image&, long albumIndex)>;

    /// initWithAlbumIndex: the roll of the album at `albumIndex` (0 is the first album).
    static std::shared_ptr<TSNSelectImageViewController> make(long albumIndex);
    explicit TSNSelectImageViewController(long albumIndex);

    long albumIndex() const { return m_albumIndex; }

    /// True for a file URL whose path extension, in lower case, is "jpg", "jpeg" or "png".
    bool canHandleOpeningURL(std::string_view url) const;
    /// For a URL it can handle, reads the file as an image and hands it on as if taken with the
    /// camera. Returns the canHandleOpeningURL answer; a file that cannot be read is logged.
    bool handleOpenURL(std::string_view url);
    /// The image the last handleOpenURL read (null when none).
    const gfx::Image& openedImage() const { return m_openedImage; }

    void setSelectImageComletion(SelectImageCompletion completion) {
        m_completion = std::move(completion);
    }

    /// The local path of a file URL ("file://" with an empty or "localhost" host), decoded;
    /// nothing for any other URL.
    static std::optional<std::filesystem::path> filePathOfURL(std::string_view url);

    void loadView() override;
    std::shared_ptr<PlaceholderView> contentView() const;

private:
    void refreshContent();

    long m_albumIndex;
    gfx::Image m_openedImage;
    std::string m_openedName;
    SelectImageCompletion m_completion;
};
