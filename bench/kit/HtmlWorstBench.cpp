// The worst documents kit::HtmlView takes, through the path the application takes: every case
// of the corpus that make-html-corpus.py writes is loaded into an HtmlView at the phone's size
// (375 x 667 pt at 2 px per pt), whose document is parsed, styled, laid out and painted by the
// page helper (tessivane-html, the program the build made) within its limits, its resources
// read through the resolver from memory, as the page's cache answers them. The main thread
// only draws the tiles the helper painted and looks taps up in the helper's table of links.
//
// Per case:
// - worker: the wall time from loadHTML to the first screen painted (every tile of it drawn
//   by the helper and handed to the view); on a loaded machine it grows, so measure on a quiet
//   core (taskset) for the figure;
// - refused: the wall time from loadHTML to the refusal, the slowest of the loads refused;
// - frame: the main thread's time to draw one screen of tiles (the first screen and one from
//   the middle of the document, both painted beforehand), the slower of the two;
// - tap: the main thread's time of a tap (the look-up in the link table and the hand-off), the
//   slowest of a few points of the first screen;
// - memory: the peak resident memory of the program (the application's side) over what it had
//   when the case started, and beside it the helper's own peak (VmHWM of the helper processes,
//   read while they live: the page shown's; a refused page's helper has ended unread).
// Times are medians of five loads (one when a load takes over a second); processor times of
// the main thread are printed beside the frame and tap times. As in the application, where a
// helper forked ahead is ready when a page is opened, the launcher of a case is started by an
// untimed load of a small page, and each load waits beforehand, untimed, until the helper the
// previous load asked for says it is ready.
//
// Each case runs in a child process of its own, so that its memory is its own. A case ends
// shown (the first screen painted) or refused (the view's caps, or the helper's limits: an
// empty page); a case refused in some of its loads and shown in others says so. The corpus's
// before.txt says how each case ended when the document lived in the application's own
// process; a case shown then and refused now is marked "REFUSED, was shown".
// A case whose process crashes or does not end within kHtmlWorstCaseSeconds fails the run:
// whatever a document does, the application must not crash or hang.
//
// Then the ordinary pages, the wall's help page (HtmlViewHelpPage.h), in a process of their own:
// - pages in a row: 40 pages opened one after another in one view, each as soon as the one
//   before has shown its first screen (links followed at once), from loadHTML to the first
//   screen painted and drawn; the median and the 90th percentile;
// - an article: a 10,000-word article with tables and pictures loaded 20 times in one view,
//   the median load to its first screen, and how many loads were refused (none should be);
// - a new view's first page: a view made and its page opened, the helper asked for ahead ready
//   (a view opened a while after the last page); the median of nine;
// - views' memory: the application's resident memory grown by five views, each with its page
//   alive and read through to its end (every tile of it painted once), beside the bytes of
//   tiles they keep (one budget for all views, HtmlView::kMaxTileBytes) and the helpers' PSS;
//   then the same with five pages of 3,990 links whose URLs are nearly 4 KB each (their link
//   tables within one budget for all views, HtmlView::kMaxTableBytes);
// - idle helpers' memory: the PSS (/proc/PID/smaps_rollup) of what waits to serve pages while
//   none is open: the launcher and the helper it forked ahead.
// Then ordinary pages on a busy machine (HtmlBusyPages.h), in a process of their own: the help
// page, a wall page of 30 cards with 640 x 360 photographs, a 15,000-word article, a
// 15,000-character Chinese article and an 8,000-word Arabic article, written as sites write
// them, each loaded 20 times in one view while a process spins on every core the bench may use
// at a higher priority than the bench, its launcher and its helpers (the section's process
// lowers its own priority by 10). A load ends shown (its first screen painted) or not; per
// page, how many were shown, the median and the slowest, the loads refused and why (the
// warnings logged), those whose first screen was left unpainted, the resources left out.
// TSN_BENCH_HTML_SCREENS=FOLDER writes each page's first screen shown there (busy-N.png).
// On a shared machine run it on two cores (TSN_BENCH_CPUS, or taskset -c 2,3) beside a build
// for the loaded figures.
//
// Goals (absolute): under 16 ms of main-thread time per frame and per tap, under 150 ms from
// load to shown, at most 1 s from load to refused (the helper's processor budget is several
// times what legitimate pages take, so that a busy machine still shows them), under 64 MB of
// the application's memory; pages in a row and a new view's first page under 150 ms, five
// views under 64 MB; every load of the ordinary pages on a busy machine shown. There is no
// reference: no other HTML engine is installed to compare with, so the program prints figures
// only:
//   html_worst          the slowest frame of any case (ms)
//   html_worst_tap      the slowest tap of any case (ms)
//   html_worst_worker   the slowest load to shown of any case (ms)
//   html_worst_refused  the slowest load to refused of any case (ms)
//   html_worst_memory   the largest peak of the application's memory of any case (MB)
//   html_helper_memory  the largest peak of the helper's memory of any case (MB)
//   html_pages_in_a_row         the median page of pages in a row (ms)
//   html_new_view_first_page    the median first page of a new view (ms)
//   html_views_memory           the application's growth with five pages in five views, the
//                               larger of the help pages and the long-URL link pages (MB)
//   html_idle_helpers_memory    the launcher's and the waiting helper's PSS (MB)
//   html_escape_cpu     the processor time one request costs (from its grant to the helper's
//                       end) when the helper's code disarms its timer, raises its processor
//                       limit and spins 16 threads in it: a build, and the largest block of
//                       tiles a view asks for, the worse of the two (s; goal: at most 1 s)
//   html_escape_page_cpu  the processor time a page's build with its first screen costs (from
//                       the build's grant to the helper's end) when the helper's code spins 15
//                       threads once the build is done, and goes on serving: it answers, and
//                       spins while nothing is asked of it (s; goal: at most 1.5 s)
//   html_stuck_launcher_recovery  from a launcher stopped (SIGSTOP) to the second page after
//                               it shown, the first served by the helper forked ahead (ms;
//                               goal: at most the launcher's answer deadline + 1 s)
//   html_ordinary_busy_refused  the ordinary pages' loads on a busy machine not shown: refused,
//                               or their first screen left unpainted (loads; goal: 0)
//   html_ordinary_busy          the slowest of those loads from loadHTML to its first screen
//                               painted and drawn (ms); n/a while any load is not shown

