// The worst documents kit::HtmlView takes: every case of the corpus that make-html-corpus.py
// writes (one per class of document that once took the view seconds, each as large as the caps
// and budgets allow while the view still shows it) is built as the view's worker builds it
// (parse, styles, resources, layout at the phone's width, 375 pt), then its first screen and a
// screen from its middle are drawn as the main thread draws them (375 x 667 pt at 2 px per pt).
// Taps at a few points of the first screen are timed as the main thread takes them (a tap
// matches the rules of :hover and :active again); a tap over a second ends the case's taps.
//
// The cases at a cap (listed in the corpus's shown.txt) must be shown whole: one the view
// refuses, or one with a resource the view leaves out, fails the run, since it would measure a
// refusal instead of a page at its cap. The hostile cases stay under every cap and spend their
// cost where none counts it; they are measured as they end: shown, refused, or stopped by the
// case's limits (kHtmlWorstCaseSeconds of wall time, kHtmlWorstCaseMemoryMB of address space),
// and a stopped case counts with the time and memory it had used when it was stopped.
//
// Goals: under 16 ms of main-thread time per frame and per tap, under 100 ms of worker time
// per document, under 64 MB of memory.
//
// Each case runs in a child process of its own, so that its memory is its own: the figure is
// the child's peak resident memory above what it started with (fonts, the document, its
// pictures and the frame's bitmap). Times are medians of five builds (one when a build takes
// over a second); a build's frame time is the slower of its two screens. Processor times of the thread are printed beside the wall
// times: a loaded machine stretches the latter.
//
// There is no reference: no other HTML engine is installed to compare with, and the goals are
// absolute, so the program prints figures only:
//   html_worst         the slowest frame of any case: main-thread time to draw one screen (ms)
//   html_worst_tap     the slowest tap of any case: main-thread time of one tap (ms)
//   html_worst_worker  the slowest build of any case: worker time for one document (ms)
//   html_worst_memory  the largest peak memory of any case (MB)

#include "bench/support/Headlines.h"
#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlViewContainer.h"
#include "tests/support/ProgressiveJpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kHtmlWorstWidth = 375;
constexpr double kHtmlWorstHeight = 667;
constexpr double kHtmlWorstScale = 2;
constexpr int kHtmlWorstRuns = 5;
constexpr double kHtmlWorstFrameGoalMs = 16;
constexpr double kHtmlWorstWorkerGoalMs = 100;
constexpr double kHtmlWorstMemoryGoalMB = 64;
constexpr unsigned kHtmlWorstCaseSeconds = 90;
constexpr rlim_t kHtmlWorstCaseMemoryMB = 4000;
/// A build slower than this is measured once; a tap slower than this ends the case's taps.
constexpr double kHtmlWorstSlowSeconds = 1;

