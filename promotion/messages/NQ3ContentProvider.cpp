/*
 * Loads a session's banner pictures one distinct path at a time, keeping a per-call Load that maps
 * spots to distinct paths, holds the decoded results and tracks the remaining pixel budget.
 * loadNext walks the paths synchronously while answers come from the common cache (a remembered
 * refusal, or a kept file settled by settleBytes). It leaves the loop when a download is needed,
 * and the request's callback advances and re-enters it. settleBytes checks the budget, reuses or
 * decodes, and charges the pixels. At the end, the cache keeps only this load's decoded copies and
 * refusals, and the completion gets one entry per spot.
 */
#include "promotion/messages/NQ3ContentProvider.h"

#include "platform/base/Log.h"
#include "platform/base/Strings.h"
#include "platform/crypto/Digest.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/net/Url.h"
#include "promotion/messages/NQ3Cache.h"
#include "promotion/messages/NQ3Request.h"

#include <algorithm>
#include <map>

namespace {

constexpr const char* kNQ3ContentLog = "promotion.messages";

} // namespace

// new is used because the constructor is private; shared ownership is needed for weak_from_this in
// loadNext.
std::shared_ptr<NQ3ContentProvider> NQ3ContentProvider::make(NQ3Config config,
                                                             std::shared_ptr<NQ3Cache> cache) {
    return std::shared_ptr<NQ3ContentProvider>(
        new NQ3ContentProvider(std::move(config), std::move(cache)));
}

NQ3ContentProvider::NQ3ContentProvider(NQ3Config config, std::shared_ptr<NQ3Cache> cache)
    : m_config(std::move(config)), m_cache(std::move(cache)) {}

// Two passes. The raw pass rejects spaces, controls and non-ASCII; the decoded pass catches
// escapes: "img/%2e%2e/x.png" passes the raw checks but decodes to "img/../x.png" and is refused.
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
    // A service decodes the escapes: "%2e%2e/" would climb out of the content root as "../" does.
    const auto decoded = base::percentDecode(path);
    if (!decoded || decoded->front() == '/' || decoded->find("..") != std::string::npos ||
        decoded->find('\\') != std::string::npos) {
        return false;
    }
    for (const unsigned char c : *decoded) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// Checks run from cheapest to dearest: byte size, magic bytes, header dimensions, and only then
// the full decode.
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
    // Negative dimensions clamp to 0, so they count as 0 pixels and are refused; the 64-bit
    // product cannot overflow for int sides.
    const auto pixels = static_cast<std::uint64_t>(std::max(info->pixelWidth, 0)) *
                        static_cast<std::uint64_t>(std::max(info->pixelHeight, 0));
    if (pixels == 0 || pixels > options.maxPixels) {
        return base::Error(base::DataError::TooLarge, "the picture has too many pixels");
    }
    return gfx::decodeImage(bytes, options);
}

/// One call of loadPictures: its distinct paths, loaded one after the other.
struct NQ3ContentProvider::Load {
    /// The distinct paths in the order the spots name them, and each spot's index among them.
    std::vector<std::string> paths;
    // Example: spots naming ["a", "b", "a"] give paths ["a", "b"] and slotOfSpot [0, 1, 0].
    std::vector<std::size_t> slotOfSpot;
    // Indexed like paths; next is the index of the path being loaded, which is also the slot
    // settleBytes fills.
    std::vector<std::optional<gfx::Image>> pictures;
    std::size_t next = 0;
    std::uint64_t pixelsLeft = kMaxSessionPixels;
    /// Pictures refused by an earlier session, neither asked for nor decoded by this one.
    std::size_t refusedBefore = 0;
    // URLs of every path that passed the path check, refused or not, so keepOnly retains their
    // cache entries.
    std::vector<std::string> urls;
    std::function<void(Pictures)> completion;
};

void NQ3ContentProvider::loadPictures(std::vector<std::string> paths,
                                      std::function<void(Pictures)> completion) {
    auto load = std::make_shared<Load>();
    load->completion = std::move(completion);
    std::map<std::string, std::size_t> slots;
    for (auto& path : paths) {
        const auto [found, added] = slots.emplace(path, load->paths.size());
        if (added) {
            load->paths.push_back(std::move(path));
        }
        load->slotOfSpot.push_back(found->second);
    }
    // Sized before loading so settleBytes can assign at load.next.
    load->pictures.resize(load->paths.size());
    loadNext(load);
}

void NQ3ContentProvider::charge(Load& load, std::uint64_t pixels) {
    // Saturates at zero: with 5,000,000 left, a charge of 7,000,000 leaves 0.
    load.pixelsLeft -= std::min(pixels, load.pixelsLeft);
}