#include "bench/kit/HtmlBusyPages.h"
#include "bench/support/Headlines.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Strings.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "platform/kit/htmlhost/HtmlSpawn.h"
#include "platform/kit/htmlwire/HtmlLimits.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"
#include "platform/kit/htmlwire/HtmlProcessClock.h"
#include "tests/platform/kit/HtmlHelperClock.h"
#include "tests/platform/kit/HtmlViewHelpPage.h"
#include "tests/support/ProgressiveJpeg.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kHtmlWorstWidth = 375;
constexpr double kHtmlWorstHeight = 667;
constexpr double kHtmlWorstScale = 2;
constexpr int kHtmlWorstRuns = 5;
constexpr double kHtmlWorstFrameGoalMs = 16;
constexpr double kHtmlWorstWorkerGoalMs = 150;
constexpr double kHtmlWorstRefusedGoalMs = 1000;
constexpr double kHtmlWorstMemoryGoalMB = 64;
/// A case's process that runs longer than this has hung.
constexpr unsigned kHtmlWorstCaseSeconds = 120;
/// A load slower than this is measured once.
constexpr double kHtmlWorstSlowSeconds = 1;
constexpr int kHtmlPagesInARow = 40;
constexpr int kHtmlNewViews = 9;
constexpr int kHtmlAliveViews = 5;
/// The links of a page of long-URL links: the elements a document may have, less its frame.
constexpr int kHtmlLinkPageLinks = 3'990;
constexpr int kHtmlArticleLoads = 20;
constexpr double kHtmlPagesGoalMs = 150;
constexpr double kHtmlViewsMemoryGoalMB = 64;

/// What a child reports; plain data, it crosses a pipe.
struct HtmlWorstResult {
    /// The median of the shown loads, the slowest of the refused ones (0: none).
    double workerMs = 0;
    double refusedMs = 0;
    double frameMs = 0;
    double frameCpuMs = 0;
    double tapMs = 0;
    double tapCpuMs = 0;
    double memoryMB = 0;
    double helperMB = 0;
    double selectorShare = 0;
    double layoutShare = 0;
    /// The result of the last load, the loads made and how many of them were shown.
    int result = 0;
    int loads = 0;
    int shownLoads = 0;
    int refused = 0;
};

std::string htmlWorstRead(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double htmlWorstMaxResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// The largest peak resident memory of the helpers alive now (the launcher's children, their
/// VmHWM, the pages they share with the launcher included).
double htmlWorstHelperPeakMB() {
    double peak = 0;
    const long launcher = kit::htmlHelperProcesses().launcher;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The parent is the second field after the command name, which is in parentheses.
        const std::string stat = htmlWorstRead(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        if (!(fields >> state >> parent) || parent != launcher) {
            continue;
        }
        std::istringstream status(htmlWorstRead(entry.path() / "status"));
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmHWM:")) {
                peak = std::max(peak, std::strtod(line.c_str() + 6, nullptr) / 1024.0);
            }
        }
    }
    return peak;
}

/// The pictures pictures.txt asks for, encoded: name -> bytes.
std::map<std::string, base::Bytes> htmlWorstPictures(const std::filesystem::path& folder) {
    std::map<std::string, base::Bytes> pictures;
    std::istringstream lines(htmlWorstRead(folder / "pictures.txt"));
    std::string name;
    int width = 0;
    int height = 0;
    int scans = 0;
    while (lines >> name >> width >> height >> scans) {
        const std::string file = testsupport::progressiveJpeg(width, height, scans);
        pictures[name] = base::Bytes(file.begin(), file.end());
    }
    return pictures;
}

/// Waits on the main run loop until `done`; false when the case's time ran out.
bool htmlWorstWait(const std::function<bool()>& done) {
    return base::RunLoop::main().runUntil(done, kHtmlWorstCaseSeconds);
}

/// Waits until `done`, which no work of the main loop makes true (other threads and processes
/// change it), looked at every 5 ms; false when the case's time ran out.
bool htmlWorstWaitOutside(const std::function<bool()>& done) {
    const auto start = benchsupport::Clock::now();
    while (benchsupport::secondsSince(start) < kHtmlWorstCaseSeconds) {
        if (base::RunLoop::main().runUntil(done, 0.005)) {
            return true;
        }
    }
    return false;
}

/// Waits until the helper the last load asked for ahead says it is ready.
bool htmlWorstWaitForSpare() {
    return htmlWorstWaitOutside([] { return kit::htmlHelperProcesses().spareReady; });
}

/// A field of /proc/PID/`file` in MB ("Pss:  1234 kB"); 0 when it cannot be read.
double htmlWorstFieldMB(const std::string& pid, const char* file, std::string_view field) {
    std::istringstream lines(htmlWorstRead("/proc/" + pid + "/" + file));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
        }
    }
    return 0;
}

double htmlWorstPssMB(int pid) {
    return pid > 0 ? htmlWorstFieldMB(std::to_string(pid), "smaps_rollup", "Pss") : 0;
}

/// A view at the phone's size reading `resolver`.
std::shared_ptr<kit::HtmlView> htmlWorstView(const kit::HtmlResourceResolver& resolver) {
    auto view = std::make_shared<kit::HtmlView>();
    view->setFrame(gfx::Rect(0, 0, kHtmlWorstWidth, kHtmlWorstHeight));
    view->setResourceResolver(resolver);
    return view;
}

