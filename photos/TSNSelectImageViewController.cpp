#include "photos/TSNSelectImageViewController.h"

#include "app/PlaceholderView.h"
#include "photos/TSNPhotoLibrary.h"
#include "photos/VXRPhotoLibrary.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/base/Strings.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Screen.h"

namespace {

constexpr const char* kLogCategory = "photos.roll";

} // namespace

std::shared_ptr<TSNSelectImageViewController> TSNSelectImageViewController::make(long albumIndex) {
    return std::make_shared<TSNSelectImageViewController>(albumIndex);
}

TSNSelectImageViewController::TSNSelectImageViewController(long albumIndex)
    : m_albumIndex(albumIndex) {}

std::optional<std::filesystem::path>
TSNSelectImageViewController::filePathOfURL(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    if (url.size() < kScheme.size() ||
        base::toLowerAscii(url.substr(0, kScheme.size())) != kScheme) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(kScheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string host = base::toLowerAscii(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") {
        return std::nullopt;
    }
    rest = rest.substr(slash);
    // A query or fragment is not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto decoded = base::percentDecode(rest);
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
    const std::string extension = base::toLowerAscii(path->extension().string());
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

bool TSNSelectImageViewController::handleOpenURL(std::string_view url) {
    if (!canHandleOpeningURL(url)) {
        return false;
    }
    const auto path = *filePathOfURL(url);
    auto image = gfx::decodeImageFile(path);
    if (!image) {
        base::Log::warning(kLogCategory,
                           "cannot open " + path.string() + ": " + image.error().describe());
        return true;
    }
    m_openedImage = std::move(*image);
    m_openedName = path.filename().string();
    refreshContent();
    return true;
}

void TSNSelectImageViewController::loadView() {
    setView(std::make_shared<PlaceholderView>(kit::Screen::main().bounds()));
    refreshContent();
}

std::shared_ptr<PlaceholderView> TSNSelectImageViewController::contentView() const {
    return std::dynamic_pointer_cast<PlaceholderView>(viewIfLoaded());
}

void TSNSelectImageViewController::refreshContent() {
    const auto content = contentView();
    if (!content) {
        return;
    }
    content->setTitle(base::localized("Photos"));
    std::vector<std::string> lines;
    if (!VXRPhotoLibrary::hasPhotosPermission()) {
        lines.push_back(base::localized("No access to your photos."));
    } else if (const auto album = TSNPhotoLibrary::sharedLibrary()->albumAtIndex(m_albumIndex)) {
        lines.push_back(album->localizedTitle());
        lines.push_back(std::to_string(album->assetsNumber()) + " " + base::localized("photos"));
    } else {
        lines.push_back(base::localized("No photos yet."));
    }
    if (!m_openedName.empty()) {
        lines.push_back(m_openedName);
    }
    content->setLines(std::move(lines));
    content->setImage(m_openedImage);
}
