// Worst artwork: how long the slowest SVG document of a folder takes to draw, and how much memory
// the hungriest takes, so that every document the cleaning accepts stays within the goal (under
// 100 ms and 64 MB at 240 pixels on one core).
//
//     bench_artwork_worst [folder or file...]     (default: the shipped catalogue)
//
// The program runs on one core. Each document is read and drawn in a child process of its own
// (this program again, started with --child; it warms fonts and libraries up before it measures,
// so that they are not counted), which:
//  - reads and cleans it as the application does (svg::Document::fromData; a refused document
//    counts as refused, with the time the refusal took),
//  - draws it with its longer side at 240 pixels as it is (Document::renderImage), then as the
//    artwork element shows it (TSNSVGImage: recoloured, faded, with a shadow),
//  - reports the processor time of each step (the machine may be busy with other work: wall
//    time is printed beside it) and its peak resident memory above what it started with (the
//    kernel's high-water mark, reset at the start).
// A child still running after 60 s is stopped and counted at 60 s.
//
// A file of the svg_render fuzz corpus starts with one mode byte before the document: when a
// file starts with any byte but '<' followed by '<', that byte is dropped.
//
// Headlines: "figure artwork_worst = N ms" (the slowest drawing), "figure
// artwork_worst_memory = N MB" (the largest peak), "figure artwork_worst_read = N ms" (the
// slowest reading and cleaning), each with the file's name on the line before it. No reference:
// the figure is held against the goal, not against another library.

#include "artworks/TSNSVGImage.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/svg/Document.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kWorstSide = 240;
constexpr double kChildLimitSeconds = 60;

using WorstClock = std::chrono::steady_clock;

double millisecondsSince(WorstClock::time_point start) {
    return std::chrono::duration<double, std::milli>(WorstClock::now() - start).count();
}

/// Processor time of this process, in ms.
double cpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
double statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtod(line.c_str() + prefix.size(), nullptr);
        }
    }
    return 0;
}

struct Measure {
    bool accepted = false;
    bool finished = false;
    double readMs = 0;
    double drawMs = 0;
    double drawWallMs = 0;
    double peakMb = 0;
};

std::vector<std::uint8_t> documentBytes(const std::filesystem::path& file) {
    auto bytes = base::Files::readFile(file, 64 * 1024 * 1024);
    if (!bytes) {
        return {};
    }
    std::vector<std::uint8_t> data(bytes->begin(), bytes->end());
    if (data.size() > 1 && data[0] != '<' && data[1] == '<') {
        data.erase(data.begin()); // the svg_render harness's mode byte
    }
    return data;
}

/// Runs in the child: reads and draws one document.
Measure measureHere(const std::vector<std::uint8_t>& data) {
    Measure measure;
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the high-water mark
    const double baseKb = statusKb("VmRSS");
    double cpu = cpuMilliseconds();
    auto document = svg::Document::fromData(data);
    measure.readMs = cpuMilliseconds() - cpu;
    measure.accepted = document.hasValue();
    if (document) {
        auto wall = WorstClock::now();
        cpu = cpuMilliseconds();
        document->setLongerSide(kWorstSide);
        if (document->size().isEmpty()) {
            document->setSize({kWorstSide, kWorstSide});
        }
        (void)document->renderImage(1);
        const double plainMs = cpuMilliseconds() - cpu;
        const double plainWallMs = millisecondsSince(wall);

        auto image = TSNSVGImage::imageWithDocument(*document);
        wall = WorstClock::now();
        cpu = cpuMilliseconds();
        image->setArtworkSizeProportionaly(kWorstSide);
        image->setPathColor(gfx::Color(1, 0.8, 0.1, 1));
        image->setOpacity(0.9);
        image->setShadowRadius(8);
        (void)image->image(1);
        measure.drawMs = std::max(plainMs, cpuMilliseconds() - cpu);
        measure.drawWallMs = std::max(plainWallMs, millisecondsSince(wall));
    }
    measure.peakMb = std::max(0.0, statusKb("VmHWM") - baseKb) / 1024;
    measure.finished = true;
    return measure;
}

