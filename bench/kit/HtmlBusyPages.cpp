#include "bench/kit/HtmlBusyPages.h"

#include "bench/kit/HtmlOrdinaryPages.h"
#include "bench/support/Headlines.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace htmlbench {
namespace {

/// A load, or a helper forked ahead, not ready after this long has hung: the section fails.
constexpr double kHtmlBusyHangSeconds = 60;
/// The section's whole run; past it the process ends (SIGALRM) and the spinners with it.
constexpr unsigned kHtmlBusySectionSeconds = 900;

/// The processes that keep every core busy: forked before the section lowers its priority, so
/// they keep the bench's own; each bound to one core, waiting on a pipe until released.
class HtmlBusySpinners {
public:
    HtmlBusySpinners() {
        // Close-on-exec: a launcher started later must not hold the pipe open, or the spinners
        // would never see it closed.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
            close(ends[0]);
            close(ends[1]);
            return;
        }
        const pid_t parent = getpid();
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) {
                continue;
            }
            const pid_t child = fork();
            if (child == 0) {
                // A spinner must never outlive the section, however the section ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) {
                    _exit(0);
                }
                close(ends[1]);
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                char byte = 0;
                while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
                }
                volatile std::uint64_t turns = 0;
                for (;;) {
                    turns = turns + 1;
                }
            }
            if (child > 0) {
                m_pids.push_back(child);
            }
        }
        close(ends[0]);
        m_release = ends[1];
    }
    ~HtmlBusySpinners() {
        release();
        for (const pid_t pid : m_pids) {
            kill(pid, SIGKILL);
        }
        for (const pid_t pid : m_pids) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    HtmlBusySpinners(const HtmlBusySpinners&) = delete;
    HtmlBusySpinners& operator=(const HtmlBusySpinners&) = delete;

    /// They spin from now on.
    void release() {
        if (m_release >= 0) {
            close(m_release);
            m_release = -1;
        }
    }
    int count() const { return static_cast<int>(m_pids.size()); }

private:
    std::vector<pid_t> m_pids;
    int m_release = -1;
};

/// Counts the pages whose tiles failed (a first screen left unpainted).
class HtmlBusyPaintWatch : public kit::HtmlViewDelegate {
public:
    void htmlViewDidFailToPaint(kit::HtmlView&) override { failed = true; }
    bool failed = false;
};

