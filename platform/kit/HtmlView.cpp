#include "platform/kit/HtmlView.h"

#include "platform/base/Log.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/Window.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "platform/kit/htmlwire/HtmlURL.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace kit {

namespace {

constexpr std::string_view kHtmlViewLog = "HtmlView";

/// The scale tiles are painted at for a canvas of `scale` pixels a point.
double htmlTileScale(double scale) {
    return std::clamp(std::round(scale * 64) / 64, 0.25, 4.0);
}

/// `rect` with its edges on whole device pixels of `transform` (one without rotation): tiles
/// scrolled by a part of a pixel had their shared edge inside a pixel, which each covered in
/// part, so the page's background showed through between them (a line across every light box
/// at each row of tiles). Two tiles that meet still meet: an edge is rounded the same for both.
gfx::Rect htmlViewOnDevicePixels(const gfx::Rect& rect, const gfx::AffineTransform& transform) {
    const auto inverse = transform.inverted();
    if (transform.b != 0 || transform.c != 0 || !inverse) {
        return rect;
    }
    const gfx::Point from = transform.apply(rect.origin);
    const gfx::Point to = transform.apply(gfx::Point(rect.maxX(), rect.maxY()));
    const gfx::Point a = inverse->apply(gfx::Point(std::round(from.x), std::round(from.y)));
    const gfx::Point b = inverse->apply(gfx::Point(std::round(to.x), std::round(to.y)));
    return gfx::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x),
                     std::abs(b.y - a.y));
}

/// Takes a helper into `taken` and builds `request` on it; when its launcher ended under it
/// (nothing the page did), another helper builds it. Nothing when no helper was taken.
std::optional<HtmlPageHelper::BuildOutcome>
htmlViewBuildOnHelper(std::unique_ptr<HtmlPageHelper>& taken, const htmlwire::BuildRequest& request,
                      const HtmlResourceResolver& resolver, const std::atomic<bool>* cancelled) {
    taken = HtmlPageHelper::take();
    if (!taken) {
        return std::nullopt;
    }
    auto outcome = taken->build(request, resolver, cancelled);
    if (taken->diedWithLauncher() && (taken = HtmlPageHelper::take())) {
        outcome = taken->build(request, resolver, cancelled);
    }
    return outcome;
}

/// The rows of `columns` tiles of `pixels` pixels square one block may hold.
int htmlRowsPerBlock(int columns, int pixels) {
    const auto tile = static_cast<std::uint64_t>(pixels) * static_cast<std::uint64_t>(pixels);
    const auto byTiles =
        htmlwire::kMaxPaintTiles / static_cast<std::uint32_t>(std::max(1, columns));
    const auto byPixels =
        htmlwire::kMaxPaintPixels / (tile * static_cast<std::uint64_t>(std::max(1, columns)));
    return static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(byTiles, byPixels)));
}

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
    /// What it shows where no box is: the view shows it where it has no tile of the page.
    gfx::Color background = gfx::Color::white();
    std::unordered_map<std::string, double> anchors;
    std::vector<std::string> refused;
    std::vector<htmlwire::BuiltPage::Link> links;
    Work work;

    /// The bytes its anchors and link table keep.
    std::size_t tableBytes() const {
        std::size_t bytes = 0;
        for (const auto& [name, y] : anchors) {
            bytes += htmlwire::anchorTableBytes(name);
        }
        for (const auto& link : links) {
            bytes += htmlwire::linkTableBytes(link);
        }
        return bytes;
    }
    /// Keeps its anchors and links within `budget` bytes: the anchors first, then the links in
    /// paint order; the rest are dropped. How many were dropped.
    std::size_t keepTableWithin(std::size_t budget) {
        const htmlwire::TableKept kept = htmlwire::tableKeptWithin(anchors, links, budget);
        const std::size_t dropped = anchors.size() - kept.anchors + links.size() - kept.links;
        anchors.erase(std::next(anchors.begin(), static_cast<std::ptrdiff_t>(kept.anchors)),
                      anchors.end());
        links.resize(kept.links);
        links.shrink_to_fit();
        return dropped;
    }
};

/// The helper of the shown page: touched on the view's worker only.
struct HtmlView::Worker {
    std::unique_ptr<HtmlPageHelper> helper;
    /// The generation of the page `helper` built.
    std::uint64_t generation = 0;
    /// What the page was built from (without its first screen) and its size: when its helper
    /// failed on a block of tiles, a fresh one builds it again for the others. Nothing once
    /// no more of the page is painted.
    std::shared_ptr<const htmlwire::BuildRequest> again;
    HtmlResourceResolver resolver;
    double width = 0;
    double height = 0;
    /// How many times blocks of tiles failed in each band of the page (see kPaintBandHeight),
    /// and since a block was last painted (a build again that failed counted too).
    std::map<std::int64_t, int> bandFailures;
    int failuresInARow = 0;

