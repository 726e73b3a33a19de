#include "promotion/wall/KGBannerImageProvider.h"

#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "promotion/wall/KGConfig.h"

double kgBannerCornerRadius() {
    return KGConfig::instance().isPad() ? 20 : 10;
}

gfx::Image kgCompleteBannerImageWithPath(const std::filesystem::path& path) {
    auto decoded = gfx::decodeImageFile(path, gfx::decodeOptionsFor(gfx::ImageUse::BannerPicture));
    if (!decoded) {
        return {};
    }
    const auto picture = decoded->normalizedUp();
    const auto width = picture.pixelWidth();
    const auto height = picture.pixelHeight();
    gfx::ImageContext context(gfx::Size(width, height), gfx::Opacity::Translucent, 1);
    if (!context.isValid()) {
        return {};
    }
    auto& canvas = context.canvas();
    const gfx::Rect all(0, 0, width, height);
    canvas.addRoundedRect(all, kgBannerCornerRadius());
    canvas.clip();
    canvas.drawImage(picture.withScale(1), all);
    return context.takeImage();
}

std::shared_ptr<KGBannerImageProvider> KGBannerImageProvider::make(KGCacheRef contentCache) {
    return std::make_shared<KGBannerImageProvider>(std::move(contentCache));
}

KGBannerImageProvider::KGBannerImageProvider(KGCacheRef contentCache)
    : m_contentCache(std::move(contentCache)),
      m_loadingQueue(base::DispatchQueue::makeSerial("KGBannerImageProvider.loading")) {}

void KGBannerImageProvider::provideImageWithURL(const std::string& url, Completion block) {
    bool start = false;
    {
        std::lock_guard lock(m_loadingLock);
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
    std::weak_ptr<KGBannerImageProvider> weak = weak_from_this();
    m_loadingQueue.async([weak, url, cache = m_contentCache] {
        gfx::Image image;
        if (cache && !url.empty()) {
            image = kgCompleteBannerImageWithPath(cache->cachePathForURL(url));
        }
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        ++self->m_decodeCount;
        std::vector<Completion> waiters;
        {
            std::lock_guard lock(self->m_loadingLock);
            const auto found = self->m_loadingOpsRegistry.find(url);
            if (found != self->m_loadingOpsRegistry.end()) {
                waiters = std::move(found->second->waiters);
                self->m_loadingOpsRegistry.erase(found);
            }
        }
        for (auto& waiter : waiters) {
            base::DispatchQueue::main().async([weak, waiter = std::move(waiter), image] {
                if (weak.lock()) {
                    waiter(image);
                }
            });
        }
    });
}
