#pragma once

// The view's side of a page helper (tessivane-html, see HtmlPageProtocol.h): taking a helper
// the launcher forked for the page (HtmlLauncherClient.h; one is asked for ahead, so that a load
// does not wait for it), and the conversation with it, in which everything the helper sends is
// checked and anything malformed ends the helper. A helper serves one page: a new page takes a
// new one. A helper that ends or is ended is always reaped (by the launcher, which says how it
// ended). A helper confines itself (html/sandbox/HtmlHelperSandbox.h) before it reads its first
// request; one that cannot does not serve, and its page is refused.
//
// What a request may cost is held by its processor budget (htmlwire/HtmlLimits.h): the helper's
// own timer, and the launcher's watch, which the view tells of each request as it is sent (its
// grant) and once it is answered whole. Wall time ends only a helper that makes no progress:
// every wait on it (its Ready, a build with its first screen, a block of tiles) goes on while
// its processor clock moves, however slowly a busy machine lets it run, and ends it once it has
// taken no processor time for the stall (HtmlProgressWatch.h); the time the view takes to read
// a resource the helper asked for is the view's, not the helper's.
//
// Threads: HtmlPageHelper is used by one thread at a time (the view's worker); the settings
// and the launcher are thread-safe.

#include "platform/gfx/Image.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/htmlhost/HtmlProgressWatch.h"
#include "platform/kit/htmlwire/HtmlLimits.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

/// Where the helper program is and the limits each helper runs within; zero values take the
/// defaults.
struct HtmlHelperSettings {
    /// The helper program, started once as the launcher. Empty: tessivane-html beside the
    /// running program (/proc/self/exe).
    std::string program;
    /// Memory beyond what the helper holds when it is forked.
    int memoryMegabytes = 0;
    /// Processor time of one build with its first screen, and of one tile (a block: at most
    /// kHtmlBlockSeconds, see htmlBlockSeconds); kHtmlBuildSeconds, kHtmlTileSeconds.
    int buildMilliseconds = 0;
    int tileMilliseconds = 0;
    /// Processor time the launcher's watch lets a helper take before its first request, and
    /// once a request is answered; kHtmlStartSeconds, kHtmlIdleSeconds.
    int startMilliseconds = 0;
    int idleMilliseconds = 0;
    /// Wall-clock time a helper or the launcher the view waits on may take no processor time
    /// before it is taken to hang and is ended; kHtmlStallSeconds.
    double stallSeconds = 0;
    double stall() const { return stallSeconds > 0 ? stallSeconds : kHtmlStallSeconds; }
    /// The first pause before a launcher that ended is started again (doubled while launchers
    /// keep ending, up to 32 times it); 100 ms.
    int restartPauseMilliseconds = 0;
    /// Tests: a program each page's helper runs instead of serving the page itself (a script
    /// that plays a helper, not confined), with the socket as descriptor 3 and `--fd 3`.
    std::string pageProgram{};
};

/// The processes that serve pages (tests, benchmarks): the launcher, the helper asked for
/// ahead and the one the last load took (-1: none), and every helper started and not ended.
struct HtmlHelperProcesses {
    int launcher = -1;
    int spare = -1;
    /// Whether the helper asked for ahead has said it is ready (or has ended).
    bool spareReady = false;
    int lastTaken = -1;
    std::vector<int> helpers;
};

void setHtmlHelperSettings(HtmlHelperSettings settings);
HtmlHelperSettings htmlHelperSettings();
/// Takes the environment the launcher starts with (the minimal one made of it), and has a helper
/// started ahead when there is none yet, the launcher first when it is not running (every view
/// does when it is made, so that its first load does not wait). Main thread only: the
/// environment is read here, never on the launcher's thread, as reading it while the main
/// thread changes it is undefined.
void prepareHtmlHelper();
HtmlHelperProcesses htmlHelperProcesses();
/// Gives the pixels of a tile no longer shown to the next tiles received (when `tile` is their
/// only handle; `tile` is null afterwards). Any thread.
void recycleHtmlTile(gfx::Image& tile);

