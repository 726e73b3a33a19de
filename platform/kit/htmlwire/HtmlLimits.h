#pragma once

// Every limit a web page is held to, in one place. A limit holds a page to what it costs
// (processor time, memory, what it keeps), never to how it is written or how busy the machine
// is. Each is enforced where this says:
// - what a document may be (HtmlCaps): counted in the page helper as it builds the document
//   (html/HtmlTreeCount.h, html/HtmlPageContainer.h); a document over a cap is refused, or what
//   is over it is left out (HtmlView.h says which);
// - what a page may cost in processor time: the helper's own timer, and the launcher's watch
//   where code run in a helper cannot reach it, from the budget the application grants it for
//   each request (html/process/HtmlHelperLimits.h, html/process/HtmlHelperLauncher.h,
//   htmlhost/HtmlLauncherClient.h);
// - what a helper process may hold: memory, threads and the processor time of its whole life,
//   set by the kernel (html/process/HtmlHelperLimits.h);
// - how long the application waits: only on a helper or a launcher that takes no processor time
//   (the stall), and the pauses between launchers that keep ending (htmlhost/);
// - what the views keep (tiles, link tables) and when painting a page whose helpers fail stops
//   (HtmlView.h);
// - what a helper may send: link addresses and tables (htmlwire/HtmlPageProtocol.h, which holds
//   the frame caps of the protocol besides).
//
// Budgets are for release builds. Sanitized and unoptimised builds run the same code several
// times slower: every processor budget scales by kHtmlBudgetScale (set by the build); the stall,
// which waits for no work, does not.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kit {

// What a document may be ----------------------------------------------------------------------

struct HtmlCaps {
    static constexpr std::size_t kMaxDocumentBytes = 512 * 1024;
    static constexpr std::size_t kMaxNestingDepth = 128;
    static constexpr std::size_t kMaxElements = 4'000;
    /// Words of the text: runs of letters and digits (a word longer than kMaxRunCharacters
    /// counts a word a piece). Chinese and Japanese characters, white space, comments and the
    /// text of a script are no words.
    static constexpr std::size_t kMaxWords = 16'000;
    /// The elements litehtml makes of the text: words, each Chinese or Japanese character (lines
    /// break between them), each run of white space of up to kMaxRunCharacters (one space on
    /// screen where it collapses; where it is kept as written, each line feed and tab alone),
    /// comments and a script's text.
    static constexpr std::size_t kMaxTextRuns = 40'000;
    static constexpr std::size_t kMaxRunCharacters = 64;
    static constexpr std::size_t kMaxParseBytes = 48 * 1024 * 1024;
    /// Processor time of the parse (sanitized builds scale it as the helper's budgets).
    static constexpr double kMaxParseSeconds = 0.2;
    static constexpr std::size_t kMaxParseErrors = 2'000;
    static constexpr std::size_t kMaxTableNesting = 6;
    static constexpr std::size_t kMaxFloatNesting = 8;
    static constexpr std::size_t kMaxSelectorWork = 800'000;
    static constexpr std::size_t kMaxLayoutWork = 150'000;
    static constexpr std::size_t kMaxResourceBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxDataURLBytes = 256 * 1024;
    static constexpr std::size_t kMaxImages = 64;
    /// The pixels of the pictures a page holds decoded at once, each at the size it is drawn
    /// (those of the tiles being painted; those drawn longest ago are let go to make room, and
    /// decoded again from their files when drawn again). A picture whose copy at its drawn
    /// size alone takes more is left out.
    static constexpr std::uint64_t kMaxImagePixels = 4'000'000;
    static constexpr std::size_t kMaxStyleSheets = 16;
    static constexpr std::size_t kMaxStyleSheetBytes = 512 * 1024;
    /// The longest value a gradient, background or border is read from (a page's longest is a
    /// few hundred characters), and the longest colour (a few dozen): a longer declaration is
    /// left out, as a browser leaves out what it cannot read (reading it again for every element
    /// would cost the square of a sheet's size). Style blocks (@media in @supports ...) nest at
    /// most kMaxStyleNesting deep; deeper ones are left out.
    static constexpr std::size_t kMaxStyleValueBytes = 2048;
    static constexpr std::size_t kMaxColorBytes = 256;
    static constexpr int kMaxStyleNesting = 8;
    static constexpr double kMaxBackgroundScreens = 12;
    static constexpr double kMaxBorderScreens = 12;
    static constexpr std::size_t kMaxTableSpan = 64;
    /// The bytes of all of a page's resources together, counted before each is read: as many
    /// as the pixels kMaxImagePixels allows would take stored without any compression, and
    /// every style sheet besides (about 16.5 MB). The helper keeps the pictures' files (a
    /// picture scrolled back to is decoded again from its file), so this is also what they
    /// hold. A picture's file is far smaller than its pixels, and ordinary pages (the help
    /// page, the wall's) bring far less in all, so only a page that asks for much more reaches
    /// it; what lies past it is left out unread.
    static constexpr std::size_t kMaxPageResourceBytes =
        static_cast<std::size_t>(kMaxImagePixels) * 4 + kMaxStyleSheetBytes;
    /// The side of a painted tile, in device pixels.
    static constexpr int kTilePixels = 256;
};