/// Loads, draws and taps one case (in the child): the medians of a few runs.
HtmlWorstResult htmlWorstRunCase(const std::filesystem::path& folder) {
    const std::string base = "https://corpus.example/" + folder.filename().string() + "/";
    const std::string html = htmlWorstRead(folder / "index.html");
    const auto pictures = htmlWorstPictures(folder);
    kit::DeviceProfile::setActive(kit::DeviceProfile::defaultProfile());
    const double startMB = htmlWorstMaxResidentMB();
    // The page's cache: files of the case's folder under its base URL.
    const kit::HtmlResourceResolver resolver = [&folder, &pictures, base](const std::string& url,
                                                                          const std::string&,
                                                                          std::size_t maxBytes) {
        if (!url.starts_with(base)) {
            return std::optional<base::Bytes>();
        }
        const std::string name = url.substr(base.size());
        if (const auto picture = pictures.find(name); picture != pictures.end()) {
            // Over the bytes the page has left: not copied, as the wall's cache reads nothing.
            if (picture->second.size() > maxBytes) {
                return std::optional<base::Bytes>();
            }
            return std::optional<base::Bytes>(picture->second);
        }
        const std::string text = htmlWorstRead(folder / name);
        if (text.size() > maxBytes) {
            return std::optional<base::Bytes>();
        }
        return std::optional<base::Bytes>(base::Bytes(text.begin(), text.end()));
    };
    gfx::BitmapContext context(static_cast<int>(kHtmlWorstWidth * kHtmlWorstScale),
                               static_cast<int>(kHtmlWorstHeight * kHtmlWorstScale),
                               gfx::Opacity::Opaque, kHtmlWorstScale);
    std::vector<double> loads;
    std::vector<double> shownLoads;
    std::vector<double> frames;
    std::vector<double> framesCpu;
    std::vector<double> taps;
    std::vector<double> tapsCpu;
    HtmlWorstResult out;
    {
        // The first helper (and the pool that starts them) comes with the first load.
        auto view = htmlWorstView(resolver);
        bool done = false;
        view->loadHTML("<p>warm</p>", base + "warm.html",
                       [&done](kit::HtmlView::LoadResult) { done = true; });
        htmlWorstWait([&] { return done && !view->isPainting(); });
    }
    for (int run = 0; run < kHtmlWorstRuns; ++run) {
        if (!htmlWorstWaitForSpare()) {
            std::fprintf(stderr, "case %s: no helper got ready\n", folder.filename().c_str());
            std::_Exit(2);
        }
        auto view = htmlWorstView(resolver);
        std::optional<kit::HtmlView::LoadResult> result;
        auto start = benchsupport::Clock::now();
        view->loadHTML(html, base + "index.html",
                       [&result](kit::HtmlView::LoadResult r) { result = r; });
        // Shown is the first screen painted (the view asks for its tiles when the build ends).
        if (!htmlWorstWait([&] { return result.has_value() && !view->isPainting(); })) {
            std::fprintf(stderr, "case %s: no answer\n", folder.filename().c_str());
            std::_Exit(2);
        }
        loads.push_back(benchsupport::secondsSince(start));
        out.result = static_cast<int>(*result);
        ++out.loads;
        if (*result == kit::HtmlView::LoadResult::Loaded) {
            ++out.shownLoads;
            shownLoads.push_back(loads.back());
        } else {
            out.refusedMs = std::max(out.refusedMs, loads.back() * 1000);
        }
        out.refused = static_cast<int>(view->refusedResources().size());
        const auto work = view->work();
        out.selectorShare = static_cast<double>(work.selectorWork) /
                            static_cast<double>(kit::HtmlView::kMaxSelectorWork);
        out.layoutShare = static_cast<double>(work.layoutWork) /
                          static_cast<double>(kit::HtmlView::kMaxLayoutWork);
        double worstFrame = 0;
        double worstFrameCpu = 0;
        const double middle = std::max(0.0, view->documentSize().height / 2 - kHtmlWorstHeight / 2);
        for (const double top : {0.0, middle}) {
            const gfx::Rect screen(0, top, kHtmlWorstWidth, kHtmlWorstHeight);
            view->paintArea(screen, kHtmlWorstScale);
            if (!htmlWorstWait([&view] { return !view->isPainting(); })) {
                std::fprintf(stderr, "case %s: tiles never came\n", folder.filename().c_str());
                std::_Exit(2);
            }
            auto& canvas = context.canvas();
            start = benchsupport::Clock::now();
            const double cpuStart = benchsupport::threadSeconds();
            canvas.save();
            canvas.setFillColor(gfx::Color(1, 1, 1, 1));
            canvas.fillRect(gfx::Rect(0, 0, kHtmlWorstWidth, kHtmlWorstHeight));
            canvas.translate(0, -top);
            view->drawDocument(canvas, screen);
            canvas.restore();
            worstFrame = std::max(worstFrame, benchsupport::secondsSince(start));
            worstFrameCpu = std::max(worstFrameCpu, benchsupport::threadSeconds() - cpuStart);
        }
        frames.push_back(worstFrame);
        framesCpu.push_back(worstFrameCpu);
        // Taps down the first screen, where the cases put their links.
        double worstTap = 0;
        double worstTapCpu = 0;
        for (const gfx::Point point : {gfx::Point(20, 10), gfx::Point(20, 20), gfx::Point(40, 30),
                                       gfx::Point(100, 120), gfx::Point(187, 333)}) {
            start = benchsupport::Clock::now();
            const double cpuStart = benchsupport::threadSeconds();
            view->tapAtDocumentPoint(point);
            worstTap = std::max(worstTap, benchsupport::secondsSince(start));
            worstTapCpu = std::max(worstTapCpu, benchsupport::threadSeconds() - cpuStart);
        }
        taps.push_back(worstTap);
        tapsCpu.push_back(worstTapCpu);
        // The helper of the shown page still lives: its peak is read before the view ends it.
        out.helperMB = std::max(out.helperMB, htmlWorstHelperPeakMB());
        view.reset();
        base::RunLoop::main().runUntilIdle();
        if (loads.back() > kHtmlWorstSlowSeconds) {
            break;
        }
    }
    out.workerMs = shownLoads.empty() ? 0 : benchsupport::median(shownLoads) * 1000;
    out.frameMs = benchsupport::median(frames) * 1000;
    out.frameCpuMs = benchsupport::median(framesCpu) * 1000;
    out.tapMs = benchsupport::median(taps) * 1000;
    out.tapCpuMs = benchsupport::median(tapsCpu) * 1000;
    out.memoryMB = htmlWorstMaxResidentMB() - startMB;
    out.helperMB = std::max(out.helperMB, htmlWorstHelperPeakMB());
    return out;
}

