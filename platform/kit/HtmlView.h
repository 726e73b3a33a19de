#pragma once

// A view that shows an HTML document (the stand-in for the platform's web view). It scrolls
// vertically. The document is parsed, laid out by litehtml and painted into tiles by a helper
// process (see "Where the document lives"); the view draws those tiles and answers taps from
// the helper's link table.
//
// What a document can reach:
// - The view never reaches the network, never reads a file and runs no scripts (script elements
//   are kept as inert text). Every resource of the document (pictures, style sheets, imported
//   style sheets) is resolved against the base URL and read only through the resource resolver
//   its owner gives it. A `file:` URL is refused before the resolver sees it; a relative path
//   ("../x") only ever becomes a URL, never a path; a `data:` URL is decoded by the view when
//   it is at most kMaxDataURLBytes long. Without a resolver nothing is read.
// - Nothing navigates by itself: a tapped link and a submitted form are handed to the delegate
//   (only on a user's tap, with the URL resolved against the base), which decides what happens.
//   Resolution follows RFC 3986: a scheme is case-insensitive and handed on in lower case
//   ("HTTPS://x" is "https://x"), and a colon after anything but scheme characters belongs to
//   a relative path ("topic/a:b.html").
//
// Where the document lives: parsing, styling, layout and painting run in a helper process
// (see HtmlPageClient.h and HtmlPageProtocol.h), one process per build, forked for it by the
// page helper launcher (tessivane-html, see HtmlLauncherClient.h), one forked ahead so that a
// load does not wait for it. The kernel holds it to a processor-time budget for each
// build and each block of tiles and to a memory budget (see htmlwire/HtmlLimits.h); the view
// waits for a build with its first screen, and for a block of tiles, as long as the helper makes
// progress (takes processor time): one that takes none for kHtmlStallSeconds is ended (the time
// the resolver takes to read its resources is the view's, not the helper's), so that a page
// starved by a busy machine is shown late rather than refused; a later load or clear() stops
// either at once. A document that overruns
// a limit while it is built, or a helper that ends, hangs or sends anything malformed then, gives a
// refusal (TooLarge when it ran out of memory, else TooComplex) and an empty page, with one log
// line; the application itself never grows or stops. A page once shown stays whole whatever happens
// while its tiles are painted: when its helper fails on a block of tiles (overruns the block's
// budget, ends, sends anything malformed; one log line), the page keeps its size, link table,
// scrolling and the tiles it has; the tiles of that block show the page's background and are
// never asked again (at any scale), and the delegate hears of it once for the page
// (htmlViewDidFailToPaint). The other tiles are painted by a fresh helper that builds the same
// document again, without a first screen. What fails is left out, and no more than that: the
// page is cut into bands kPaintBandHeight points tall from its top, and a band in which blocks
// of tiles failed kPaintBandFailures times (a block counts in each band it reaches into) is left
// blank (one log line) while the rest of the page is painted, so that a heavy part of a page (a
// vast table, a run of costly borders) costs at most that many fresh helpers a band, and the
// text after it is still painted. A page whose helpers fail wherever they are asked is not
// built again for every step of a scroll: once blocks failed kMaxPaintFailuresInARow times with
// none painted between (three bands' worth: a heavy part that reaches over three bands is taken
// for such a page), nothing more of it is painted (one log line). A build again that fails (no
// helper could be started, or it made no progress) counts as such a failure, and
// the next block asked tries again; one that gives the page another size ends its painting at once
// (its tiles would not fit the page shown). The helper reads no file and reaches no network for a
// document: it asks the view for every resource, and the view answers through the resolver, on its
// worker. It runs confined (html/sandbox/HtmlHelperSandbox.h: seccomp, Landlock, no capabilities,
// namespaces where the system allows them), so that a document that took it over could not do so
// either.
//
// What the view keeps of a built document: its size, base URL, anchors, refused resources, the
// work it took, its link table (every link and submit button of the document, each with what a
// tap on it does and its boxes: one a line, those of one line merged, a few dozen at most), and
// tiles the helper painted (kTilePixels device pixels square at the scale of the
// canvas they are drawn on). The anchors and link tables of all views together take at most
// kMaxTableBytes: a page installed when the others leave less than its table takes keeps its
// anchors and the links that fit, in paint order, and leaves the rest out (one log line; a
// link left out does nothing when tapped). The tiles of all views together take at most
// kMaxTileBytes: past it, the tiles of views not on screen go first (not in a visible window,
// hidden, or out of their window's sight; the view used longest ago first), then those out of the
// bounds of the views on screen, the farthest first; the tiles over the bounds of a view on screen
// stay, whatever they cost. A view whose tiles went asks for them again when it is next drawn (its
// drawing is marked dirty). The main thread only draws tiles and looks taps up in the table
// (of the links with a box under the tap, the last in paint order wins); it never calls litehtml.
// The first screen (the view's bounds, the top for a new document) is named in the build: the
// helper paints it in one pass right after the page and sends its tiles unasked. Tiles not painted
// yet are asked for, all those of one area in one request (the helper paints them in one pass too),
// and drawn when they arrive (isPainting() says whether any is still under way). What is on
// screen now comes first: the worker sends a request only while its tiles are in the area last
// asked for (a screen scrolled past, or the area of a page replaced since, is dropped unsent and
// asked again if it is drawn again), in the order asked, so that a fling paints the screen it
// ends on next, not the ones it passed.
//
// Threads: the conversation with the helper runs on the view's own serial queue, never on the
// main thread; results come back on the main queue. The page shown so far stays until its
// replacement is ready; a load or a new width started meanwhile supersedes the one under way,
// which stops early. The resolver is called on that worker.
//
// Test programs, benchmarks and fuzzers, which live elsewhere than the application, name the
// helper with setHelperProgram(); a helper that cannot be started gives TooComplex and one log
// line.
//
// Budget (each refusal logs one line; nothing is thrown, crashes, hangs or freezes the window):
// - on the text: over kMaxDocumentBytes the document shows as an empty page;
// - on the tree the parser really builds (counted before anything is styled): deeper than
//   kMaxNestingDepth, more than kMaxElements elements, kMaxWords words or kMaxTextRuns elements
//   of text (words, Chinese and Japanese characters, runs of white space, comments; see
//   HtmlLimits.h), more parse work than kMaxParseBytes / kMaxParseSeconds or more than
//   kMaxParseErrors markup errors: an empty page;
// - on the styled tree: tables nested deeper than kMaxTableNesting or floats deeper than
//   kMaxFloatNesting, more than kMaxSelectorWork selector tests or kMaxLayoutWork layout
//   steps: an empty page;
// - a word longer than kMaxRunCharacters characters is cut into pieces that lines may break
//   between; a tile fills only the glyphs over its part of a line;
// - a resource over kMaxResourceBytes or past kMaxPageResourceBytes of the page's resources
//   together (the resolver is told what is left, and reads nothing larger), pictures beyond
//   kMaxImages, style sheets beyond kMaxStyleSheets or kMaxStyleSheetBytes in all (imports
//   included) are left out; the rest shows;
// - pictures are decoded when a paint draws them, each at the size it is drawn, and a page holds
//   at most kMaxImagePixels of them decoded at once (those drawn longest ago are let go, and
//   decoded again when scrolled back to); one whose drawn size alone is over it is left out;
// - a style declaration a browser would drop (an unknown function or colour, a value over
//   kMaxStyleValueBytes) is left out, and the one declared before it holds;
// - one tile paints backgrounds (colours and tiled pictures) over at most
//   kMaxBackgroundScreens times its area, and borders over at most kMaxBorderScreens times
//   its area; boxes beyond that are left unpainted (their background, or their border);
// - a table cell spans at most kMaxTableSpan rows and columns.
//
// Main thread only. Make it with std::make_shared.

