#include "platform/kit/HtmlView.h"

#include "platform/base/Log.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlPageClient.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/htmlwire/HtmlURL.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kit {

namespace {

constexpr std::string_view kHtmlViewLog = "HtmlView";

} // namespace

/// What a document is built from, kept for laying it out again at another width.
struct HtmlView::Source {
    std::string html;
    std::string documentURL;
    HtmlResourceResolver resolver;
};

/// What the view keeps of a built document (immutable; made on the worker from what the
/// helper reported, then the main thread's).
struct HtmlView::Page {
    std::string documentURL;
    std::string baseURL;
    /// The width it was laid out at, and its size.
    double layoutWidth = 0;
    gfx::Size size;
    std::unordered_map<std::string, double> anchors;
    std::vector<std::string> refused;
    std::vector<htmlwire::BuiltPage::Link> links;
    Work work;
};

/// The helper of the shown page: touched on the view's worker only.
struct HtmlView::Worker {
    std::unique_ptr<HtmlPageHelper> helper;
    /// The generation of the page `helper` built.
    std::uint64_t generation = 0;
};

/// The part of the document on screen: it follows the content offset and is as large as the
/// bounds, so a long document never needs a picture of its full height.
class HtmlView::PageView final : public View {
public:
    explicit PageView(HtmlView& owner) : m_owner(owner) { setUserInteractionEnabled(false); }

    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override {
        const gfx::Point origin = frame().origin;
        canvas.save();
        canvas.translate(-origin.x, -origin.y);
        m_owner.drawDocument(canvas, gfx::Rect(rect.origin.x + origin.x, rect.origin.y + origin.y,
                                               rect.size.width, rect.size.height));
        canvas.restore();
    }

private:
    HtmlView& m_owner;
};

void HtmlView::setHelperProgram(std::string path) {
    HtmlHelperSettings settings = htmlHelperSettings();
    settings.program = std::move(path);
    setHtmlHelperSettings(std::move(settings));
}

void HtmlView::setHelperSettings(const HtmlHelperSettings& settings) {
    setHtmlHelperSettings(settings);
}

HtmlView::HtmlView()
    : m_worker(std::make_shared<Worker>()),
      m_queue(base::DispatchQueue::makeSerial("HtmlView.layout")) {
    setBackgroundColor(gfx::Color(1, 1, 1, 1));
    setAlwaysBounceVertical(true);
    prepareHtmlHelper();
}

HtmlView::~HtmlView() {
    cancelBuild();
    dropHelper();
}

void HtmlView::dropHelper() {
    // Ended and reaped on the worker, after what is queued there.
    auto worker = std::exchange(m_worker, std::make_shared<Worker>());
    m_queue.async([worker = std::move(worker)] { worker->helper.reset(); });
}

void HtmlView::ensurePageView() {
    if (m_pageView) {
        return;
    }
    // Made on first use: a subview and a recognizer need the view's shared pointer.
    m_pageView = std::make_shared<PageView>(*this);
    m_pageView->setOpaque(false);
    addSubview(m_pageView);
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& tap) {
        if (tap.state() == kGestureRecognized) {
            tapAtDocumentPoint(tap.locationInView(this));
        }
    }));
}

void HtmlView::setResourceResolver(HtmlResourceResolver resolver) {
    m_resolver = std::move(resolver);
}

void HtmlView::loadHTML(std::string html, std::string baseURL, LoadCompletion completion) {
    if (auto previous = std::exchange(m_completion, {})) {
        previous(LoadResult::Cancelled);
    }
    m_documentURL = baseURL;
    m_source = std::make_shared<Source>(Source{std::move(html), std::move(baseURL), m_resolver});
    m_completion = std::move(completion);
    m_scrollToTop = true;
    startBuild(layoutWidth());
}

void HtmlView::clear() {
    cancelBuild();
    m_source.reset();
    m_page.reset();
    dropTiles();
    dropHelper();
    setContentSize({});
    updatePageView();
    m_pageView->setNeedsDisplay();
    if (auto previous = std::exchange(m_completion, {})) {
        previous(LoadResult::Cancelled);
    }
}

double HtmlView::layoutWidth() const {
    return std::max(0.0, bounds().size.width);
}

void HtmlView::cancelBuild() {
    if (m_building) {
        m_building->store(true, std::memory_order_relaxed);
        m_building.reset();
    }
    m_buildingWidth = -1;
}

