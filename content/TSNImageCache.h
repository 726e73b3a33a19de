#pragma once

// The shared memory-and-disk image cache (artwork list thumbnails, pattern previews). Keys are
// texts such as "/artworks/12.svg@2x.png"; on disk each picture is a PNG in the caches folder
// ("ImageCache") whose name is the SHA-256 of its key, so no key can name a path. Pictures read
// from disk come back at the scale the key's "@Nx" names (1 otherwise). Thread-safe.

#include "platform/gfx/Image.h"

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class TSNImageCache {
public:
    static constexpr std::size_t kMemoryLimit = 256;

    static TSNImageCache& shared();

    /// Memory first, then disk (a disk hit is kept in memory). Null image when absent.
    gfx::Image imageForKey(const std::string& key);
    /// Stores in memory and, atomically, on disk.
    void storeImage(const gfx::Image& image, const std::string& key);
    void removeImageForKey(const std::string& key);
    /// Forgets the memory copies (tests: a "new launch").
    void clearMemory();

    std::filesystem::path diskPathForKey(const std::string& key) const;

private:
    TSNImageCache() = default;
    void remember(const std::string& key, const gfx::Image& image);

    std::mutex m_mutex;
    std::list<std::string> m_order; // most recent first
    std::map<std::string, std::pair<gfx::Image, std::list<std::string>::iterator>> m_memory;
};