#include "platform/base/Bytes.h"
#include "platform/base/DispatchQueue.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/htmlwire/HtmlLoad.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {
class Canvas;
}

namespace kit {

namespace htmlwire {
struct BuildRequest;
struct BuiltPage;
struct PaintRequest;
} // namespace htmlwire

class HtmlView;
struct HtmlHelperSettings;

/// What the view hands on; every member has a default that does nothing.
class HtmlViewDelegate {
public:
    virtual ~HtmlViewDelegate() = default;
    /// The user tapped a link; `url` is absolute (resolved against the base).
    virtual void htmlViewDidActivateLink(HtmlView& view, const std::string& url) {
        static_cast<void>(view);
        static_cast<void>(url);
    }
    /// The user submitted a form: its action resolved against the base, with the form's named
    /// fields as a query (the GET form).
    virtual void htmlViewDidSubmitForm(HtmlView& view, const std::string& url) {
        static_cast<void>(view);
        static_cast<void>(url);
    }
    /// Some of the shown page could not be painted (its helper overran a tile's budget, ended
    /// or sent anything malformed): the page stays, and the tiles that failed show the view's
    /// background. Once a page, however many tiles fail.
    virtual void htmlViewDidFailToPaint(HtmlView& view) { static_cast<void>(view); }
};

class HtmlView : public ScrollView {
public:
    // The caps (see the header and HtmlLimits.h), as the view's own.
    static constexpr auto kMaxDocumentBytes = HtmlCaps::kMaxDocumentBytes;
    static constexpr auto kMaxNestingDepth = HtmlCaps::kMaxNestingDepth;
    static constexpr auto kMaxElements = HtmlCaps::kMaxElements;
    static constexpr auto kMaxWords = HtmlCaps::kMaxWords;
    static constexpr auto kMaxTextRuns = HtmlCaps::kMaxTextRuns;
    static constexpr auto kMaxRunCharacters = HtmlCaps::kMaxRunCharacters;
    static constexpr auto kMaxParseBytes = HtmlCaps::kMaxParseBytes;
    static constexpr auto kMaxParseSeconds = HtmlCaps::kMaxParseSeconds;
    static constexpr auto kMaxParseErrors = HtmlCaps::kMaxParseErrors;
    static constexpr auto kMaxTableNesting = HtmlCaps::kMaxTableNesting;
    static constexpr auto kMaxFloatNesting = HtmlCaps::kMaxFloatNesting;
    static constexpr auto kMaxSelectorWork = HtmlCaps::kMaxSelectorWork;
    static constexpr auto kMaxLayoutWork = HtmlCaps::kMaxLayoutWork;
    static constexpr auto kMaxResourceBytes = HtmlCaps::kMaxResourceBytes;
    static constexpr auto kMaxDataURLBytes = HtmlCaps::kMaxDataURLBytes;
    static constexpr auto kMaxImages = HtmlCaps::kMaxImages;
    static constexpr auto kMaxImagePixels = HtmlCaps::kMaxImagePixels;
    static constexpr auto kMaxStyleSheets = HtmlCaps::kMaxStyleSheets;
    static constexpr auto kMaxStyleSheetBytes = HtmlCaps::kMaxStyleSheetBytes;
    static constexpr auto kMaxBackgroundScreens = HtmlCaps::kMaxBackgroundScreens;
    static constexpr auto kMaxBorderScreens = HtmlCaps::kMaxBorderScreens;
    static constexpr auto kMaxTableSpan = HtmlCaps::kMaxTableSpan;
    static constexpr auto kMaxPageResourceBytes = HtmlCaps::kMaxPageResourceBytes;
    /// The side of a painted tile, in device pixels, and the bytes of tiles all views keep
    /// together (a phone's screen is 18 tiles, 4.5 MB).
    static constexpr auto kTilePixels = HtmlCaps::kTilePixels;
    static constexpr std::size_t kMaxTileBytes = kHtmlMaxTileBytes;
    /// The bytes the anchors and link tables of all views keep together (their strings and
    /// boxes): a page whose table is over what is left has its last anchors and links left
    /// out, with one log line.
    static constexpr std::size_t kMaxTableBytes = kHtmlMaxTableBytes;
    /// What is left blank when the page's helpers fail on its tiles (see the header): the page
    /// is cut into bands kPaintBandHeight points tall from its top; a band in which blocks of
    /// tiles failed kPaintBandFailures times is left blank, and once blocks failed
    /// kMaxPaintFailuresInARow times with none painted between, nothing more of the page is.
    static constexpr double kPaintBandHeight = kHtmlPaintBandHeight;
    static constexpr int kPaintBandFailures = kHtmlPaintBandFailures;
    static constexpr int kMaxPaintFailuresInARow = kHtmlMaxPaintFailuresInARow;