/// Runs this program again as `--child FILE`; its measure comes back through a pipe.
Measure measureInChild(const char* self, const std::filesystem::path& file) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        const std::string path = file.string();
        execl(self, self, "--child", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    Measure measure;
    const auto start = WorstClock::now();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (millisecondsSince(start) > kChildLimitSeconds * 1000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            measure.accepted = true;
            measure.drawMs = measure.drawWallMs = kChildLimitSeconds * 1000;
            close(pipeEnds[0]);
            return measure;
        }
        usleep(2000);
    }
    if (read(pipeEnds[0], &measure, sizeof measure) != static_cast<ssize_t>(sizeof measure)) {
        measure = {};
    }
    close(pipeEnds[0]);
    return measure;
}

std::vector<std::filesystem::path> documentsIn(const std::vector<std::string>& places) {
    std::vector<std::filesystem::path> files;
    for (const auto& place : places) {
        std::error_code error;
        if (std::filesystem::is_regular_file(place, error)) {
            files.emplace_back(place);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(place, error)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

/// Fonts, librsvg and the image codecs loaded before the children are forked.
void warmUp() {
    auto document = svg::Document::fromString(
        "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><filter id='f'>"
        "<feGaussianBlur stdDeviation='2'/></filter><text y='10' filter='url(#f)'>Warm</text>"
        "<rect width='5' height='5' stroke-dasharray='1'/></svg>");
    if (document) {
        (void)document->renderImage(2);
        auto image = TSNSVGImage::imageWithDocument(*document);
        image->setShadowRadius(4);
        (void)image->image(2);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
        const auto data = documentBytes(argv[2]);
        warmUp();
        const Measure measure = measureHere(data);
        return fwrite(&measure, sizeof measure, 1, stdout) == 1 ? 0 : 1;
    }
    std::vector<std::string> places;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) != 0) { // scripts/bench passes benchmark options
            places.emplace_back(argv[i]);
        }
    }
    if (places.empty()) {
        places.emplace_back(std::string(TSN_RESOURCES_DIR) + "/svg_artworks");
    }
    // One core: the one this program started on.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);

    const auto files = documentsIn(places);
    std::string worstDraw, worstMemory, worstRead;
    Measure worst;
    int accepted = 0;
    std::printf("%-44s %8s %8s %8s %8s\n", "document", "read ms", "draw ms", "wall ms", "peak MB");
    for (const auto& file : files) {
        const Measure m = measureInChild(argv[0], file);
        const std::string name =
            file.parent_path().filename().string() + "/" + file.filename().string();
        char draw[32] = "refused";
        if (m.accepted) {
            std::snprintf(draw, sizeof draw, "%8.2f", m.drawMs);
        }
        std::printf("%-44s %8.2f %8s %8.2f %8.1f\n", name.c_str(), m.readMs, draw, m.drawWallMs,
                    m.peakMb);
        accepted += m.accepted ? 1 : 0;
        if (m.accepted && m.drawMs >= worst.drawMs) {
            worst.drawMs = m.drawMs;
            worstDraw = name;
        }
        if (m.peakMb >= worst.peakMb) {
            worst.peakMb = m.peakMb;
            worstMemory = name;
        }
        if (m.readMs >= worst.readMs) {
            worst.readMs = m.readMs;
            worstRead = name;
        }
    }
    std::printf("%zu documents, %d accepted\n", files.size(), accepted);
    std::printf("worst drawing: %s (processor time on one core)\nfigure artwork_worst = %.1f ms\n",
                worstDraw.c_str(), worst.drawMs);
    std::printf("worst memory: %s\nfigure artwork_worst_memory = %.1f MB\n", worstMemory.c_str(),
                worst.peakMb);
    std::printf("worst reading: %s\nfigure artwork_worst_read = %.1f ms\n", worstRead.c_str(),
                worst.readMs);
    return 0;
}