    /// Has a fresh helper build the page again (when it may): false when none serves.
    /// `stopped`: set by a later load, which ends the build at once.
    bool buildAgain(const std::atomic<bool>& stopped);
    /// Paints `block` of the page of `pageGeneration` (a fresh helper builds the page first
    /// when the last one failed). `stopped`: set by a later load, which ends the paint at once.
    TileAnswer paint(std::uint64_t pageGeneration, const TileBlock& block,
                     const std::atomic<bool>& stopped);
    /// Completes `answer` with the tiles its helper painted, or with its failure (`tiles` is
    /// nothing: the helper is ended).
    void tookTiles(TileAnswer& answer, std::optional<std::vector<gfx::PixelBuffer>> tiles,
                   const std::atomic<bool>& stopped);
    /// The bands of the page `block` lies in (first and last).
    static std::pair<std::int64_t, std::int64_t> bandsOf(const TileBlock& block);
    /// Whether some of `block` lies in a band left blank.
    bool inBandLeftBlank(const TileBlock& block) const;

    /// What came of a build: its result, the page when it was loaded, the tiles of its first
    /// screen the helper paints next, and whether a helper was taken for it.
    struct Built {
        LoadResult result = LoadResult::TooComplex;
        std::shared_ptr<Page> page;
        htmlwire::PaintRequest firstScreen{0, 0, 1, 0, 0, 0, 0};
        bool tookHelper = false;
    };
    /// Has a helper build `request` as the page of `generation`; when it is loaded, that
    /// helper serves the page from now on. `cancelled`: set by a later build.
    Built build(const htmlwire::BuildRequest& request, const HtmlResourceResolver& pageResolver,
                std::uint64_t pageGeneration, const std::atomic<bool>* cancelled);
};

/// What a build on the worker is given: the request, and what it answers to.
struct HtmlView::BuildJob {
    std::uint64_t generation = 0;
    htmlwire::BuildRequest request;
    HtmlResourceResolver resolver;
    /// The screen the request asks to be painted with the page (none: no tiles).
    TileBlock firstScreen;
    /// Set by a later build, and by a later load (which also stops the first screen).
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<std::atomic<bool>> stopped;
};

HtmlView::Worker::Built HtmlView::Worker::build(const htmlwire::BuildRequest& request,
                                                const HtmlResourceResolver& pageResolver,
                                                std::uint64_t pageGeneration,
                                                const std::atomic<bool>* cancelled) {
    Built built;
    std::unique_ptr<HtmlPageHelper> taken;
    auto outcome = htmlViewBuildOnHelper(taken, request, pageResolver, cancelled);
    if (!outcome) {
        return built;
    }
    built.tookHelper = true;
    built.result = outcome->result;
    built.firstScreen = outcome->firstScreen;
    if (built.result != LoadResult::Loaded || !outcome->page) {
        return built;
    }
    width = outcome->page->width;
    height = outcome->page->height;
    built.page = makePage(request, std::move(*outcome->page));
    helper = std::move(taken);
    generation = pageGeneration;
    // Built again without a first screen when its helper fails on a block of tiles.
    auto withoutFirstScreen = std::make_shared<htmlwire::BuildRequest>(request);
    withoutFirstScreen->firstScreen = htmlwire::PaintRequest{0, 0, 1, 0, 0, 0, 0};
    again = std::move(withoutFirstScreen);
    bandFailures.clear();
    failuresInARow = 0;
    resolver = pageResolver;
    return built;
}

htmlwire::PaintRequest HtmlView::TileBlock::paintRequest() const {
    const double side = kTilePixels / scale;
    // Multiplied, not added up, so that tiles meet at whole device pixels.
    return {column * side,
            row * side,
            scale,
            kTilePixels,
            kTilePixels,
            static_cast<std::uint32_t>(columns),
            static_cast<std::uint32_t>(rows)};
}

gfx::Rect HtmlView::TileBlock::area() const {
    const double side = kTilePixels / scale;
    return {column * side, row * side, columns * side, rows * side};
}

bool HtmlView::Worker::buildAgain(const std::atomic<bool>& stopped) {
    if (!again) {
        return false;
    }
    // A page whose every block failed forked a helper for every step of a scroll.
    if (failuresInARow >= kMaxPaintFailuresInARow) {
        base::Log::warning(kHtmlViewLog, "blocks of the page's tiles failed " +
                                             std::to_string(failuresInARow) +
                                             " times in a row; no more of it is painted");
        again.reset();
        return false;
    }
    std::unique_ptr<HtmlPageHelper> taken;
    const auto outcome = htmlViewBuildOnHelper(taken, *again, resolver, &stopped);
    HtmlPageHelper::startNext();
    // A later load replaces the page: no failure of it.
    if (stopped.load(std::memory_order_relaxed)) {
        return false;
    }
    if (!taken || !taken->isAlive() || outcome->result != LoadResult::Loaded || !outcome->page) {
        // The page was built once within its budget: a build again that failed (no helper, a
        // busy machine) ended the painting of a page that may still be painted. It counts as
        // a failure, and the next block asked tries again.
        ++failuresInARow;
        return false;
    }
    if (outcome->page->width != width || outcome->page->height != height) {
        // Its tiles would not fit the page shown.
        base::Log::warning(kHtmlViewLog,
                           "the page built again is not the one shown; no more of it is painted");
        again.reset();
        return false;
    }
    helper = std::move(taken);
    return true;
}