    using LoadResult = HtmlLoadResult;
    using LoadCompletion = std::function<void(LoadResult)>;

    HtmlView();
    ~HtmlView() override;

    /// The helper program every view starts (empty: tessivane-html beside the running
    /// program). Any thread; a helper started ahead with another program is dropped.
    static void setHelperProgram(std::string path);
    /// The helper's program and limits (tests lower them); zero values take the defaults.
    static void setHelperSettings(const HtmlHelperSettings& settings);

    /// How resources are read; called on the view's worker (see the header).
    void setResourceResolver(HtmlResourceResolver resolver);
    void setDelegate(std::weak_ptr<HtmlViewDelegate> delegate) { m_delegate = std::move(delegate); }

    /// Shows `html` (UTF-8) with `baseURL` as the document's URL: a helper parses it, reads its
    /// resources (through the resolver, on the view's worker) and lays it out at the view's
    /// width, then the view shows it scrolled to the top and calls `completion` on the main
    /// thread. A refused document shows an empty
    /// page (see the header).
    void loadHTML(std::string html, std::string baseURL, LoadCompletion completion = {});
    /// Whether a load or a layout at a new width is under way.
    bool isLoading() const { return m_building != nullptr; }
    /// Whether tiles asked for are still being painted, including tiles no longer wanted (a
    /// new page or scale): drawDocument and scrolling ask for the tiles they miss; tests wait
    /// for this to turn false before they look.
    bool isPainting() const { return m_tilesInFlight > 0; }
    /// Asks for the tiles of `area` (document coordinates) at `scale` pixels a point that are
    /// not painted yet, as drawDocument does.
    void paintArea(const gfx::Rect& area, double scale);
    /// Shows an empty page (a load under way is dropped).
    void clear();
    /// Whether a document (not the empty page) is shown.
    bool hasDocument() const;
    /// The URL of the document shown or being loaded.
    const std::string& documentURL() const { return m_documentURL; }
    /// The base URL relative references resolve against (the document URL, or its <base>).
    std::string baseURL() const;
    /// `reference` resolved against the base URL.
    std::string resolveURL(std::string_view reference) const;