/// What the ordinary pages' process reports; plain data, it crosses a pipe.
struct HtmlPagesResult {
    double inARowMs = 0;
    double inARowP90Ms = 0;
    double newViewMs = 0;
    double viewsMB = 0;
    double tileMB = 0;
    /// Five views of pages of long-URL links, and the bytes of their link tables.
    double linkViewsMB = 0;
    double linkTablesMB = 0;
    int linkPagesRefused = 0;
    /// The 10,000-word article: the median of its loads shown, and the loads refused.
    double articleMs = 0;
    int articleRefused = 0;
    double aliveHelpersMB = 0;
    double idleHelpersMB = 0;
    double launcherMB = 0;
};

/// Opens `html` in `view` and draws its first screen once painted: the seconds it took, or
/// nothing when the page was not shown.
std::optional<double> htmlWorstOpen(kit::HtmlView& view, const std::string& html,
                                    const std::string& url, gfx::BitmapContext& screen) {
    std::optional<kit::HtmlView::LoadResult> result;
    const auto start = benchsupport::Clock::now();
    view.loadHTML(html, url, [&result](kit::HtmlView::LoadResult r) { result = r; });
    if (!htmlWorstWait([&] { return result.has_value() && !view.isPainting(); }) ||
        *result != kit::HtmlView::LoadResult::Loaded) {
        return std::nullopt;
    }
    auto& canvas = screen.canvas();
    canvas.setFillColor(gfx::Color(1, 1, 1, 1));
    canvas.fillRect(gfx::Rect(0, 0, kHtmlWorstWidth, kHtmlWorstHeight));
    view.drawDocument(canvas, gfx::Rect(0, 0, kHtmlWorstWidth, kHtmlWorstHeight));
    return benchsupport::secondsSince(start);
}

