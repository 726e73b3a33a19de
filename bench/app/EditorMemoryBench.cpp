// Resident memory on the road a person walks: the application launched on its own road
// (TSNLaunchApplication and its run loop, on the headless backend, photo access granted, a private
// home), then the editor with a 2048 x 1536 photo and 10 text elements (5 bent, all with
// shadows), then Send (the final picture made and saved to the library folder), then the share
// panel closed.
//
// Resident memory is read from /proc/self/smaps_rollup, as `ps` counts it, once the work of each
// step has settled. The headless backend keeps the last frame as the window would; a real window
// adds what the window system takes (see bench_startup_window's first_screen_rss).
//
// Headlines: "figure editor_rss = N MB" (the editor with its photo and elements),
// "figure send_rss_growth = N MB" (after Send, the share panel open, less the editor's figure
// before it: the open panel keeps the Send's full-size picture for its destinations),
// "figure send_closed_rss_growth = N MB" (the same once the panel is closed again), and
// "figure roll_rss = N MB" (the first screen, the roll of an empty library). Below each reading
// after Send, the mappings whose resident memory grew since the editor's reading, and what the
// share panel holds of the Send's picture: its pixels in memory, or its file.

#include "app/LaunchArguments.h"
#include "app/TSNAppDelegate.h"
#include "app/TSNApplicationMain.h"
#include "app/TSNNavigationChildController.h"
#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/UIView+TSNRotation.h"
#include "editor/screen/TSNEditorViewController.h"
#include "share/TSNEditorShareController.h"
#include "share/TSNShareToolView.h"
#include "text/TSNTextElementView.h"

#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/imaging/PixelBuffer.h"
#include "platform/kit/Application.h"
#include "platform/kit/HeadlessBackend.h"
#include "platform/sys/PhotoPermissions.h"

#include "bench/editor/FinalPictureScene.h"
#include "bench/support/Headlines.h"
#include "bench/support/Resident.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

/// Seconds each step is given to settle (thumbnails, filter previews, the picture's save); after
/// Send twice that, so that the application's quiet-time release of kept memory has run.
constexpr double kEditorMemorySettle = 3.0;
/// Longest wait for the saved picture.
constexpr double kEditorMemorySaveTimeout = 60.0;

/// Where the resident memory is: the heap's blocks in use and free, its own mappings, and the
/// pixel pages and float image blocks kept for reuse.
void printHeap(const char* when) {
    const struct mallinfo2 info = mallinfo2();
    constexpr double kMb = 1024.0 * 1024.0;
    std::printf("%s: heap in use %.1f MB, free in the heap %.1f MB, mapped blocks %.1f MB, kept "
                "pixel pages %.1f MB, kept float blocks %.1f MB\n",
                when, static_cast<double>(info.uordblks) / kMb,
                static_cast<double>(info.fordblks) / kMb, static_cast<double>(info.hblkhd) / kMb,
                static_cast<double>(gfx::PixelBuffer::keptPageBytes()) / kMb,
                static_cast<double>(imaging::PixelBuffer::keptBlockBytes()) / kMb);
}

/// What the share panel keeps of the Send's picture for its destinations.
void printPanelPicture(const TSNEditorShareController& share) {
    constexpr double kMb = 1024.0 * 1024.0;
    const auto& kept = share.keptPicture();
    std::printf("  the panel's picture: pixels in memory %s, in its file %.1f MB\n",
                share.holdsPicturePixels() ? "yes" : "no",
                kept ? static_cast<double>(kept->byteCount()) / kMb : 0.0);
}

/// The mappings whose resident memory grew most between two readings, largest first.
void printGrowth(const std::map<std::string, double>& before,
                 const std::map<std::string, double>& after) {
    std::vector<std::pair<double, std::string>> growth;
    for (const auto& [name, kilobytes] : after) {
        const auto earlier = before.find(name);
        const double grown = kilobytes - (earlier == before.end() ? 0.0 : earlier->second);
        if (grown >= 256) {
            growth.emplace_back(grown, name);
        }
    }
    std::sort(growth.rbegin(), growth.rend());
    for (const auto& [grown, name] : growth) {
        std::printf("  grew %.1f MB: %s\n", grown / 1024.0, name.c_str());
    }
}

std::size_t filesIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        count += it->is_regular_file() ? 1 : 0;
    }
    return count;
}