// What a page may cost in processor time ------------------------------------------------------

#ifndef TSN_HTML_BUDGET_SCALE
#define TSN_HTML_BUDGET_SCALE 1
#endif
inline constexpr double kHtmlBudgetScale = TSN_HTML_BUDGET_SCALE;

/// Processor time one build and the painting of its first screen may take together: the
/// heaviest legitimate documents (every cap nearly reached: 4,000 elements, 16,000 words, a
/// 500 KB word) take 40-90 ms with their first screen on a quiet machine, a 15,000-word article
/// in any source formatting 50-110 ms (measured, release build, the helper's heap warmed). The
/// budget is over five times that, so that a busy machine (other processes taking caches and
/// memory bandwidth, the helper's time running slower) still shows every legitimate page; a
/// hostile one is refused within about 0.55 s of wall time on a quiet machine (the budget, the
/// timer's tick, the helper's end seen by the view, the view told of it), later on a busy one.
inline constexpr double kHtmlBuildSeconds = 0.5 * kHtmlBudgetScale;
/// Processor time one tile may take to paint (the help page takes well under a millisecond a
/// tile, the heaviest legitimate tiles a few), and the most one block painted in one pass may
/// take, however many tiles it holds: the heaviest blocks measured (release build, a phone's
/// width and a 1280-point one at 2 pixels a point, every page of the worst-case corpus and the
/// help page and a 10,000-word article, blocks of a screen and of the most tiles a block may
/// hold) took 0.10 s for legitimate pages (16,000 words of text, 126 tiles) and 0.14 s for any
/// page (inline elements nested 124 deep); a screen's block under 0.08 s. A block has the
/// build's budget, so that no request may claim more than a build may.
inline constexpr double kHtmlTileSeconds = 0.2 * kHtmlBudgetScale;
inline constexpr double kHtmlBlockSeconds = kHtmlBuildSeconds;
/// The share of a paint's processor budget its pictures may take to decode: a decode starts
/// only while they have taken less, so that the one then under way (tens of milliseconds at
/// the decoder's caps) and the rest of the paint still fit.
inline constexpr double kHtmlPictureDecodeShare = 0.5;
/// The launcher's watch (see HtmlHelperLauncher.h): a request may take this many times its
/// budget before its helper is ended (a legitimate one ends at its budget by its own timer; the
/// rest is room for the watch's tick), plus kHtmlIdleSeconds for what the helper does between
/// two requests (sending what it painted and reading the next request take a few
/// milliseconds), which is all a helper may take once its request is answered; a starting one
/// may take kHtmlStartSeconds before its first request (its warm-up builds and paints a page).
inline constexpr double kHtmlWatchRequestFactor = 1.25;
inline constexpr double kHtmlIdleSeconds = 0.2 * kHtmlBudgetScale;
inline constexpr double kHtmlStartSeconds = 5 * kHtmlBudgetScale;
/// How often the launcher reads its helpers' processor clocks: while one runs a request, and
/// while all wait (a helper that spins while it waits is found within this). Between two
/// readings a helper may take a tick for each of its threads (kHtmlHelperTasks at most): 80 ms
/// past its allowance while a request runs.
inline constexpr int kHtmlWatchBusyTickMs = 5;
inline constexpr int kHtmlWatchIdleTickMs = 25;

