#include "platform/kit/html/process/HtmlPageServer.h"

#include "platform/base/Base64.h"
#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/html/HtmlPageContainer.h"
#include "platform/kit/html/process/HtmlHelperLimits.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace kit {

namespace {

namespace wire = htmlwire;

/// The category of the lines the view is told (the page's own; the rest stay in the helper).
constexpr std::string_view kHtmlServerLog = "HtmlView";

/// The log lines of the request under way go to the view, a few of them.
class HtmlServerLog {
public:
    explicit HtmlServerLog(int fd) : m_fd(fd) {
        m_previous = base::Log::setSink(
            [this](base::LogLevel level, std::string_view category, std::string_view message) {
                if (category != kHtmlServerLog) {
                    if (m_previous) {
                        m_previous(level, category, message);
                    }
                    return;
                }
                if (m_lines >= wire::kMaxLogLines) {
                    return;
                }
                ++m_lines;
                wire::Writer w;
                w.u8(static_cast<std::uint8_t>(level));
                w.str(message.substr(0, wire::kMaxLogBytes));
                wire::sendFrame(m_fd, wire::Kind::Log, w.bytes());
            });
    }
    ~HtmlServerLog() { base::Log::setSink(m_previous); }
    void startRequest() { m_lines = 0; }

private:
    int m_fd;
    std::size_t m_lines = 0;
    base::Log::Sink m_previous;
};

/// A view's answer to a resource request.
struct HtmlServerAnswer {
    wire::ResourceStatus status = wire::ResourceStatus::Missing;
    base::Bytes bytes;
};

/// Reads the view's next answer; ends the helper when the view is gone or answers something
/// else.
HtmlServerAnswer htmlServerReadAnswer(int fd) {
    wire::Frame frame;
    if (wire::readFrame(fd, frame) != wire::IOStatus::Ok || frame.kind != wire::Kind::Resource) {
        _exit(0);
    }
    wire::Reader r(frame.payload);
    HtmlServerAnswer answer;
    answer.status = static_cast<wire::ResourceStatus>(r.u8());
    const std::uint32_t size = r.u32();
    const auto bytes = r.raw(size);
    if (!r.finished()) {
        _exit(0);
    }
    if (answer.status == wire::ResourceStatus::Found) {
        answer.bytes.assign(bytes.begin(), bytes.end());
    }
    return answer;
}

/// What the container reads for an answer.
std::optional<base::Bytes> htmlServerBytes(HtmlServerAnswer answer) {
    switch (answer.status) {
    case wire::ResourceStatus::Found:
        return std::move(answer.bytes);
    case wire::ResourceStatus::OverCap:
        // More than any resource may have: the container refuses it as over its cap.
        return base::Bytes(HtmlCaps::kMaxResourceBytes + 1);
    case wire::ResourceStatus::Missing:
    case wire::ResourceStatus::Later:
        break;
    }
    return std::nullopt;
}

/// A resource read by asking the view.
std::optional<base::Bytes> htmlServerRead(int fd, const std::string& url) {
    if (url.size() > wire::kMaxURLBytes) {
        return std::nullopt;
    }
    wire::Writer w;
    w.str(url);
    if (wire::sendFrame(fd, wire::Kind::NeedResource, w.bytes()) != wire::IOStatus::Ok) {
        _exit(0);
    }
    auto answer = htmlServerReadAnswer(fd);
    // Later answers a batch only.
    if (answer.status == wire::ResourceStatus::Later) {
        _exit(0);
    }
    return htmlServerBytes(std::move(answer));
}

/// The answers a batch brought, by URL, until the build reads them.
using HtmlServerPrefetched = std::map<std::string, HtmlServerAnswer, std::less<>>;

/// Asks the view for `urls` in one NeedResources and keeps the answers it read (not the ones it
/// left for later).
void htmlServerPrefetch(int fd, const std::vector<std::string>& urls,
                        HtmlServerPrefetched& prefetched) {
    std::vector<std::string> asked;
    for (const auto& url : urls) {
        if (url.size() <= wire::kMaxURLBytes && asked.size() < wire::kMaxBatchResources) {
            asked.push_back(url);
        }
    }
    if (asked.empty()) {
        return;
    }
    if (wire::sendFrame(fd, wire::Kind::NeedResources, wire::encodeResourceBatch(asked)) !=
        wire::IOStatus::Ok) {
        _exit(0);
    }
    for (auto& url : asked) {
        auto answer = htmlServerReadAnswer(fd);
        if (answer.status != wire::ResourceStatus::Later) {
            prefetched.insert_or_assign(std::move(url), std::move(answer));
        }
    }
}

double htmlServerClamp(double v) {
    return std::isfinite(v) ? std::clamp(v, -wire::kMaxCoordinate, wire::kMaxCoordinate) : 0;
}

/// What `document` shows where no box is, as opaque ARGB (Cairo's ARGB32).
std::uint32_t htmlServerBackground(const HtmlPageContainer& document) {
    const auto rgba = document.background().toRGBA8();
    return 0xff000000u | std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 |
           std::uint32_t{rgba[2]};
}

wire::BuiltPage htmlServerDescribe(const HtmlPageContainer& document, HtmlLoadResult result,
                                   std::uint64_t maxTableBytes) {
    wire::BuiltPage page;
    page.result = result;
    if (result != HtmlLoadResult::Loaded) {
        // A refused page reports what it read before it was refused.
        for (const auto& url : document.refused()) {
            if (page.refused.size() < wire::kMaxRefused) {
                page.refused.push_back(url.substr(0, wire::kMaxRefusedURLBytes));
            }
        }
        return page;
    }
    const gfx::Size size = document.size();
    page.width = std::clamp(htmlServerClamp(size.width), 0.0, wire::kMaxCoordinate);
    page.height = std::clamp(htmlServerClamp(size.height), 0.0, wire::kMaxCoordinate);
    page.background = htmlServerBackground(document);
    if (document.baseURL().size() <= wire::kMaxURLBytes) {
        page.baseURL = document.baseURL();
    }
    page.selectorWork = document.work().selectorCalls;
    page.layoutWork = document.work().layoutCalls;
    page.fittedPixels = document.fittedPixels();
    for (const auto& [name, y] : document.anchors()) {
        if (page.anchors.size() < wire::kMaxAnchors && name.size() <= wire::kMaxAnchorNameBytes) {
            page.anchors.emplace_back(name, htmlServerClamp(y));
        }
    }
    for (const auto& url : document.refused()) {
        if (page.refused.size() < wire::kMaxRefused) {
            page.refused.push_back(url.substr(0, wire::kMaxRefusedURLBytes));
        }
    }
    std::size_t overlong = 0;
    for (auto& target : document.tapTargets(wire::kMaxLinks, wire::kMaxLinkRects)) {
        if (target.outcome.kind == HtmlPageContainer::TapOutcome::Kind::None ||
            target.rects.empty()) {
            continue;
        }
        if (target.outcome.url.size() > wire::kMaxLinkURLBytes) {
            ++overlong;
            continue;
        }
        wire::BuiltPage::Link link;
        for (const gfx::Rect& rect : target.rects) {
            link.rects.push_back(
                {htmlServerClamp(rect.origin.x), htmlServerClamp(rect.origin.y),
                 std::clamp(htmlServerClamp(rect.size.width), 0.0, wire::kMaxCoordinate),
                 std::clamp(htmlServerClamp(rect.size.height), 0.0, wire::kMaxCoordinate)});
        }
        link.kind = target.outcome.kind == HtmlPageContainer::TapOutcome::Kind::Form
                        ? wire::TapKind::Form
                        : wire::TapKind::Link;
        link.url = std::move(target.outcome.url);
        page.links.push_back(std::move(link));
    }
    if (overlong > 0) {
        base::Log::warning(kHtmlServerLog, std::to_string(overlong) +
                                               " of the page's links have addresses over " +
                                               std::to_string(wire::kMaxLinkURLBytes) +
                                               " bytes; they do not answer taps");
    }
    // A Built's table is never over what any view may keep, whatever the Build allows.
    maxTableBytes = std::min<std::uint64_t>(maxTableBytes, wire::kMaxTableBytes);
    if (const std::size_t leftOut = wire::keepTableWithin(page, maxTableBytes); leftOut > 0) {
        base::Log::warning(kHtmlServerLog, "the page's links and anchors take more than the " +
                                               std::to_string(maxTableBytes) +
                                               " bytes the views have left; its last " +
                                               std::to_string(leftOut) + " are left out");
    }
    return page;
}

/// Paints the block of tiles `tiles` of `document` (none: white) in one pass, on white, its
/// pictures decoded within `pictureSeconds` of processor time (nothing: no bound).
std::unique_ptr<gfx::BitmapContext>
htmlServerPaint(HtmlPageContainer* document, const wire::PaintRequest& tiles,
                std::optional<double> pictureSeconds = std::nullopt) {
    const int width = static_cast<int>(tiles.pixelWidth * tiles.columns);
    const int height = static_cast<int>(tiles.pixelHeight * tiles.rows);
    // Cairo's ARGB32, as the view's own drawing (opaque once painted).
    auto context =
        std::make_unique<gfx::BitmapContext>(width, height, gfx::Opacity::Translucent, tiles.scale);
    const gfx::Size tile(tiles.pixelWidth / tiles.scale, tiles.pixelHeight / tiles.scale);
    const gfx::Rect area(tiles.x, tiles.y, width / tiles.scale, height / tiles.scale);
    gfx::Canvas& canvas = context->canvas();
    canvas.setFillColor(gfx::Color(1, 1, 1, 1));
    canvas.fillRect(gfx::Rect(0, 0, area.size.width, area.size.height));
    if (document != nullptr) {
        canvas.save();
        canvas.translate(-tiles.x, -tiles.y);
        document->draw(canvas, area, tile, pictureSeconds);
        canvas.restore();
    }
    return context;
}

/// Sends the block `tiles` painted in `context`, one Tile each, row by row; false when the
/// view is gone.
bool htmlServerSendPainted(int fd, const wire::PaintRequest& tiles, gfx::BitmapContext& context) {
    const gfx::PixelBuffer& pixels = context.drawnPixels();
    wire::Writer w;
    w.u32(tiles.pixelWidth);
    w.u32(tiles.pixelHeight);
    // Each tile's rows straight from the block's surface.
    const std::size_t rowBytes = std::size_t{tiles.pixelWidth} * 4;
    std::vector<std::span<const std::uint8_t>> parts;
    parts.reserve(tiles.pixelHeight + 1);
    for (std::uint32_t row = 0; row < tiles.rows; ++row) {
        for (std::uint32_t column = 0; column < tiles.columns; ++column) {
            parts.clear();
            parts.emplace_back(w.bytes());
            for (std::uint32_t y = 0; y < tiles.pixelHeight; ++y) {
                const std::size_t from = (std::size_t{row} * tiles.pixelHeight + y) *
                                             static_cast<std::size_t>(pixels.stride()) +
                                         column * rowBytes;
                parts.emplace_back(pixels.bytes() + from, rowBytes);
            }
            if (wire::sendFrameParts(fd, wire::Kind::Tile, parts) != wire::IOStatus::Ok) {
                return false;
            }
        }
    }
    return true;
}

/// Ends the helper when the kernel did not take a processor budget (or its end): a request
/// without one could run without end.
void htmlServerCheckBudget(bool taken) {
    if (!taken) {
        base::Log::error("HtmlHelper",
                         std::string("cannot set the processor budget: ") + std::strerror(errno));
        _exit(kExitNotConfined);
    }
}

/// Paints `tiles` within the processor budget of a block of that many tiles and sends them;
/// false when the view is gone.
bool htmlServerSendTiles(int fd, HtmlPageContainer* document, const wire::PaintRequest& tiles,
                         double tileSeconds) {
    const double budget = htmlBlockSeconds(tiles.tileCount(), tileSeconds);
    htmlServerCheckBudget(armHtmlRequestBudget(budget));
    const auto context = htmlServerPaint(document, tiles, budget * kHtmlPictureDecodeShare);
    context->drawnPixels();
    htmlServerCheckBudget(disarmHtmlRequestBudget());
    return htmlServerSendPainted(fd, tiles, *context);
}

/// The glyph masks of every document this process draws (one thread: the serving loop). A
/// helper serves one page, so the masks it keeps are of that page's text and of its own
/// warm-up's; a mask is keyed by its face (kept alive with it), size, scale, glyph and position
/// between pixels, never by the document that drew it.
const std::shared_ptr<typeset::GlyphMaskCache>& htmlServerGlyphMasks() {
    static const auto masks = std::make_shared<typeset::GlyphMaskCache>();
    return masks;
}

/// A new container drawing through the process's glyph masks.
std::unique_ptr<HtmlPageContainer> htmlServerContainer() {
    auto container = std::make_unique<HtmlPageContainer>();
    container->useGlyphMasks(htmlServerGlyphMasks());
    return container;
}

} // namespace

