#pragma once

// The shared memory-and-disk image cache (artwork list thumbnails, pattern previews). Keys are
// texts such as "/artworks/12.svg@2x.png"; on disk each picture is a PNG in the caches folder
// ("ImageCache") whose name is the SHA-256 of its key, so no key can name a path. Pictures read
// from disk come back at the scale the key's "@Nx" names (1 otherwise). Thread-safe.

#include "platform/base/DeferredWrites.h"
#include "platform/gfx/Image.h"

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class TSNImageCache {
public:
    static constexpr std::size_t kMemoryLimit = 256;

    static TSNImageCache& shared();

    /// Memory first, then disk (a disk hit is kept in memory). Null image when absent.
    gfx::Image imageForKey(const std::string& key);
    /// Memory only (no file-system call). Null image when absent.
    gfx::Image memoryImageForKey(const std::string& key);
    /// Stores in memory at once and on disk later (atomically, on a background worker through
    /// `pendingWrites()`), so that the picture is shown before its file is encoded and written.
    void storeImage(const gfx::Image& image, const std::string& key);
    /// Forgets the picture in memory and on disk; a disk copy still waiting is not written.
    void removeImageForKey(const std::string& key);
    /// The disk copies about to be written (tests and benchmarks wait for them or hold them).
    base::DeferredWrites& pendingWrites() { return m_pendingWrites; }
    /// At most this many disk copies wait to be written.
    static constexpr std::size_t kMaxPendingWrites = 64;
    /// Forgets the memory copies (tests: a "new launch").
    void clearMemory();

    /// Where the key's disk copy is (or would be); makes no folder.
    std::filesystem::path diskPathForKey(const std::string& key) const;

private:
    TSNImageCache() = default;
    void remember(const std::string& key, const gfx::Image& image);

    base::DeferredWrites m_pendingWrites{kMaxPendingWrites};
    std::mutex m_mutex;
    std::set<std::string> m_removed; // keys removed while their disk copy waited
    std::list<std::string> m_order;  // most recent first
    std::map<std::string, std::pair<gfx::Image, std::list<std::string>::iterator>> m_memory;
};
