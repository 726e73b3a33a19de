#pragma once

// Banner pictures for the wall's carousel, read from a page's prime cache (KGCache.h) and
// decoded off the main thread with rounded corners.
//
// `provideImageWithURL` answers on the main queue, and only while the provider exists. The
// pictures are decoded one at a time on the provider's serial queue. Each picture is decoded
// once: requests for a picture being loaded wait for that load, and a decoded picture is kept
// for later requests (a carousel asks again each time it reuses a view).
//
// What the service sends is bounded in memory, not only per picture: a picture is decoded no
// larger than it is shown, that is just covering the banner's size on this screen in pixels
// (`pictureBox`; its corners rounded as the full picture's would be), and the pictures kept
// hold at most `kMaxKeptPixels` pixels in all, the least recently asked for going first. A
// picture the cache does not hold, or that is not a PNG or JPEG (or is over the banner caps), is
// answered with the null image. Any thread.

#include "promotion/wall/KGCache.h"

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageCodec.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class KGBannerImageProvider : public std::enable_shared_from_this<KGBannerImageProvider> {
public:
    using Completion = std::function<void(const gfx::Image& image)>;

    /// The most pixels of decoded pictures a provider keeps: 16 megapixels, 64 MB.
    static constexpr std::uint64_t kMaxKeptPixels = 16'000'000;

    /// A provider for the pictures of `contentCache`, decoded for `pictureBox` (by default the
    /// box of this screen), keeping at most `maxKeptPixels`.
    static std::shared_ptr<KGBannerImageProvider>
    make(KGCacheRef contentCache, std::optional<gfx::PixelSize> pictureBox = std::nullopt,
         std::uint64_t maxKeptPixels = kMaxKeptPixels);
    KGBannerImageProvider(KGCacheRef contentCache, gfx::PixelSize pictureBox,
                          std::uint64_t maxKeptPixels);

    void provideImageWithURL(const std::string& url, Completion block);

    /// The banner's portrait size on the active screen, in pixels.
    static gfx::PixelSize screenPictureBox();

    /// How many pictures were decoded so far, and the pixels kept now (tests).
    std::size_t decodeCount() const { return m_decodeCount.load(); }
    std::uint64_t keptPixels() const;

private:
    struct Loading {
        std::vector<Completion> waiters;
    };
    struct Kept {
        gfx::Image image;
        std::uint64_t pixels = 0;
        std::uint64_t lastUse = 0;
    };

    /// Keeps a decoded picture, letting the least recently used go over the cap. Under the lock.
    void keep(const std::string& url, const gfx::Image& image);

    KGCacheRef m_contentCache;
    gfx::PixelSize m_pictureBox;
    std::uint64_t m_maxKeptPixels;
    base::DispatchQueue m_loadingQueue;
    mutable std::mutex m_loadingLock;
    std::map<std::string, std::shared_ptr<Loading>, std::less<>> m_loadingOpsRegistry;
    std::map<std::string, Kept, std::less<>> m_kept;
    std::uint64_t m_keptPixels = 0;
    std::uint64_t m_useCounter = 0;
    std::atomic<std::size_t> m_decodeCount{0};
};

/// How far a banner's corners are rounded: 10 (20 on a pad).
double kgBannerCornerRadius();

/// The picture of a PNG or JPEG file with corners rounded by 10 pixels (20 on a pad), at scale
/// 1; the null image when the file is missing, not a picture or over the banner caps. With a
/// box, a larger picture is decoded just covering it, and the corners are rounded in proportion.
gfx::Image kgCompleteBannerImageWithPath(const std::filesystem::path& path,
                                         std::optional<gfx::PixelSize> box = std::nullopt);
