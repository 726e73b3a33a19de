#pragma once

// The view's side of a page helper (tessivane-html, see HtmlPageProtocol.h): starting helpers,
// one kept started ahead so that a load does not wait for a process to start and set up its
// fonts, and the conversation with one of them, in which everything the helper sends is
// checked and anything malformed ends the helper.
//
// Helpers are started from one thread of their own that lives as long as the process (a
// helper dies with the thread that started it), with an argument vector (posix_spawn, no
// shell), what fonts and language need of the environment the main thread had when the last
// view was made (htmlHelperEnvironment), the socket as descriptor 3, /dev/null as input. A
// helper confines itself (html/HtmlHelperSandbox.h) before it reads its first request; one
// that cannot does not serve, and its page is refused. A helper that ends or is ended is
// always reaped.
//
// Threads: HtmlPageHelper is used by one thread at a time (the view's worker); the settings
// and the pool are thread-safe.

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

/// Where the helper program is and the limits it runs within; zero values take the defaults.
struct HtmlHelperSettings {
    /// Empty: tessivane-html beside the running program (/proc/self/exe).
    std::string program;
    /// Memory beyond what the helper holds when it starts serving (its --memory-mb).
    int memoryMegabytes = 0;
    /// Processor time of one build with its first screen, and of one tile (its --build-ms and
    /// --tile-ms).
    int buildMilliseconds = 0;
    int tileMilliseconds = 0;
    /// Wall-clock time the view waits for one answer (the helper's start, a build without the
    /// time its resources take to read, a tile) before it ends the helper.
    double deadlineSeconds = 0;
};

/// The wall-clock deadline of one answer when the settings give none.
inline constexpr double kHtmlHelperDeadlineSeconds = 4 * htmlwire::kBudgetScale;

void setHtmlHelperSettings(HtmlHelperSettings settings);
HtmlHelperSettings htmlHelperSettings();
/// Takes the environment helpers start with, and starts a helper ahead when none is started yet
/// (every view does when it is made, so that its first load does not wait for a process to
/// start and set up its fonts). Main thread only: the environment is read here, never on the
/// thread that starts helpers, as reading it while the main thread changes it is undefined.
void prepareHtmlHelper();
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

    /// The helper started ahead, once it says it is ready; nothing, with one log line, when
    /// none could be started or it did not get ready in time.
    static std::unique_ptr<HtmlPageHelper> take();
    /// Starts the next helper ahead (once the taken one has shown its first screen, so that
    /// the next one's start does not take the processor from it). Any thread.
    static void startNext();
    ~HtmlPageHelper();
    HtmlPageHelper(const HtmlPageHelper&) = delete;
    HtmlPageHelper& operator=(const HtmlPageHelper&) = delete;

    /// Builds `request`, answering the helper's resource requests through `resolver`.
    /// `cancelled` (may be null) gives up early with Cancelled. A helper that fails (ends,
    /// overruns a limit or the deadline, sends anything malformed) is ended, and the result is
    /// a refusal (TooLarge for memory, else TooComplex) with one log line.
    BuildOutcome build(const htmlwire::BuildRequest& request, const HtmlResourceResolver& resolver,
                       const std::atomic<bool>* cancelled);
    /// Paints a block of tiles: its tiles row by row; nothing (and the helper ended, with one
    /// log line) when it fails.
    std::optional<std::vector<gfx::PixelBuffer>> paint(const htmlwire::PaintRequest& request);
    /// Reads the tiles of `tiles` that the helper sends (after a Paint, or a build's first
    /// screen), each checked to be of the size asked; nothing (and the helper ended, with one
    /// log line) when it fails.
    std::optional<std::vector<gfx::PixelBuffer>> receiveTiles(const htmlwire::PaintRequest& tiles);
    /// Whether the helper still serves (no failure so far).
    bool isAlive() const { return m_pid > 0; }
    /// The helper's process (-1 once it failed).
    int pid() const { return m_pid; }

private:
    HtmlPageHelper(int pid, int fd, double deadlineSeconds);
    /// Ends the helper after a failure: reaps it and says why in one log line; the result.
    HtmlView::LoadResult fail(htmlwire::IOStatus status, const std::string& what);
    /// Relays a log line of the helper; false when it is malformed or one too many.
    bool relayLog(const htmlwire::Frame& frame, std::size_t& lines);
    htmlwire::Wait waitFor(double seconds, const std::atomic<bool>* cancelled) const;
    void kill();

    int m_pid = -1;
    int m_fd = -1;
    double m_deadlineSeconds;
};

} // namespace kit