NQ3ContentProvider::Settled NQ3ContentProvider::settleBytes(Load& load, const std::string& url,
                                                            const base::Bytes& bytes,
                                                            Origin origin) {
    const std::string digest = crypto::sha256Hex(bytes);
    std::optional<gfx::Image> picture = m_cache->decodedPicture(url, digest);
    std::uint64_t pixels = 0;
    if (picture) {
        // Pixels come from the reused decoded copy, otherwise from the header; an unreadable
        // header counts as 0.
        pixels = static_cast<std::uint64_t>(picture->pixelWidth()) *
                 static_cast<std::uint64_t>(picture->pixelHeight());
    } else if (const auto info = gfx::probeImage(bytes)) {
        pixels = static_cast<std::uint64_t>(std::max(info->pixelWidth, 0)) *
                 static_cast<std::uint64_t>(std::max(info->pixelHeight, 0));
    }
    // A picture over the per-picture cap is refused by the checks below, not by the budget.
    const std::uint64_t pictureCap = gfx::decodeOptionsFor(gfx::ImageUse::BannerPicture).maxPixels;
    const bool withinPictureCap = pixels <= pictureCap;
    // Pictures over the per-picture cap skip this test and fail in decodeBannerPicture. A picture
    // within the cap that exceeds what is left is neither decoded, charged nor remembered;
    // OverBudget is not Refused, so the caller keeps the bytes.
    if (withinPictureCap && pixels > load.pixelsLeft) {
        base::Log::warning(kNQ3ContentLog, "banner picture refused (the session's pictures would "
                                           "go over their pixel budget): " +
                                               net::Url::redacted(url));
        return Settled::OverBudget;
    }
    if (!picture) {
        auto decoded = decodeBannerPicture(bytes);
        if (!decoded) {
            base::Log::warning(kNQ3ContentLog,
                               std::string("banner picture refused (") +
                                   decoded.error().describe() + ", " +
                                   (origin == Origin::Kept ? "kept copy" : "downloaded") +
                                   "): " + net::Url::redacted(url));
            if (origin == Origin::Downloaded) {
                // What its header declares is what it may have cost. A picture that found no
                // memory to decode into is not refused for what it is: it is asked for again.
                const std::uint64_t charged = std::min(pixels, pictureCap);
                charge(load, charged);
                // An out-of-memory failure is still charged but not remembered, so a later session
                // asks again.
                if (decoded.error().code != gfx::ImageError::OutOfMemory) {
                    m_cache->rememberRefusal(url, charged);
                }
            }
            return Settled::Refused;
        }
        picture = std::move(decoded).value();
        pixels = static_cast<std::uint64_t>(picture->pixelWidth()) *
                 static_cast<std::uint64_t>(picture->pixelHeight());
        m_cache->keepDecodedPicture(url, digest, *picture);
    }
    charge(load, pixels);
    // The Image is moved in only after charging, into the slot of the current path.
    load.pictures[load.next] = std::move(picture);
    return Settled::Decoded;
}

void NQ3ContentProvider::loadNext(const std::shared_ptr<Load>& load) {
    // Cache hits and skipped paths advance inside this loop; a download returns out of it, so at
    // most one request per load is in flight.
    while (load->next < load->paths.size()) {
        const std::string& path = load->paths[load->next];
        // An unsafe path is not added to urls and leaves its slot empty.
        if (!isSafePicturePath(path)) {
            base::Log::warning(kNQ3ContentLog, "a banner picture's path is refused");
            ++load->next;
            continue;
        }
        const std::string url = nq3JoinURL(m_config.baseContentURL(), path);
        load->urls.push_back(url);
        // A remembered refusal is charged its stored amount with no read or request.
        if (const auto charged = m_cache->refusal(url)) {
            charge(*load, *charged);
            ++load->refusedBefore;
            ++load->next;
            continue;
        }
        if (auto kept = m_cache->read(url, kMaxPictureBytes)) {
            const Settled settled = settleBytes(*load, url, *kept, Origin::Kept);
            // Decoded or OverBudget both move on, so an over-budget kept file stays on disk.
            if (settled != Settled::Refused) {
                ++load->next;
                continue;
            }
            // A refused kept copy is deleted, then falls through to a fresh download.
            m_cache->remove(url);
        }
        // Without a work queue, the request is made for the main queue.
        const auto queue = m_queue.value_or(base::DispatchQueue::main());
        auto request = nq3SignedRequest(m_config, url, std::nullopt, kMaxPictureBytes, queue);
        // The request holds only a weak reference, so an in-flight download does not keep the
        // provider alive.
        std::weak_ptr<NQ3ContentProvider> weakSelf = weak_from_this();
        net::HttpClient::shared()->send(std::move(request), [weakSelf, load,
                                                             url](net::HttpResult result) {
            auto self = weakSelf.lock();
            if (!self) {
                // The provider went with its session: nothing is shown of this load.
                load->completion(Pictures(load->slotOfSpot.size()));
                return;
            }
            if (!result || !result->isSuccess()) {
                base::Log::warning(kNQ3ContentLog,
                                   "banner picture not loaded (" +
                                       (result ? "status " + std::to_string(result->status)
                                               : result.error().describe()) +
                                       "): " + net::Url::redacted(url));
                // Only an over-size body is remembered, with charge 0; a status error or other
                // failure is neither charged nor remembered, so the next session asks again.
                if (!result && net::isNetError(result.error(), net::NetError::BodyTooLarge)) {
                    // Over the size cap: refused for what it is, and its size is unknown.
                    self->m_cache->rememberRefusal(url, 0);
                }
            } else if (self->settleBytes(*load, url, result->body, Origin::Downloaded) !=
                       Settled::Refused) {
                // Written unless Refused, so an over-budget download is still kept for a later
                // session; a failed write is logged inside write.
                self->m_cache->write(url, result->body);
            }
            ++load->next;
            self->loadNext(load);
        });
        return;
    }
    if (load->refusedBefore > 0) {
        base::Log::info(kNQ3ContentLog,
                        std::to_string(load->refusedBefore) +
                            " banner picture(s) refused by an earlier session not asked for again");
    }
    // The decoded copies and refusals of this load are what the cache keeps for the next session.
    m_cache->keepOnly(load->urls);
    Pictures pictures;
    pictures.reserve(load->slotOfSpot.size());
    // Each spot copies the entry of its slot, so spots naming the same path get the same result.
    for (const std::size_t slot : load->slotOfSpot) {
        pictures.push_back(load->pictures[slot]);
    }
    load->completion(std::move(pictures));
}
