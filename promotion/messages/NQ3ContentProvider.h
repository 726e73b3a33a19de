#pragma once

// Banner pictures of a session's spots: read from the common cache when a checked copy is kept
// there, otherwise downloaded from the content root, checked and kept. A picture is checked
// every time it is used: at most kMaxPictureBytes, PNG or JPEG by its magic bytes, its header's
// size within the banner caps before anything is decoded (a pixel bomb is refused), then decoded
// whole. A picture that fails leaves no file behind and gives no image (one log line). Works on
// the client's general queue; completions run there.

#include "platform/base/DispatchQueue.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"
#include "promotion/messages/NQ3Config.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NQ3Cache;

class NQ3ContentProvider : public std::enable_shared_from_this<NQ3ContentProvider> {
public:
    static constexpr std::size_t kMaxPictureBytes = 8 * 1024 * 1024;

    using Pictures = std::vector<std::optional<gfx::Image>>;

    static std::shared_ptr<NQ3ContentProvider> make(NQ3Config config,
                                                    std::shared_ptr<NQ3Cache> cache);
    /// The queue the provider works and completes on.
    void setWorkQueue(base::DispatchQueue queue) { m_queue = std::move(queue); }

    /// Loads the pictures at `paths` (below the content root); `completion` gets one entry per
    /// path, empty for a picture that failed. Call on the work queue.
    void loadPictures(std::vector<std::string> paths, std::function<void(Pictures)> completion);

    /// Checks and decodes a banner picture's bytes.
    static base::Expected<gfx::Image> decodeBannerPicture(const base::Bytes& bytes);
    /// Whether `path` may be asked of the content root: relative, no scheme, query or "..".
    static bool isSafePicturePath(const std::string& path);

private:
    NQ3ContentProvider(NQ3Config config, std::shared_ptr<NQ3Cache> cache);

    NQ3Config m_config;
    std::shared_ptr<NQ3Cache> m_cache;
    std::optional<base::DispatchQueue> m_queue;
};
