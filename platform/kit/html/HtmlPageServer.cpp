#include "platform/kit/html/HtmlPageServer.h"

#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/html/HtmlHelperLimits.h"
#include "platform/kit/html/HtmlViewContainer.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

namespace kit {

namespace {

namespace wire = htmlwire;

/// The log lines of the request under way go to the view, a few of them.
class HtmlServerLog {
public:
    explicit HtmlServerLog(int fd) : m_fd(fd) {
        m_previous = base::Log::setSink(
            [this](base::LogLevel level, std::string_view category, std::string_view message) {
                if (category != "HtmlView") {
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

/// A resource read by asking the view; ends the helper when the view is gone or answers
/// something else.
std::optional<base::Bytes> htmlServerRead(int fd, const std::string& url) {
    if (url.size() > wire::kMaxURLBytes) {
        return std::nullopt;
    }
    wire::Writer w;
    w.str(url);
    if (wire::sendFrame(fd, wire::Kind::NeedResource, w.bytes()) != wire::IOStatus::Ok) {
        _exit(0);
    }
    wire::Frame frame;
    if (wire::readFrame(fd, frame) != wire::IOStatus::Ok || frame.kind != wire::Kind::Resource) {
        _exit(0);
    }
    wire::Reader r(frame.payload);
    const auto status = static_cast<wire::ResourceStatus>(r.u8());
    const std::uint32_t size = r.u32();
    const auto bytes = r.raw(size);
    if (!r.finished()) {
        _exit(0);
    }
    switch (status) {
    case wire::ResourceStatus::Found:
        return base::Bytes(bytes.begin(), bytes.end());
    case wire::ResourceStatus::OverCap:
        // More than any resource may have: the container refuses it as over its cap.
        return base::Bytes(HtmlView::kMaxResourceBytes + 1);
    case wire::ResourceStatus::Missing:
        break;
    }
    return std::nullopt;
}

double htmlServerClamp(double v) {
    return std::isfinite(v) ? std::clamp(v, -wire::kMaxCoordinate, wire::kMaxCoordinate) : 0;
}

wire::BuiltPage htmlServerDescribe(const HtmlViewContainer& document, HtmlView::LoadResult result) {
    wire::BuiltPage page;
    page.result = static_cast<std::uint8_t>(result);
    if (result != HtmlView::LoadResult::Loaded) {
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
    for (auto& target : document.tapTargets(wire::kMaxLinks)) {
        if (target.outcome.url.size() > wire::kMaxURLBytes ||
            target.outcome.kind == HtmlViewContainer::TapOutcome::Kind::None) {
            continue;
        }
        wire::BuiltPage::Link link;
        link.x = htmlServerClamp(target.rect.origin.x);
        link.y = htmlServerClamp(target.rect.origin.y);
        link.width = std::clamp(htmlServerClamp(target.rect.size.width), 0.0, wire::kMaxCoordinate);
        link.height =
            std::clamp(htmlServerClamp(target.rect.size.height), 0.0, wire::kMaxCoordinate);
        link.kind = target.outcome.kind == HtmlViewContainer::TapOutcome::Kind::Form
                        ? wire::TapKind::Form
                        : wire::TapKind::Link;
        link.url = std::move(target.outcome.url);
        page.links.push_back(std::move(link));
    }
    return page;
}

/// Paints the block of tiles `tiles` of `document` (none: white) in one pass, on white.
std::unique_ptr<gfx::BitmapContext> htmlServerPaint(HtmlViewContainer* document,
                                                    const wire::PaintRequest& tiles) {
    const int width = static_cast<int>(tiles.pixelWidth * tiles.columns);
    const int height = static_cast<int>(tiles.pixelHeight * tiles.rows);
    // Cairo's ARGB32, as the view's own drawing (opaque once painted).
    auto context = std::make_unique<gfx::BitmapContext>(width, height, gfx::Opacity::Translucent,
                                                        tiles.scale);
    const gfx::Size tile(tiles.pixelWidth / tiles.scale, tiles.pixelHeight / tiles.scale);
    const gfx::Rect area(tiles.x, tiles.y, width / tiles.scale, height / tiles.scale);
    gfx::Canvas& canvas = context->canvas();
    canvas.setFillColor(gfx::Color(1, 1, 1, 1));
    canvas.fillRect(gfx::Rect(0, 0, area.size.width, area.size.height));
    if (document != nullptr) {
        canvas.save();
        canvas.translate(-tiles.x, -tiles.y);
        document->draw(canvas, area, tile);
        canvas.restore();
    }
    return context;
}

/// Sends the block `tiles` painted in `context`, one Tile each, row by row; false when the
/// view is gone.
bool htmlServerSendPainted(int fd, const wire::PaintRequest& tiles,
                           gfx::BitmapContext& context) {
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

/// Paints `tiles` within the processor budget of that many tiles and sends them; false when
/// the view is gone.
bool htmlServerSendTiles(int fd, HtmlViewContainer* document, const wire::PaintRequest& tiles,
                         double tileSeconds) {
    armHtmlRequestBudget(tileSeconds * static_cast<double>(tiles.tileCount()));
    const auto context = htmlServerPaint(document, tiles);
    context->drawnPixels();
    disarmHtmlRequestBudget();
    return htmlServerSendPainted(fd, tiles, *context);
}

} // namespace

void warmHtmlPageServer() {
    // What the warming says (a face that falls back to another) is no document's.
    const auto previous = base::Log::setSink([](base::LogLevel, std::string_view, std::string_view) {});
    HtmlViewContainer document;
    HtmlViewContainer::Request request;
    request.html = "<p>Warm <b>bold</b> <i>italic</i> <code>mono</code> 0123456789</p>"
                   "<ol><li>list</li></ol>";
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
    if (document.build(std::move(request), nullptr) == HtmlView::LoadResult::Loaded) {
        wire::PaintRequest tiles;
        tiles.pixelWidth = 64;
        tiles.pixelHeight = 64;
        tiles.columns = 2;
        htmlServerPaint(&document, tiles);
    }
    base::Log::setSink(previous);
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
    std::unique_ptr<HtmlViewContainer> document;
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
            if (!request) {
                return 2;
            }
            // One budget for the build and its first screen: a document whose first screen
            // cannot be painted in time is refused as one that cannot be built in time is (the
            // helper ends before it reports anything), never shown and then lost.
            armHtmlRequestBudget(options.buildSeconds);
            const double layoutWidth = request->width;
            const wire::PaintRequest firstScreen = request->firstScreen;
            // The previous document's pictures are not decoded again.
            auto next = std::make_unique<HtmlViewContainer>();
            HtmlViewContainer::Request build;
            build.html = std::move(request->html);
            build.documentURL = std::move(request->documentURL);
            build.width = request->width;
            build.viewportHeight = request->viewportHeight;
            build.scale = request->scale;
            if (document && document->documentURL() == build.documentURL) {
                build.images = document->images();
            }
            build.resolver = [fd](const std::string& url, const std::string&) {
                return htmlServerRead(fd, url);
            };
            const auto result = next->build(std::move(build), nullptr);
            const auto page = htmlServerDescribe(*next, result);
            document = result == HtmlView::LoadResult::Loaded ? std::move(next) : nullptr;
            // The first screen, in one pass, sent right after the page without a round trip
            // per tile.
            wire::PaintRequest tiles{0, 0, 1, 0, 0, 0, 0};
            std::unique_ptr<gfx::BitmapContext> painted;
            if (document) {
                tiles = wire::firstScreenTiles(firstScreen, layoutWidth, page);
                if (tiles.tileCount() > 0) {
                    painted = htmlServerPaint(document.get(), tiles);
                    painted->drawnPixels();
                }
            }
            disarmHtmlRequestBudget();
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
            if (!htmlServerSendTiles(fd, document.get(), *tile, options.tileSeconds)) {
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
