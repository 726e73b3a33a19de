#pragma once

// The view's side of a page helper (tessivane-html, see HtmlPageProtocol.h): taking a helper
// the launcher forked for the page (HtmlLauncherClient.h; one is asked for ahead, so that a load
// does not wait for it), and the conversation with it, in which everything the helper sends is
// checked and anything malformed ends the helper. A helper serves one page: a new page takes a
// new one. A helper that ends or is ended is always reaped (by the launcher, which says how it
// ended). A helper confines itself (html/sandbox/HtmlHelperSandbox.h) before it reads its first
// request; one that cannot does not serve, and its page is refused.
//
// Threads: HtmlPageHelper is used by one thread at a time (the view's worker); the settings
// and the launcher are thread-safe.

#include "platform/gfx/Image.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <atomic>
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
    /// Processor time of one build with its first screen, and of one tile.
    int buildMilliseconds = 0;
    int tileMilliseconds = 0;
    /// Wall-clock time the view waits for one request from when it is sent (the helper's start,
    /// a block of tiles; a build too when buildDeadlineSeconds is not given) before it ends the
    /// helper.
    double deadlineSeconds = 0;
    /// Wall-clock time the view waits for a build with its first screen from when it is sent,
    /// without the time the resolver takes to read its resources, before it ends the helper
    /// and refuses the page. Zero: deadlineSeconds when that is given, else
    /// kHtmlBuildDeadlineSeconds.
    double buildDeadlineSeconds = 0;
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

/// The wall-clock deadline of one answer when the settings give none.
inline constexpr double kHtmlHelperDeadlineSeconds = 4 * htmlwire::kBudgetScale;
/// The wall-clock deadline of a build with its first screen when the settings give none: a
/// document is refused within it whatever the machine's load (and within 1 s of its load with
/// the helper's end and the view's refusal). The helper's processor budget
/// (kHtmlBuildSeconds, 0.5 s) ends a hostile build first on a quiet machine; on a busy one,
/// where the helper gets a share of a core, this does. Ordinary pages (the help page, a
/// 10,000-word article) take well under a tenth of it on a quiet machine.
inline constexpr double kHtmlBuildDeadlineSeconds = 0.85 * htmlwire::kBudgetScale;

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
    /// overruns a limit or the build's deadline, sends anything malformed) is ended, and the
    /// result is a refusal (TooLarge for memory, else TooComplex) with one log line. The
    /// build's deadline (its first screen's too) runs from when the request is sent; the time
    /// the resolver takes is the view's, and moves it on.
    BuildOutcome build(const htmlwire::BuildRequest& request, const HtmlResourceResolver& resolver,
                       const std::atomic<bool>* cancelled);
    /// Paints a block of tiles: its tiles row by row; nothing (and the helper ended, with one
    /// log line) when it fails. `cancelled` (may be null) gives up early: nothing, and the
    /// helper ended without a line.
    std::optional<std::vector<gfx::PixelBuffer>> paint(const htmlwire::PaintRequest& request,
                                                       const std::atomic<bool>* cancelled);
    /// Reads the tiles of `tiles` that the helper sends (after a Paint, or a build's first
    /// screen), each checked to be of the size asked, within the deadline of the request they
    /// answer; nothing (and the helper ended, with one log line) when it fails. `cancelled` as
    /// for paint().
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
    HtmlPageHelper(int pid, int fd, double deadlineSeconds, double buildDeadlineSeconds);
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
    /// Answers a NeedResource or NeedResources `frame` through `resolver`, the time it takes
    /// added to `wait`'s deadline; Malformed when the frame is, or one request too many.
    htmlwire::IOStatus answerResources(const htmlwire::Frame& frame, const std::string& documentURL,
                                       const HtmlResourceResolver& resolver,
                                       ResourceReading& reading, htmlwire::Wait& wait);
    htmlwire::Wait waitFor(double seconds, const std::atomic<bool>* cancelled) const;
    htmlwire::Wait waitUntil(htmlwire::Clock::time_point deadline,
                             const std::atomic<bool>* cancelled) const;
    void kill();

    int m_pid = -1;
    int m_fd = -1;
    double m_deadlineSeconds;
    double m_buildDeadlineSeconds;
    /// The deadline of the request under way (a build with its first screen, a Paint).
    htmlwire::Clock::time_point m_requestDeadline{};
    bool m_building = false;
    bool m_diedWithLauncher = false;
};

} // namespace kit