void warmHtmlPageServer(HtmlServerWarmth warmth) {
    // What the warming says (a face that falls back to another) is no document's.
    const auto previous =
        base::Log::setSink([](base::LogLevel, std::string_view, std::string_view) {});
    const auto document = htmlServerContainer();
    HtmlPageContainer::Request request;
    // The kinds of boxes pages are made of (a style sheet, a picture, a float, a table, lists),
    // so that the code that styles, lays out, decodes and paints them is in memory before the
    // first document (each page of it read in the first time costs a fault).
    std::string picture;
    {
        gfx::BitmapContext context(6, 6);
        context.canvas().setFillColor(gfx::Color(0.2, 0.4, 0.8, 1));
        context.canvas().fillRect(gfx::Rect(0, 0, 6, 3));
        if (const auto png = gfx::encodePng(context.makeImage())) {
            picture = "data:image/png;base64," + base::base64Encode(*png);
        }
    }
    request.html = "<style>body{margin:0;padding:4px;background:#f4f4f6}h1{font-size:24px;"
                   "color:#123456}.c{background:#fff;border:1px solid #ddd;padding:4px;"
                   "margin:0 0 4px 0}.c img{float:left;width:20px;height:20px;margin:0 4px 0 0}"
                   ".x{clear:both}table{border-collapse:collapse;width:100%}td{border:1px solid "
                   "#ccc;padding:2px}a.b{display:block;background:#2a6cd6;color:#fff;"
                   "text-align:center;text-decoration:none}</style>"
                   "<h1>Warm</h1><h2>Warm</h2><h3>Warm</h3><div class=\"c\"><img src=\"" +
                   picture +
                   "\" alt=\"\"><p>Warm <b>bold</b> <i>italic</i> <code>mono</code> 0123456789 "
                   "<a href=\"https://warm.example/\">link</a></p><blockquote>quote"
                   "</blockquote><dl><dt>term</dt><dd>text</dd></dl><ul><li>list</li></ul>"
                   "<div class=\"x\"></div><table><tr><td>a</td><td>b</td></tr></table></div>"
                   "<ol><li>list</li></ol><p><small>small</small></p>"
                   "<a class=\"b\" href=\"#x\">button</a>";
    // The text system sets up each face at each size the first time it shapes with it (a
    // few milliseconds each): the faces and sizes pages use most, so that a document's build
    // does not pay for them.
    for (const int size : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 26, 28, 32}) {
        request.html += "<p style=\"font-size:" + std::to_string(size) +
                        "px\">a <b>a</b> <i>a</i> <b><i>a</i></b> <code>a</code></p>";
    }
    request.documentURL = "about:blank";
    request.width = 320;
    request.viewportHeight = 480;
    if (document->build(std::move(request), nullptr) == HtmlLoadResult::Loaded) {
        // Painted as a first screen is, at the scales screens have: the glyph masks of these
        // faces and sizes are made now, into the process's cache, instead of during the first
        // page's first screen (the launcher's, which its helpers share). The block at 2 pixels
        // per point is as large as a phone's first screen (HtmlView's tiles, 3 across and 8
        // down). A helper paints a corner at each scale: what a paint writes becomes its own.
        const bool whole = warmth == HtmlServerWarmth::Launcher;
        for (const double scale : {1.0, 2.0}) {
            wire::PaintRequest tiles;
            tiles.scale = scale;
            tiles.pixelWidth = HtmlCaps::kTilePixels;
            tiles.pixelHeight = HtmlCaps::kTilePixels;
            tiles.columns = scale > 1 && whole ? 3 : 1;
            tiles.rows = scale > 1 && whole ? 8 : 2;
            htmlServerPaint(document.get(), tiles)->drawnPixels();
        }
    }
    base::Log::setSink(previous);
}