void HtmlView::startBuild(double width) {
    cancelBuild();
    const std::uint64_t generation = ++m_generation;
    m_building = std::make_shared<std::atomic<bool>>(false);
    m_buildingWidth = width;
    const std::weak_ptr<HtmlView> weakSelf = std::static_pointer_cast<HtmlView>(shared_from_this());
    // Refusals that need no helper: the document's size alone.
    const std::size_t bytes = m_source->html.size();
    if (bytes == 0 || bytes > kMaxDocumentBytes) {
        if (bytes > kMaxDocumentBytes) {
            base::Log::warning(kHtmlViewLog, "document of " + std::to_string(bytes) +
                                                 " bytes is over the cap; showing an empty page");
        }
        const LoadResult result = bytes == 0 ? LoadResult::Empty : LoadResult::TooLarge;
        // The shown page gives way to the empty one: its helper is done.
        m_queue.async([worker = m_worker, generation] {
            worker->helper.reset();
            worker->generation = generation;
        });
        base::DispatchQueue::main().async([weakSelf, generation, result] {
            if (const auto self = weakSelf.lock()) {
                self->finishBuild(generation, nullptr, result);
            }
        });
        return;
    }
    htmlwire::BuildRequest request;
    request.html = m_source->html;
    request.documentURL = m_source->documentURL;
    request.width = width;
    request.viewportHeight = std::max(0.0, bounds().size.height);
    request.scale = std::clamp(Screen::main().scale(), 1.0, 4.0);
    m_queue.async([weakSelf, generation, worker = m_worker, cancelled = m_building,
                   resolver = m_source->resolver, request = std::move(request)]() mutable {
        if (cancelled->load(std::memory_order_relaxed)) {
            return;
        }
        LoadResult result = LoadResult::TooComplex;
        std::shared_ptr<const Page> page;
        if (auto helper = HtmlPageHelper::take()) {
            auto outcome = helper->build(request, resolver, cancelled.get());
            result = outcome.result;
            if (result == LoadResult::Loaded && outcome.page) {
                auto made = std::make_shared<Page>();
                made->documentURL = request.documentURL;
                made->baseURL = std::move(outcome.page->baseURL);
                made->layoutWidth = request.width;
                made->size = gfx::Size(outcome.page->width, outcome.page->height);
                for (auto& [name, y] : outcome.page->anchors) {
                    // The first element of a name wins, as in a browser.
                    made->anchors.emplace(std::move(name), y);
                }
                made->refused = std::move(outcome.page->refused);
                made->links = std::move(outcome.page->links);
                made->work = {outcome.page->selectorWork, outcome.page->layoutWork,
                              outcome.page->fittedPixels};
                page = std::move(made);
                worker->helper = std::move(helper);
                worker->generation = generation;
            }
        }
        if (result == LoadResult::Cancelled) {
            return;
        }
        if (!page) {
            // The shown page gives way to the empty one: its helper is done.
            worker->helper.reset();
            worker->generation = generation;
        }
        base::DispatchQueue::main().async([weakSelf, generation, page = std::move(page), result] {
            if (const auto self = weakSelf.lock()) {
                self->finishBuild(generation, page, result);
            }
        });
    });
}

void HtmlView::finishBuild(std::uint64_t generation, std::shared_ptr<const Page> page,
                           LoadResult result) {
    if (generation != m_generation || result == LoadResult::Cancelled) {
        return;
    }
    m_building.reset();
    m_buildingWidth = -1;
    m_page = result == LoadResult::Loaded ? std::move(page) : nullptr;
    m_pageGeneration = generation;
    dropTiles();
    setContentSize(m_page ? gfx::Size(m_page->layoutWidth, m_page->size.height) : gfx::Size());
    if (std::exchange(m_scrollToTop, false)) {
        setContentOffset(gfx::Point(0, 0));
    }
    updatePageView();
    m_pageView->setNeedsDisplay();
    paintArea(bounds(), Screen::main().scale());
    // The width may have changed while the worker was busy.
    if (m_source && m_page && layoutWidth() != m_page->layoutWidth && layoutWidth() > 0) {
        startBuild(layoutWidth());
    }
    if (auto completion = std::exchange(m_completion, {})) {
        completion(result);
    }
}

bool HtmlView::hasDocument() const {
    return m_page != nullptr;
}

std::string HtmlView::baseURL() const {
    if (m_page && m_page->documentURL == m_documentURL && !m_page->baseURL.empty()) {
        return m_page->baseURL;
    }
    return m_documentURL;
}