/// The ordinary pages (in the child): pages in a row, new views, views alive, idle helpers.
HtmlPagesResult htmlWorstRunPages() {
    kit::DeviceProfile::setActive(kit::DeviceProfile::defaultProfile());
    const auto page = htmlviewtest::makeHelpPage();
    const kit::HtmlResourceResolver resolver = [&page](const std::string& url, const std::string&,
                                                       std::size_t maxBytes) {
        return page.read(url, maxBytes);
    };
    gfx::BitmapContext screen(static_cast<int>(kHtmlWorstWidth * kHtmlWorstScale),
                              static_cast<int>(kHtmlWorstHeight * kHtmlWorstScale),
                              gfx::Opacity::Opaque, kHtmlWorstScale);
    const auto open = [&](kit::HtmlView& view, int number) {
        const auto seconds = htmlWorstOpen(
            view, page.html,
            std::string(htmlviewtest::kHelpPageURL) + "?page=" + std::to_string(number), screen);
        if (!seconds) {
            std::fprintf(stderr, "the help page was not shown\n");
            std::_Exit(2);
        }
        return *seconds;
    };
    HtmlPagesResult out;
    // The launcher comes with the first view, whose page is not timed.
    {
        auto view = htmlWorstView(resolver);
        open(*view, 0);
    }
    base::RunLoop::main().runUntilIdle();
    if (!htmlWorstWaitForSpare()) {
        std::_Exit(2);
    }
    const double startMB = htmlWorstFieldMB("self", "status", "VmRSS");
    {
        auto view = htmlWorstView(resolver);
        std::vector<double> pages;
        for (int i = 0; i < kHtmlPagesInARow; ++i) {
            pages.push_back(open(*view, i + 1));
        }
        out.inARowMs = benchsupport::median(pages) * 1000;
        std::sort(pages.begin(), pages.end());
        out.inARowP90Ms = pages[pages.size() * 9 / 10] * 1000;
    }
    // A 10,000-word article with tables and pictures, loaded again and again: shown each time.
    {
        const auto article = htmlviewtest::makeArticle(10'000);
        auto view =
            htmlWorstView([&article](const std::string& url, const std::string&,
                                     std::size_t maxBytes) { return article.read(url, maxBytes); });
        std::vector<double> loads;
        for (int i = 0; i < kHtmlArticleLoads; ++i) {
            const auto seconds = htmlWorstOpen(
                *view, article.html,
                std::string(htmlviewtest::kHelpPageURL) + "?article=" + std::to_string(i), screen);
            if (seconds) {
                loads.push_back(*seconds);
            } else {
                ++out.articleRefused;
            }
        }
        out.articleMs = loads.empty() ? 0 : benchsupport::median(loads) * 1000;
    }
    std::vector<double> firstPages;
    for (int i = 0; i < kHtmlNewViews; ++i) {
        base::RunLoop::main().runUntilIdle();
        if (!htmlWorstWaitForSpare()) {
            std::_Exit(2);
        }
        auto view = htmlWorstView(resolver);
        firstPages.push_back(open(*view, 100 + i));
    }
    out.newViewMs = benchsupport::median(firstPages) * 1000;
    // No page open: what waits is the launcher and the helper it forked ahead.
    base::RunLoop::main().runUntilIdle();
    if (!htmlWorstWaitForSpare() ||
        !htmlWorstWaitOutside([] { return kit::htmlHelperProcesses().helpers.size() == 1; })) {
        std::_Exit(2);
    }
    {
        const auto processes = kit::htmlHelperProcesses();
        out.launcherMB = htmlWorstPssMB(processes.launcher);
        out.idleHelpersMB = out.launcherMB + htmlWorstPssMB(processes.spare);
    }
    // Every tile of a view's page painted once, screen by screen, as a reader scrolls it.
    const auto readThrough = [](kit::HtmlView& view) {
        for (double top = 0; top < view.documentSize().height; top += kHtmlWorstHeight) {
            view.paintArea(gfx::Rect(0, top, kHtmlWorstWidth, kHtmlWorstHeight),
                           kHtmlWorstScale);
            if (!htmlWorstWait([&view] { return !view.isPainting(); })) {
                std::_Exit(2);
            }
        }
    };
    // Five views, each page read through to its end.
    // Each growth is counted from a heap that has given back what it had free: memory freed
    // before (by the pages in a row, by the views of the help pages) and kept by the heap would
    // otherwise be used again unseen, and the figure would depend on what ran first.
    malloc_trim(0);
    const double beforeMB = htmlWorstFieldMB("self", "status", "VmRSS");
    std::vector<std::shared_ptr<kit::HtmlView>> views;
    for (int i = 0; i < kHtmlAliveViews; ++i) {
        views.push_back(htmlWorstView(resolver));
        open(*views.back(), 200 + i);
        readThrough(*views.back());
    }
    base::RunLoop::main().runUntilIdle();
    out.viewsMB = htmlWorstFieldMB("self", "status", "VmRSS") - beforeMB;
    out.tileMB = static_cast<double>(kit::HtmlView::allTileBytes()) / (1024.0 * 1024.0);
    for (const int helper : kit::htmlHelperProcesses().helpers) {
        out.aliveHelpersMB += htmlWorstPssMB(helper);
    }
    out.aliveHelpersMB += htmlWorstPssMB(kit::htmlHelperProcesses().launcher);
    views.clear();
    // Then five views of pages of links with URLs of nearly 4 KB each (relative ones against
    // a long document URL), as many as the elements allow: each view's link table alone once
    // took 16 MB.
    base::RunLoop::main().runUntilIdle();
    if (!htmlWorstWaitForSpare()) {
        std::_Exit(2);
    }
    const std::string linksURL = "https://content.example/" + std::string(3'960, 'd') + "/";
    std::string links = "<body>";
    for (int i = 0; i < kHtmlLinkPageLinks; ++i) {
        links += "<a href=p" + std::to_string(i) + ">link</a> ";
    }
    links += "</body>";
    malloc_trim(0);
    const double linksBeforeMB = htmlWorstFieldMB("self", "status", "VmRSS");
    for (int i = 0; i < kHtmlAliveViews; ++i) {
        views.push_back(htmlWorstView(resolver));
        auto& view = *views.back();
        // Refused (on a busy machine its build may overrun its deadline): it keeps nothing.
        if (!htmlWorstOpen(view, links, linksURL + "links" + std::to_string(i) + ".html", screen)) {
            ++out.linkPagesRefused;
            continue;
        }
        readThrough(view);
    }
    base::RunLoop::main().runUntilIdle();
    out.linkViewsMB = htmlWorstFieldMB("self", "status", "VmRSS") - linksBeforeMB;
    out.linkTablesMB = static_cast<double>(kit::HtmlView::allTableBytes()) / (1024.0 * 1024.0);
    std::printf("pages: the process grew %.1f MB over its pages in a row and new views\n",
                beforeMB - startMB);
    return out;
}

/// What the stuck launcher's process reports; plain data, it crosses a pipe.
struct HtmlStuckLauncherResult {
    /// From the launcher stopped to the second page after it shown (0: not shown).
    double recoveryMs = 0;
};

/// A stuck launcher (in the child): the launcher is stopped (SIGSTOP) once its helper forked
/// ahead is ready; the next page is served by that helper and the one after it waits for the
/// helper asked of the stopped launcher, which never answers, until the launcher is ended and
/// another one serves it. Timed from the stop to that page shown.
HtmlStuckLauncherResult htmlWorstStuckLauncher() {
    kit::DeviceProfile::setActive(kit::DeviceProfile::defaultProfile());
    const auto page = htmlviewtest::makeHelpPage();
    const kit::HtmlResourceResolver resolver = [&page](const std::string& url, const std::string&,
                                                       std::size_t maxBytes) {
        return page.read(url, maxBytes);
    };
    gfx::BitmapContext screen(static_cast<int>(kHtmlWorstWidth * kHtmlWorstScale),
                              static_cast<int>(kHtmlWorstHeight * kHtmlWorstScale),
                              gfx::Opacity::Opaque, kHtmlWorstScale);
    const auto url = [](int number) {
        return std::string(htmlviewtest::kHelpPageURL) + "?page=" + std::to_string(number);
    };
    auto view = htmlWorstView(resolver);
    HtmlStuckLauncherResult out;
    // The launcher comes with the first page, which is not timed.
    if (!htmlWorstOpen(*view, page.html, url(0), screen)) {
        return out;
    }
    base::RunLoop::main().runUntilIdle();
    const int launcher = kit::htmlHelperProcesses().launcher;
    if (!htmlWorstWaitForSpare() || launcher <= 0) {
        return out;
    }
    const auto start = benchsupport::Clock::now();
    kill(launcher, SIGSTOP);
    if (!htmlWorstOpen(*view, page.html, url(1), screen) ||
        !htmlWorstOpen(*view, page.html, url(2), screen)) {
        return out;
    }
    out.recoveryMs = benchsupport::secondsSince(start) * 1000;
    return out;
}

/// How each case ended when the document lived in the application's process: name -> ending.
std::map<std::string, std::string> htmlWorstBefore(const std::filesystem::path& corpus) {
    std::map<std::string, std::string> before;
    std::istringstream lines(htmlWorstRead(corpus / "before.txt"));
    std::string name;
    std::string ending;
    while (lines >> name >> ending) {
        before[name] = ending;
    }
    return before;
}

/// Runs `run` in a child process of its own (so that its memory is its own) and reads its result
/// into `result`; what went wrong, or nothing. The helpers it started go with the child.
template <typename Result, typename Run>
std::optional<std::string> htmlWorstInChild(Result& result, Run run) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return std::string("no pipe");
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        alarm(kHtmlWorstCaseSeconds + 30);
        const Result ran = run();
        const ssize_t written = write(pipeEnds[1], &ran, sizeof ran);
        std::fflush(stdout);
        _exit(written == static_cast<ssize_t>(sizeof ran) ? 0 : 1);
    }
    close(pipeEnds[1]);
    const bool read =
        ::read(pipeEnds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::string(WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "no result");
    }
    return std::nullopt;
}