void sendHtmlHelperLine(int fd, base::LogLevel level, std::string_view message) {
    wire::Writer w;
    w.u8(static_cast<std::uint8_t>(level));
    w.str(message.substr(0, wire::kMaxLogBytes));
    wire::Wait wait;
    wait.deadline = wire::Clock::now() + std::chrono::seconds(1);
    // Not sent: the view is gone, and nobody reads it.
    static_cast<void>(wire::sendFrame(fd, wire::Kind::Log, w.bytes(), wait));
}

int serveHtmlPages(const HtmlPageServerOptions& options) {
    const int fd = options.fd;
    HtmlServerLog log(fd);
    {
        wire::Writer w;
        w.u32(wire::kVersion);
        if (wire::sendFrame(fd, wire::Kind::Ready, w.bytes()) != wire::IOStatus::Ok) {
            return 0;
        }
    }
    // A helper serves one page: one Build, then tiles of what it built. The container is made
    // while the helper waits for the Build (its default style sheet is parsed when it is made).
    const auto document = htmlServerContainer();
    bool built = false;
    bool loaded = false;
    for (;;) {
        wire::Frame frame;
        const auto status = wire::readFrame(fd, frame);
        if (status == wire::IOStatus::Closed) {
            return 0;
        }
        if (status != wire::IOStatus::Ok) {
            return 2;
        }
        log.startRequest();
        switch (frame.kind) {
        case wire::Kind::Build: {
            auto request = wire::decodeBuildRequest(frame.payload);
            if (!request || built) {
                return 2;
            }
            built = true;
            // One budget for the build and its first screen: a document whose first screen
            // cannot be painted in time is refused as one that cannot be built in time is (the
            // helper ends before it reports anything), never shown and then lost.
            htmlServerCheckBudget(armHtmlRequestBudget(options.buildSeconds));
            const double armed = HtmlPictures::processorSeconds();
            HtmlPageContainer::Request build;
            build.html = std::move(request->html);
            build.documentURL = std::move(request->documentURL);
            build.width = request->width;
            build.viewportHeight = request->viewportHeight;
            build.scale = request->scale;
            // The resources the markup names come in one round trip; the rest one by one.
            auto prefetched = std::make_shared<HtmlServerPrefetched>();
            build.prefetch = [fd, prefetched](const std::vector<std::string>& urls) {
                htmlServerPrefetch(fd, urls, *prefetched);
            };
            build.resolver = [fd, prefetched](const std::string& url, const std::string&,
                                              std::size_t) {
                if (const auto found = prefetched->find(url); found != prefetched->end()) {
                    auto bytes = htmlServerBytes(std::move(found->second));
                    prefetched->erase(found);
                    return bytes;
                }
                return htmlServerRead(fd, url);
            };
            const auto result = document->build(std::move(build), nullptr);
            const auto page = htmlServerDescribe(*document, result, request->maxTableBytes);
            loaded = result == HtmlLoadResult::Loaded;
            // The first screen, in one pass, sent right after the page without a round trip
            // per tile.
            wire::PaintRequest tiles{0, 0, 1, 0, 0, 0, 0};
            std::unique_ptr<gfx::BitmapContext> painted;
            if (loaded) {
                tiles = wire::firstScreenTiles(request->firstScreen, request->width, page);
                if (tiles.tileCount() > 0) {
                    // Its pictures take their share of what the build left of the budget.
                    const double left =
                        options.buildSeconds - (HtmlPictures::processorSeconds() - armed);
                    painted = htmlServerPaint(document.get(), tiles,
                                              std::max(0.0, left) * kHtmlPictureDecodeShare);
                    painted->drawnPixels();
                }
            }
            htmlServerCheckBudget(disarmHtmlRequestBudget());
            if (wire::sendFrame(fd, wire::Kind::Built, wire::encode(page)) != wire::IOStatus::Ok) {
                return 0;
            }
            if (painted && !htmlServerSendPainted(fd, tiles, *painted)) {
                return 0;
            }
            break;
        }
        case wire::Kind::Paint: {
            const auto tile = wire::decodePaintRequest(frame.payload);
            if (!tile) {
                return 2;
            }
            if (!htmlServerSendTiles(fd, loaded ? document.get() : nullptr, *tile,
                                     options.tileSeconds)) {
                return 0;
            }
            break;
        }
        default:
            return 2;
        }
    }
}

} // namespace kit
