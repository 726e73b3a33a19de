// The worst documents kit::HtmlView takes: every case of the corpus that make-html-corpus.py
// writes (one per class of document that once took the view seconds, each as large as the caps
// allow) is built as the view's worker builds it (parse, styles, resources, layout at the phone's
// width, 375 pt), then its first screen and a screen from its middle are drawn as the main
// thread draws them (375 x 667 pt at 2 px per pt). Goals: under 100 ms of worker time per
// document, under 16 ms of main-thread time per frame, under 64 MB of memory.
//
// Each case runs in a child process of its own, so that its memory is its own: the figure is
// the child's peak resident memory above what it started with.
//
// There is no reference: no other HTML engine is installed to compare with, so the program
// prints figures only: `html_worst` (the slowest document to show: worker time and its first
// frame), `html_worst_frame` (the slowest frame), `html_worst_memory`.

#include "bench/support/Headlines.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlViewContainer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

struct HtmlWorstResult {
    double workerMs = 0;
    double frameMs = 0;
    double memoryMB = 0;
    int result = 0;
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

/// Builds and draws one case (in the child): the medians of a few runs.
HtmlWorstResult htmlWorstRunCase(const std::filesystem::path& folder) {
    const std::string base = "https://corpus.example/" + folder.filename().string() + "/";
    const std::string html = htmlWorstRead(folder / "index.html");
    const double startMB = htmlWorstMaxResidentMB();
    // The page's cache: files of the case's folder under its base URL.
    const kit::HtmlResourceResolver resolver = [folder, base](const std::string& url,
                                                              const std::string&) {
        if (!url.starts_with(base)) {
            return std::optional<base::Bytes>();
        }
        const std::string text = htmlWorstRead(folder / url.substr(base.size()));
        return std::optional<base::Bytes>(base::Bytes(text.begin(), text.end()));
    };
    gfx::BitmapContext context(static_cast<int>(kHtmlWorstWidth * kHtmlWorstScale),
                               static_cast<int>(kHtmlWorstHeight * kHtmlWorstScale),
                               gfx::Opacity::Opaque, kHtmlWorstScale);
    std::vector<double> builds;
    std::vector<double> frames;
    HtmlWorstResult out;
    for (int run = 0; run < kHtmlWorstRuns; ++run) {
        kit::HtmlViewContainer document;
        kit::HtmlViewContainer::Request request;
        request.html = html;
        request.documentURL = base + "index.html";
        request.resolver = resolver;
        request.width = kHtmlWorstWidth;
        request.viewportHeight = kHtmlWorstHeight;
        auto start = benchsupport::Clock::now();
        out.result = static_cast<int>(document.build(std::move(request), nullptr));
        builds.push_back(benchsupport::secondsSince(start));
        double worstFrame = 0;
        const double middle =
            std::max(0.0, document.size().height / 2 - kHtmlWorstHeight / 2);
        for (const double top : {0.0, middle}) {
            auto& canvas = context.canvas();
            start = benchsupport::Clock::now();
            canvas.save();
            canvas.setFillColor(gfx::Color(1, 1, 1, 1));
            canvas.fillRect(gfx::Rect(0, 0, kHtmlWorstWidth, kHtmlWorstHeight));
            canvas.translate(0, -top);
            document.draw(canvas, gfx::Rect(0, top, kHtmlWorstWidth, kHtmlWorstHeight));
            canvas.restore();
            worstFrame = std::max(worstFrame, benchsupport::secondsSince(start));
        }
        frames.push_back(worstFrame);
    }
    out.workerMs = benchsupport::median(builds) * 1000;
    out.frameMs = benchsupport::median(frames) * 1000;
    out.memoryMB = htmlWorstMaxResidentMB() - startMB;
    return out;
}

} // namespace

int main(int argc, char** argv) {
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
    double worstShow = 0;
    double worstFrame = 0;
    double worstMemory = 0;
    for (const auto& folder : folders) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            return 1;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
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
        waitpid(child, &status, 0);
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "case %s failed\n", folder.filename().c_str());
            return 1;
        }
        std::printf("%-22s result %d  worker %7.1f ms  frame %6.2f ms  memory %6.1f MB\n",
                    folder.filename().c_str(), result.result, result.workerMs, result.frameMs,
                    result.memoryMB);
        worstShow = std::max(worstShow, result.workerMs + result.frameMs);
        worstFrame = std::max(worstFrame, result.frameMs);
        worstMemory = std::max(worstMemory, result.memoryMB);
    }
    benchsupport::printFigure("html_worst_frame", worstFrame, "ms");
    benchsupport::printFigure("html_worst_memory", worstMemory, "MB");
    benchsupport::printFigure("html_worst", worstShow, "ms");
    return 0;
}