std::pair<std::int64_t, std::int64_t> HtmlView::Worker::bandsOf(const TileBlock& block) {
    const gfx::Rect area = block.area();
    return {static_cast<std::int64_t>(std::floor(area.origin.y / kPaintBandHeight)),
            static_cast<std::int64_t>(std::ceil(area.maxY() / kPaintBandHeight)) - 1};
}

bool HtmlView::Worker::inBandLeftBlank(const TileBlock& block) const {
    const auto [first, last] = bandsOf(block);
    for (auto band = bandFailures.lower_bound(first);
         band != bandFailures.end() && band->first <= last; ++band) {
        if (band->second >= kPaintBandFailures) {
            return true;
        }
    }
    return false;
}

HtmlView::TileAnswer HtmlView::Worker::paint(std::uint64_t pageGeneration, const TileBlock& block,
                                             const std::atomic<bool>& stopped) {
    TileAnswer answer{.generation = pageGeneration, .block = block};
    // Tiles of a page whose helper is gone (a later page replaced it) are not asked, nor those
    // of a page a later load is replacing. Nor those of a band left blank since they were
    // asked: each would have had a fresh helper fail on it (a fling asks several at once).
    if (generation != pageGeneration || stopped.load(std::memory_order_relaxed) ||
        inBandLeftBlank(block)) {
        return answer;
    }
    // Its helper failed on another block: a fresh one serves the rest.
    if (!helper && !buildAgain(stopped)) {
        if (!again && !stopped.load(std::memory_order_relaxed)) {
            answer.outcome = TileOutcome::Stopped;
        }
        return answer;
    }
    tookTiles(answer, helper->paint(block.paintRequest(), &stopped), stopped);
    return answer;
}

void HtmlView::Worker::tookTiles(TileAnswer& answer,
                                 std::optional<std::vector<gfx::PixelBuffer>> tiles,
                                 const std::atomic<bool>& stopped) {
    if (tiles) {
        answer.outcome = TileOutcome::Painted;
        answer.pixels = std::move(*tiles);
        failuresInARow = 0;
        return;
    }
    helper.reset();
    // Stopped by a later load: no failure of the page, which that load replaces.
    if (stopped.load(std::memory_order_relaxed)) {
        answer.outcome = TileOutcome::Dropped;
        return;
    }
    answer.outcome = TileOutcome::Failed;
    ++failuresInARow;
    answer.leftBlank.push_back(answer.block.area());
    // A band is what one heavy part of a page (a vast table, a run of costly borders) mostly
    // fits in: once it failed twice, the rest of it would mostly fail too, each time at the
    // cost of a fresh helper, so it is left blank and the page after it is painted.
    const auto [first, last] = bandsOf(answer.block);
    for (std::int64_t band = first; band <= last; ++band) {
        if (++bandFailures[band] != kPaintBandFailures) {
            continue;
        }
        const double top = static_cast<double>(band) * kPaintBandHeight;
        answer.leftBlank.emplace_back(0, top, std::max(width, again ? again->width : 0.0),
                                      kPaintBandHeight);
        base::Log::warning(kHtmlViewLog,
                           "blocks of tiles failed " + std::to_string(kPaintBandFailures) +
                               " times between " + std::to_string(static_cast<long long>(top)) +
                               " and " +
                               std::to_string(static_cast<long long>(top + kPaintBandHeight)) +
                               " points down the page; that part of it is left unpainted");
    }
}

/// The blocks of tiles asked of the worker and not taken yet, and the tiles the main thread
/// wants now (those of the area it last asked for). The worker drops unsent the blocks no
/// longer wanted (the screens a fling scrolled past, an area a newer one replaced, the tiles
/// of a page that was replaced) and paints the rest in the order asked: what is on screen
/// now comes next, not after the screens scrolled past.
struct HtmlView::PaintJobs {
    struct Job {
        std::uint64_t generation = 0;
        TileBlock block;
        /// The helper of the page at the time it was asked.
        std::shared_ptr<Worker> worker;
        /// Set by a later load or clear(): the paint gives up at once.
        std::shared_ptr<std::atomic<bool>> stopped;
    };

    std::mutex mutex;
    /// Oldest first.
    std::vector<Job> waiting;
    /// The page (0: none), scale and tiles (columns and rows, inclusive) wanted.
    std::uint64_t generation = 0;
    double scale = 0;
    int firstColumn = 0;
    int lastColumn = -1;
    int firstRow = 0;
    int lastRow = -1;

    bool wants(const Job& job) const {
        const TileBlock& block = job.block;
        return job.generation == generation && block.scale == scale && block.column <= lastColumn &&
               block.column + block.columns > firstColumn && block.row <= lastRow &&
               block.row + block.rows > firstRow;
    }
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

/// The tiles of every view together (main thread only): past kMaxTileBytes they go in the
/// order the header says.
class HtmlView::TileBudget {
public:
    static TileBudget& shared() {
        // Never destroyed: views may outlive the end of main.
        static TileBudget& budget = *new TileBudget();
        return budget;
    }