std::string HtmlView::resolveURL(std::string_view reference) const {
    return resolveHtmlReference(baseURL(), reference);
}

gfx::Size HtmlView::documentSize() const {
    return m_page ? m_page->size : gfx::Size();
}

HtmlView::Work HtmlView::work() const {
    return m_page ? m_page->work : Work{};
}

void HtmlView::dropTiles() {
    m_tiles.clear();
    m_pendingTiles.clear();
    m_tileBytes = 0;
}

void HtmlView::paintArea(const gfx::Rect& area, double scale) {
    if (!m_page || !std::isfinite(scale) || area.isEmpty()) {
        return;
    }
    scale = std::clamp(std::round(scale * 64) / 64, 0.25, 4.0);
    if (scale != m_tileScale) {
        dropTiles();
        m_tileScale = scale;
    }
    const double side = kTilePixels / scale;
    // Down to the view's bottom at least: below a page shorter than the view its root's
    // background shows, as a browser's canvas does, not the view's white.
    const gfx::Rect document(0, 0, std::max(m_page->size.width, m_page->layoutWidth),
                             std::max(m_page->size.height, bounds().size.height));
    const gfx::Rect wanted = area.intersection(document);
    if (wanted.isEmpty()) {
        return;
    }
    const int firstColumn = std::max(0, static_cast<int>(std::floor(wanted.minX() / side)));
    const int lastColumn = static_cast<int>(std::ceil(wanted.maxX() / side)) - 1;
    const int firstRow = std::max(0, static_cast<int>(std::floor(wanted.minY() / side)));
    const int lastRow = static_cast<int>(std::ceil(wanted.maxY() / side)) - 1;
    const std::weak_ptr<HtmlView> weakSelf = std::static_pointer_cast<HtmlView>(shared_from_this());
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const std::pair<int, int> tile(column, row);
            if (m_tiles.contains(tile) || m_pendingTiles.contains(tile)) {
                continue;
            }
            m_pendingTiles.insert(tile);
            ++m_tilesInFlight;
            htmlwire::PaintRequest request;
            // Multiplied, not added up, so that tiles meet at whole device pixels.
            request.x = column * side;
            request.y = row * side;
            request.scale = scale;
            request.pixelWidth = kTilePixels;
            request.pixelHeight = kTilePixels;
            m_queue.async([weakSelf, worker = m_worker, generation = m_pageGeneration, tile,
                           request] {
                std::optional<gfx::PixelBuffer> pixels;
                // A tile of a page whose helper is gone (a later page replaced it) is not asked.
                bool failed = false;
                if (worker->generation == generation && worker->helper) {
                    pixels = worker->helper->paint(request);
                    if (!pixels) {
                        worker->helper.reset();
                        failed = true;
                    }
                }
                // Shared: a task is copyable, pixels are not.
                auto painted = std::make_shared<std::optional<gfx::PixelBuffer>>(std::move(pixels));
                base::DispatchQueue::main().async([weakSelf, generation, scale = request.scale,
                                                   tile, painted, failed] {
                    if (const auto self = weakSelf.lock()) {
                        self->tileArrived(generation, scale, tile, std::move(*painted), failed);
                    }
                });
            });
        }
    }
}

void HtmlView::tileArrived(std::uint64_t generation, double scale, std::pair<int, int> tile,
                           std::optional<gfx::PixelBuffer> pixels, bool failed) {
    m_tilesInFlight -= m_tilesInFlight > 0 ? 1 : 0;
    if (!m_page || generation != m_pageGeneration) {
        return;
    }
    if (failed) {
        // The helper failed (it said why in the log): the page is gone, whichever tile it was.
        m_page.reset();
        dropTiles();
        setContentSize({});
        updatePageView();
        m_pageView->setNeedsDisplay();
        return;
    }
    if (scale != m_tileScale || !m_pendingTiles.contains(tile)) {
        return;
    }
    m_pendingTiles.erase(tile);
    if (!pixels) {
        return;
    }
    m_tileBytes += pixels->byteCount();
    m_tiles.emplace(tile, gfx::Image(std::move(*pixels), scale));
    if (m_pageView) {
        m_pageView->setNeedsDisplay();
    }
    keepTilesNear(bounds());
}

