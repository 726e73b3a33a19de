#include "content/TSNImageCache.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/crypto/Digest.h"
#include "platform/gfx/ImageCodec.h"

#include <regex>

namespace {
constexpr std::string_view kTSNImageCacheLog = "content";

double scaleFromKey(const std::string& key) {
    static const std::regex pattern(R"(@(\d)x\.png$)");
    std::smatch match;
    if (std::regex_search(key, match, pattern)) {
        return std::max(1, std::stoi(match[1].str()));
    }
    return 1.0;
}
} // namespace

TSNImageCache& TSNImageCache::shared() {
    // Never destroyed: a disk copy may still be written while the process exits.
    static TSNImageCache* cache = new TSNImageCache();
    return *cache;
}

std::filesystem::path TSNImageCache::diskPathForKey(const std::string& key) const {
    // Looking a picture up or removing it needs no folder; a store makes the caches folder.
    return base::AppFolders::caches(base::AppFolders::Missing::Leave) / "ImageCache" /
           (crypto::sha256Hex(key) + ".png");
}

gfx::Image TSNImageCache::memoryImageForKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_memory.find(key); it != m_memory.end()) {
        m_order.splice(m_order.begin(), m_order, it->second.second);
        return it->second.first;
    }
    return {};
}

gfx::Image TSNImageCache::imageForKey(const std::string& key) {
    if (gfx::Image inMemory = memoryImageForKey(key); !inMemory.isNull()) {
        return inMemory;
    }
    const auto path = diskPathForKey(key);
    if (!base::Files::isRegularFile(path)) {
        return {};
    }
    auto decoded = gfx::decodeImageFile(path);
    if (!decoded) {
        base::Files::removeRecursive(path);
        return {};
    }
    gfx::Image image = *decoded;
    const double scale = scaleFromKey(key);
    if (scale != 1.0 && image.pixels()) {
        if (auto copy = image.pixels()->clone()) {
            image = gfx::Image(std::move(*copy), scale);
        }
    }
    std::lock_guard lock(m_mutex);
    remember(key, image);
    return image;
}

void TSNImageCache::storeImage(const gfx::Image& image, const std::string& key) {
    if (image.isNull()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        remember(key, image);
        m_removed.erase(key);
    }
    // The caches folder is made here, when the picture is stored; the writer below does not
    // make it again if it has gone by then.
    base::AppFolders::caches();
    // Encoding and writing the file took a fifth of a cold list's time when the picture
    // waited for them.
    m_pendingWrites.schedule(key, [this, image, key, path = diskPathForKey(key)] {
        {
            std::lock_guard lock(m_mutex);
            if (m_removed.erase(key) != 0) {
                return;
            }
        }
        // A caches folder that went away meanwhile (a private one of a test) is not made again.
        if (!base::Files::isDirectory(path.parent_path().parent_path())) {
            return;
        }
        const auto png = gfx::encodePng(image, gfx::PngCompression::Fast);
        if (!png) {
            return;
        }
        base::Files::createDirectories(path.parent_path());
        if (const auto error =
                base::Files::writeAtomically(path, *png, 0644, base::Files::Durability::Unsynced)) {
            base::Log::warning(kTSNImageCacheLog, "cannot store a thumbnail: " + error.message());
            return;
        }
        // Removed while it was being written: the removal may have come before the file.
        std::lock_guard lock(m_mutex);
        if (m_removed.erase(key) != 0) {
            base::Files::removeRecursive(path);
        }
    });
}

void TSNImageCache::removeImageForKey(const std::string& key) {
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_memory.find(key); it != m_memory.end()) {
            m_order.erase(it->second.second);
            m_memory.erase(it);
        }
        m_removed.insert(key);
    }
    base::Files::removeRecursive(diskPathForKey(key));
}

void TSNImageCache::clearMemory() {
    std::lock_guard lock(m_mutex);
    m_memory.clear();
    m_order.clear();
}

void TSNImageCache::remember(const std::string& key, const gfx::Image& image) {
    if (const auto it = m_memory.find(key); it != m_memory.end()) {
        m_order.erase(it->second.second);
        m_memory.erase(it);
    }
    m_order.push_front(key);
    m_memory.emplace(key, std::make_pair(image, m_order.begin()));
    while (m_memory.size() > kMemoryLimit) {
        m_memory.erase(m_order.back());
        m_order.pop_back();
    }
}