    void add(HtmlView* view) { m_views.push_back(view); }
    void remove(HtmlView* view) { std::erase(m_views, view); }
    /// A count that grows with every use of a view's tiles.
    std::uint64_t nextUse() { return ++m_uses; }

    std::size_t bytes() const {
        std::size_t total = 0;
        for (const HtmlView* view : m_views) {
            total += view->m_tileBytes;
        }
        return total;
    }
    /// The bytes of the anchors and link tables of every view but `except`.
    std::size_t tableBytes(const HtmlView* except = nullptr) const {
        std::size_t total = 0;
        for (const HtmlView* view : m_views) {
            total += view != except ? view->m_tableBytes : 0;
        }
        return total;
    }

    /// Drops tiles until those of all views fit the budget.
    void keepWithin() {
        std::size_t total = bytes();
        if (total <= kMaxTileBytes) {
            return;
        }
        struct Candidate {
            bool onScreen;
            std::uint64_t use;
            double distance;
            HtmlView* view;
            std::pair<int, int> tile;
        };
        std::vector<Candidate> candidates;
        for (HtmlView* view : m_views) {
            if (view->m_tiles.empty() || view->m_tileScale <= 0) {
                continue;
            }
            const bool onScreen = view->isOnScreen();
            const gfx::Rect area = view->bounds();
            const gfx::Point centre(area.midX(), area.midY());
            const double side = kTilePixels / view->m_tileScale;
            for (const auto& [tile, image] : view->m_tiles) {
                const gfx::Rect rect(tile.first * side, tile.second * side, side, side);
                // The ones a person sees stay whatever they cost.
                if (onScreen && rect.intersects(area)) {
                    continue;
                }
                candidates.push_back({onScreen, view->m_tileUse,
                                      std::hypot(rect.midX() - centre.x, rect.midY() - centre.y),
                                      view, tile});
            }
        }
        // Views off screen first, the one used longest ago first; then the farthest tiles.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.onScreen != b.onScreen) {
                return !a.onScreen;
            }
            if (!a.onScreen && a.use != b.use) {
                return a.use < b.use;
            }
            return a.distance > b.distance;
        });
        std::vector<HtmlView*> hidden;
        for (const Candidate& candidate : candidates) {
            if (total <= kMaxTileBytes) {
                break;
            }
            const std::size_t before = candidate.view->m_tileBytes;
            candidate.view->dropTile(candidate.tile);
            total -= before - candidate.view->m_tileBytes;
            if (!candidate.onScreen &&
                std::find(hidden.begin(), hidden.end(), candidate.view) == hidden.end()) {
                hidden.push_back(candidate.view);
            }
        }
        // Drawn again when next shown, which asks for the tiles that went.
        for (HtmlView* view : hidden) {
            if (view->m_pageView) {
                view->m_pageView->setNeedsDisplay();
            }
        }
    }

private:
    TileBudget() = default;

    std::vector<HtmlView*> m_views;
    std::uint64_t m_uses = 0;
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
    : m_worker(std::make_shared<Worker>()), m_paintJobs(std::make_shared<PaintJobs>()),
      m_queue(base::DispatchQueue::makeSerial("HtmlView.layout")) {
    setBackgroundColor(gfx::Color(1, 1, 1, 1));
    setAlwaysBounceVertical(true);
    TileBudget::shared().add(this);
    prepareHtmlHelper();
}

HtmlView::~HtmlView() {
    cancelBuild();
    stopLoad();
    dropHelper();
    dropTiles();
    TileBudget::shared().remove(this);
}

std::size_t HtmlView::allTileBytes() {
    return TileBudget::shared().bytes();
}

std::size_t HtmlView::allTableBytes() {
    return TileBudget::shared().tableBytes();
}

bool HtmlView::isOnScreen() const {
    const auto shownIn = window();
    if (!shownIn || !shownIn->isVisible()) {
        return false;
    }
    std::shared_ptr<View> holder;
    for (const View* view = this; view != nullptr; view = holder.get()) {
        if (view->isHidden()) {
            return false;
        }
        holder = view->superview();
    }
    return convertRectTo(bounds(), nullptr).intersects(shownIn->bounds());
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
    stopLoad();
    m_documentURL = baseURL;
    m_source = std::make_shared<Source>(Source{std::move(html), std::move(baseURL), m_resolver});
    m_completion = std::move(completion);
    m_scrollToTop = true;
    startBuild(layoutWidth());
}

