#pragma once

// The pictures of one HTML document (its img elements, backgrounds and list markers): their
// files, and copies of them decoded at the sizes they are drawn, within a budget of pixels.
//
// A file is kept as it was read (the page's resource budget bounds what all of them take),
// with the size its header gives: that is all layout needs. A paint asks for a picture at the
// size it draws it, in device pixels, and only then is it decoded: at the smallest scale its
// decoder offers that is at least that large (a JPEG's scaled decoding, a PNG's blocks averaged
// as its rows are read), reduced to exactly that size once, and kept; a picture drawn larger
// than it is keeps its own size (the paint enlarges it). The copies kept hold at most the
// budget together: room for a new one is made by letting go of those drawn longest ago
// (pictures scrolled away, decoded again from their files when drawn again), so that what the
// tiles being painted draw always fits. Room is made for a decode as well as for its copy, so
// that the two stay within the budget too; when they alone are more (a PNG may decode to
// nearly twice its copy's sides), everything else is let go first, and they pass it only while
// the copy is made. A picture drawn at several sizes keeps the picture it decoded at the
// largest of them as well, and each size is a reduction of that one decode.
//
// Left out, with a warning (once a picture): a file whose header gives no size, or more pixels
// than a page's picture may have (what the decoder takes); a picture whose copy at the size it
// is drawn would alone be over the budget; one that cannot be decoded; and, for the rest of a
// paint, those still to be decoded or reduced once that paint's pictures have taken the
// processor time it gives them (one line a paint; the decode under way then ends first).
//
// Threads: one at a time (the document's).

#include "platform/base/Bytes.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/htmlwire/HtmlLoad.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace kit {

class HtmlPictures {
public:
    explicit HtmlPictures(std::uint64_t budgetPixels = HtmlCaps::kMaxImagePixels);

    /// Keeps `bytes` as the file of the picture `url`: false, with `why` (for the caller's one
    /// line), when its header gives no size, or more pixels than a page's picture may have.
    bool add(const std::string& url, base::Bytes bytes, std::string& why);
    /// The upright size the header of `url` gives, in pixels (layout takes them as points);
    /// nothing when it is not kept.
    std::optional<gfx::PixelSize> size(std::string_view url) const;
    /// A box draws `url` at `pixels` (the build knows each img element's size once laid out):
    /// a picture drawn at several sizes is decoded once, at the largest of them that fits.
    void noteDrawnSize(std::string_view url, gfx::PixelSize pixels);
    /// Starts a paint: what it decodes and reduces may take `seconds` of the process's
    /// processor time together (nothing: no bound); a picture still to be made once that is
    /// spent is left out of it.
    void startPaint(std::optional<double> seconds);
    /// `url` at `pixels` (device pixels; a side larger than the picture's takes the picture's):
    /// the copy kept, made from a larger one kept, or decoded now within the budget. Null when
    /// it is left out.
    gfx::Image drawn(std::string_view url, gfx::PixelSize pixels);

    /// The pixels the copies hold now, and the most they (with a decode under way) held at
    /// once.
    std::uint64_t heldPixels() const { return m_held; }
    std::uint64_t mostHeldPixels() const { return m_mostHeld; }
    /// How many times a file was decoded.
    std::size_t decodes() const { return m_decodes; }

    /// The processor time this process has taken (what the helper's budgets count).
    static double processorSeconds();

private:
    struct File {
        base::Bytes bytes;
        gfx::ImageInfo info;
        /// The largest copy it is known to be drawn at (within the budget), and whether it is
        /// drawn at more than one size.
        gfx::PixelSize largest;
        bool severalSizes = false;
        /// Left out for good: it could not be decoded.
        bool broken = false;
        bool warned = false;
    };
    struct Copy {
        gfx::Image image;
        std::uint64_t pixels = 0;
        std::uint64_t lastUse = 0;
    };
    using CopyKey = std::tuple<std::string, int, int>;

    /// `pixels` within the picture's own size on each side.
    static gfx::PixelSize clamped(const File& file, gfx::PixelSize pixels);
    /// Lets go of the copies drawn longest ago (never `keep`) until `pixels` more fit.
    void makeRoom(std::uint64_t pixels, const CopyKey* keep);
    void keep(CopyKey key, gfx::Image image);
    void noteHeld(std::uint64_t inFlight);
    /// Whether this paint may still decode or reduce; logs the first picture it leaves out.
    bool mayWork(std::string_view url);
    void warnOnce(File& file, std::string_view url, const std::string& why);

    std::uint64_t m_budget;
    std::map<std::string, File, std::less<>> m_files;
    std::map<CopyKey, Copy> m_copies;
    std::uint64_t m_held = 0;
    std::uint64_t m_mostHeld = 0;
    std::uint64_t m_uses = 0;
    std::size_t m_decodes = 0;
    std::optional<double> m_paintDeadline;
    bool m_paintSpent = false;
};

} // namespace kit
