#pragma once

// Banner pictures of a session's spots: read from the common cache when a checked copy is kept
// there, otherwise downloaded from the content root, checked and kept. A picture is checked
// every time it is used: at most kMaxPictureBytes, PNG or JPEG by its magic bytes, its header's
// size within the banner caps before anything is decoded (a pixel bomb is refused), then decoded
// whole. A picture that fails leaves no file behind and gives no image (one log line). Works on
// the client's general queue; completions run there.
//
// What one session holds is bounded, whatever the service names: each picture path is loaded
// and decoded once however many spots name it (they share its pixels); the pictures are loaded
// one after the other, in the order of the spots, so at most one body is held undecoded; and
// their decoded pixels together stay within kMaxSessionPixels (a picture that would go over it
// is refused from its header, before it is decoded). A picture decoded for an earlier session
// is used again while its kept file has not changed (the common cache keeps the decoded copies
// of the latest session), so a session update does not decode its pictures again.
//
// A downloaded picture refused for what it is (over a cap, not a picture, undecodable) is
// charged to the budget as the pixels its header declares (at most the per-picture cap; nothing
// when it has no readable size), and the common cache remembers it by its address: later
// sessions of the client neither ask for it nor decode it, and charge it all the same, so that
// the same spots give the same shows. A picture that was not loaded (no answer, not 2xx) is
// asked for again by the next session.

#include "platform/base/DispatchQueue.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"
#include "promotion/messages/NQ3Config.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NQ3Cache;

class NQ3ContentProvider : public std::enable_shared_from_this<NQ3ContentProvider> {
public:
    static constexpr std::size_t kMaxPictureBytes = 8 * 1024 * 1024;
    /// The decoded pixels of all the pictures of one session (48 MB at 4 bytes a pixel).
    static constexpr std::uint64_t kMaxSessionPixels = 12'000'000;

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
    /// Whether `path` may be asked of the content root: relative, no scheme, query or "..",
    /// also once its percent escapes are decoded.
    static bool isSafePicturePath(const std::string& path);

private:
    struct Load;
    enum class Settled { Decoded, Refused, OverBudget };
    enum class Origin { Kept, Downloaded };

    NQ3ContentProvider(NQ3Config config, std::shared_ptr<NQ3Cache> cache);
    /// Loads the next distinct picture of `load`, or completes it.
    void loadNext(const std::shared_ptr<Load>& load);
    /// Checks, decodes and counts `bytes` for the current picture of `load`. A picture over the
    /// session's budget is not decoded: its kept file stays. Downloaded bytes that are refused
    /// are charged and remembered; a kept copy that is refused is downloaded again instead.
    Settled settleBytes(Load& load, const std::string& url, const base::Bytes& bytes,
                        Origin origin);
    /// Charges `pixels` to the budget of `load`.
    static void charge(Load& load, std::uint64_t pixels);

    NQ3Config m_config;
    std::shared_ptr<NQ3Cache> m_cache;
    std::optional<base::DispatchQueue> m_queue;
};