void HtmlView::clear() {
    cancelBuild();
    stopLoad();
    m_source.reset();
    m_page.reset();
    m_tableBytes = 0;
    setWantedTiles(0, -1, 0, -1);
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

void HtmlView::stopLoad() {
    // A paint of the page going away ran to its deadline before the new page had the worker.
    m_loadStopped->store(true, std::memory_order_relaxed);
    m_loadStopped = std::make_shared<std::atomic<bool>>(false);
}

void HtmlView::startBuild(double width) {
    cancelBuild();
    const std::uint64_t generation = ++m_generation;
    m_building = std::make_shared<std::atomic<bool>>(false);
    m_buildingWidth = width;
    if (refuseBySize(generation)) {
        return;
    }
    BuildJob job;
    job.generation = generation;
    // The screen the page shows first (the top for a new document): the helper paints it
    // right after the build, in one pass, without waiting to be asked.
    job.firstScreen = firstScreenBlock(width);
    job.request = buildRequest(width, job.firstScreen);
    job.resolver = m_source->resolver;
    job.cancelled = m_building;
    job.stopped = m_loadStopped;
    m_queue.async(
        [weakSelf = std::weak_ptr<HtmlView>(std::static_pointer_cast<HtmlView>(shared_from_this())),
         worker = m_worker, job = std::move(job)] { buildOnWorker(weakSelf, *worker, job); });
}

bool HtmlView::refuseBySize(std::uint64_t generation) {
    const std::size_t bytes = m_source->html.size();
    if (bytes > 0 && bytes <= kMaxDocumentBytes) {
        return false;
    }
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
    const std::weak_ptr<HtmlView> weakSelf = std::static_pointer_cast<HtmlView>(shared_from_this());
    base::DispatchQueue::main().async([weakSelf, generation, result] {
        if (const auto self = weakSelf.lock()) {
            self->finishBuild(generation, nullptr, result, {});
        }
    });
    return true;
}

htmlwire::BuildRequest HtmlView::buildRequest(double width, const TileBlock& firstScreen) const {
    htmlwire::BuildRequest request;
    request.html = m_source->html;
    request.documentURL = m_source->documentURL;
    request.width = width;
    request.viewportHeight = std::max(0.0, bounds().size.height);
    request.scale = std::clamp(Screen::main().scale(), 1.0, 4.0);
    // The helper sends no more of a link table than the other views leave: a table of 16 MB
    // once came whole, and its copies in flight outlived it in the heap.
    request.maxTableBytes =
        kMaxTableBytes - std::min(kMaxTableBytes, TileBudget::shared().tableBytes(this));
    if (firstScreen.count() > 0) {
        request.firstScreen = firstScreen.paintRequest();
    }
    return request;
}

void HtmlView::buildOnWorker(const std::weak_ptr<HtmlView>& view, Worker& worker,
                             const BuildJob& job) {
    if (job.cancelled->load(std::memory_order_relaxed)) {
        return;
    }
    // The next helper is started once this load is done, first screen included.
    struct StartNext {
        bool took = false;
        ~StartNext() {
            if (took) {
                HtmlPageHelper::startNext();
            }
        }
    } startNext;
    Worker::Built built =
        worker.build(job.request, job.resolver, job.generation, job.cancelled.get());
    startNext.took = built.tookHelper;
    if (built.result == LoadResult::Cancelled) {
        return;
    }
    // The tiles of the first screen the page has (the helper cut it to the page).
    TileAnswer firstScreen{
        .generation = job.generation, .block = job.firstScreen, .firstScreen = true};
    firstScreen.block.columns = static_cast<int>(built.firstScreen.columns);
    firstScreen.block.rows = static_cast<int>(built.firstScreen.rows);
    if (!built.page) {
        // The shown page gives way to the empty one: its helper is done.
        worker.helper.reset();
        worker.again.reset();
        worker.generation = job.generation;
        firstScreen.block.columns = 0;
        firstScreen.block.rows = 0;
    }
    // The page is shown first; its first screen follows as soon as it is read.
    base::DispatchQueue::main().async([view, generation = job.generation,
                                       page = std::move(built.page), result = built.result,
                                       painted = firstScreen.block] {
        if (const auto self = view.lock()) {
            self->finishBuild(generation, page, result, painted);
        }
    });
    if (firstScreen.block.count() == 0) {
        return;
    }
    worker.tookTiles(firstScreen, worker.helper->receiveTiles(built.firstScreen, job.stopped.get()),
                     *job.stopped);
    answerTiles(view, std::move(firstScreen));
}

void HtmlView::answerTiles(const std::weak_ptr<HtmlView>& view, TileAnswer answer) {
    // Shared: a task is copyable, pixels are not.
    auto shared = std::make_shared<TileAnswer>(std::move(answer));
    base::DispatchQueue::main().async([view, shared] {
        if (const auto self = view.lock()) {
            self->tilesArrived(std::move(*shared));
        }
    });
}

HtmlView::TileBlock HtmlView::firstScreenBlock(double width) const {
    TileBlock firstScreen;
    firstScreen.scale = htmlTileScale(Screen::main().scale());
    const double side = kTilePixels / firstScreen.scale;
    const double top = m_scrollToTop ? 0 : std::max(0.0, bounds().origin.y);
    const double left = m_scrollToTop ? 0 : std::max(0.0, bounds().origin.x);
    const double height = std::max(0.0, bounds().size.height);
    if (width > 0 && height > 0) {
        firstScreen.column = static_cast<int>(std::floor(left / side));
        firstScreen.row = static_cast<int>(std::floor(top / side));
        firstScreen.columns =
            static_cast<int>(std::ceil(std::min(left + bounds().size.width, width) / side)) -
            firstScreen.column;
        firstScreen.rows = static_cast<int>(std::ceil((top + height) / side)) - firstScreen.row;
        firstScreen.columns = std::max(0, firstScreen.columns);
        firstScreen.rows =
            std::clamp(firstScreen.rows, 0, htmlRowsPerBlock(firstScreen.columns, kTilePixels));
    }
    return firstScreen;
}

std::shared_ptr<HtmlView::Page> HtmlView::makePage(const htmlwire::BuildRequest& request,
                                                   htmlwire::BuiltPage built) {
    auto made = std::make_shared<Page>();
    made->documentURL = request.documentURL;
    made->baseURL = std::move(built.baseURL);
    made->layoutWidth = request.width;
    made->size = gfx::Size(built.width, built.height);
    const std::uint32_t argb = built.background;
    made->background = gfx::Color::fromRGBA8(static_cast<std::uint8_t>(argb >> 16),
                                             static_cast<std::uint8_t>(argb >> 8),
                                             static_cast<std::uint8_t>(argb));
    for (auto& [name, y] : built.anchors) {
        // The first element of a name wins, as in a browser.
        made->anchors.emplace(std::move(name), y);
    }
    made->refused = std::move(built.refused);
    made->links = std::move(built.links);
    made->work = {built.selectorWork, built.layoutWork, built.fittedPixels};
    return made;
}

void HtmlView::finishBuild(std::uint64_t generation, std::shared_ptr<Page> page, LoadResult result,
                           TileBlock firstScreen) {
    if (generation != m_generation || result == LoadResult::Cancelled) {
        return;
    }
    m_building.reset();
    m_buildingWidth = -1;
    m_tableBytes = 0;
    if (result == LoadResult::Loaded && page) {
        // Each view's table once took up to 16 MB (4,000 links of 4 KB URLs): five views of
        // such pages took 150 MB besides their tiles.
        const std::size_t others = TileBudget::shared().tableBytes(this);
        const std::size_t left = kMaxTableBytes - std::min(kMaxTableBytes, others);
        if (const std::size_t bytes = page->tableBytes(); bytes > left) {
            const std::size_t dropped = page->keepTableWithin(left);
            // What was left out (and the frame it came in) was freed in the worker's own heap,
            // which keeps it unless told: five views of such pages kept 70 MB.
            malloc_trim(0);
            base::Log::warning(
                kHtmlViewLog, "the page's links and anchors take " + std::to_string(bytes) +
                                  " bytes, more than the views have left (" + std::to_string(left) +
                                  "); its last " + std::to_string(dropped) + " are left out");
        }
        m_tableBytes = page->tableBytes();
    }
    m_page = result == LoadResult::Loaded ? std::move(page) : nullptr;
    m_pageGeneration = generation;
    m_paintFailureTold = false;
    m_paintStopped = false;
    m_failedAreas.clear();
    // Blocks of the page this one replaces are dropped unsent.
    setWantedTiles(0, -1, 0, -1);
    dropTiles();
    // A first screen of an earlier page still on its way is no longer waited for.
    m_tilesInFlight -= std::min(m_tilesInFlight, m_firstScreenTiles);
    m_firstScreenTiles = 0;
    m_firstScreenGeneration = 0;
    if (m_page && firstScreen.count() > 0) {
        // Being painted already: in flight, and not asked for again.
        m_tileScale = firstScreen.scale;
        for (int row = firstScreen.row; row < firstScreen.row + firstScreen.rows; ++row) {
            for (int column = firstScreen.column; column < firstScreen.column + firstScreen.columns;
                 ++column) {
                ++m_pendingTiles[{column, row}];
            }
        }
        m_firstScreenGeneration = generation;
        m_firstScreenTiles = static_cast<std::size_t>(firstScreen.count());
        m_tilesInFlight += m_firstScreenTiles;
    }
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
    // Their pixels serve the next tiles received, of this view or another.
    for (auto& [tile, image] : m_tiles) {
        recycleHtmlTile(image);
    }
    m_tiles.clear();
    m_pendingTiles.clear();
    m_tileBytes = 0;
}

void HtmlView::setWantedTiles(int firstColumn, int lastColumn, int firstRow, int lastRow) {
    std::lock_guard lock(m_paintJobs->mutex);
    m_paintJobs->generation = m_page ? m_pageGeneration : 0;
    m_paintJobs->scale = m_tileScale;
    m_paintJobs->firstColumn = firstColumn;
    m_paintJobs->lastColumn = lastColumn;
    m_paintJobs->firstRow = firstRow;
    m_paintJobs->lastRow = lastRow;
}

gfx::Rect HtmlView::pageArea() const {
    // Down to the view's bottom at least: below a page shorter than the view its root's
    // background shows, as a browser's canvas does, not the view's white.
    return gfx::Rect(0, 0, std::max(m_page->size.width, m_page->layoutWidth),
                     std::max(m_page->size.height, bounds().size.height));
}

void HtmlView::paintArea(const gfx::Rect& area, double scale) {
    // A page that could not be built again after a failure keeps what it has.
    if (!m_page || m_paintStopped || !std::isfinite(scale) || area.isEmpty()) {
        return;
    }
    scale = htmlTileScale(scale);
    if (scale != m_tileScale) {
        dropTiles();
        m_tileScale = scale;
    }
    const double side = kTilePixels / scale;
    const gfx::Rect wanted = area.intersection(pageArea());
    if (wanted.isEmpty()) {
        return;
    }
    const int firstColumn = std::max(0, static_cast<int>(std::floor(wanted.minX() / side)));
    const int lastColumn = static_cast<int>(std::ceil(wanted.maxX() / side)) - 1;
    const int firstRow = std::max(0, static_cast<int>(std::floor(wanted.minY() / side)));
    const int lastRow = static_cast<int>(std::ceil(wanted.maxY() / side)) - 1;
    // Blocks asked for earlier and not sent yet are sent only if they are still wanted.
    setWantedTiles(firstColumn, lastColumn, firstRow, lastRow);
    // Whether `rect` overlaps an area that failed (more than an edge).
    const auto failed = [this](const gfx::Rect& rect) {
        constexpr double kEdge = 1e-6;
        return std::any_of(m_failedAreas.begin(), m_failedAreas.end(), [&](const gfx::Rect& gone) {
            return rect.minX() < gone.maxX() - kEdge && gone.minX() < rect.maxX() - kEdge &&
                   rect.minY() < gone.maxY() - kEdge && gone.minY() < rect.maxY() - kEdge;
        });
    };
    const auto missing = [&](const std::pair<int, int>& tile) {
        return !m_tiles.contains(tile) && !m_pendingTiles.contains(tile) &&
               !failed(gfx::Rect(tile.first * side, tile.second * side, side, side));
    };
    // The tiles missing, as one block around them: painted in one pass, one round trip.
    int minColumn = lastColumn + 1;
    int maxColumn = firstColumn - 1;
    int minRow = lastRow + 1;
    int maxRow = firstRow - 1;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (!missing({column, row})) {
                continue;
            }
            minColumn = std::min(minColumn, column);
            maxColumn = std::max(maxColumn, column);
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, row);
        }
    }
    if (minColumn > maxColumn) {
        return;
    }
    if (!failed(gfx::Rect(minColumn * side, minRow * side, (maxColumn - minColumn + 1) * side,
                          (maxRow - minRow + 1) * side))) {
        requestTileRange(minColumn, maxColumn, minRow, maxRow, scale);
        return;
    }
    // Tiles that failed are never asked again: a block for each run of missing tiles a row.
    for (int row = minRow; row <= maxRow; ++row) {
        for (int column = minColumn; column <= maxColumn;) {
            if (!missing({column, row})) {
                ++column;
                continue;
            }
            const int start = column;
            while (column <= maxColumn && missing({column, row})) {
                ++column;
            }
            requestTileRange(start, column - 1, row, row, scale);
        }
    }
}

