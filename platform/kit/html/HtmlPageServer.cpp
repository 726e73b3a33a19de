#include "platform/kit/html/HtmlPageServer.h"

#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/html/HtmlHelperLimits.h"
#include "platform/kit/html/HtmlViewContainer.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <algorithm>
#include <cmath>
#include <memory>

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

/// Paints the part of `document` a tile covers, on white.
void htmlServerPaint(gfx::BitmapContext& context, HtmlViewContainer* document,
                     const wire::PaintRequest& tile) {
    const gfx::Rect area(tile.x, tile.y, tile.pixelWidth / tile.scale,
                         tile.pixelHeight / tile.scale);
    gfx::Canvas& canvas = context.canvas();
    canvas.setFillColor(gfx::Color(1, 1, 1, 1));
    canvas.fillRect(gfx::Rect(0, 0, area.size.width, area.size.height));
    if (document != nullptr) {
        canvas.save();
        canvas.translate(-tile.x, -tile.y);
        document->draw(canvas, area);
        canvas.restore();
    }
}

/// A context for a tile: Cairo's ARGB32, as the view's own drawing (opaque once painted).
std::unique_ptr<gfx::BitmapContext> htmlServerTileContext(const wire::PaintRequest& tile) {
    return std::make_unique<gfx::BitmapContext>(static_cast<int>(tile.pixelWidth),
                                                static_cast<int>(tile.pixelHeight),
                                                gfx::Opacity::Translucent, tile.scale);
}

} // namespace

void warmHtmlPageServer() {
    // What the warming says (a face that falls back to another) is no document's.
    const auto previous = base::Log::setSink([](base::LogLevel, std::string_view, std::string_view) {});
    HtmlViewContainer document;
    HtmlViewContainer::Request request;
    request.html = "<p>Warm <b>bold</b> <i>italic</i> <code>mono</code> 0123456789</p>"
                   "<ol><li>list</li></ol>";
    request.documentURL = "about:blank";
    request.width = 320;
    request.viewportHeight = 480;
    if (document.build(std::move(request), nullptr) == HtmlView::LoadResult::Loaded) {
        wire::PaintRequest tile;
        tile.pixelWidth = 64;
        tile.pixelHeight = 64;
        htmlServerPaint(*htmlServerTileContext(tile), &document, tile);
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
            armHtmlRequestBudget(options.buildSeconds);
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
            disarmHtmlRequestBudget();
            document = result == HtmlView::LoadResult::Loaded ? std::move(next) : nullptr;
            if (wire::sendFrame(fd, wire::Kind::Built, wire::encode(page)) != wire::IOStatus::Ok) {
                return 0;
            }
            break;
        }
        case wire::Kind::Paint: {
            const auto tile = wire::decodePaintRequest(frame.payload);
            if (!tile) {
                return 2;
            }
            armHtmlRequestBudget(options.tileSeconds);
            const auto context = htmlServerTileContext(*tile);
            htmlServerPaint(*context, document.get(), *tile);
            const gfx::PixelBuffer& pixels = context->drawnPixels();
            disarmHtmlRequestBudget();
            wire::Writer w;
            w.u32(tile->pixelWidth);
            w.u32(tile->pixelHeight);
            if (wire::sendFrame(fd, wire::Kind::Tile,
                                {std::span<const std::uint8_t>(w.bytes()),
                                 std::span<const std::uint8_t>(pixels.bytes(),
                                                               pixels.byteCount())}) !=
                wire::IOStatus::Ok) {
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