void HtmlView::keepTilesNear(const gfx::Rect& area) {
    if (m_tileBytes <= kMaxTileBytes || m_tileScale <= 0) {
        return;
    }
    // The farthest from the area go first; the ones over it stay whatever it costs.
    const double side = kTilePixels / m_tileScale;
    const gfx::Point centre(area.midX(), area.midY());
    std::vector<std::pair<double, std::pair<int, int>>> byDistance;
    for (const auto& [tile, image] : m_tiles) {
        const gfx::Rect rect(tile.first * side, tile.second * side, side, side);
        if (!rect.intersects(area)) {
            byDistance.emplace_back(std::hypot(rect.midX() - centre.x, rect.midY() - centre.y),
                                    tile);
        }
    }
    std::sort(byDistance.begin(), byDistance.end(), std::greater<>());
    for (const auto& [distance, tile] : byDistance) {
        if (m_tileBytes <= kMaxTileBytes) {
            break;
        }
        const auto found = m_tiles.find(tile);
        const auto* pixels = found->second.pixels();
        m_tileBytes -= pixels != nullptr ? std::min(m_tileBytes, pixels->byteCount()) : 0;
        m_tiles.erase(found);
    }
}

void HtmlView::drawDocument(gfx::Canvas& canvas, const gfx::Rect& clip) {
    if (!m_page) {
        return;
    }
    // The tiles' scale is the canvas's: device pixels a point.
    const gfx::AffineTransform transform = canvas.currentTransform();
    const double scale = std::max(std::hypot(transform.a, transform.b),
                                  std::hypot(transform.c, transform.d));
    paintArea(clip, scale);
    if (m_tiles.empty()) {
        return;
    }
    const double side = kTilePixels / m_tileScale;
    canvas.save();
    canvas.clipToRect(clip);
    for (const auto& [tile, image] : m_tiles) {
        const gfx::Rect rect(tile.first * side, tile.second * side, side, side);
        if (rect.intersects(clip)) {
            canvas.drawImage(image, rect);
        }
    }
    canvas.restore();
}

void HtmlView::tapAtDocumentPoint(gfx::Point point) {
    if (!m_page) {
        return;
    }
    // The last box in paint order lies over the others.
    const auto& links = m_page->links;
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
        if (point.x >= link->x && point.x < link->x + link->width && point.y >= link->y &&
            point.y < link->y + link->height) {
            // A copy: the delegate may load another page meanwhile.
            const std::string url = link->url;
            if (link->kind == htmlwire::TapKind::Form) {
                handOnForm(url);
            } else {
                handOnLink(url);
            }
            return;
        }
    }
}

std::optional<double> HtmlView::anchorPosition(std::string_view name) const {
    if (!m_page) {
        return std::nullopt;
    }
    const auto found = m_page->anchors.find(std::string(name));
    if (found == m_page->anchors.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool HtmlView::scrollToAnchor(std::string_view name) {
    const auto y = anchorPosition(name);
    if (!y) {
        return false;
    }
    const double bottom = std::max(0.0, contentSize().height - bounds().size.height);
    setContentOffset(gfx::Point(contentOffset().x, std::clamp(*y, 0.0, bottom)));
    return true;
}

const std::vector<std::string>& HtmlView::refusedResources() const {
    static const std::vector<std::string> kNone;
    return m_page ? m_page->refused : kNone;
}

void HtmlView::layoutSubviews() {
    ScrollView::layoutSubviews();
    const double width = layoutWidth();
    // A new width lays the document out again on the worker; the old layout shows meanwhile.
    if (m_source && width > 0 &&
        (m_building ? width != m_buildingWidth : m_page && width != m_page->layoutWidth)) {
        startBuild(width);
    }
    updatePageView();
}

void HtmlView::contentOffsetDidChange() {
    updatePageView();
    // What scrolls into view is asked for now; it is drawn when it arrives.
    paintArea(bounds(), Screen::main().scale());
}

void HtmlView::updatePageView() {
    ensurePageView();
    const gfx::Rect visible = bounds();
    if (m_pageView->frame() != visible) {
        m_pageView->setFrame(visible);
        m_pageView->setNeedsDisplay();
    }
}

void HtmlView::handOnLink(const std::string& url) {
    if (const auto delegate = m_delegate.lock()) {
        delegate->htmlViewDidActivateLink(*this, url);
    }
}

void HtmlView::handOnForm(const std::string& url) {
    if (const auto delegate = m_delegate.lock()) {
        delegate->htmlViewDidSubmitForm(*this, url);
    }
}

} // namespace kit