void HtmlView::requestTileRange(int firstColumn, int lastColumn, int firstRow, int lastRow,
                                double scale) {
    TileBlock block;
    block.scale = scale;
    block.column = firstColumn;
    block.columns = lastColumn - firstColumn + 1;
    const int rowsPerBlock = htmlRowsPerBlock(block.columns, kTilePixels);
    for (int row = firstRow; row <= lastRow; row += rowsPerBlock) {
        block.row = row;
        block.rows = std::min(rowsPerBlock, lastRow - row + 1);
        requestTiles(block);
    }
}

void HtmlView::requestTiles(const TileBlock& block) {
    for (int row = block.row; row < block.row + block.rows; ++row) {
        for (int column = block.column; column < block.column + block.columns; ++column) {
            const std::pair<int, int> tile(column, row);
            if (!m_tiles.contains(tile)) {
                ++m_pendingTiles[tile];
            }
        }
    }
    m_tilesInFlight += static_cast<std::size_t>(block.count());
    {
        std::lock_guard lock(m_paintJobs->mutex);
        m_paintJobs->waiting.push_back({m_pageGeneration, block, m_worker, m_loadStopped});
    }
    const std::weak_ptr<HtmlView> weakSelf = std::static_pointer_cast<HtmlView>(shared_from_this());
    // One task a block; a task takes the block wanted most, not necessarily this one.
    m_queue.async([weakSelf, jobs = m_paintJobs] {
        std::vector<PaintJobs::Job> dropped;
        std::optional<PaintJobs::Job> job;
        {
            std::lock_guard lock(jobs->mutex);
            for (auto waiting = jobs->waiting.begin(); waiting != jobs->waiting.end();) {
                if (jobs->wants(*waiting)) {
                    ++waiting;
                } else {
                    dropped.push_back(std::move(*waiting));
                    waiting = jobs->waiting.erase(waiting);
                }
            }
            // What is left is wanted now: in the order asked.
            if (!jobs->waiting.empty()) {
                job = std::move(jobs->waiting.front());
                jobs->waiting.erase(jobs->waiting.begin());
            }
        }
        for (const PaintJobs::Job& gone : dropped) {
            answerTiles(weakSelf, {.generation = gone.generation, .block = gone.block});
        }
        if (job) {
            answerTiles(weakSelf, job->worker->paint(job->generation, job->block, *job->stopped));
        }
    });
}