    /// The size of the document shown, laid out at the view's width.
    gfx::Size documentSize() const;
    /// Draws the painted tiles of the part `clip` of the document (document coordinates) with
    /// the document's origin at the canvas's origin, at the canvas's scale; nothing outside
    /// `clip` is drawn. Tiles not painted yet are asked for (and left out of this drawing).
    void drawDocument(gfx::Canvas& canvas, const gfx::Rect& clip);
    /// What a tap at `point` (document coordinates) does, from the link table: a link or a
    /// form goes to the delegate.
    void tapAtDocumentPoint(gfx::Point point);
    /// The selector tests and layout steps the shown document took, and the pixels its pictures
    /// shown smaller than they are take at their shown size (benchmarks, logs).
    struct Work {
        std::uint64_t selectorWork = 0;
        std::uint64_t layoutWork = 0;
        std::uint64_t fittedPixels = 0;
    };
    Work work() const;
    /// The top (document coordinates) of the element the fragment `name` names: its id, or the
    /// name of an <a name=...>. Nothing when the document has no such element.
    std::optional<double> anchorPosition(std::string_view name) const;
    /// Scrolls so that the anchor `name` is at the top (as far as the document allows);
    /// false, and no scrolling, when there is no such anchor.
    bool scrollToAnchor(std::string_view name);

