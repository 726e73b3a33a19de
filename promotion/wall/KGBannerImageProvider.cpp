/*
 * Decodes banner pictures from cache files into rounded copies no larger than needed, and serves
 * them per URL. A request is answered from m_kept if it can be; otherwise it joins or creates the
 * URL's Loading entry, and only the creator queues a decode on the serial queue. The decode runs
 * outside the lock. Afterwards, under m_loadingLock, the picture is kept, the entry's waiters are
 * taken out, and each waiter is answered on the main queue. m_loadingLock guards the registry, the
 * kept pictures, their pixel total and the use counter.
 */
#include "promotion/wall/KGBannerImageProvider.h"

#include "platform/gfx/ImageContext.h"
#include "platform/kit/DeviceProfile.h"
#include "promotion/wall/KGBannerMetrics.h"
#include "promotion/wall/KGConfig.h"

#include <algorithm>
#include <cmath>

double kgBannerCornerRadius() {
    return KGConfig::instance().isPad() ? 20 : 10;
}

gfx::Image kgCompleteBannerImageWithPath(const std::filesystem::path& path,
                                         std::optional<gfx::PixelSize> box) {
    auto options = gfx::decodeOptionsFor(gfx::ImageUse::BannerPicture);
    // A missing file, an unreadable one, or one over the options' byte cap gives the null image.
    const auto bytes = gfx::readImageFileBytes(path, options.maxFileBytes);
    if (!bytes) {
        return {};
    }
    const auto info = gfx::probeImage(*bytes);
    if (!info || info->uprightWidth() <= 0 || info->uprightHeight() <= 0) {
        return {};
    }
    const double width = info->uprightWidth();
    const double height = info->uprightHeight();
    // The smallest size that still covers the box on both sides (the banner view stretches the
    // picture to its own size), never larger than the picture.
    const double cover =
        box && box->width > 0 && box->height > 0
            ? std::min(1.0, std::max(box->width / width, box->height / height))
            : 1.0;
    // For example, a 2000 by 1000 picture and a 500 by 400 box give cover = min(1, max(0.25, 0.4))
    // = 0.4, so the target is 800 by 400. With no box, or a box with an empty side, cover is 1 and
    // the picture's own size is kept. Each side is at least 1.
    const gfx::PixelSize target{static_cast<int>(std::max(1L, std::lround(width * cover))),
                                static_cast<int>(std::max(1L, std::lround(height * cover)))};
    if (cover < 1.0) {
        // Reduced while it is read: the full picture is never in memory.
        options.minimumWidth = target.width;
        options.minimumHeight = target.height;
    }
    auto decoded = cover < 1.0 ? gfx::decodeImageFitted(*bytes, options, target)
                               : gfx::decodeImage(*bytes, options);
    if (!decoded) {
        return {};
    }
    const auto picture = decoded->normalizedUp();
    const auto pixelWidth = picture.pixelWidth();
    const auto pixelHeight = picture.pixelHeight();
    gfx::ImageContext context(gfx::Size(pixelWidth, pixelHeight), gfx::Opacity::Translucent, 1);
    if (!context.isValid()) {
        return {};
    }
    auto& canvas = context.canvas();
    // The radius shrinks with the copy: a radius of 10 on an 800-pixel-wide copy of a
    // 2000-pixel-wide picture becomes 10 * 800 / 2000 = 4.
    const gfx::Rect all(0, 0, pixelWidth, pixelHeight);
    // A smaller copy has its corners rounded as the whole picture's would be, once stretched.
    canvas.addRoundedRect(all, kgBannerCornerRadius() * pixelWidth / width);
    canvas.clip();
    canvas.drawImage(picture.withScale(1), all);
    return context.takeImage();
}

std::shared_ptr<KGBannerImageProvider>
KGBannerImageProvider::make(KGCacheRef contentCache, std::optional<gfx::PixelSize> pictureBox,
                            std::uint64_t maxKeptPixels) {
    // Without a box, the active screen's banner box is computed here, once per provider.
    return std::make_shared<KGBannerImageProvider>(
        std::move(contentCache), pictureBox.value_or(screenPictureBox()), maxKeptPixels);
}

KGBannerImageProvider::KGBannerImageProvider(KGCacheRef contentCache, gfx::PixelSize pictureBox,
                                             std::uint64_t maxKeptPixels)
    : m_contentCache(std::move(contentCache)), m_pictureBox(pictureBox),
      m_maxKeptPixels(maxKeptPixels),
      m_loadingQueue(base::DispatchQueue::makeSerial("KGBannerImageProvider.loading")) {}