void HtmlView::tilesArrived(TileAnswer answer) {
    const TileBlock& block = answer.block;
    const TileOutcome outcome = answer.outcome;
    auto& pixels = answer.pixels;
    if (!answer.firstScreen) {
        m_tilesInFlight -= std::min(m_tilesInFlight, static_cast<std::size_t>(block.count()));
    } else if (answer.generation == m_firstScreenGeneration) {
        m_tilesInFlight -= std::min(m_tilesInFlight, m_firstScreenTiles);
        m_firstScreenTiles = 0;
        m_firstScreenGeneration = 0;
    }
    // Another page's tiles are not this one's: the first screen of a page a later load replaced
    // before it was shown would fill the tiles the page shown waits for.
    if (!m_page || answer.generation != m_pageGeneration) {
        return;
    }
    const gfx::Rect area = block.area();
    // Asked again, their tiles would fail again, at any scale.
    m_failedAreas.insert(m_failedAreas.end(), answer.leftBlank.begin(), answer.leftBlank.end());
    if (block.scale == m_tileScale && (outcome != TileOutcome::Painted ||
                                       pixels.size() != static_cast<std::size_t>(block.count()))) {
        // Left pending, its tiles would never be asked again.
        for (int row = block.row; row < block.row + block.rows; ++row) {
            for (int column = block.column; column < block.column + block.columns; ++column) {
                forgetPendingTile({column, row});
            }
        }
    }
    if (outcome == TileOutcome::Failed || outcome == TileOutcome::Stopped) {
        // The helper failed (it said why in the log). Ending the page here blanked a page
        // being read, its taps and scrolling gone: it stays with the tiles it has, those that
        // failed show the background, and the delegate hears once.
        m_paintStopped = m_paintStopped || outcome == TileOutcome::Stopped;
        if (!std::exchange(m_paintFailureTold, true)) {
            if (const auto delegate = m_delegate.lock()) {
                delegate->htmlViewDidFailToPaint(*this);
            }
        }
        return;
    }
    if (block.scale != m_tileScale) {
        return;
    }
    if (pixels.size() != static_cast<std::size_t>(block.count())) {
        // Dropped by the worker (no longer wanted): asked again when drawn.
        // (Not while a build is under way: its page replaces this one.)
        if (!m_paintStopped && !m_building && m_pageView && area.intersects(bounds())) {
            m_pageView->setNeedsDisplay();
        }
        return;
    }
    bool added = false;
    auto next = pixels.begin();
    for (int row = block.row; row < block.row + block.rows; ++row) {
        for (int column = block.column; column < block.column + block.columns; ++column, ++next) {
            const std::pair<int, int> tile(column, row);
            // A tile two blocks held is taken from the first to arrive.
            if (!forgetPendingTile(tile) || m_tiles.contains(tile)) {
                continue;
            }
            m_tileBytes += next->byteCount();
            m_tiles.emplace(tile, gfx::Image(std::move(*next), block.scale));
            added = true;
        }
    }
    if (added && m_pageView) {
        m_pageView->setNeedsDisplay();
    }
    m_tileUse = TileBudget::shared().nextUse();
    TileBudget::shared().keepWithin();
}