    /// URLs the document asked for and the view refused or could not read (tests, logs).
    const std::vector<std::string>& refusedResources() const;
    /// The bytes of the tiles this view keeps, and of those all views keep (tests, benchmarks).
    std::size_t tileBytes() const { return m_tileBytes; }
    static std::size_t allTileBytes();
    /// The bytes of the anchors and link tables all views keep (tests, benchmarks).
    static std::size_t allTableBytes();
    /// Whether the view can be seen: in a visible window, no ancestor hidden, and some of it
    /// within the window's bounds.
    bool isOnScreen() const;

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;

private:
    class PageView;
    struct Source;
    struct Page;
    struct Worker;
    struct PaintJobs;
    /// A block of tiles the helper paints in one pass: columns x rows from (column, row).
    struct TileBlock {
        int column = 0;
        int row = 0;
        int columns = 0;
        int rows = 0;
        double scale = 0;

        int count() const { return columns * rows; }
        /// The helper's request to paint it.
        htmlwire::PaintRequest paintRequest() const;
        /// What it covers of the page, in points.
        gfx::Rect area() const;
    };
    /// What came of a block of tiles asked of the worker.
    enum class TileOutcome {
        Painted,
        /// Not sent: no longer wanted, of a page no longer shown or in a band left blank.
        Dropped,
        /// The helper failed on it: its tiles (and its band's, see leftBlank) are never asked
        /// again.
        Failed,
        /// Not sent: the page's helpers kept failing, or it could not be built again; nothing
        /// more is asked.
        Stopped,
    };
    /// What the worker answers for a block of tiles asked of it, or for a build's first screen.
    struct TileAnswer {
        std::uint64_t generation = 0;
        TileBlock block;
        /// Its tiles row by row: all of them, or none when it was not painted.
        std::vector<gfx::PixelBuffer> pixels{};
        TileOutcome outcome = TileOutcome::Dropped;
        /// Whether it is the first screen the build painted unasked.
        bool firstScreen = false;
        /// When it failed: the areas of the page (document coordinates) never asked again.
        std::vector<gfx::Rect> leftBlank{};
    };
    /// What a build on the worker is given.
    struct BuildJob;

    void startBuild(double width);
    /// Shows the empty page when the document's size alone refuses it (no helper is needed);
    /// false when it may be built.
    bool refuseBySize(std::uint64_t generation);
    /// The helper's request to build the document at `width`, with the first screen it
    /// paints right after it.
    htmlwire::BuildRequest buildRequest(double width, const TileBlock& firstScreen) const;
    /// Builds the page on the worker, hands it to the view, then its first screen.
    static void buildOnWorker(const std::weak_ptr<HtmlView>& view, Worker& worker,
                              const BuildJob& job);
    /// The tiles of the screen a build at `width` shows first (the top for a new document).
    TileBlock firstScreenBlock(double width) const;
    /// What the view keeps of a page the helper built for `request` (on the worker).
    static std::shared_ptr<Page> makePage(const htmlwire::BuildRequest& request,
                                          htmlwire::BuiltPage built);
    void finishBuild(std::uint64_t generation, std::shared_ptr<Page> page, LoadResult result,
                     TileBlock firstScreen);
    void cancelBuild();
    /// Stops what the worker does for the load shown or under way (a later load or clear()
    /// replaces it): its helper's paints and first screen give up at once.
    void stopLoad();
    /// Asks the worker for `block` (its tiles are in flight from now).
    void requestTiles(const TileBlock& block);
    /// What the worker answered for a block of tiles.
    void tilesArrived(TileAnswer answer);
    /// Hands `answer` to the view on the main thread (from the worker).
    static void answerTiles(const std::weak_ptr<HtmlView>& view, TileAnswer answer);
    /// Asks for the tiles from (firstColumn, firstRow) to (lastColumn, lastRow), inclusive, in
    /// blocks the helper may paint in one pass.
    void requestTileRange(int firstColumn, int lastColumn, int firstRow, int lastRow, double scale);
    /// Tells the worker which page and tiles are wanted now (no page: nothing).
    void setWantedTiles(int firstColumn, int lastColumn, int firstRow, int lastRow);
    class TileBudget;