/// What helpers that escape their own budgets cost (s; -1: they could not be run).
struct HtmlWorstEscape {
    double requestCpu = -1;
    double pageCpu = -1;
};

/// A launcher of the program the build made, started with the fault TSN_HTML_FAULT=`fault`
/// (builds with benchmarks or tests), and one helper of it, spoken to as the application does.
class HtmlWorstEscapingHelper {
public:
    explicit HtmlWorstEscapingHelper(const std::string& fault) {
        namespace wire = kit::htmlwire;
        int control[2];
        int page[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) {
            return;
        }
        m_control = control[0];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, page) != 0) {
            close(control[1]);
            return;
        }
        m_page = page[0];
        std::vector<std::string> environment = {"TSN_HTML_FAULT=" + fault};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environment.emplace_back(*variable);
        }
        std::vector<char*> envp = base::cStringArray(environment);
        const kit::HtmlSpawnDescriptor descriptors[] = {{3, control[1]}};
        const int spawned = kit::spawnHtmlProgram({TSN_HTML_HELPER, "--launcher", "--fd", "3"},
                                                  envp.data(), descriptors, m_launcher);
        close(control[1]);
        wire::StartHelperRequest start;
        start.request = 1;
        const auto ready = spawned == 0 ? report() : std::nullopt;
        const bool sent = ready && wire::sendLauncherMessage(m_control, wire::encode(start),
                                                             page[1]) == wire::IOStatus::Ok;
        close(page[1]);
        const auto started = sent ? report() : std::nullopt;
        wire::Frame frame;
        if (started && started->kind == wire::LauncherKind::HelperStarted &&
            wire::readFrame(m_page, frame) == wire::IOStatus::Ok &&
            frame.kind == wire::Kind::Ready) {
            m_helper = started->request;
            m_pid = started->pid;
        }
    }
    ~HtmlWorstEscapingHelper() {
        close(m_page);
        close(m_control);
        if (m_launcher > 0) {
            waitpid(m_launcher, nullptr, 0);
        }
    }
    HtmlWorstEscapingHelper(const HtmlWorstEscapingHelper&) = delete;
    HtmlWorstEscapingHelper& operator=(const HtmlWorstEscapingHelper&) = delete;

    bool ready() const { return m_helper != 0; }
    /// Its processor time now, and when it was gone.
    double seconds() const { return kit::htmlProcessorSeconds(m_pid); }
    double secondsAtEnd() const { return htmlviewtest::processorSecondsAtEnd(m_pid); }
    /// Grants the request about to be sent its budget, or tells the launcher it is answered.
    bool grant(double seconds) const {
        namespace wire = kit::htmlwire;
        return wire::sendLauncherMessage(
                   m_control, wire::encode(wire::HelperGrant{
                                  m_helper, static_cast<std::uint32_t>(seconds * 1e6)})) ==
               wire::IOStatus::Ok;
    }
    bool answered() const {
        namespace wire = kit::htmlwire;
        return wire::sendLauncherMessage(m_control, wire::encodeHelperAnswered(m_helper)) ==
               wire::IOStatus::Ok;
    }
    bool send(kit::htmlwire::Kind kind, const base::Bytes& payload) const {
        return kit::htmlwire::sendFrame(m_page, kind, payload) == kit::htmlwire::IOStatus::Ok;
    }
    /// Reads `count` frames of `kind` (log lines aside).
    bool answers(kit::htmlwire::Kind kind, std::size_t count) const {
        namespace wire = kit::htmlwire;
        for (std::size_t each = 0; each < count; ++each) {
            wire::Frame frame;
            do {
                if (wire::readFrame(m_page, frame) != wire::IOStatus::Ok) {
                    return false;
                }
            } while (frame.kind == wire::Kind::Log);
            if (frame.kind != kind) {
                return false;
            }
        }
        return true;
    }

private:
    std::optional<kit::htmlwire::LauncherReport> report() const {
        namespace wire = kit::htmlwire;
        pollfd readable{m_control, POLLIN, 0};
        base::Bytes message;
        if (poll(&readable, 1, 60'000) != 1 ||
            wire::receiveLauncherMessage(m_control, message) != wire::IOStatus::Ok) {
            return std::nullopt;
        }
        return wire::decodeLauncherReport(message);
    }

    int m_control = -1;
    int m_page = -1;
    pid_t m_launcher = -1;
    pid_t m_pid = -1;
    std::uint64_t m_helper = 0;
};