bool HtmlView::forgetPendingTile(const std::pair<int, int>& tile) {
    const auto found = m_pendingTiles.find(tile);
    if (found == m_pendingTiles.end()) {
        return false;
    }
    if (--found->second == 0) {
        m_pendingTiles.erase(found);
    }
    return true;
}

bool HtmlView::dropTile(const std::pair<int, int>& tile) {
    const auto found = m_tiles.find(tile);
    if (found == m_tiles.end()) {
        return false;
    }
    const auto* pixels = found->second.pixels();
    m_tileBytes -= pixels != nullptr ? std::min(m_tileBytes, pixels->byteCount()) : 0;
    recycleHtmlTile(found->second);
    m_tiles.erase(found);
    return true;
}

void HtmlView::drawDocument(gfx::Canvas& canvas, const gfx::Rect& clip) {
    if (!m_page) {
        return;
    }
    // The tiles' scale is the canvas's: device pixels a point.
    const gfx::AffineTransform transform = canvas.currentTransform();
    const double scale =
        std::max(std::hypot(transform.a, transform.b), std::hypot(transform.c, transform.d));
    paintArea(clip, scale);
    m_tileUse = TileBudget::shared().nextUse();
    canvas.save();
    canvas.clipToRect(clip);
    // Where no tile is (on its way, dropped, or of a block that failed) the page's own
    // background shows, not a hole of the view's.
    canvas.setFillColor(m_page->background);
    canvas.fillRect(pageArea().intersection(clip));
    const double side = kTilePixels / m_tileScale;
    for (const auto& [tile, image] : m_tiles) {
        const gfx::Rect rect(tile.first * side, tile.second * side, side, side);
        if (rect.intersects(clip)) {
            canvas.drawImage(image, htmlViewOnDevicePixels(rect, transform));
        }
    }
    canvas.restore();
}

void HtmlView::tapAtDocumentPoint(gfx::Point point) {
    if (!m_page) {
        return;
    }
    // The last link in paint order lies over the others.
    const auto& links = m_page->links;
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
        if (std::any_of(link->rects.begin(), link->rects.end(),
                        [point](const auto& rect) { return rect.contains(point.x, point.y); })) {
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