gfx::PixelSize KGBannerImageProvider::screenPictureBox() {
    const auto profile = kit::DeviceProfile::active();
    // The screen is taken as portrait (short side as width), and the banner's point size is turned
    // into pixels, rounded up so the box never falls short. A 225 by 400 point banner at scale 3
    // gives 675 by 1200.
    const auto banner = KGBannerMetrics::currentMetricsAdaptedForContainerSize(
                            {std::min(profile.screenSize.width, profile.screenSize.height),
                             std::max(profile.screenSize.width, profile.screenSize.height)})
                            .bannerSize();
    return {static_cast<int>(std::ceil(banner.width * profile.scale)),
            static_cast<int>(std::ceil(banner.height * profile.scale))};
}

std::uint64_t KGBannerImageProvider::keptPixels() const {
    std::lock_guard lock(m_loadingLock);
    return m_keptPixels;
}

void KGBannerImageProvider::keep(const std::string& url, const gfx::Image& image) {
    // A null image counts as zero pixels, so a failed load is kept too, and later requests get the
    // null image without reading the file again. A picture larger than the whole cap is not kept
    // and is decoded anew for each request.
    const std::uint64_t pixels = image.isNull() ? 0
                                                : static_cast<std::uint64_t>(image.pixelWidth()) *
                                                      static_cast<std::uint64_t>(image.pixelHeight());
    if (pixels > m_maxKeptPixels) {
        return;
    }
    m_kept[url] = Kept{image, pixels, ++m_useCounter};
    m_keptPixels += pixels;
    // The new entry has the highest use count, so older entries go first. The loop ends at the
    // latest when the new entry is alone, since it fits the cap.
    while (m_keptPixels > m_maxKeptPixels) {
        const auto oldest = std::min_element(
            m_kept.begin(), m_kept.end(),
            [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
        m_keptPixels -= oldest->second.pixels;
        m_kept.erase(oldest);
    }
}

void KGBannerImageProvider::provideImageWithURL(const std::string& url, Completion block) {
    const std::weak_ptr<KGBannerImageProvider> weak = weak_from_this();
    bool start = false;
    {
        std::lock_guard lock(m_loadingLock);
        if (const auto kept = m_kept.find(url); kept != m_kept.end()) {
            // A hit counts as a use and is still answered later on the main queue, never inside
            // this call.
            kept->second.lastUse = ++m_useCounter;
            base::DispatchQueue::main().async(
                [weak, block = std::move(block), image = kept->second.image] {
                    if (weak.lock()) {
                        block(image);
                    }
                });
            return;
        }
        // The first request for a URL creates its entry and starts the load; later requests only
        // add their completion.
        auto& entry = m_loadingOpsRegistry[url];
        if (!entry) {
            entry = std::make_shared<Loading>();
            start = true;
        }
        entry->waiters.push_back(std::move(block));
    }
    if (!start) {
        return;
    }
    // The job holds a weak pointer and copies of the cache and box, so a pending decode does not
    // keep a released provider alive.
    m_loadingQueue.async([weak, url, cache = m_contentCache, box = m_pictureBox] {
        gfx::Image image;
        // Without a cache, or with an empty URL, the answer is the null image, kept like any
        // other.
        if (cache && !url.empty()) {
            image = kgCompleteBannerImageWithPath(cache->cachePathForURL(url), box);
        }
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        ++self->m_decodeCount;
        std::vector<Completion> waiters;
        {
            std::lock_guard lock(self->m_loadingLock);
            // Keeping the picture and taking the waiters under one lock means a request arriving
            // after this finds the kept picture, not an entry with no load behind it.
            self->keep(url, image);
            const auto found = self->m_loadingOpsRegistry.find(url);
            if (found != self->m_loadingOpsRegistry.end()) {
                waiters = std::move(found->second->waiters);
                self->m_loadingOpsRegistry.erase(found);
            }
        }
        for (auto& waiter : waiters) {
            // Answers are queued after the lock is released, and each is skipped if the provider
            // is gone by then.
            base::DispatchQueue::main().async([weak, waiter = std::move(waiter), image] {
                if (weak.lock()) {
                    waiter(image);
                }
            });
        }
    });
}