/// What helpers that escape their own budgets cost, each granted its requests' budgets as the
/// application grants them (the default budgets, the bench's phone): "escape-cpu" escapes in its
/// build, "escape-tiles" in the largest block of tiles the view asks for after it, and
/// "escape-idle" spins once its build with its first screen is done, answers, and is told it
/// is answered (the page's cost).
HtmlWorstEscape htmlWorstEscapeCpu() {
    namespace wire = kit::htmlwire;
    HtmlWorstEscape out;
    const auto tiles = [](std::uint32_t columns, std::uint32_t rows) {
        return wire::PaintRequest{0,
                                  0,
                                  kHtmlWorstScale,
                                  static_cast<std::uint32_t>(kit::HtmlView::kTilePixels),
                                  static_cast<std::uint32_t>(kit::HtmlView::kTilePixels),
                                  columns,
                                  rows};
    };
    // The phone's first screen, and the largest block of its columns.
    const double side = kit::HtmlView::kTilePixels / kHtmlWorstScale;
    const auto columns = static_cast<std::uint32_t>(std::ceil(kHtmlWorstWidth / side));
    const wire::PaintRequest firstScreen =
        tiles(columns, static_cast<std::uint32_t>(std::ceil(kHtmlWorstHeight / side)));
    const wire::PaintRequest largest = tiles(columns, wire::kMaxPaintTiles / columns);
    wire::BuildRequest build;
    build.width = kHtmlWorstWidth;
    build.viewportHeight = kHtmlWorstHeight;
    build.scale = kHtmlWorstScale;
    build.documentURL = "https://example.com/";
    // Taller than the largest block.
    build.html = "<div style=\"height:20000px\">a page</div>";
    const base::Bytes buildBytes = wire::encode(build);
    double requestCpu = -1;
    {
        HtmlWorstEscapingHelper helper("escape-cpu");
        const double from = helper.ready() ? helper.seconds() : -1;
        if (from >= 0 && helper.grant(kit::kHtmlBuildSeconds) &&
            helper.send(wire::Kind::Build, buildBytes)) {
            requestCpu = helper.secondsAtEnd() - from;
        }
    }
    {
        HtmlWorstEscapingHelper helper("escape-tiles");
        if (helper.ready() && helper.grant(kit::kHtmlBuildSeconds) &&
            helper.send(wire::Kind::Build, buildBytes) && helper.answers(wire::Kind::Built, 1) &&
            helper.answered()) {
            const double from = helper.seconds();
            if (helper.grant(kit::htmlBlockSeconds(largest.tileCount(), kit::kHtmlTileSeconds)) &&
                helper.send(wire::Kind::Paint, wire::encode(largest))) {
                requestCpu = std::max(requestCpu, helper.secondsAtEnd() - from);
            }
        }
    }
    out.requestCpu = requestCpu;
    {
        HtmlWorstEscapingHelper helper("escape-idle");
        wire::BuildRequest withFirstScreen = build;
        withFirstScreen.firstScreen = firstScreen;
        const double from = helper.ready() ? helper.seconds() : -1;
        if (from >= 0 && helper.grant(kit::kHtmlBuildSeconds) &&
            helper.send(wire::Kind::Build, wire::encode(withFirstScreen)) &&
            helper.answers(wire::Kind::Built, 1) &&
            helper.answers(wire::Kind::Tile, firstScreen.tileCount()) && helper.answered()) {
            out.pageCpu = helper.secondsAtEnd() - from;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    base::Log::setMinimumLevel(base::LogLevel::Error);
    const std::filesystem::path corpus = argc > 1 ? argv[1] : TSN_HTML_CORPUS_DIR;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.is_directory()) {
            folders.push_back(entry.path());
        }
    }
    std::sort(folders.begin(), folders.end());
    if (folders.empty()) {
        std::fprintf(stderr, "no cases in %s\n", corpus.c_str());
        return 1;
    }
    const auto before = htmlWorstBefore(corpus);
    double worstWorker = 0;
    double worstRefused = 0;
    double worstFrame = 0;
    double worstTap = 0;
    double worstMemory = 0;
    double worstHelper = 0;
    std::string worstWorkerCase;
    std::string worstRefusedCase;
    std::string worstFrameCase;
    std::string worstTapCase;
    std::string worstMemoryCase;
    std::string worstHelperCase;
    bool failed = false;
    std::printf("%-20s %9s %9s %8s %8s %8s %8s %8s %8s %9s %7s  %s\n", "case", "load ms",
                "refuse ms", "frame ms", "(cpu)", "tap ms", "(cpu)", "memory", "helper",
                "selectors", "layout", "ends");
    for (const auto& folder : folders) {
        const std::string name = folder.filename().string();
        HtmlWorstResult result;
        if (const auto failure =
                htmlWorstInChild(result, [&folder] { return htmlWorstRunCase(folder); })) {
            std::printf("%-20s failed: %s\n", name.c_str(), failure->c_str());
            failed = true;
            continue;
        }
        std::string ends;
        const auto was = before.find(name);
        if (result.shownLoads == result.loads) {
            ends = result.refused > 0
                       ? "shown, " + std::to_string(result.refused) + " resources left out"
                       : "shown";
        } else {
            ends = "refused (result " + std::to_string(result.result) + ")";
            if (result.shownLoads > 0) {
                ends = "refused in " + std::to_string(result.loads - result.shownLoads) + " of " +
                       std::to_string(result.loads) + " loads (result " +
                       std::to_string(result.result) + ")";
            }
            if (was != before.end() && was->second == "shown") {
                ends = "REFUSED, was shown: " + ends;
            }
        }
        if (was != before.end() && was->second != "shown") {
            ends += "; in process it was " + was->second;
        }
        std::printf("%-20s %9.1f %9.1f %8.2f %8.2f %8.3f %8.3f %5.1f MB %5.1f MB %8.0f%% %6.0f%%  "
                    "%s\n",
                    name.c_str(), result.workerMs, result.refusedMs, result.frameMs,
                    result.frameCpuMs, result.tapMs, result.tapCpuMs, result.memoryMB,
                    result.helperMB, result.selectorShare * 100, result.layoutShare * 100,
                    ends.c_str());
        const auto keepWorst = [&name](double value, double& worst, std::string& worstCase) {
            if (value > worst) {
                worst = value;
                worstCase = name;
            }
        };
        keepWorst(result.workerMs, worstWorker, worstWorkerCase);
        keepWorst(result.refusedMs, worstRefused, worstRefusedCase);
        keepWorst(result.frameMs, worstFrame, worstFrameCase);
        keepWorst(result.tapMs, worstTap, worstTapCase);
        keepWorst(result.memoryMB, worstMemory, worstMemoryCase);
        keepWorst(result.helperMB, worstHelper, worstHelperCase);
    }
    HtmlPagesResult pages;
    if (const auto failure = htmlWorstInChild(pages, htmlWorstRunPages)) {
        std::printf("pages: failed: %s\n", failure->c_str());
        failed = true;
    }
    std::printf("pages: %d in a row %.1f ms (p90 %.1f ms), a new view's first page %.1f ms; "
                "five views alive grew the application %.1f MB (tiles %.1f MB), their helpers "
                "and the launcher %.1f MB PSS; waiting to serve: %.1f MB PSS (the launcher "
                "%.1f MB)\n",
                kHtmlPagesInARow, pages.inARowMs, pages.inARowP90Ms, pages.newViewMs, pages.viewsMB,
                pages.tileMB, pages.aliveHelpersMB, pages.idleHelpersMB, pages.launcherMB);
    std::printf("pages: a 10,000-word article, %d loads: %.1f ms (median of those shown), %d "
                "refused\n",
                kHtmlArticleLoads, pages.articleMs, pages.articleRefused);
    std::printf("pages: five views of %d long-URL links each grew the application %.1f MB (link "
                "tables %.1f MB, %d of the pages refused)\n",
                kHtmlLinkPageLinks, pages.linkViewsMB, pages.linkTablesMB, pages.linkPagesRefused);
    htmlbench::HtmlBusyPagesResult busy;
    if (const auto failure = htmlWorstInChild(busy, htmlbench::runHtmlBusyPages)) {
        std::printf("busy pages: failed: %s\n", failure->c_str());
        failed = true;
    }
    failed = failed || busy.failed;
    htmlbench::printHtmlBusyPagesSummary(busy);
    HtmlStuckLauncherResult stuck;
    if (const auto failure = htmlWorstInChild(stuck, htmlWorstStuckLauncher)) {
        std::printf("stuck launcher: failed: %s\n", failure->c_str());
        failed = true;
    } else if (stuck.recoveryMs <= 0) {
        std::printf("stuck launcher: the page after it was not shown\n");
        failed = true;
    }
    // The launcher's answer is due within a quarter of the view's deadline (HtmlLauncherClient).
    // A launcher that takes no processor time while it is asked for a helper is replaced once
    // the stall has passed (HtmlPageClient.h).
    std::printf("stuck launcher: the second page after it was stopped shown in %.0f ms (goal: at "
                "most the stall + 3 s, %.0f ms)\n",
                stuck.recoveryMs, (kit::kHtmlStallSeconds + 3) * 1000);
    std::printf("goals: pages in a row and a new view's first page under %.0f ms, five views "
                "under %.0f MB\n",
                kHtmlPagesGoalMs, kHtmlViewsMemoryGoalMB);
    std::printf("goals: frame under %.0f ms (worst %.2f ms, %s), tap under %.0f ms (worst %.2f ms, "
                "%s), load to shown under %.0f ms (worst %.1f ms, %s), load to refused at most "
                "%.0f ms (worst %.1f ms, %s), memory under %.0f MB (worst %.1f MB, %s); the "
                "helper's peak %.1f MB (%s)\n",
                kHtmlWorstFrameGoalMs, worstFrame, worstFrameCase.c_str(), kHtmlWorstFrameGoalMs,
                worstTap, worstTapCase.c_str(), kHtmlWorstWorkerGoalMs, worstWorker,
                worstWorkerCase.c_str(), kHtmlWorstRefusedGoalMs, worstRefused,
                worstRefusedCase.c_str(), kHtmlWorstMemoryGoalMB, worstMemory,
                worstMemoryCase.c_str(), worstHelper, worstHelperCase.c_str());
    benchsupport::printFigure("html_worst_worker", worstWorker, "ms");
    benchsupport::printFigure("html_worst_refused", worstRefused, "ms");
    benchsupport::printFigure("html_worst_memory", worstMemory, "MB");
    benchsupport::printFigure("html_helper_memory", worstHelper, "MB");
    benchsupport::printFigure("html_pages_in_a_row", pages.inARowMs, "ms");
    benchsupport::printFigure("html_new_view_first_page", pages.newViewMs, "ms");
    benchsupport::printFigure("html_views_memory", std::max(pages.viewsMB, pages.linkViewsMB),
                              "MB");
    benchsupport::printFigure("html_idle_helpers_memory", pages.idleHelpersMB, "MB");
    benchsupport::printFigure("html_stuck_launcher_recovery", stuck.recoveryMs, "ms");
    htmlbench::printHtmlBusyPagesFigures(busy);
    benchsupport::printFigure("html_worst_tap", worstTap, "ms");
    benchsupport::printFigure("html_worst", worstFrame, "ms");
    const HtmlWorstEscape escape = htmlWorstEscapeCpu();
    benchsupport::printFigure("html_escape_cpu", escape.requestCpu, "s");
    benchsupport::printFigure("html_escape_page_cpu", escape.pageCpu, "s");
    return failed ? 1 : 0;
}
