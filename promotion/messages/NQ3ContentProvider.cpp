#include "promotion/messages/NQ3ContentProvider.h"

#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/net/Url.h"
#include "promotion/messages/NQ3Cache.h"
#include "promotion/messages/NQ3Request.h"

namespace {

constexpr const char* kNQ3ContentLog = "promotion.messages";

} // namespace

std::shared_ptr<NQ3ContentProvider> NQ3ContentProvider::make(NQ3Config config,
                                                             std::shared_ptr<NQ3Cache> cache) {
    return std::shared_ptr<NQ3ContentProvider>(
        new NQ3ContentProvider(std::move(config), std::move(cache)));
}

NQ3ContentProvider::NQ3ContentProvider(NQ3Config config, std::shared_ptr<NQ3Cache> cache)
    : m_config(std::move(config)), m_cache(std::move(cache)) {}

bool NQ3ContentProvider::isSafePicturePath(const std::string& path) {
    if (path.empty() || path.size() > 512 || path.front() == '/' ||
        path.find("..") != std::string::npos || path.find(':') != std::string::npos ||
        path.find('?') != std::string::npos || path.find('#') != std::string::npos ||
        path.find('\\') != std::string::npos) {
        return false;
    }
    for (const unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7f) {
            return false;
        }
    }
    return true;
}

base::Expected<gfx::Image> NQ3ContentProvider::decodeBannerPicture(const base::Bytes& bytes) {
    if (bytes.size() > kMaxPictureBytes) {
        return base::Error(base::DataError::TooLarge, "the picture is over its size cap");
    }
    if (gfx::sniffImageFormat(bytes) == gfx::ImageFormat::Unknown) {
        return base::Error(base::DataError::TypeMismatch, "not a PNG or JPEG picture");
    }
    const auto options = gfx::decodeOptionsFor(gfx::ImageUse::BannerPicture);
    const auto info = gfx::probeImage(bytes);
    if (!info) {
        return info.error();
    }
    if (info->pixelWidth <= 0 || info->pixelHeight <= 0 ||
        static_cast<std::uint64_t>(info->pixelWidth) * info->pixelHeight > options.maxPixels) {
        return base::Error(base::DataError::TooLarge, "the picture has too many pixels");
    }
    return gfx::decodeImage(bytes, options);
}

void NQ3ContentProvider::loadPictures(std::vector<std::string> paths,
                                      std::function<void(Pictures)> completion) {
    struct Batch {
        Pictures pictures;
        std::size_t pending = 0;
        std::function<void(Pictures)> completion;
    };
    auto batch = std::make_shared<Batch>();
    batch->pictures.resize(paths.size());
    batch->pending = paths.size();
    batch->completion = std::move(completion);
    if (paths.empty()) {
        batch->completion({});
        return;
    }
    auto settle = [batch](std::size_t index, std::optional<gfx::Image> picture) {
        batch->pictures[index] = std::move(picture);
        if (--batch->pending == 0) {
            batch->completion(std::move(batch->pictures));
        }
    };
    const auto queue = m_queue.value_or(base::DispatchQueue::main());
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string& path = paths[index];
        if (!isSafePicturePath(path)) {
            base::Log::warning(kNQ3ContentLog, "a banner picture's path is refused");
            settle(index, std::nullopt);
            continue;
        }
        const std::string url = nq3JoinURL(m_config.baseContentURL(), path);
        if (auto kept = m_cache->read(url, kMaxPictureBytes)) {
            auto picture = decodeBannerPicture(*kept);
            if (picture) {
                settle(index, std::move(picture).value());
                continue;
            }
            m_cache->remove(url);
        }
        auto request = nq3SignedRequest(m_config, url, std::nullopt, kMaxPictureBytes, queue);
        std::weak_ptr<NQ3ContentProvider> weakSelf = weak_from_this();
        net::HttpClient::shared()->send(
            std::move(request), [weakSelf, url, index, settle](net::HttpResult result) {
                auto self = weakSelf.lock();
                if (!self) {
                    settle(index, std::nullopt);
                    return;
                }
                if (!result || !result->isSuccess()) {
                    base::Log::warning(kNQ3ContentLog,
                                       "banner picture not loaded (" +
                                           (result ? "status " + std::to_string(result->status)
                                                   : result.error().describe()) +
                                           "): " + net::Url::redacted(url));
                    settle(index, std::nullopt);
                    return;
                }
                auto picture = decodeBannerPicture(result->body);
                if (!picture) {
                    base::Log::warning(kNQ3ContentLog, "banner picture refused (" +
                                                           picture.error().describe() +
                                                           "): " + net::Url::redacted(url));
                    settle(index, std::nullopt);
                    return;
                }
                self->m_cache->write(url, result->body);
                settle(index, std::move(picture).value());
            });
    }
}
