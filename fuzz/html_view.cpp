// HtmlView's page helper: HTML and style sheets from a downloaded page, built and painted by the
// helper program the build made (tessivane-html) through the client the view uses
// (kit::HtmlPageHelper). The first byte picks the width; the HTML runs to the first NUL; what
// follows is the style sheet every ".css" link reads.
//
// Checked, whatever the document does:
// - it ends shown or refused, its helper within the processor time the launcher's watch lets a
//   helper take for its start, a build and a block of tiles (HtmlLimits.h);
// - the resolver is never asked for a file or a relative URL, and always with the document's
//   URL;
// - a shown page's size and link boxes are finite and within the protocol's range, its parsed
//   tree (counted here as the helper counts it) is within the depth, element and text-run
//   caps, and a tile comes back at the size asked for;
// - this process (the application's side) never crashes, and its memory does not grow: every
//   allocation made while it serves an input is within what the input or the protocol allows
//   (the largest frame the helper may send), and once an input is done the heap holds no more
//   than before it (the first input aside, which starts the launcher and its thread).

#include "fuzz/FuzzSupport.h"
#include "fuzz/HtmlTreeChecks.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"
#include "platform/kit/htmlwire/HtmlProcessClock.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace {

namespace wire = kit::htmlwire;

constexpr const char* kHtmlFuzzURL = "kgcontentread-https://fuzz.example/help/Help.html";
/// Bytes the heap may keep after an input (the logging and the pool's bookkeeping).
constexpr std::size_t kHtmlFuzzHeapSlack = 64 * 1024;

bool htmlFuzzIsFileURL(const std::string& url) {
    std::string head = url.substr(0, 5);
    for (char& c : head) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return head == "file:";
}

bool htmlFuzzFinite(double value) {
    return std::isfinite(value) && std::abs(value) <= wire::kMaxCoordinate;
}

/// Whether the helper showed the page (filled by htmlFuzzOne).
bool gHtmlFuzzShown = false;

void htmlFuzzOne(const std::string& html, const std::string& css, double width) {
    auto helper = kit::HtmlPageHelper::take();
    // A helper that cannot be started is a refusal too; the program the build made can be.
    FUZZ_CHECK(helper != nullptr);
    wire::BuildRequest request;
    request.width = width;
    request.viewportHeight = 200;
    request.scale = 2;
    request.documentURL = kHtmlFuzzURL;
    request.html = html;
    const kit::HtmlResourceResolver resolver =
        [&css](const std::string& url, const std::string& documentURL, std::size_t maxBytes) {
            // Nothing the document names is read from a file, and every URL is absolute.
            FUZZ_CHECK(!htmlFuzzIsFileURL(url));
            FUZZ_CHECK(url.find(':') != std::string::npos);
            FUZZ_CHECK(documentURL == kHtmlFuzzURL);
            FUZZ_CHECK(maxBytes <= kit::HtmlView::kMaxResourceBytes);
            if (url.ends_with(".css") && css.size() <= maxBytes) {
                return std::optional<base::Bytes>(base::Bytes(css.begin(), css.end()));
            }
            return std::optional<base::Bytes>();
        };
    const auto outcome = helper->build(request, resolver, nullptr);
    // Without a cancel flag a build ends shown or refused, never cancelled.
    FUZZ_CHECK(outcome.result != kit::HtmlView::LoadResult::Cancelled);
    gHtmlFuzzShown = outcome.result == kit::HtmlView::LoadResult::Loaded;
    if (gHtmlFuzzShown) {
        FUZZ_CHECK(outcome.page.has_value());
        const auto& page = *outcome.page;
        FUZZ_CHECK(htmlFuzzFinite(page.width) && page.width >= 0);
        FUZZ_CHECK(htmlFuzzFinite(page.height) && page.height >= 0);
        FUZZ_CHECK(page.links.size() <= wire::kMaxLinks);
        for (const auto& link : page.links) {
            FUZZ_CHECK(!link.rects.empty() && link.rects.size() <= wire::kMaxLinkRects);
            for (const auto& rect : link.rects) {
                FUZZ_CHECK(htmlFuzzFinite(rect.x) && htmlFuzzFinite(rect.y));
                FUZZ_CHECK(htmlFuzzFinite(rect.width) && rect.width >= 0);
                FUZZ_CHECK(htmlFuzzFinite(rect.height) && rect.height >= 0);
            }
        }
        FUZZ_CHECK(helper->isAlive());
        // The first tile of the page, as the view asks for it.
        wire::PaintRequest paint;
        paint.scale = 2;
        paint.pixelWidth = static_cast<std::uint32_t>(kit::HtmlView::kTilePixels);
        paint.pixelHeight = static_cast<std::uint32_t>(kit::HtmlView::kTilePixels);
        if (const auto tiles = helper->paint(paint, nullptr)) {
            FUZZ_CHECK(tiles->size() == paint.tileCount());
            for (const auto& tile : *tiles) {
                FUZZ_CHECK(tile.width() == static_cast<int>(paint.pixelWidth));
                FUZZ_CHECK(tile.height() == static_cast<int>(paint.pixelHeight));
            }
        } else {
            // A tile over the helper's limits ends the helper.
            FUZZ_CHECK(!helper->isAlive());
        }
    } else {
        FUZZ_CHECK(!outcome.page.has_value() || outcome.page->result == outcome.result);
    }
    // A helper still serving has taken no more than its start, its build and its tile, each
    // with the watch's room (one that took more was ended, and reaped by now or soon).
    if (helper->isAlive()) {
        const double taken = kit::htmlProcessorSeconds(helper->pid());
        const double most =
            kit::kHtmlStartSeconds + 2 * kit::kHtmlIdleSeconds +
            kit::kHtmlWatchRequestFactor * (kit::kHtmlBuildSeconds + kit::kHtmlBlockSeconds);
        FUZZ_CHECK(taken <= most);
    }
    helper.reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    const fuzzsupport::HtmlFuzzPage page = fuzzsupport::splitHtmlFuzzInput(data, size);
    const double width = page.width;
    const std::string& html = page.html;
    const std::string& css = page.css;
    if (html.empty() || html.size() > kit::HtmlView::kMaxDocumentBytes) {
        // The view shows an empty page without asking a helper.
        return 0;
    }
    static bool first = true;
    const std::size_t heapBefore = fuzzsupport::liveHeapBytes();
    {
        const fuzzsupport::AllocationWatch watch;
        htmlFuzzOne(html, css, width);
        // Copies of the input, or the largest answer the helper may send.
        const std::size_t allowed =
            std::max({4 * size + 4096, wire::kMaxBuiltBytes, wire::kMaxTileBytes});
        FUZZ_CHECK(watch.largest() <= allowed);
    }
    const std::size_t heapAfter = fuzzsupport::liveHeapBytes();
    FUZZ_CHECK(std::exchange(first, false) || heapAfter <= heapBefore + kHtmlFuzzHeapSlack);
    if (gHtmlFuzzShown) {
        // What is shown was within the caps on the tree the parser built.
        fuzzsupport::checkShownTreeWithinCaps(html);
    }
    return 0;
}