struct EditorMemoryRun {
    std::filesystem::path pictures;
    std::shared_ptr<TSNEditorViewController> editor;
    double rollMb = -1;
    double editorMb = -1;
    double sentMb = -1;
    double closedMb = -1;
    double sendStarted = 0;
    std::map<std::string, double> editorMappings;
    bool failed = false;

    void after(double seconds, std::function<void()> step) {
        base::DispatchQueue::main().after(seconds, std::move(step));
    }
    void fail(const char* why) {
        std::fprintf(stderr, "bench_editor_memory: %s\n", why);
        failed = true;
        kit::Application::shared().terminate();
    }

    void start() {
        after(kEditorMemorySettle, [this] {
            rollMb = benchsupport::residentMegabytes();
            const auto delegate = TSNAppDelegate::shared();
            if (!delegate || !delegate->navigationController()) {
                fail("the application has no navigation");
                return;
            }
            editor = TSNEditorViewController::make();
            editor->editImage(editorbench::makePhoto());
            delegate->navigationController()->setChildViewControllerOffsetAnimation(editor);
            after(kEditorMemorySettle, [this] { addElements(); });
        });
    }
    void addElements() {
        if (!editor->drawableElementsEditorView()) {
            fail("the editor has no canvas");
            return;
        }
        editorbench::addTextElements(*editor->drawableElementsEditorView());
        editor->drawableElementsEditorView()->deactivateElements();
        after(kEditorMemorySettle, [this] { send(); });
    }
    void send() {
        editorMb = benchsupport::residentMegabytes();
        printHeap("editor");
        editorMappings = benchsupport::residentKilobytesByMapping();
        const std::size_t before = filesIn(pictures);
        editor->shareToolView()->sendPressed();
        sendStarted = base::Clock::currentTime();
        waitForSave(before);
    }
    void waitForSave(std::size_t before) {
        if (filesIn(pictures) > before) {
            after(kEditorMemorySettle * 2, [this] {
                sentMb = benchsupport::residentMegabytes();
                printHeap("after Send");
                printGrowth(editorMappings, benchsupport::residentKilobytesByMapping());
                printPanelPicture(*editor->shareController());
                closePanel();
            });
            return;
        }
        if (base::Clock::currentTime() - sendStarted > kEditorMemorySaveTimeout) {
            fail("Send saved no picture");
            return;
        }
        after(0.1, [this, before] { waitForSave(before); });
    }
    void closePanel() {
        const auto tool = editor->shareToolView();
        if (!tool->shareView()) {
            fail("Send opened no panel");
            return;
        }
        tool->closeShareView(*tool->shareView());
        after(kEditorMemorySettle * 2, [this] {
            closedMb = benchsupport::residentMegabytes();
            printHeap("panel closed");
            printGrowth(editorMappings, benchsupport::residentKilobytesByMapping());
            kit::Application::shared().terminate();
        });
    }
};

} // namespace

int main() {
    char home[] = "/tmp/tsn-bench-editor-memory-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("bench_editor_memory: mkdtemp");
        return 1;
    }
    const std::filesystem::path root = home;
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        setenv(name, (root / name).c_str(), 1);
    }
    setenv("HOME", root.c_str(), 1);
    EditorMemoryRun run;
    run.pictures = root / "Pictures";
    std::filesystem::create_directories(run.pictures);
    const auto permissions = sys::PhotoPermissions::shared();
    permissions->setLibraryFolder(run.pictures);
    permissions->setStatus(sys::AuthorizationStatus::Authorized);

    LaunchArguments arguments;
    auto backend = std::make_shared<kit::HeadlessBackend>();
    if (!TSNLaunchApplication(backend, arguments)) {
        std::fprintf(stderr, "bench_editor_memory: the launch made no screen\n");
        return 1;
    }
    run.start();
    kit::Application::shared().run();
    std::filesystem::remove_all(root);
    if (run.failed) {
        return 1;
    }
    std::printf(
        "resident: roll %.1f MB, editor %.1f MB, after Send %.1f MB, panel closed %.1f MB\n",
        run.rollMb, run.editorMb, run.sentMb, run.closedMb);
    benchsupport::printFigure("roll_rss", run.rollMb, "MB");
    benchsupport::printFigure("editor_rss", run.editorMb, "MB");
    benchsupport::printFigure("send_rss_growth", run.sentMb - run.editorMb, "MB");
    benchsupport::printFigure("send_closed_rss_growth", run.closedMb - run.editorMb, "MB");
    // The process ends here: the application's singletons and workers are not torn down.
    std::fflush(stdout);
    std::_Exit(0);
}
