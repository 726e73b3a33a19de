/*
 * Holds each picture's file bytes with its probed header, plus decoded copies keyed by url and
 * pixel size. The copies' pixels (m_held) are kept within m_budget by letting go of the copy with
 * the oldest lastUse stamp, taken from the m_uses counter. add and size serve layout;
 * noteDrawnSize records the largest size a picture is drawn at, so that drawn can decode once for
 * all its sizes. startPaint sets the processor-time deadline that mayWork checks before each
 * decode or reduction, and with no seconds given no deadline applies. drawn answers from a kept
 * copy, then from a larger copy, then by decoding, while m_mostHeld records the peak including
 * work under way.
 */
#include "platform/kit/html/HtmlPictures.h"

#include "platform/base/Log.h"
#include "platform/gfx/PixelFormat.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <utility>

namespace kit {

namespace {

/// The category the page helper hands on to the view.
constexpr std::string_view kHtmlPicturesLog = "HtmlView";

// Negative sides count as zero, and the product is taken in 64 bits so large sides cannot overflow
// an int: 70000 x 70000 gives 4900000000.
std::uint64_t htmlPicturesArea(gfx::PixelSize size) {
    return static_cast<std::uint64_t>(std::max(size.width, 0)) *
           static_cast<std::uint64_t>(std::max(size.height, 0));
}

// The form the warnings quote, e.g. "640 x 480".
std::string htmlPicturesSize(gfx::PixelSize size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

} // namespace

HtmlPictures::HtmlPictures(std::uint64_t budgetPixels) : m_budget(budgetPixels) {}

// CLOCK_PROCESS_CPUTIME_ID counts the processor time of every thread of the process, not wall
// time, so time spent blocked is not charged to a paint.
double HtmlPictures::processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Only the header is probed here; decoding waits for drawn. Both the total pixels and each side
// are checked against the decoder's limits for BannerPicture.
bool HtmlPictures::add(const std::string& url, base::Bytes bytes, std::string& why) {
    const auto info = gfx::probeImage(bytes);
    if (!info) {
        why = "not a picture that can be shown: " + info.error().message;
        return false;
    }
    // The decoder refuses these: layout must not make room for them either (a picture of one
    // pixel by millions would make the page that tall).
    const std::uint64_t pixels = static_cast<std::uint64_t>(info->pixelWidth) *
                                 static_cast<std::uint64_t>(info->pixelHeight);
    const std::uint64_t cap = gfx::decodeOptionsFor(gfx::ImageUse::BannerPicture).maxPixels;
    if (pixels > cap || info->pixelWidth > gfx::kMaxPixelSide ||
        info->pixelHeight > gfx::kMaxPixelSide) {
        why = "its " + htmlPicturesSize({info->pixelWidth, info->pixelHeight}) +
              " pixels are more than a picture of a page may have (" + std::to_string(cap) + ")";
        return false;
    }
    // operator[] creates the entry on a first add; for a url already kept, only the bytes and
    // header info are replaced, and the File's other fields keep their values.
    File& file = m_files[url];
    file.bytes = std::move(bytes);
    file.info = *info;
    return true;
}

std::optional<gfx::PixelSize> HtmlPictures::size(std::string_view url) const {
    const auto found = m_files.find(url);
    if (found == m_files.end()) {
        return std::nullopt;
    }
    // Answered from the header info alone: no decode happens.
    return gfx::PixelSize{found->second.info.uprightWidth(), found->second.info.uprightHeight()};
}

// std::clamp needs its lower bound no greater than its upper one, hence max(1, side) for a side
// that reads zero. A picture of 800 x 600 asked at 1600 x 300 gives 800 x 300; asked at 0 x 0 it
// gives 1 x 1.
gfx::PixelSize HtmlPictures::clamped(const File& file, gfx::PixelSize pixels) {
    return {std::clamp(pixels.width, 1, std::max(1, file.info.uprightWidth())),
            std::clamp(pixels.height, 1, std::max(1, file.info.uprightHeight()))};
}

// A size over the budget is never recorded, since drawn refuses it anyway. largest grows side by
// side, so it may be a size never drawn: 400 x 100 then 100 x 400 leaves 400 x 400. Any size other
// than the recorded largest, smaller ones included, marks several sizes once a first size is
// known.
void HtmlPictures::noteDrawnSize(std::string_view url, gfx::PixelSize pixels) {
    const auto found = m_files.find(url);
    if (found == m_files.end()) {
        return;
    }
    File& file = found->second;
    const gfx::PixelSize size = clamped(file, pixels);
    if (htmlPicturesArea(size) > m_budget || size == file.largest) {
        return;
    }
    if (file.largest.width > 0) {
        file.severalSizes = true;
    }
    file.largest = {std::max(file.largest.width, size.width),
                    std::max(file.largest.height, size.height)};
}

// A negative allowance counts as zero: the deadline is then now, so the paint's first mayWork
// already finds it spent.
void HtmlPictures::startPaint(std::optional<double> seconds) {
    m_paintDeadline.reset();
    if (seconds) {
        m_paintDeadline = processorSeconds() + std::max(0.0, *seconds);
    }
    m_paintSpent = false;
}

// Once the deadline passes the paint stays spent until the next startPaint, and only the first
// refusal logs, with the url cut to 200 characters.
bool HtmlPictures::mayWork(std::string_view url) {
    if (!m_paintDeadline) {
        return true;
    }
    if (!m_paintSpent && processorSeconds() < *m_paintDeadline) {
        return true;
    }
    if (!m_paintSpent) {
        m_paintSpent = true;
        base::Log::warning(kHtmlPicturesLog,
                           "leaving " + std::string(url.substr(0, 200)) +
                               " and the pictures after it out of this paint: its pictures took "
                               "the processor time it gives them");
    }
    return false;
}

// One warning per File over its life, whatever the reason, so a picture drawn on every tile logs
// once.
void HtmlPictures::warnOnce(File& file, std::string_view url, const std::string& why) {
    if (file.warned) {
        return;
    }
    file.warned = true;
    base::Log::warning(kHtmlPicturesLog,
                       "leaving out the picture " + std::string(url.substr(0, 200)) + ": " + why);
}

// inFlight is pixels about to be held but not yet in m_held, such as a decode under way; the peak
// only ever rises.
void HtmlPictures::noteHeld(std::uint64_t inFlight) {
    m_mostHeld = std::max(m_mostHeld, m_held + inFlight);
}

// Each round scans every copy for the smallest lastUse, sparing `keep`. With nothing left to let
// go it returns with the budget still exceeded, and the caller goes on regardless. Example: budget
// 100, held 90, asking 30 lets go of copies until at most 70 remain.
void HtmlPictures::makeRoom(std::uint64_t pixels, const CopyKey* keep) {
    while (m_held + pixels > m_budget) {
        auto oldest = m_copies.end();
        for (auto copy = m_copies.begin(); copy != m_copies.end(); ++copy) {
            if ((keep == nullptr || copy->first != *keep) &&
                (oldest == m_copies.end() || copy->second.lastUse < oldest->second.lastUse)) {
                oldest = copy;
            }
        }
        if (oldest == m_copies.end()) {
            return;
        }
        m_held -= oldest->second.pixels;
        m_copies.erase(oldest);
    }
}

// A copy already kept under the same key is replaced, its pixels taken out of m_held first so they
// are not counted twice. keep makes no room itself.
void HtmlPictures::keep(CopyKey key, gfx::Image image) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(image.pixelWidth()) *
                                 static_cast<std::uint64_t>(image.pixelHeight());
    if (const auto old = m_copies.find(key); old != m_copies.end()) {
        m_held -= old->second.pixels;
        m_copies.erase(old);
    }
    m_held += pixels;
    m_copies.emplace(std::move(key), Copy{std::move(image), pixels, ++m_uses});
    noteHeld(0);
}

// Answers in order: a kept copy at exactly the clamped size (even once the paint's time is spent),
// a reduction of the smallest larger copy, then a decode. A broken file returns null without
// another warning.
gfx::Image HtmlPictures::drawn(std::string_view url, gfx::PixelSize pixels) {
    const auto found = m_files.find(url);
    if (found == m_files.end() || found->second.broken) {
        return {};
    }
    File& file = found->second;
    const gfx::PixelSize target = clamped(file, pixels);
    const std::uint64_t targetPixels = htmlPicturesArea(target);
    if (targetPixels > m_budget) {
        warnOnce(file, url,
                 "drawn at " + htmlPicturesSize(target) + " pixels, more than the " +
                     std::to_string(m_budget) + " the pictures of a page may hold");
        return {};
    }
    noteDrawnSize(url, target);
    CopyKey key{std::string(url), target.width, target.height};
    if (const auto copy = m_copies.find(key); copy != m_copies.end()) {
        copy->second.lastUse = ++m_uses;
        return copy->second.image;
    }
    if (!mayWork(url)) {
        return {};
    }
    // The smallest copy kept that is at least as large on both sides: a reduction of it.
    const CopyKey* source = nullptr;
    std::uint64_t sourcePixels = std::numeric_limits<std::uint64_t>::max();
    for (auto copy = m_copies.lower_bound(CopyKey{std::string(url), 0, 0});
         copy != m_copies.end() && std::get<0>(copy->first) == url; ++copy) {
        if (std::get<1>(copy->first) >= target.width && std::get<2>(copy->first) >= target.height &&
            copy->second.pixels < sourcePixels) {
            source = &copy->first;
            sourcePixels = copy->second.pixels;
        }
    }
    // makeRoom is told to spare the source, so that it is still held while the reduction is made
    // from it.
    if (source != nullptr) {
        Copy& from = m_copies.at(*source);
        from.lastUse = ++m_uses;
        const gfx::Image larger = from.image;
        const CopyKey sourceKey = *source;
        makeRoom(targetPixels, &sourceKey);
        // Counts the new copy as in flight while the source is still held, before keep adds it to
        // m_held.
        noteHeld(targetPixels);
        gfx::Image made =
            larger.resizedUpright(target.width, target.height, gfx::InterpolationQuality::Medium);
        // A failed resize returns null with no warning and keeps nothing; a later paint tries
        // again.
        if (made.isNull()) {
            return {};
        }
        keep(std::move(key), made);
        if (m_held > m_budget) {
            // The copy and its source did not fit together: the source goes first.
            m_held -= m_copies.at(sourceKey).pixels;
            m_copies.erase(sourceKey);
        }
        return made;
    }

    // decodedAt asks the codec what size a decode would give for a minimum size, without decoding;
    // each call copies the base options before setting the minimums.
    gfx::DecodeOptions options = gfx::decodeOptionsFor(gfx::ImageUse::BannerPicture);
    const auto decodedAt = [&options, &file](gfx::PixelSize at) {
        gfx::DecodeOptions asked = options;
        asked.minimumWidth = at.width;
        asked.minimumHeight = at.height;
        return gfx::decodedPixelSize(file.info, asked);
    };
    // Drawn at several sizes: one decode at the largest of them serves them all, when it
    // leaves room for this copy.
    gfx::PixelSize asked = target;
    bool keepDecoded = false;
    if (file.severalSizes) {
        const gfx::PixelSize largest = {std::max(target.width, file.largest.width),
                                        std::max(target.height, file.largest.height)};
        // The decode at the largest size is chosen only when it and this copy fit the budget
        // together; otherwise it decodes for the target alone.
        if (htmlPicturesArea(decodedAt(largest)) + targetPixels <= m_budget) {
            asked = largest;
            keepDecoded = true;
        }
    }
    const gfx::PixelSize decodedSize = decodedAt(asked);
    options.minimumWidth = asked.width;
    options.minimumHeight = asked.height;
    // Room is made for the decode and, when its size differs from the target, for the reduced copy
    // too, since both are held at once while the copy is made.
    const bool reduce = decodedSize != target;
    const std::uint64_t decodedPixels = htmlPicturesArea(decodedSize);
    makeRoom(decodedPixels + (reduce ? targetPixels : 0), nullptr);
    noteHeld(decodedPixels);
    auto decoded = gfx::decodeImage(file.bytes, options);
    // Counts every attempt, failed ones included.
    ++m_decodes;
    if (!decoded) {
        // broken makes every later drawn of this url return null without decoding again.
        file.broken = true;
        warnOnce(file, url, "it cannot be decoded: " + decoded.error().message);
        return {};
    }
    const gfx::PixelSize got{decoded->pixelWidth(), decoded->pixelHeight()};
    // A decode that comes out at exactly the target is kept as the copy itself, with no reduction.
    if (got == target) {
        keep(std::move(key), *decoded);
        return *decoded;
    }
    // The peak uses the size the decode gave.
    noteHeld(htmlPicturesArea(got) + targetPixels);
    gfx::Image made =
        decoded->resizedUpright(target.width, target.height, gfx::InterpolationQuality::Medium);
    if (made.isNull()) {
        return {};
    }
    keep(std::move(key), made);
    // The decode at the largest size is kept too, keyed by its own size, only if it fits without
    // letting anything go; a later drawn at a smaller size then finds it in the search above and
    // reduces it instead of decoding.
    if (keepDecoded && m_held + htmlPicturesArea(got) <= m_budget) {
        keep(CopyKey{std::string(url), got.width, got.height}, std::move(*decoded));
    }
    return made;
}

} // namespace kit