/// The warnings logged (on any thread) since the last take: why a page was refused.
class HtmlBusyLogLines {
public:
    void add(std::string line) {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

/// What one page's loads came to.
struct HtmlBusyTally {
    std::vector<double> shownSeconds;
    int refused = 0;
    int unpainted = 0;
    std::size_t leftOut = 0;
    std::map<std::string, int> warnings;
};

/// Waits on the main run loop until `done`, looking every 5 ms (helpers forked ahead get ready
/// in other processes, which no work of the main loop makes known); false when it hung.
bool htmlBusyWait(const std::function<bool()>& done) {
    const auto start = benchsupport::Clock::now();
    while (!base::RunLoop::main().runUntil(done, 0.005)) {
        if (benchsupport::secondsSince(start) > kHtmlBusyHangSeconds) {
            return false;
        }
    }
    return true;
}

std::string htmlBusyResultName(kit::HtmlView::LoadResult result) {
    switch (result) {
    case kit::HtmlView::LoadResult::Loaded:
        return "loaded";
    case kit::HtmlView::LoadResult::Empty:
        return "empty";
    case kit::HtmlView::LoadResult::TooLarge:
        return "too large";
    case kit::HtmlView::LoadResult::TooDeep:
        return "too deep";
    case kit::HtmlView::LoadResult::TooComplex:
        return "too complex";
    case kit::HtmlView::LoadResult::Cancelled:
        return "cancelled";
    }
    return "?";
}

void htmlBusyPrintPage(const HtmlOrdinaryPage& page, const HtmlBusyTally& tally) {
    const std::size_t shown = tally.shownSeconds.size();
    const int loads = static_cast<int>(shown) + tally.refused + tally.unpainted;
    // A page never shown has no time and left nothing out that anyone saw: no figure for it.
    char shownText[96] = "";
    if (shown > 0) {
        std::snprintf(shownText, sizeof shownText,
                      " (median %.0f ms, slowest %.0f ms; %zu resources left out)",
                      benchsupport::median(tally.shownSeconds) * 1000,
                      *std::max_element(tally.shownSeconds.begin(), tally.shownSeconds.end()) *
                          1000,
                      tally.leftOut);
    }
    std::printf("busy pages: %-16s %2d loads: %2zu shown%s, %2d refused, %d with the first "
                "screen unpainted; %s\n",
                page.name.c_str(), loads, shown, shownText, tally.refused, tally.unpainted,
                page.description.c_str());
    std::vector<std::pair<int, std::string>> warnings;
    for (const auto& [line, count] : tally.warnings) {
        warnings.emplace_back(count, line);
    }
    std::sort(warnings.rbegin(), warnings.rend());
    for (std::size_t i = 0; i < std::min<std::size_t>(warnings.size(), 4); ++i) {
        std::printf("busy pages:     %2d x %.300s\n", warnings[i].first,
                    warnings[i].second.c_str());
    }
}

} // namespace

HtmlBusyPagesResult runHtmlBusyPages() {
    const auto sectionStart = benchsupport::Clock::now();
    alarm(kHtmlBusySectionSeconds);
    HtmlBusyPagesResult out;
    // The spinners first, while this process is alone and at the bench's priority; then this
    // process's priority lowered before any thread, launcher or helper of it starts.
    HtmlBusySpinners spinners;
    out.spinners = spinners.count();
    errno = 0;
    const int priority = getpriority(PRIO_PROCESS, 0);
    if (out.spinners == 0 || (priority == -1 && errno != 0) ||
        setpriority(PRIO_PROCESS, 0, priority + kHtmlBusyNice) != 0) {
        std::fprintf(stderr, "busy pages: no spinners, or the priority could not be lowered\n");
        out.failed = true;
        return out;
    }
    // The kernel stops at the lowest priority (nice 19): a bench already run at it would
    // measure a machine that is not busy above it.
    out.lowered = getpriority(PRIO_PROCESS, 0) - priority;
    if (out.lowered <= 0) {
        std::fprintf(stderr, "busy pages: the bench runs at the lowest priority already\n");
        out.failed = true;
        return out;
    }
    // Warnings say why a page was refused; this process is the section's own, so its log
    // level and sink need not be given back.
    HtmlBusyLogLines logLines;
    base::Log::setMinimumLevel(base::LogLevel::Warning);
    const base::ScopedLogSink sink(
        [&logLines](base::LogLevel level, std::string_view category, std::string_view message) {
            if (level >= base::LogLevel::Error) {
                std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(category.size()),
                             category.data(), static_cast<int>(message.size()), message.data());
            }
            logLines.add(std::string(category) + ": " + std::string(message));
        });
    // The phone's screen, 375 x 667 points at 2 pixels a point.
    const kit::DeviceProfile& phone = kit::DeviceProfile::defaultProfile();
    kit::DeviceProfile::setActive(phone);
    const std::vector<HtmlOrdinaryPage> pages = makeHtmlOrdinaryPages();
    auto view = std::make_shared<kit::HtmlView>();
    view->setFrame(phone.bounds());
    // Every page's cache, read on the view's worker: the pages' URLs are their own.
    view->setResourceResolver(
        [&pages](const std::string& url, const std::string&, std::size_t maxBytes) {
            for (const HtmlOrdinaryPage& page : pages) {
                if (auto bytes = page.page.read(url, maxBytes)) {
                    return bytes;
                }
            }
            return std::optional<base::Bytes>();
        });
    const auto watch = std::make_shared<HtmlBusyPaintWatch>();
    view->setDelegate(watch);
    gfx::BitmapContext screen(static_cast<int>(phone.pixelSize().width),
                              static_cast<int>(phone.pixelSize().height), gfx::Opacity::Opaque,
                              phone.scale);
    // As in the application, the launcher is running when a page is opened: started by an
    // untimed page while the machine is still quiet.
    {
        bool done = false;
        view->loadHTML("<p>warm</p>", "https://wall.example/warm.html",
                       [&done](kit::HtmlView::LoadResult) { done = true; });
        if (!htmlBusyWait([&] { return done && !view->isPainting(); })) {
            out.failed = true;
            return out;
        }
    }
    const char* screens = std::getenv("TSN_BENCH_HTML_SCREENS");
    spinners.release();
    std::vector<HtmlBusyTally> tallies(pages.size());
    // Round by round, so that the machine's own changes of load fall on every page alike.
    for (int round = 0; round < kHtmlBusyLoads && !out.failed; ++round) {
        for (std::size_t p = 0; p < pages.size(); ++p) {
            // A page is opened when its helper, forked ahead, is ready (untimed), as when a
            // person opens the next page a while after the last.
            if (!htmlBusyWait([] { return kit::htmlHelperProcesses().spareReady; })) {
                std::fprintf(stderr, "busy pages: no helper got ready\n");
                out.failed = true;
                break;
            }
            auto& tally = tallies[p];
            logLines.take();
            watch->failed = false;
            std::optional<kit::HtmlView::LoadResult> result;
            const auto start = benchsupport::Clock::now();
            view->loadHTML(pages[p].page.html, pages[p].url + "?load=" + std::to_string(round),
                           [&result](kit::HtmlView::LoadResult r) { result = r; });
            if (!htmlBusyWait([&] { return result.has_value() && !view->isPainting(); })) {
                std::fprintf(stderr, "busy pages: %s never ended\n", pages[p].name.c_str());
                out.failed = true;
                break;
            }
            ++out.loads;
            if (*result != kit::HtmlView::LoadResult::Loaded) {
                ++tally.refused;
                ++tally.warnings["refused: " + htmlBusyResultName(*result)];
            } else {
                auto& canvas = screen.canvas();
                canvas.setFillColor(gfx::Color(1, 1, 1, 1));
                canvas.fillRect(phone.bounds());
                view->drawDocument(canvas, phone.bounds());
                const double seconds = benchsupport::secondsSince(start);
                if (watch->failed) {
                    ++tally.unpainted;
                } else {
                    tally.shownSeconds.push_back(seconds);
                    out.worstShownMs = std::max(out.worstShownMs, seconds * 1000);
                }
                tally.leftOut = std::max(tally.leftOut, view->refusedResources().size());
                if (screens != nullptr && tally.shownSeconds.size() == 1 && !watch->failed) {
                    const auto png = gfx::encodePng(screen.makeImage());
                    std::ofstream file(std::filesystem::path(screens) /
                                           ("busy-" + std::to_string(p) + ".png"),
                                       std::ios::binary);
                    if (png) {
                        file.write(reinterpret_cast<const char*>(png.value().data()),
                                   static_cast<std::streamsize>(png.value().size()));
                    }
                }
            }
            for (std::string& line : logLines.take()) {
                ++tally.warnings[std::move(line)];
            }
        }
    }
    view.reset();
    base::RunLoop::main().runUntilIdle();
    for (std::size_t p = 0; p < pages.size(); ++p) {
        htmlBusyPrintPage(pages[p], tallies[p]);
        out.refused += tallies[p].refused;
        out.unpainted += tallies[p].unpainted;
    }
    out.notShown = out.refused + out.unpainted;
    out.seconds = benchsupport::secondsSince(sectionStart);
    return out;
}