/// What a child reports; plain data, it crosses a pipe.
struct HtmlWorstResult {
    double workerMs = 0;
    double workerCpuMs = 0;
    double frameMs = 0;
    double frameCpuMs = 0;
    double tapMs = 0;
    double tapCpuMs = 0;
    double memoryMB = 0;
    double selectorShare = 0;
    double layoutShare = 0;
    int result = 0;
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

/// Builds and draws one case (in the child): the medians of a few runs.
HtmlWorstResult htmlWorstRunCase(const std::filesystem::path& folder) {
    const std::string base = "https://corpus.example/" + folder.filename().string() + "/";
    const std::string html = htmlWorstRead(folder / "index.html");
    const auto pictures = htmlWorstPictures(folder);
    const double startMB = htmlWorstMaxResidentMB();
    // The page's cache: files of the case's folder under its base URL.
    const kit::HtmlResourceResolver resolver = [&folder, &pictures, base](const std::string& url,
                                                                          const std::string&) {
        if (!url.starts_with(base)) {
            return std::optional<base::Bytes>();
        }
        const std::string name = url.substr(base.size());
        if (const auto picture = pictures.find(name); picture != pictures.end()) {
            return std::optional<base::Bytes>(picture->second);
        }
        const std::string text = htmlWorstRead(folder / name);
        return std::optional<base::Bytes>(base::Bytes(text.begin(), text.end()));
    };
    gfx::BitmapContext context(static_cast<int>(kHtmlWorstWidth * kHtmlWorstScale),
                               static_cast<int>(kHtmlWorstHeight * kHtmlWorstScale),
                               gfx::Opacity::Opaque, kHtmlWorstScale);
    std::vector<double> builds;
    std::vector<double> buildsCpu;
    std::vector<double> frames;
    std::vector<double> framesCpu;
    std::vector<double> taps;
    std::vector<double> tapsCpu;
    HtmlWorstResult out;
    for (int run = 0; run < kHtmlWorstRuns; ++run) {
        kit::HtmlViewContainer document;
        kit::HtmlViewContainer::Request request;
        request.html = html;
        request.documentURL = base + "index.html";
        request.resolver = resolver;
        request.width = kHtmlWorstWidth;
        request.scale = kHtmlWorstScale;
        request.viewportHeight = kHtmlWorstHeight;
        auto start = benchsupport::Clock::now();
        double cpuStart = benchsupport::threadSeconds();
        out.result = static_cast<int>(document.build(std::move(request), nullptr));
        builds.push_back(benchsupport::secondsSince(start));
        buildsCpu.push_back(benchsupport::threadSeconds() - cpuStart);
        out.refused = static_cast<int>(document.refused().size());
        out.selectorShare = static_cast<double>(document.work().selectorCalls) /
                            static_cast<double>(kit::HtmlView::kMaxSelectorWork);
        out.layoutShare = static_cast<double>(document.work().layoutCalls) /
                          static_cast<double>(kit::HtmlView::kMaxLayoutWork);
        double worstFrame = 0;
        double worstFrameCpu = 0;
        const double middle = std::max(0.0, document.size().height / 2 - kHtmlWorstHeight / 2);
        for (const double top : {0.0, middle}) {
            auto& canvas = context.canvas();
            start = benchsupport::Clock::now();
            cpuStart = benchsupport::threadSeconds();
            canvas.save();
            canvas.setFillColor(gfx::Color(1, 1, 1, 1));
            canvas.fillRect(gfx::Rect(0, 0, kHtmlWorstWidth, kHtmlWorstHeight));
            canvas.translate(0, -top);
            document.draw(canvas, gfx::Rect(0, top, kHtmlWorstWidth, kHtmlWorstHeight));
            canvas.restore();
            worstFrame = std::max(worstFrame, benchsupport::secondsSince(start));
            worstFrameCpu = std::max(worstFrameCpu, benchsupport::threadSeconds() - cpuStart);
        }
        frames.push_back(worstFrame);
        framesCpu.push_back(worstFrameCpu);
        // Taps down the first screen, where the cases put their links.
        double worstTap = 0;
        double worstTapCpu = 0;
        for (const gfx::Point point : {gfx::Point(20, 10), gfx::Point(40, 30), gfx::Point(100, 120),
                                       gfx::Point(187, 333)}) {
            start = benchsupport::Clock::now();
            cpuStart = benchsupport::threadSeconds();
            static_cast<void>(document.tap(point));
            worstTap = std::max(worstTap, benchsupport::secondsSince(start));
            worstTapCpu = std::max(worstTapCpu, benchsupport::threadSeconds() - cpuStart);
            if (worstTap > kHtmlWorstSlowSeconds) {
                break;
            }
        }
        taps.push_back(worstTap);
        tapsCpu.push_back(worstTapCpu);
        if (builds.back() > kHtmlWorstSlowSeconds) {
            break;
        }
    }
    out.workerMs = benchsupport::median(builds) * 1000;
    out.workerCpuMs = benchsupport::median(buildsCpu) * 1000;
    out.frameMs = benchsupport::median(frames) * 1000;
    out.frameCpuMs = benchsupport::median(framesCpu) * 1000;
    out.tapMs = benchsupport::median(taps) * 1000;
    out.tapCpuMs = benchsupport::median(tapsCpu) * 1000;
    out.memoryMB = htmlWorstMaxResidentMB() - startMB;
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
    // The cases at a cap, which the view must show whole.
    std::set<std::string> mustShow;
    {
        std::istringstream names(htmlWorstRead(corpus / "shown.txt"));
        std::string name;
        while (names >> name) {
            mustShow.insert(name);
        }
    }
    double worstWorker = 0;
    double worstFrame = 0;
    double worstTap = 0;
    double worstMemory = 0;
    std::string worstWorkerCase;
    std::string worstFrameCase;
    std::string worstTapCase;
    std::string worstMemoryCase;
    bool allShown = true;
    std::printf("%-20s %9s %9s %8s %8s %8s %8s %8s %9s %7s  %s\n", "case", "worker ms", "(cpu)",
                "frame ms", "(cpu)", "tap ms", "(cpu)", "memory", "selectors", "layout", "ends");
    for (const auto& folder : folders) {
        const std::string name = folder.filename().string();
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            return 1;
        }
        std::fflush(stdout);
        const auto start = benchsupport::Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            // The case's limits: a case past them is stopped and reported as such.
            const rlimit memory{kHtmlWorstCaseMemoryMB << 20, kHtmlWorstCaseMemoryMB << 20};
            setrlimit(RLIMIT_AS, &memory);
            alarm(kHtmlWorstCaseSeconds);
            const HtmlWorstResult result = htmlWorstRunCase(folder);
            const ssize_t written = write(pipeEnds[1], &result, sizeof result);
            _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
        }
        close(pipeEnds[1]);
        HtmlWorstResult result;
        const bool read = ::read(pipeEnds[0], &result, sizeof result) ==
                          static_cast<ssize_t>(sizeof result);
        close(pipeEnds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double wallMs = benchsupport::secondsSince(start) * 1000;
        std::string ends;
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // Stopped: what it had spent counts.
            result = HtmlWorstResult();
            result.workerMs = wallMs;
            result.workerCpuMs =
                (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6) *
                1000;
            result.memoryMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
                ends = "stopped after " + std::to_string(kHtmlWorstCaseSeconds) + " s";
            } else if (WIFSIGNALED(status)) {
                ends = std::string("crashed (") + strsignal(WTERMSIG(status)) + ")";
            } else {
                ends = "failed (memory limit?)";
            }
        } else if (result.result == static_cast<int>(kit::HtmlView::LoadResult::Loaded)) {
            ends = result.refused > 0
                       ? "shown, " + std::to_string(result.refused) + " resources left out"
                       : "shown";
        } else {
            ends = "refused (result " + std::to_string(result.result) + ")";
        }
        std::printf("%-20s %9.1f %9.1f %8.2f %8.2f %8.2f %8.2f %5.1f MB %8.0f%% %6.0f%%  %s\n",
                    name.c_str(), result.workerMs, result.workerCpuMs, result.frameMs,
                    result.frameCpuMs, result.tapMs, result.tapCpuMs, result.memoryMB,
                    result.selectorShare * 100, result.layoutShare * 100, ends.c_str());
        if (mustShow.contains(name) && ends != "shown") {
            std::fprintf(stderr, "case %s is at a cap and must be shown whole: %s\n", name.c_str(),
                         ends.c_str());
            allShown = false;
        }
        const auto keepWorst = [&name](double value, double& worst, std::string& worstCase) {
            if (value > worst) {
                worst = value;
                worstCase = name;
            }
        };
        keepWorst(result.workerMs, worstWorker, worstWorkerCase);
        keepWorst(result.frameMs, worstFrame, worstFrameCase);
        keepWorst(result.tapMs, worstTap, worstTapCase);
        keepWorst(result.memoryMB, worstMemory, worstMemoryCase);
    }
    std::printf("goals: frame under %.0f ms (worst %.2f ms, %s), tap under %.0f ms (worst %.2f ms, "
                "%s), worker under %.0f ms per document (worst %.1f ms, %s), memory under %.0f MB "
                "(worst %.1f MB, %s)\n",
                kHtmlWorstFrameGoalMs, worstFrame, worstFrameCase.c_str(), kHtmlWorstFrameGoalMs,
                worstTap, worstTapCase.c_str(), kHtmlWorstWorkerGoalMs, worstWorker,
                worstWorkerCase.c_str(), kHtmlWorstMemoryGoalMB, worstMemory,
                worstMemoryCase.c_str());
    benchsupport::printFigure("html_worst_worker", worstWorker, "ms");
    benchsupport::printFigure("html_worst_memory", worstMemory, "MB");
    benchsupport::printFigure("html_worst_tap", worstTap, "ms");
    benchsupport::printFigure("html_worst", worstFrame, "ms");
    return allShown ? 0 : 1;
}