    void dropTiles();
    /// The part of the document its tiles cover: the page, down to the view's bottom at least.
    gfx::Rect pageArea() const;
    /// One block holding `tile` is no longer in flight; false when none was.
    bool forgetPendingTile(const std::pair<int, int>& tile);
    /// Drops one tile; false when there is none.
    bool dropTile(const std::pair<int, int>& tile);
    void dropHelper();
    void handOnLink(const std::string& url);
    void handOnForm(const std::string& url);
    void ensurePageView();
    void updatePageView();
    double layoutWidth() const;

    std::shared_ptr<Source> m_source;
    /// The page shown (only loaded pages), and its generation.
    std::shared_ptr<const Page> m_page;
    std::uint64_t m_pageGeneration = 0;
    /// The helper of the shown page and what it serves: touched on the worker only.
    std::shared_ptr<Worker> m_worker;
    /// Painted tiles of the shown page by column and row, at m_tileScale.
    std::map<std::pair<int, int>, gfx::Image> m_tiles;
    /// Tiles asked for and not arrived, with the number of blocks in flight that hold each.
    std::map<std::pair<int, int>, int> m_pendingTiles;
    /// Tiles asked of the worker and not answered yet, including ones no longer wanted.
    std::size_t m_tilesInFlight = 0;
    /// The blocks asked for and what is wanted now, shared with the worker.
    std::shared_ptr<PaintJobs> m_paintJobs;
    /// The blocks the helper failed on and the bands left blank (document coordinates): their
    /// tiles, at any scale, are never asked again; the background shows.
    std::vector<gfx::Rect> m_failedAreas;
    /// Whether the delegate heard that the shown page could not all be painted, and whether
    /// nothing more of it can be (its helpers kept failing, or it could not be built again).
    bool m_paintFailureTold = false;
    bool m_paintStopped = false;
    /// The first screen the shown page's build is painting (counted in m_tilesInFlight).
    std::uint64_t m_firstScreenGeneration = 0;
    std::size_t m_firstScreenTiles = 0;
    double m_tileScale = 0;
    std::size_t m_tileBytes = 0;
    /// The bytes of the shown page's anchors and link table (see kMaxTableBytes).
    std::size_t m_tableBytes = 0;
    /// When the view last drew or was given tiles (the budget's count of uses).
    std::uint64_t m_tileUse = 0;
    std::shared_ptr<PageView> m_pageView;
    std::weak_ptr<HtmlViewDelegate> m_delegate;
    HtmlResourceResolver m_resolver;
    std::string m_documentURL;
    base::DispatchQueue m_queue;
    /// The build under way (its cancel flag), its generation and width.
    std::shared_ptr<std::atomic<bool>> m_building;
    /// Set when the load shown or under way is replaced (see stopLoad()).
    std::shared_ptr<std::atomic<bool>> m_loadStopped = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t m_generation = 0;
    double m_buildingWidth = -1;
    LoadCompletion m_completion;
    /// Whether the next finished build scrolls to the top (a new document, not a new width).
    bool m_scrollToTop = false;
};

} // namespace kit