void printHtmlBusyPagesSummary(const HtmlBusyPagesResult& result) {
    if (result.loads == 0) {
        std::printf("busy pages: no load ran\n");
        return;
    }
    std::printf("busy pages: %d loads with %d spinning processes %d nice levels above them: %d "
                "not shown (%d refused, %d with the first screen unpainted), the slowest shown "
                "%.0f ms; the section took %.0f s%s\n",
                result.loads, result.spinners, result.lowered, result.notShown, result.refused,
                result.unpainted, result.worstShownMs, result.seconds,
                result.failed ? " (FAILED)" : "");
}

void printHtmlBusyPagesFigures(const HtmlBusyPagesResult& result) {
    if (result.loads == 0 || result.failed) {
        const std::string why = result.loads == 0 ? "no load ran" : "a load hung";
        benchsupport::printMissing("figure", "html_ordinary_busy_refused", why);
        benchsupport::printMissing("figure", "html_ordinary_busy", why);
        return;
    }
    benchsupport::printFigure("html_ordinary_busy_refused", result.notShown, "loads");
    if (result.notShown > 0) {
        // A page never shown has no time to shown: the slowest of the others would flatter.
        benchsupport::printMissing(
            "figure", "html_ordinary_busy",
            std::to_string(result.notShown) + " loads not shown; the slowest shown took " +
                std::to_string(static_cast<int>(result.worstShownMs)) + " ms");
    } else {
        benchsupport::printFigure("html_ordinary_busy", result.worstShownMs, "ms");
    }
}

} // namespace htmlbench