/// The processor budget of a block of `tiles` tiles of `tileSeconds` each: theirs, at most
/// kHtmlBlockSeconds (a larger tile budget, which tests set, holds for one tile at least).
inline double htmlBlockSeconds(std::size_t tiles, double tileSeconds) {
    const double all = tileSeconds * static_cast<double>(tiles);
    const double most = tileSeconds > kHtmlBlockSeconds ? tileSeconds : kHtmlBlockSeconds;
    return all < most ? all : most;
}

// What a helper process may hold --------------------------------------------------------------

/// The processor time of a helper's whole life (its RLIMIT_CPU, soft and hard).
inline constexpr double kHtmlLifetimeSeconds = 600 * kHtmlBudgetScale;
/// The tasks (threads and processes) a helper may have where the kernel counts them for it:
/// its own thread and those Pango and glib start (a handful).
inline constexpr unsigned kHtmlHelperTasks = 16;
/// Memory one helper may take beyond what it holds when it starts serving.
inline constexpr std::size_t kHtmlMemoryBudgetBytes = std::size_t{512} << 20;
/// The heap a helper touches before it says it is ready (see prefaultHtmlHelperHeap), out of
/// its memory budget: a build then takes pages it holds already (a fresh page costs a fault,
/// 10-20 microseconds where the machine is virtual and busy), and most pages need less (the
/// wall's help page: under 3 MB). Each helper holds it.
inline constexpr std::size_t kHtmlPrefaultedHeapBytes = std::size_t{8} << 20;

// How long the application waits --------------------------------------------------------------

/// How long a helper or the launcher the view waits on may take no processor time before it
/// is taken to hang (stopped, or blocked on what will not come) and is ended. A process that
/// runs at all within it is waited for: a page starved by a busy machine is shown late, not
/// refused; and a launcher stopped while a page waits is replaced once it has passed (the bench
/// shows the second page after the stop about 2.3 s after it). The time the application spends
/// reading a resource the helper asked for is the application's, not a stall.
inline constexpr double kHtmlStallSeconds = 2;
/// The pause before a launcher is started again after one ended, doubled with each that ends
/// before a helper is handed to a load, up to kHtmlLauncherLongestPauseTimes the first (3.2 s):
/// a launcher that keeps ending would otherwise be started hundreds of times a second. A load
/// waits through the pauses, which never refuse it.
inline constexpr std::chrono::milliseconds kHtmlLauncherFirstPause{100};
inline constexpr int kHtmlLauncherLongestPauseTimes = 32;
/// Launchers that ended in a row before the log says so.
inline constexpr int kHtmlLauncherEndsToLog = 3;
/// Launchers that end while one load waits before that load is refused: the pauses between
/// them (0.1 s to 3.2 s, 9.5 s in all) are waited through, so that a launcher killed or
/// stopped while it starts, again and again, still serves the page; a program that can never
/// get ready does not hold the page for ever.
inline constexpr int kHtmlLauncherEndsPerLoad = 8;

// What the views keep -------------------------------------------------------------------------

/// The bytes of tiles all views keep together (a phone's screen is 18 tiles, 4.5 MB): past it
/// the tiles of views not on screen go first, then those farthest from the screens.
inline constexpr std::size_t kHtmlMaxTileBytes = 48 * 1024 * 1024;
/// The bytes the anchors and link tables of all views keep together (their strings and boxes,
/// counted by htmlwire's anchorTableBytes() and linkTableBytes()): a page whose table is over
/// what is left has its last anchors and links left out, with one log line. A helper sends no
/// more than what is left, and never more than this.
inline constexpr std::size_t kHtmlMaxTableBytes = 4 * 1024 * 1024;
/// A link's address: pages link to addresses of several kilobytes (tracking and search
/// queries, data in the query); a link over it is left out of the table, and the log says so.
inline constexpr std::size_t kHtmlMaxLinkURLBytes = 32 * 1024;
/// What is left blank when a page's helpers fail on its tiles: the page is cut into bands of
/// kHtmlPaintBandHeight points from its top; a band in which blocks of tiles failed
/// kHtmlPaintBandFailures times is left blank (the rest of the page is still painted), and
/// once blocks failed kHtmlMaxPaintFailuresInARow times with none painted between, nothing
/// more of the page is (a page whose helpers fail wherever they are asked forks no helper for
/// every step of a scroll).
inline constexpr double kHtmlPaintBandHeight = 2048;
inline constexpr int kHtmlPaintBandFailures = 2;
inline constexpr int kHtmlMaxPaintFailuresInARow = 3 * kHtmlPaintBandFailures;

} // namespace kit
