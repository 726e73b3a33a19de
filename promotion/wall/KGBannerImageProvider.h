#pragma once

// Banner pictures for the wall's carousel, read from a page's prime cache (KGCache.h) and
// decoded off the main thread with rounded corners.
//
// `provideImageWithURL` answers on the main queue, and only while the provider exists. The
// pictures are decoded one at a time on the provider's serial queue; requests for a picture
// already being loaded wait for that load instead of starting another. A picture the cache does
// not hold, or that is not a PNG or JPEG (or is over the banner caps), is answered with the null
// image. Any thread.

#include "promotion/wall/KGCache.h"

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/Image.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KGBannerImageProvider : public std::enable_shared_from_this<KGBannerImageProvider> {
public:
    using Completion = std::function<void(const gfx::Image& image)>;

    static std::shared_ptr<KGBannerImageProvider> make(KGCacheRef contentCache);
    explicit KGBannerImageProvider(KGCacheRef contentCache);

    void provideImageWithURL(const std::string& url, Completion block);

    /// How many pictures were decoded so far (tests).
    std::size_t decodeCount() const { return m_decodeCount.load(); }

private:
    struct Loading {
        std::vector<Completion> waiters;
    };

    KGCacheRef m_contentCache;
    base::DispatchQueue m_loadingQueue;
    std::mutex m_loadingLock;
    std::map<std::string, std::shared_ptr<Loading>, std::less<>> m_loadingOpsRegistry;
    std::atomic<std::size_t> m_decodeCount{0};
};

/// How far a banner's corners are rounded: 10 (20 on a pad).
double kgBannerCornerRadius();

/// The picture of a PNG or JPEG file with corners rounded by 10 pixels (20 on a pad), at scale
/// 1; the null image when the file is missing, not a picture or over the banner caps.
gfx::Image kgCompleteBannerImageWithPath(const std::filesystem::path& path);