class HtmlPageHelper {
public:
    struct BuildOutcome {
        HtmlView::LoadResult result = HtmlView::LoadResult::TooComplex;
        /// The page, when the helper reported one (Loaded, or a refusal it made itself).
        std::optional<htmlwire::BuiltPage> page;
        /// The tiles of the request's first screen the helper paints next (none: columns and
        /// rows 0): receive them with receiveTiles() before anything else is asked.
        htmlwire::PaintRequest firstScreen{0, 0, 1, 0, 0, 0, 0};
    };

    /// The helper started ahead, once it says it is ready (another one when that one died
    /// waiting); nothing, with one log line, when none could be started or it did not get
    /// ready in time. What a helper says before it is ready (what confines it, or why it does
    /// not serve) is logged as the helper program's ("HtmlHelper").
    static std::unique_ptr<HtmlPageHelper> take();
    /// Starts the next helper ahead (once the taken one has shown its first screen, so that
    /// the next one's start does not take the processor from it). Any thread.
    static void startNext();
    ~HtmlPageHelper();
    HtmlPageHelper(const HtmlPageHelper&) = delete;
    HtmlPageHelper& operator=(const HtmlPageHelper&) = delete;

    /// Builds `request`, answering the helper's resource requests through `resolver`.
    /// `cancelled` (may be null) gives up early with Cancelled. A helper that fails (ends,
    /// overruns a limit, makes no progress, sends anything malformed) is ended, and the result
    /// is a refusal (TooLarge for memory, else TooComplex) with one log line.
    BuildOutcome build(const htmlwire::BuildRequest& request, const HtmlResourceResolver& resolver,
                       const std::atomic<bool>* cancelled);
    /// Paints a block of tiles: its tiles row by row; nothing (and the helper ended, with one
    /// log line) when it fails. `cancelled` (may be null) gives up early: nothing, and the
    /// helper ended without a line.
    std::optional<std::vector<gfx::PixelBuffer>> paint(const htmlwire::PaintRequest& request,
                                                       const std::atomic<bool>* cancelled);
    /// Reads the tiles of `tiles` that the helper sends (after a Paint, or a build's first
    /// screen), each checked to be of the size asked; the request they answer is then answered
    /// whole (the launcher is told). Nothing (and the helper ended, with one log line) when it
    /// fails. `cancelled` as for paint().
    std::optional<std::vector<gfx::PixelBuffer>> receiveTiles(const htmlwire::PaintRequest& tiles,
                                                              const std::atomic<bool>* cancelled);
    /// Whether the helper still serves (no failure so far).
    bool isAlive() const { return m_pid > 0; }
    /// Whether a build failed because the launcher ended, and the helper with it: nothing the
    /// page did, and nothing was logged; another helper may build the page.
    bool diedWithLauncher() const { return m_diedWithLauncher; }
    /// The helper's process (-1 once it failed).
    int pid() const { return m_pid; }

private:
    HtmlPageHelper(std::uint64_t id, int pid, int fd, double stallSeconds);
    /// Ends the helper after a failure: learns how it ended and says why in one log line; the
    /// result.
    HtmlView::LoadResult fail(htmlwire::IOStatus status, const std::string& what);
    /// Relays a log line of the helper under `category`; false when it is malformed or one too
    /// many.
    bool relayLog(const htmlwire::Frame& frame, std::size_t& lines,
                  std::string_view category = "HtmlView");
    /// The resources a build asked for so far, and the bytes its page may still read.
    struct ResourceReading {
        std::size_t requests = 0;
        bool batched = false;
        std::size_t pageBudget = HtmlView::kMaxPageResourceBytes;
    };
    /// Answers a NeedResource or NeedResources `frame` through `resolver` (the helper waits
    /// meanwhile: no stall of its own); Malformed when the frame is, or one request too many.
    htmlwire::IOStatus answerResources(const htmlwire::Frame& frame, const std::string& documentURL,
                                       const HtmlResourceResolver& resolver,
                                       ResourceReading& reading, const htmlwire::Wait& wait);
    /// A wait on the helper: while it makes progress, unless `cancelled` (may be null).
    htmlwire::Wait waitOnHelper(const std::atomic<bool>* cancelled);
    void kill();

    std::uint64_t m_id = 0;
    int m_pid = -1;
    int m_fd = -1;
    /// Whether the helper makes progress while the view waits on it.
    HtmlProgressWatch m_watch;
    bool m_building = false;
    bool m_diedWithLauncher = false;
};

} // namespace kit
