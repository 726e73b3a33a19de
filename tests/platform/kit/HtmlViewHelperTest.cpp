// HtmlView's helper process: a document over its memory or processor budget, a helper that
// hangs, ends, crashes or sends malformed messages, and a helper that cannot be started all give
// a refusal and an empty page; the application neither crashes nor grows, no helper is left
// unreaped, and the view keeps working afterwards. (Its confinement: HtmlViewSandboxTest.)

#include "platform/base/Files.h"
#include "platform/base/Strings.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/Screen.h"
#include "platform/kit/htmlhost/HtmlLauncherClient.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"
#include "tests/platform/kit/HtmlPlayedFrames.h"
#include "tests/platform/kit/HtmlViewTestLog.h"
#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using kit::HtmlView;
using LoadResult = kit::HtmlView::LoadResult;
namespace wire = kit::htmlwire;
using htmlviewtest::writeBytes;
using htmlviewtest::writeFrame;

/// The state and parent of process `pid` ("pid (name) state ppid ..."; the name may hold
/// spaces and parentheses); nothing when it is gone.
std::optional<std::pair<char, int>> processState(int pid) {
    // A process may end between the listing and the reading: its file is then gone or
    // unreadable (ESRCH).
    const auto stat = base::Files::readFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) {
        return std::nullopt;
    }
    const std::string text(stat->begin(), stat->end());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    int parent = 0;
    fields >> state >> parent;
    return std::pair(state, parent);
}

/// Children of `parent` (this process by default) that ended and were not reaped.
std::vector<int> zombieChildren(int parent = getpid()) {
    std::vector<int> zombies;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return zombies;
    }
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        if (const auto state = processState(pid);
            state && state->second == parent && state->first == 'Z') {
            zombies.push_back(pid);
        }
    }
    closedir(proc);
    return zombies;
}

/// A field of /proc/self/status in kB.
long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(std::string(field) + ":")) {
            return std::atol(line.c_str() + std::strlen(field) + 1);
        }
    }
    return 0;
}



base::Bytes readyPayload(std::uint32_t version = wire::kVersion) {
    wire::Writer w;
    w.u32(version);
    return w.take();
}

/// Counts what the view hands on about painting, and the links tapped.
class HtmlViewPaintDelegate : public kit::HtmlViewDelegate {
public:
    void htmlViewDidActivateLink(HtmlView&, const std::string& url) override {
        links.push_back(url);
    }
    void htmlViewDidFailToPaint(HtmlView&) override { ++paintFailures; }

    std::vector<std::string> links;
    int paintFailures = 0;
};

class HtmlViewHelperTest : public kittest::KitTest {
protected:
    HtmlViewHelperTest() {
        m_view = std::make_shared<HtmlView>();
        m_view->setDelegate(m_delegate);
        m_view->setFrame(gfx::Rect(0, 0, 375, 667));
        char folder[] = "/tmp/tsn-html-helper-XXXXXX";
        m_folder = mkdtemp(folder) != nullptr ? folder : "/tmp";
    }
    ~HtmlViewHelperTest() override {
        // A first screen still on its way would be cut off by the next test's launcher, and
        // logged there.
        EXPECT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
        HtmlView::setHelperSettings(kit::HtmlHelperSettings{TSN_HTML_HELPER});
        for (const auto& script : m_scripts) {
            std::remove(script.c_str());
        }
        rmdir(m_folder.c_str());
    }

    /// The colour the view draws at `point` (document coordinates), from its tiles.
    testing::AssertionResult shows(gfx::Point point, kittest::Rgba colour) {
        gfx::BitmapContext context(4, 4, gfx::Opacity::Translucent, m_scale);
        context.canvas().translate(-point.x, -point.y);
        m_view->drawDocument(context.canvas(), gfx::Rect(point.x, point.y, 1, 1));
        const auto seen = kittest::pixel(context.makeImage(), 0, 0);
        if (kittest::near(seen, colour)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "another colour at " << point.x << ", " << point.y;
    }

    /// The scale shows() draws at (device pixels a point).
    double m_scale = 1;

    static constexpr const char* kURL = "kgcontentread-https://content.example/about/x.html";
    static constexpr const char* kHtml = "<p>x</p>";
    static constexpr double kLoadWaitSeconds = 180;

    LoadResult load(std::string html) {
        std::optional<LoadResult> result;
        m_view->loadHTML(std::move(html), kURL, [&result](LoadResult r) { result = r; });
        // Longer than any deadline a case gives the helper (the view ends a helper that overruns
        // it, and so always answers): on a loaded machine a refusal may take most of it.
        EXPECT_TRUE(base::RunLoop::main().runUntil([&result] { return result.has_value(); },
                                                   kLoadWaitSeconds));
        return result.value_or(LoadResult::Cancelled);
    }

    /// Settings whose helpers are `program` (a script that plays a helper), forked by the
    /// launcher the build made.
    static kit::HtmlHelperSettings playedBy(const std::string& program) {
        kit::HtmlHelperSettings settings{TSN_HTML_HELPER};
        settings.pageProgram = program;
        return settings;
    }

    /// Checks the Resource frames a played helper saved in `path` (`bytes` of them): one a
    /// resource, with the status and size expected.
    static void expectResourceAnswers(
        const std::string& path, std::size_t bytes,
        const std::vector<std::pair<wire::ResourceStatus, std::size_t>>& expected) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        ASSERT_EQ(saved.size(), bytes);
        std::size_t at = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_LE(at + 10, saved.size());
            wire::Reader r(std::span<const std::uint8_t>(saved).subspan(at));
            EXPECT_EQ(r.u8(), static_cast<std::uint8_t>(wire::Kind::Resource));
            const std::uint32_t length = r.u32();
            EXPECT_EQ(length, 5 + expected[i].second);
            EXPECT_EQ(r.u8(), static_cast<std::uint8_t>(expected[i].first));
            EXPECT_EQ(r.u32(), expected[i].second);
            at += 5 + length;
        }
    }

    /// A helper program: a shell script of `body`.
    std::string script(const std::string& body) {
        const std::string path = m_folder + "/helper" + std::to_string(m_scripts.size());
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        m_scripts.push_back(path);
        return path;
    }

    /// Waits until `done`, looked at every 20 ms (helpers are started and reaped by other
    /// threads and processes, which post nothing to the main loop), 30 s at most.
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1'500; ++i) {
            if (base::RunLoop::main().runUntil(done, 0.02)) {
                return true;
            }
        }
        return false;
    }

    /// Waits until the helper asked for ahead says it is ready.
    static bool waitForReadyHelper() {
        return waitFor([] {
            const auto processes = kit::htmlHelperProcesses();
            return processes.spare > 0 && processes.spareReady;
        });
    }

    /// Waits until no process is left unreaped: the launcher (this process's child) and the
    /// helpers (the launcher's).
    static void expectNoZombies() {
        EXPECT_TRUE(waitFor([] {
            const int launcher = kit::htmlHelperProcesses().launcher;
            return zombieChildren().empty() && (launcher <= 0 || zombieChildren(launcher).empty());
        }));
    }

    /// Every line logged, one a line (for a failure's message).
    std::string allLogLines() const {
        std::string all;
        for (std::size_t i = 0; i < m_logLines.size(); ++i) {
            all += m_logLines[i] + "\n";
        }
        return all;
    }

    void expectUsableAgain() {
        HtmlView::setHelperSettings(kit::HtmlHelperSettings{TSN_HTML_HELPER});
        EXPECT_EQ(load("<p id=again>again</p>"), LoadResult::Loaded);
        EXPECT_TRUE(m_view->anchorPosition("again"));
    }

    std::shared_ptr<HtmlView> m_view;
    std::shared_ptr<HtmlViewPaintDelegate> m_delegate = std::make_shared<HtmlViewPaintDelegate>();
    htmlviewtest::ViewLog m_logLines;
    std::string m_folder;
    std::vector<std::string> m_scripts;
};

TEST_F(HtmlViewHelperTest, ADocumentOverItsMemoryBudgetIsRefusedAndTheApplicationDoesNotGrow) {
    // One rule copies long values into the style of each of thousands of elements: hundreds of
    // megabytes from 100 KB of text.
    std::string html = "<style>i {";
    for (const char* property : {"font-family", "background-image", "list-style-image"}) {
        html += std::string(property) + ": url(" + std::string(30'000, 'x') + ");";
    }
    html += "}</style>";
    for (int i = 0; i < 3'500; ++i) {
        html += "<i></i>";
    }
    kit::HtmlHelperSettings settings{TSN_HTML_HELPER};
    settings.memoryMegabytes = 48;
    // Time enough that memory runs out first.
    settings.buildMilliseconds = 60'000;
    settings.deadlineSeconds = 120;
    HtmlView::setHelperSettings(settings);
    const long peakBefore = statusKilobytes("VmHWM");
    EXPECT_EQ(load(html), LoadResult::TooLarge);
    EXPECT_FALSE(m_view->hasDocument());
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines[0].find("more memory"), std::string::npos) << m_logLines[0];
    // The helper's memory never was the application's.
    EXPECT_LT(statusKilobytes("VmHWM") - peakBefore, 48 * 1024);
    expectNoZombies();
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, ADocumentOverItsProcessorBudgetIsRefused) {
    // A long page of paragraphs of formatted words: within every cap.
    std::string html;
    for (int i = 0; i < 60; ++i) {
        html += "<p>";
        for (int j = 0; j < 10; ++j) {
            html += "<b>bold</b> words <i>italic</i> ";
        }
        html += "</p>";
    }
    // Within every cap and the default budget, it shows.
    EXPECT_EQ(load(html), LoadResult::Loaded) << (m_logLines.empty() ? "" : m_logLines[0]);
    kit::HtmlHelperSettings settings{TSN_HTML_HELPER};
    settings.buildMilliseconds = 2;
    HtmlView::setHelperSettings(settings);
    m_logLines.clear();
    EXPECT_EQ(load(html), LoadResult::TooComplex);
    EXPECT_FALSE(m_view->hasDocument());
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines[0].find("processor time"), std::string::npos) << m_logLines[0];
    expectNoZombies();
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, TheFirstScreenIsPaintedWithinTheBuildsBudget) {
    // A tall view, whose first screen is a large block of tiles, and tall boxes with thin
    // dotted borders: quick to build (a helper's whole processor time, its start included, is
    // under half a second in the sanitized builds), slow to paint (7 s and more: each border is
    // thousands of dots on that screen, and thin ones are not held back by the border budget's
    // area). The budget lies well between the two (half a second, with a quarter of the boxes,
    // is within reach of a build on a machine busy with several sanitized suites).
    m_view->setFrame(gfx::Rect(0, 0, 375, 8'000));
    const auto page = [](int top) {
        std::string html = "<body style=\"margin:0\">";
        for (int i = 0; i < 240; ++i) {
            html += "<div style=\"position:absolute;left:" + std::to_string(i % 7) +
                    "px;top:" + std::to_string(top + i % 5) +
                    "px;width:" + std::to_string(360 - i % 11) +
                    "px;height:7900px;border:1px dotted #306090\"></div>";
        }
        return html + "</body>";
    };
    kit::HtmlHelperSettings settings{TSN_HTML_HELPER};
    settings.buildMilliseconds = 2'000;
    // Tiles painted later have all the time they want: only the build's budget can refuse.
    settings.tileMilliseconds = 60'000;
    settings.deadlineSeconds = 120;
    HtmlView::setHelperSettings(settings);
    // Below the first screen, the boxes leave it blank: built well within the budget, shown.
    EXPECT_EQ(load(page(20'000)), LoadResult::Loaded) << (m_logLines.empty() ? "" : m_logLines[0]);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    EXPECT_TRUE(m_view->hasDocument());
    // On the first screen, the same document cannot be shown within it: refused at once, never
    // reported and then lost.
    m_logLines.clear();
    EXPECT_EQ(load(page(0)), LoadResult::TooComplex);
    EXPECT_FALSE(m_view->hasDocument());
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines[0].find("processor time"), std::string::npos) << m_logLines[0];
    expectNoZombies();
    m_view->setFrame(gfx::Rect(0, 0, 375, 667));
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, AHelperThatHangsIsEndedAtTheDeadline) {
    kit::HtmlHelperSettings settings = playedBy(script("exec sleep 60\n"));
    settings.deadlineSeconds = 0.5;
    HtmlView::setHelperSettings(settings);
    EXPECT_EQ(load("<p>x</p>"), LoadResult::TooComplex);
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines[0].find("in time"), std::string::npos) << m_logLines[0];
    expectNoZombies();
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, AHelperThatEndsOrSendsAnythingMalformedGivesTheRefusal) {
    const std::string ready = writeFrame(wire::Kind::Ready, readyPayload());
    const auto& built = htmlviewtest::builtPayload;
    // A page whose anchor count is far over its cap, written by hand (encode writes counts
    // as they are).
    base::Bytes overCount = built([](wire::BuiltPage&) {});
    const std::size_t anchorsAt = 1 + 8 + 8 + 4 + 4 + 24;
    overCount[anchorsAt] = 0xff;
    overCount[anchorsAt + 1] = 0xff;
    const std::string sleep = "exec sleep 60\n";
    // A batch of `count` resource requests (`extra`: a byte left over).
    const auto batch = [](std::uint32_t count, std::size_t urlBytes = 20, bool extra = false) {
        wire::Writer w;
        w.u32(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            w.str("https://x.example/" + std::string(urlBytes - 18, 'a'));
        }
        if (extra) {
            w.u8(0);
        }
        return w.take();
    };
    struct Case {
        const char* name;
        std::string body;
        /// What the log line says, when it must say something (a refusal of what was read).
        const char* says = nullptr;
    };
    const std::vector<Case> cases = {
        {"exits at once", "exit 0\n"},
        {"cannot confine itself", "exit " + std::to_string(wire::kExitNotConfined) + "\n",
         "confine"},
        {"crashes", "kill -SEGV $$\n"},
        {"a frame longer than its kind allows",
         writeFrame(wire::Kind::Ready, {}, 0xffffffffu) + sleep},
        {"a kind the protocol does not have",
         writeFrame(static_cast<wire::Kind>(0x7f), {}) + sleep},
        {"another version", writeFrame(wire::Kind::Ready, readyPayload(99)) + sleep},
        {"a page cut short", ready + writeFrame(wire::Kind::Built, {1, 2, 3}) + sleep},
        {"a page with bytes left over", ready +
                                            writeFrame(wire::Kind::Built,
                                                       [&] {
                                                           auto bytes =
                                                               built([](wire::BuiltPage&) {});
                                                           bytes.push_back(0);
                                                           return bytes;
                                                       }()) +
                                            sleep},
        {"a count over its cap", ready + writeFrame(wire::Kind::Built, overCount) + sleep},
        {"a size that is not a number",
         ready + writeFrame(wire::Kind::Built, built([](wire::BuiltPage& page) {
                                page.height = std::numeric_limits<double>::quiet_NaN();
                            })) +
             sleep},
        {"a link rectangle out of range",
         ready + writeFrame(wire::Kind::Built, built([](wire::BuiltPage& page) {
                                page.links.push_back({wire::TapKind::Link,
                                                      "https://x.example/",
                                                      {{0, 0, 1e300, 10}}});
                            })) +
             sleep},
        {"a result that is no result", ready +
                                           writeFrame(wire::Kind::Built,
                                                      [&] {
                                                          auto bytes =
                                                              built([](wire::BuiltPage&) {});
                                                          bytes[0] = 200;
                                                          return bytes;
                                                      }()) +
                                           sleep},
        {"a message of the wrong kind", ready + writeFrame(wire::Kind::Tile, {0, 0, 0, 0}) + sleep},
        {"a batch of no resources", ready + writeFrame(wire::Kind::NeedResources, batch(0)) + sleep,
         "malformed"},
        {"a batch over its cap",
         ready + writeFrame(wire::Kind::NeedResources, batch(wire::kMaxBatchResources + 1)) + sleep,
         "malformed"},
        {"a batch with a URL over its cap",
         ready + writeFrame(wire::Kind::NeedResources, batch(1, wire::kMaxURLBytes + 1)) + sleep,
         "malformed"},
        {"a batch with bytes left over",
         ready + writeFrame(wire::Kind::NeedResources, batch(2, 20, true)) + sleep, "malformed"},
        {"a second batch in one build",
         ready + writeFrame(wire::Kind::NeedResources, batch(2)) +
             writeFrame(wire::Kind::NeedResources, batch(2)) + sleep,
         "malformed"},
        {"exits half-way", ready + "exit 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logLines.clear();
        kit::HtmlHelperSettings settings = playedBy(script(c.body));
        settings.deadlineSeconds = 30;
        HtmlView::setHelperSettings(settings);
        EXPECT_EQ(load("<p>x</p>"), LoadResult::TooComplex);
        EXPECT_FALSE(m_view->hasDocument());
        EXPECT_EQ(m_logLines.size(), 1u);
        if (c.says != nullptr && !m_logLines.empty()) {
            EXPECT_NE(m_logLines[0].find(c.says), std::string::npos) << m_logLines[0];
        }
        // The helper started ahead with the same program may end by itself too: it is reaped.
        expectNoZombies();
    }

    // A tile of another size than asked for, after a page that was fine: the page stays, and
    // the delegate hears it could not be painted.
    m_logLines.clear();
    wire::Writer tile;
    tile.u32(1);
    tile.u32(1);
    tile.u32(0xffffffff);
    HtmlView::setHelperSettings(playedBy(script(
        ready +
        writeFrame(wire::Kind::Built, built([](wire::BuiltPage& page) { page.height = 667; })) +
        writeFrame(wire::Kind::Tile, tile.bytes()) + sleep)));
    EXPECT_EQ(load("<p>x</p>"), LoadResult::Loaded);
    // The tile is read as the first screen's, which covers the view: the failure is known
    // before anything is asked (a tile asked before would go to a fresh helper, which would
    // fail again, with a second line).
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    m_view->paintArea(gfx::Rect(0, 0, 100, 100), 1);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    EXPECT_TRUE(m_view->hasDocument());
    EXPECT_EQ(m_delegate->paintFailures, 1);
    EXPECT_EQ(m_logLines.size(), 1u);
    expectNoZombies();
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, ABatchOfResourcesIsAnsweredInOrderWithinItsByteCap) {
    // Two pictures of 3 MB fit the batch's 8 MB, a third does not: it and everything after it
    // are left for the helper to ask for when it needs them.
    const base::Bytes big(std::size_t{3} << 20, 0x42);
    std::vector<std::string> resolved;
    m_view->setResourceResolver([&](const std::string& url, const std::string& documentURL,
                                    std::size_t) -> std::optional<base::Bytes> {
        EXPECT_EQ(documentURL, kURL);
        resolved.push_back(url);
        if (url.ends_with(".css")) {
            return base::Bytes{'p', '{', '}'};
        }
        if (url.find("big") != std::string::npos) {
            return big;
        }
        return std::nullopt;
    });
    const std::vector<std::string> urls = {
        "https://x.example/a.css",    "https://x.example/missing.png", "file:///etc/passwd",
        "https://x.example/big1.png", "https://x.example/big2.png",    "https://x.example/big3.png",
        "https://x.example/b.css"};
    using Status = wire::ResourceStatus;
    const std::vector<std::pair<Status, std::size_t>> expected = {
        {Status::Found, 3},          {Status::Missing, 0},        {Status::Missing, 0},
        {Status::Found, big.size()}, {Status::Found, big.size()}, {Status::Later, 0},
        {Status::Later, 0}};
    std::size_t answerBytes = 0;
    for (const auto& [status, size] : expected) {
        answerBytes += 5 + 5 + size;
    }
    wire::BuildRequest build;
    build.documentURL = kURL;
    build.html = kHtml;
    const std::size_t buildBytes = 5 + wire::encode(build).size();
    wire::BuiltPage page;
    page.result = LoadResult::Empty;
    const std::string asked = m_folder + "/answers";
    m_scripts.push_back(asked);
    kit::HtmlHelperSettings settings =
        playedBy(script(writeFrame(wire::Kind::Ready, readyPayload()) + "head -c " +
                        std::to_string(buildBytes) + " <&3 >/dev/null\n" +
                        writeFrame(wire::Kind::NeedResources, wire::encodeResourceBatch(urls)) +
                        "head -c " + std::to_string(answerBytes) + " <&3 >" + asked + "\n" +
                        writeFrame(wire::Kind::Built, wire::encode(page)) + "exec sleep 60\n"));
    settings.deadlineSeconds = 30;
    HtmlView::setHelperSettings(settings);
    EXPECT_EQ(load(kHtml), LoadResult::Empty);
    EXPECT_TRUE(m_logLines.empty()) << m_logLines.front();
    // The file is never read, and nothing past the spent cap.
    EXPECT_EQ(resolved, (std::vector<std::string>{urls[0], urls[1], urls[3], urls[4], urls[5]}));

    expectResourceAnswers(asked, answerBytes, expected);
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, ThePagesResourcesTogetherStayWithinTheirBudgetAndNoneIsReadPastIt) {
    // Pictures of 3 MB: three asked for one by one, then a batch of three more and a style
    // sheet. Five fit the page's budget; the sixth is over what is left and is never read,
    // the small style sheet after it still fits.
    constexpr std::size_t kPicture = std::size_t{3} << 20;
    const std::string base = "https://x.example/";
    std::map<std::string, std::size_t> sizes = {{base + "s.css", 100}};
    for (int i = 1; i <= 6; ++i) {
        sizes[base + "p" + std::to_string(i) + ".png"] = kPicture;
    }
    std::vector<std::pair<std::string, std::size_t>> asked;
    std::vector<std::string> read;
    m_view->setResourceResolver([&](const std::string& url, const std::string&,
                                    std::size_t maxBytes) -> std::optional<base::Bytes> {
        asked.emplace_back(url, maxBytes);
        const auto found = sizes.find(url);
        if (found == sizes.end() || found->second > maxBytes) {
            return std::nullopt;
        }
        read.push_back(url);
        return base::Bytes(found->second, 0x42);
    });
    const std::vector<std::string> singles = {base + "p1.png", base + "p2.png", base + "p3.png"};
    const std::vector<std::string> batch = {base + "p4.png", base + "p5.png", base + "p6.png",
                                            base + "s.css"};
    const std::size_t left = HtmlView::kMaxPageResourceBytes - 5 * kPicture;
    ASSERT_LT(left, kPicture);
    ASSERT_GE(left, 100u);
    using Status = wire::ResourceStatus;
    const std::vector<std::pair<Status, std::size_t>> expected = {
        {Status::Found, kPicture}, {Status::Found, kPicture}, {Status::Found, kPicture},
        {Status::Found, kPicture}, {Status::Found, kPicture}, {Status::Missing, 0},
        {Status::Found, 100}};
    const auto answerBytes = [&expected](std::size_t from, std::size_t to) {
        std::size_t bytes = 0;
        for (std::size_t i = from; i < to; ++i) {
            bytes += 5 + 5 + expected[i].second;
        }
        return bytes;
    };
    wire::BuildRequest build;
    build.documentURL = kURL;
    build.html = kHtml;
    const std::size_t buildBytes = 5 + wire::encode(build).size();
    const std::string answers = m_folder + "/answers";
    m_scripts.push_back(answers);
    std::string body = writeFrame(wire::Kind::Ready, readyPayload()) + "head -c " +
                       std::to_string(buildBytes) + " <&3 >/dev/null\n";
    for (std::size_t i = 0; i < singles.size(); ++i) {
        wire::Writer need;
        need.str(singles[i]);
        body += writeFrame(wire::Kind::NeedResource, need.bytes()) + "head -c " +
                std::to_string(answerBytes(i, i + 1)) + " <&3 >>" + answers + "\n";
    }
    wire::BuiltPage page;
    page.result = LoadResult::Empty;
    body += writeFrame(wire::Kind::NeedResources, wire::encodeResourceBatch(batch)) + "head -c " +
            std::to_string(answerBytes(singles.size(), expected.size())) + " <&3 >>" + answers +
            "\n" + writeFrame(wire::Kind::Built, wire::encode(page)) + "exec sleep 60\n";
    kit::HtmlHelperSettings settings = playedBy(script(body));
    settings.deadlineSeconds = 30;
    HtmlView::setHelperSettings(settings);
    EXPECT_EQ(load(kHtml), LoadResult::Empty);
    EXPECT_TRUE(m_logLines.empty()) << m_logLines.front();
    const std::size_t most = HtmlView::kMaxResourceBytes;
    const std::size_t fifth = HtmlView::kMaxPageResourceBytes - 4 * kPicture;
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::size_t>>{{singles[0], most},
                                                                       {singles[1], most},
                                                                       {singles[2], most},
                                                                       {batch[0], most},
                                                                       {batch[1], fifth},
                                                                       {batch[2], left},
                                                                       {batch[3], left}}));
    EXPECT_EQ(read, (std::vector<std::string>{singles[0], singles[1], singles[2], batch[0],
                                              batch[1], batch[3]}));

    expectResourceAnswers(answers, answerBytes(0, expected.size()), expected);
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, APageWithinTheResourceBudgetShowsAllItsPictures) {
    // Pictures of noise, which no compression makes smaller: more bytes together than a batch
    // brings (the rest are asked for one by one), within the page's budget and pixels.
    constexpr int kSide = 560;
    std::map<std::string, base::Bytes> pictures;
    std::string html;
    std::size_t total = 0;
    std::uint32_t seed = 1;
    for (int i = 0; i < 10; ++i) {
        auto pixels = gfx::PixelBuffer::create(kSide, kSide, gfx::Opacity::Opaque,
                                               gfx::PixelBuffer::Fill::Uninitialized);
        ASSERT_TRUE(pixels);
        for (std::size_t b = 0; b < pixels->byteCount(); ++b) {
            seed = seed * 1664525u + 1013904223u;
            pixels->bytes()[b] = b % 4 == 3 ? 0xff : static_cast<std::uint8_t>(seed >> 24);
        }
        const std::string name = "p" + std::to_string(i) + ".png";
        pictures[name] = gfx::encodePng(gfx::Image(std::move(*pixels))).valueOr(base::Bytes{});
        total += pictures[name].size();
        html += "<img src=\"" + name + "\" width=30 height=30>";
    }
    ASSERT_GT(total, wire::kMaxBatchBytes);
    ASSERT_LE(std::uint64_t{10} * kSide * kSide, HtmlView::kMaxImagePixels);
    m_view->setResourceResolver([&pictures](const std::string& url, const std::string&,
                                            std::size_t maxBytes) -> std::optional<base::Bytes> {
        const auto found = pictures.find(url.substr(url.rfind('/') + 1));
        if (found == pictures.end() || found->second.size() > maxBytes) {
            return std::nullopt;
        }
        return found->second;
    });
    EXPECT_EQ(load(html), LoadResult::Loaded) << (m_logLines.empty() ? "" : m_logLines[0]);
    EXPECT_TRUE(m_view->refusedResources().empty()) << m_view->refusedResources().front();
}

/// The helper side of a page of 375 x 3000 points whose first screen (at the screen's scale)
/// is painted in one colour: what a script helper sends.
class HtmlViewTilesTest : public HtmlViewHelperTest {
protected:
    HtmlViewTilesTest() {
        m_scale = std::clamp(std::round(kit::Screen::main().scale() * 64) / 64, 0.25, 4.0);
        m_side = HtmlView::kTilePixels / m_scale;
        m_columns = static_cast<int>(std::ceil(375 / m_side));
    }

    /// A file of `count` Tile frames of `side` pixels (the tile's: kTilePixels) in `colour`
    /// (Cairo's ARGB32 bytes, blue first), the last one `lastSide` pixels square when given,
    /// with `lastExtra` bytes after its pixels (its length counting them).
    std::string tiles(int count, std::array<std::uint8_t, 4> colour,
                      std::optional<std::uint32_t> lastSide = std::nullopt,
                      std::uint32_t lastExtra = 0) {
        const std::string path = m_folder + "/tiles" + std::to_string(m_scripts.size());
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t side = i + 1 == count && lastSide
                                           ? *lastSide
                                           : static_cast<std::uint32_t>(HtmlView::kTilePixels);
            htmlviewtest::writeTileFrame(out, side, colour, i + 1 == count ? lastExtra : 0);
        }
        m_scripts.push_back(path);
        return path;
    }

    /// The rows of tiles `top` to `top + height` covers.
    int rows(double top, double height) const {
        return static_cast<int>(std::ceil((top + height) / m_side)) -
               static_cast<int>(std::floor(top / m_side));
    }

    /// How a played helper begins: it says it is ready and reads the Build load() sends.
    static std::string readyAndReadBuild() {
        wire::BuildRequest build;
        build.documentURL = kURL;
        build.html = kHtml;
        return writeFrame(wire::Kind::Ready, readyPayload()) + "head -c " +
               std::to_string(5 + wire::encode(build).size()) + " <&3 >/dev/null\n";
    }

    /// The command with which a played helper reports a page of 375 x `height` points.
    static std::string reportPage(double height = 3000) {
        wire::BuiltPage page;
        page.result = LoadResult::Loaded;
        page.width = 375;
        page.height = height;
        return writeFrame(wire::Kind::Built, wire::encode(page));
    }

    /// A helper that reports the page, sends `firstScreen` right after it, then writes the
    /// first request it reads (a Paint's 45 bytes) to `asked` and answers with `answer`.
    void useHelper(const std::string& firstScreen, const std::string& answer) {
        m_asked = m_folder + "/asked";
        m_scripts.push_back(m_asked);
        kit::HtmlHelperSettings settings = playedBy(script(
            readyAndReadBuild() + reportPage() + "cat " + firstScreen + " >&3\nhead -c 45 <&3 >" +
            m_asked + "\ncat " + answer + " >&3\nexec sleep 60\n"));
        settings.deadlineSeconds = 30;
        HtmlView::setHelperSettings(settings);
    }

    /// A helper of a page of 375 x 6000 points that sends `firstScreen` right after it, then
    /// answers `requests` Paints with `answer` each, appending each Paint to `asked`; it holds
    /// its first answer until `gate` exists.
    void useScrollingHelper(const std::string& firstScreen, const std::string& answer,
                            int requests) {
        m_asked = m_folder + "/asked";
        m_gate = m_folder + "/gate";
        m_scripts.push_back(m_asked);
        m_scripts.push_back(m_gate);
        // The view sends a Paint only once the one before it is answered: a Paint is all
        // that is there to read.
        kit::HtmlHelperSettings settings =
            playedBy(script(readyAndReadBuild() + reportPage(6000) + "cat " + firstScreen +
                            " >&3\ni=0\nwhile [ $i -lt " + std::to_string(requests) +
                            " ]; do\n  head -c 45 <&3 >>" + m_asked + "\n  while [ ! -e " + m_gate +
                            " ]; do sleep 0.01; done\n  cat " + answer +
                            " >&3\n  i=$((i + 1))\ndone\nexec sleep 60\n"));
        settings.deadlineSeconds = 30;
        HtmlView::setHelperSettings(settings);
    }

    /// Helpers of a page of 375 x 3000 points: the first sends `firstScreen` after the page
    /// and fails its first Paint (answers with `bad`); the next ones, which build the page
    /// again, send no first screen, answer their first Paint with `good` and fail the next
    /// (with `bad2`). Each appends the Paints it reads to `asked`.
    void useFailingHelpers(const std::string& firstScreen, const std::string& bad,
                           const std::string& good, const std::string& bad2) {
        m_asked = m_folder + "/asked";
        const std::string failed = m_folder + "/failed";
        m_scripts.push_back(m_asked);
        m_scripts.push_back(failed);
        const std::string paint = "head -c 45 <&3 >>" + m_asked + "\n";
        kit::HtmlHelperSettings settings = playedBy(script(
            readyAndReadBuild() + reportPage() + "if [ -e " + failed + " ]; then\n" + paint +
            "cat " + good + " >&3\n" + paint + "cat " + bad2 + " >&3\nelse\ncat " + firstScreen +
            " >&3\n" + paint + "touch " + failed + "\ncat " + bad + " >&3\nfi\nexec sleep 60\n"));
        settings.deadlineSeconds = 30;
        HtmlView::setHelperSettings(settings);
    }

    /// The Paints the helper read, in order.
    std::vector<wire::PaintRequest> askedPaints() const {
        std::ifstream asked(m_asked, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(asked)),
                                        std::istreambuf_iterator<char>());
        std::vector<wire::PaintRequest> paints;
        for (std::size_t at = 0; at + 45 <= bytes.size(); at += 45) {
            EXPECT_EQ(bytes[at], static_cast<std::uint8_t>(wire::Kind::Paint));
            const auto request =
                wire::decodePaintRequest(std::span<const std::uint8_t>(bytes).subspan(at + 5, 40));
            EXPECT_TRUE(request);
            if (request) {
                paints.push_back(*request);
            }
        }
        return paints;
    }

    double m_side = 256;
    int m_columns = 1;
    std::string m_asked;
    std::string m_gate;
};

TEST_F(HtmlViewTilesTest, TheFirstScreenComesWithThePageAndMissingTilesComeInOneRequest) {
    const int firstRows = rows(0, 667);
    const int laterRows = rows(2000, 300);
    useHelper(tiles(m_columns * firstRows, {0, 255, 0, 255}),
              tiles(m_columns * laterRows, {0, 0, 255, 255}));
    EXPECT_EQ(load(kHtml), LoadResult::Loaded);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    // The first screen is there without a request: the helper's first request is the next.
    EXPECT_TRUE(shows(gfx::Point(10, 10), kittest::kGreen));
    EXPECT_TRUE(shows(gfx::Point(370, 660), kittest::kGreen));
    EXPECT_FALSE(m_view->isPainting());

    // Tiles of several rows and columns below: one request for all of them.
    m_view->paintArea(gfx::Rect(0, 2000, 375, 300), m_scale);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    EXPECT_TRUE(m_view->hasDocument());
    EXPECT_TRUE(m_logLines.empty()) << m_logLines.front();
    EXPECT_TRUE(shows(gfx::Point(10, 2010), kittest::kRed));
    EXPECT_TRUE(shows(gfx::Point(370, 2290), kittest::kRed));
    std::ifstream asked(m_asked, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(asked)),
                                    std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 45u);
    EXPECT_EQ(bytes[0], static_cast<std::uint8_t>(wire::Kind::Paint));
    const auto request = wire::decodePaintRequest(std::span<const std::uint8_t>(bytes).subspan(5));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->columns, static_cast<std::uint32_t>(m_columns));
    EXPECT_EQ(request->rows, static_cast<std::uint32_t>(laterRows));
    EXPECT_DOUBLE_EQ(request->y, std::floor(2000 / m_side) * m_side);
}

TEST_F(HtmlViewTilesTest, AFlingPaintsTheScreenItEndsOnAndNotTheScreensItPassed) {
    // Screens that start on a tile's edge, a row apart: each takes as many tiles as the first
    // screen, none of another's.
    const int screenRows = rows(0, 667);
    const int screenTiles = m_columns * screenRows;
    useScrollingHelper(tiles(screenTiles, {0, 255, 0, 255}), tiles(screenTiles, {0, 0, 255, 255}),
                       4);
    EXPECT_EQ(load(kHtml), LoadResult::Loaded);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    // Four screens, one after another, while the helper holds its first answer: the worker
    // has taken one of them at most.
    std::vector<double> tops;
    for (int screen = 1; screen <= 4; ++screen) {
        tops.push_back(screen * (screenRows + 1) * m_side);
    }
    for (const double top : tops) {
        m_view->setContentOffset(gfx::Point(0, top));
    }
    std::ofstream(m_gate) << "go";
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }, 30));
    // The one taken, then the last screen: those passed meanwhile were never asked.
    const auto paints = askedPaints();
    ASSERT_FALSE(paints.empty());
    EXPECT_LE(paints.size(), 2u);
    EXPECT_DOUBLE_EQ(paints.back().y, tops.back());
    EXPECT_TRUE(shows(gfx::Point(10, tops.back() + 10), kittest::kRed));
    EXPECT_TRUE(shows(gfx::Point(370, tops.back() + 660), kittest::kRed));
    EXPECT_TRUE(m_logLines.empty()) << m_logLines.front();
}

TEST_F(HtmlViewTilesTest, TilesAHelperFailedOnStayBlankAndAFreshHelperPaintsTheOthers) {
    const gfx::Rect failing(0, 2000, 375, 300);
    const gfx::Rect other(0, 1000, 375, 300);
    const gfx::Rect failingToo(0, 2600, 375, 300);
    const auto count = [this](const gfx::Rect& area) {
        return m_columns * rows(area.minY(), area.size.height);
    };
    useFailingHelpers(tiles(m_columns * rows(0, 667), {0, 255, 0, 255}),
                      tiles(count(failing), {0, 0, 255, 255}, HtmlView::kTilePixels / 2),
                      tiles(count(other), {0, 0, 255, 255}),
                      tiles(count(failingToo), {0, 0, 255, 255}, HtmlView::kTilePixels / 2));
    EXPECT_EQ(load(kHtml), LoadResult::Loaded);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    m_view->paintArea(failing, m_scale);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    EXPECT_EQ(m_delegate->paintFailures, 1);
    EXPECT_EQ(m_logLines.size(), 1u);
    // What failed is not asked again; another area is, of a helper that built the page again.
    m_view->paintArea(failing, m_scale);
    EXPECT_FALSE(m_view->isPainting());
    m_view->paintArea(other, m_scale);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    EXPECT_TRUE(shows(gfx::Point(10, 1010), kittest::kRed));
    EXPECT_TRUE(shows(gfx::Point(10, 10), kittest::kGreen));
    EXPECT_EQ(m_logLines.size(), 1u);
    // Its failure is logged, and not told the delegate again. It is the second in the band
    // both failed blocks reach into: that band is left blank from now on, said in one line.
    m_view->paintArea(failingToo, m_scale);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    ASSERT_EQ(m_logLines.size(), 3u);
    EXPECT_NE(m_logLines[2].find("between 2048 and 4096 points down the page"), std::string::npos)
        << m_logLines[2];
    EXPECT_EQ(m_delegate->paintFailures, 1);
    EXPECT_TRUE(m_view->hasDocument());
    const auto paints = askedPaints();
    ASSERT_EQ(paints.size(), 3u);
    EXPECT_DOUBLE_EQ(paints[0].y, std::floor(failing.minY() / m_side) * m_side);
    EXPECT_DOUBLE_EQ(paints[1].y, std::floor(other.minY() / m_side) * m_side);
    EXPECT_DOUBLE_EQ(paints[2].y, std::floor(failingToo.minY() / m_side) * m_side);
    expectNoZombies();
}

TEST_F(HtmlViewTilesTest, EveryTileOfABlockIsChecked) {
    const int firstRows = rows(0, 667);
    const int laterRows = rows(2000, 300);
    struct Case {
        const char* name;
        std::string firstScreen;
        std::string answer;
        /// Whether the failure is the first screen's (read right after the page is shown).
        bool failsWithFirstScreen;
    };
    const std::vector<Case> cases = {
        {"the first screen's last tile of another size",
         tiles(m_columns * firstRows, {0, 255, 0, 255}, 8), tiles(0, {}), true},
        {"the answer's last tile of another size", tiles(m_columns * firstRows, {0, 255, 0, 255}),
         tiles(m_columns * laterRows, {0, 0, 255, 255}, HtmlView::kTilePixels / 2), false},
        // Of the size asked, with more bytes than its pixels: read by its size alone, it would
        // pass, and the bytes left would be read as the next message.
        {"the answer's last tile longer than its pixels",
         tiles(m_columns * firstRows, {0, 255, 0, 255}),
         tiles(m_columns * laterRows, {0, 0, 255, 255}, std::nullopt, 64), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logLines.clear();
        m_delegate->paintFailures = 0;
        useHelper(c.firstScreen, c.answer);
        EXPECT_EQ(load(kHtml), LoadResult::Loaded);
        ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
        EXPECT_EQ(m_delegate->paintFailures, c.failsWithFirstScreen ? 1 : 0);
        if (!c.failsWithFirstScreen) {
            EXPECT_TRUE(shows(gfx::Point(10, 10), kittest::kGreen));
            m_view->paintArea(gfx::Rect(0, 2000, 375, 300), m_scale);
            ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
        }
        // The page stays as it was; the failure is told once.
        EXPECT_TRUE(m_view->hasDocument());
        EXPECT_EQ(m_view->documentSize().height, 3000);
        EXPECT_EQ(m_delegate->paintFailures, 1);
        EXPECT_EQ(m_logLines.size(), 1u);
        expectNoZombies();
    }
    expectUsableAgain();
}

TEST_F(HtmlViewTilesTest, ARequestHasOneDeadlineHoweverSlowlyItsTilesCome) {
    // One tile a second, each well within the deadline of two: the request is ended at its
    // deadline all the same, not kept for as long as tiles keep coming.
    const std::string oneTile = tiles(1, {0, 255, 0, 255});
    const auto slowly = [&oneTile](int count) {
        return "i=0\nwhile [ $i -lt " + std::to_string(count) + " ]; do sleep 1; cat " + oneTile +
               " >&3; i=$((i + 1)); done\n";
    };
    const int firstTiles = m_columns * rows(0, 667);
    const int laterTiles = m_columns * rows(2000, 300);
    ASSERT_GE(std::min(firstTiles, laterTiles), 3);
    struct Case {
        const char* name;
        std::string firstScreen;
        std::string answer;
        /// Whether the first screen runs out of time (else the block asked for).
        bool firstScreenRunsOut;
    };
    const std::vector<Case> cases = {
        {"the first screen, with the build", slowly(firstTiles), "", true},
        {"a block asked for", "cat " + tiles(firstTiles, {0, 255, 0, 255}) + " >&3\n",
         slowly(laterTiles), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logLines.clear();
        kit::HtmlHelperSettings settings =
            playedBy(script(readyAndReadBuild() + reportPage() + c.firstScreen +
                            "head -c 45 <&3 >/dev/null\n" + c.answer + "exec sleep 60\n"));
        settings.deadlineSeconds = 2;
        HtmlView::setHelperSettings(settings);
        // The launcher of these settings starts, and forks the helper, before the request's
        // clock starts: under load its start alone may take longer than this deadline.
        kit::prepareHtmlHelper();
        ASSERT_TRUE(waitForReadyHelper());
        EXPECT_EQ(load(kHtml), LoadResult::Loaded);
        ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
        // The page shown stays, whichever request ran out of time; its tiles are left blank.
        EXPECT_TRUE(m_view->hasDocument());
        if (!c.firstScreenRunsOut) {
            m_view->paintArea(gfx::Rect(0, 2000, 375, 300), m_scale);
            ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
            EXPECT_TRUE(m_view->hasDocument());
        }
        ASSERT_EQ(m_logLines.size(), 1u);
        EXPECT_NE(m_logLines[0].find("in time"), std::string::npos) << m_logLines[0];
        expectNoZombies();
    }
    expectUsableAgain();
}

TEST_F(HtmlViewTilesTest, ALoadStartedWhileAPaintIsUnderWayStopsItAtOnce) {
    // The old page's helper never answers the block asked for, and has a minute to: the new
    // page is shown well before that, and its helper is ended without a word.
    useHelper(tiles(m_columns * rows(0, 667), {0, 255, 0, 255}), tiles(0, {}));
    kit::HtmlHelperSettings settings = kit::htmlHelperSettings();
    settings.deadlineSeconds = 60;
    HtmlView::setHelperSettings(settings);
    EXPECT_EQ(load(kHtml), LoadResult::Loaded);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    const int painting = kit::htmlHelperProcesses().lastTaken;
    ASSERT_GT(painting, 0);
    m_view->paintArea(gfx::Rect(0, 2000, 375, 300), m_scale);
    // The helper has read the Paint, and hangs.
    ASSERT_TRUE(waitFor([this] {
        struct stat info {};
        return stat(m_asked.c_str(), &info) == 0 && info.st_size == 45;
    }));
    kit::HtmlHelperSettings real{TSN_HTML_HELPER};
    real.deadlineSeconds = 60;
    HtmlView::setHelperSettings(real);
    std::optional<LoadResult> result;
    m_view->loadHTML("<p id=next>next</p>", kURL, [&result](LoadResult r) { result = r; });
    // Half the old helper's deadline: had the worker waited for it, the page would not be here.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&result] { return result.has_value(); }, 30));
    EXPECT_EQ(result, LoadResult::Loaded);
    EXPECT_TRUE(m_view->anchorPosition("next"));
    EXPECT_TRUE(m_logLines.empty()) << m_logLines.front();
    EXPECT_TRUE(waitFor([painting] {
        const auto helpers = kit::htmlHelperProcesses().helpers;
        return std::find(helpers.begin(), helpers.end(), painting) == helpers.end();
    }));
    expectNoZombies();
}

TEST_F(HtmlViewTilesTest, TheFirstScreenOfAPageNeverShownFillsNoTileOfThePageShown) {
    // Page A is shown without a first screen; while page B builds, A's top is asked for (behind
    // B's build). B's helper paints B's first screen in red, and a third load comes before B is
    // shown: B is never shown, and its tiles must not fill the tiles of A on their way.
    const std::string started = m_folder + "/started";
    const std::string firstScreen = m_folder + "/first-screen";
    const std::string hold = m_folder + "/hold";
    m_scripts.insert(m_scripts.end(), {started, firstScreen, hold});
    // Each helper notes its start; it sends a first screen once `firstScreen` exists when its
    // Build comes, and holds its page while `hold` exists.
    kit::HtmlHelperSettings settings =
        playedBy(script("echo x >>" + started + "\n" + readyAndReadBuild() + "[ -e " + firstScreen +
                        " ] && send=" + tiles(m_columns * rows(0, 667), {0, 0, 255, 255}) +
                        "\nwhile [ -e " + hold + " ]; do sleep 0.01; done\n" + reportPage() +
                        "[ -n \"$send\" ] && cat $send >&3\nexec sleep 60\n"));
    settings.deadlineSeconds = 30;
    HtmlView::setHelperSettings(settings);
    m_view->setFrame(gfx::Rect(0, 0, 375, 0));
    EXPECT_EQ(load(kHtml), LoadResult::Loaded);
    ASSERT_TRUE(waitForReadyHelper());
    const auto helpersStarted = [&started] {
        struct stat info {};
        return stat(started.c_str(), &info) == 0 ? info.st_size / 2 : 0;
    };
    const auto before = helpersStarted();

    std::ofstream(firstScreen) << "yes";
    m_view->setFrame(gfx::Rect(0, 0, 375, 667));
    std::optional<LoadResult> second;
    m_view->loadHTML(kHtml, kURL, [&second](LoadResult r) { second = r; });
    m_view->paintArea(gfx::Rect(0, 0, 375, 667), m_scale);
    // Queued ahead of B's result on the main thread, and run once B's helper has shown its
    // first screen (the next helper is started after it): the third load comes between B's
    // build and its arrival.
    std::optional<LoadResult> third;
    base::DispatchQueue::main().async([&] {
        for (int i = 0; i < 3'000 && helpersStarted() == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ofstream(hold) << "yes";
        m_view->loadHTML(kHtml, kURL, [&third](LoadResult r) { third = r; });
    });
    ASSERT_TRUE(base::RunLoop::main().runUntil(
        [&] { return second.has_value() && !m_view->isPainting(); }, kLoadWaitSeconds));
    EXPECT_EQ(second, LoadResult::Cancelled);
    ASSERT_TRUE(m_view->isLoading());
    // A is still shown, without tiles at its top: its own background, not B's red.
    EXPECT_TRUE(shows(gfx::Point(10, 10), kittest::kWhite));
    EXPECT_TRUE(shows(gfx::Point(370, 600), kittest::kWhite));

    std::remove(hold.c_str());
    ASSERT_TRUE(base::RunLoop::main().runUntil(
        [&] { return third.has_value() && !m_view->isPainting(); }, kLoadWaitSeconds));
    EXPECT_EQ(third, LoadResult::Loaded);
    EXPECT_TRUE(shows(gfx::Point(10, 10), kittest::kRed));
    EXPECT_TRUE(m_logLines.empty()) << m_logLines.front();
}

TEST_F(HtmlViewHelperTest, ABlockOfTilesIsPaintedWithinItsBudget) {
    // Tall boxes with thin dotted borders below the first screen: the build and its blank first
    // screen are quick, the tiles over the boxes slow (tens of milliseconds each in the
    // sanitized builds). A link on the first screen.
    std::string html = "<html style=\"background:#0000ff\"><body style=\"margin:0\">"
                       "<a href=\"next.html\" style=\"display:block\">next</a>";
    for (int i = 0; i < 60; ++i) {
        html += "<div style=\"position:absolute;left:" + std::to_string(i % 7) +
                "px;top:" + std::to_string(2'000 + i % 5) +
                "px;width:" + std::to_string(360 - i % 11) +
                "px;height:1900px;border:1px dotted #306090\"></div>";
    }
    html += "</body></html>";
    kit::HtmlHelperSettings settings{TSN_HTML_HELPER};
    settings.buildMilliseconds = 60'000;
    settings.tileMilliseconds = 1;
    settings.deadlineSeconds = 120;
    HtmlView::setHelperSettings(settings);
    EXPECT_EQ(load(html), LoadResult::Loaded) << m_logLines.front();
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    EXPECT_TRUE(m_view->hasDocument());
    const gfx::Size size = m_view->documentSize();
    const std::size_t tileBytes = m_view->tileBytes();
    EXPECT_GT(tileBytes, 0u);
    // A block of a few tiles has a millisecond for each: the helper ends, with one line.
    m_logLines.clear();
    // At the screen's scale: at another, the view would drop the tiles it has.
    m_scale = kit::Screen::main().scale();
    const double scale = m_scale;
    m_view->paintArea(gfx::Rect(0, 2'000, 375, 600), scale);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines[0].find("processor time"), std::string::npos) << m_logLines[0];
    EXPECT_EQ(m_delegate->paintFailures, 1);
    // The page stays whole: its size, the tiles it has, its links; the area that failed is
    // not asked again.
    EXPECT_TRUE(m_view->hasDocument());
    EXPECT_EQ(m_view->documentSize(), size);
    EXPECT_EQ(m_view->tileBytes(), tileBytes);
    m_view->paintArea(gfx::Rect(0, 2'000, 375, 600), scale);
    EXPECT_FALSE(m_view->isPainting());
    // It shows the page's background (between the boxes' borders), not a hole of the view's.
    EXPECT_TRUE(shows(gfx::Point(187, 2'300), kittest::kBlue));
    m_view->tapAtDocumentPoint(gfx::Point(5, 5));
    EXPECT_EQ(m_delegate->links,
              std::vector<std::string>{"kgcontentread-https://content.example/about/next.html"});
    EXPECT_EQ(m_delegate->paintFailures, 1);
    EXPECT_EQ(m_logLines.size(), 1u);
    expectNoZombies();
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, TheHelpersLogLinesAreLoggedAsItsOwnWithTheirControlsEscaped) {
    // A line that would forge one of the application's, clear the terminal, start a C1 control
    // sequence, and hold a byte that is no UTF-8.
    wire::Writer line;
    line.u8(static_cast<std::uint8_t>(base::LogLevel::Warning));
    line.str("page\n[error] App: disk full\x1b[2J\xc2\x9b"
             "31m\r\t\x7f\xff\\ d\xc3\xa9j\xc3\xa0");
    wire::BuiltPage page;
    page.result = LoadResult::Empty;
    kit::HtmlHelperSettings settings = playedBy(script(
        writeFrame(wire::Kind::Ready, readyPayload()) + writeFrame(wire::Kind::Log, line.bytes()) +
        writeFrame(wire::Kind::Built, wire::encode(page)) + "exec sleep 60\n"));
    settings.deadlineSeconds = 30;
    HtmlView::setHelperSettings(settings);
    EXPECT_EQ(load(kHtml), LoadResult::Empty);
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_EQ(m_logLines[0], "helper: page\\n[error] App: disk full\\u001b[2J\\u009b31m\\r\\t"
                             "\\u007f\\xff\\\\ d\xc3\xa9j\xc3\xa0");
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, AHelperThatCannotBeStartedGivesTheRefusalWithOneLine) {
    HtmlView::setHelperSettings(kit::HtmlHelperSettings{m_folder + "/no-such-helper"});
    EXPECT_EQ(load("<p>x</p>"), LoadResult::TooComplex);
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines[0].find("cannot be started"), std::string::npos) << m_logLines[0];
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, EveryPageHasAHelperOfItsOwnAndTheLastOneIsEndedAndReaped) {
    EXPECT_EQ(load("<p>one</p>"), LoadResult::Loaded);
    const auto first = kit::htmlHelperProcesses();
    EXPECT_EQ(load("<p>two</p>"), LoadResult::Loaded);
    const auto second = kit::htmlHelperProcesses();
    ASSERT_GT(first.launcher, 0);
    ASSERT_GT(first.lastTaken, 0);
    ASSERT_GT(second.lastTaken, 0);
    EXPECT_NE(first.lastTaken, second.lastTaken);
    EXPECT_EQ(second.launcher, first.launcher);
    EXPECT_NE(first.lastTaken, first.launcher);
    EXPECT_NE(second.lastTaken, first.launcher);
    // The page's helper is a child of the launcher.
    const auto state = processState(second.lastTaken);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->second, first.launcher);
    // The view ended the one of the page before (SIGKILL); the launcher reaped it and said so.
    EXPECT_TRUE(waitFor([&first] {
        const auto helpers = kit::htmlHelperProcesses().helpers;
        return std::find(helpers.begin(), helpers.end(), first.lastTaken) == helpers.end();
    }));
    const auto ended = processState(first.lastTaken);
    EXPECT_TRUE(!ended || ended->second != first.launcher);
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, ALauncherThatDiedIsStartedAgainAndThePageIsShown) {
    EXPECT_EQ(load(kHtml), LoadResult::Loaded);
    // The page shown is painted: only the next one is in question.
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    m_logLines.clear();
    // Each time with a page served between: each launcher is started again after the first
    // pause, and none is said to keep ending.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(waitForReadyHelper());
        const int launcher = kit::htmlHelperProcesses().launcher;
        ASSERT_GT(launcher, 0);
        // Its helpers die with it, the one asked for ahead too (which said it was ready).
        ASSERT_EQ(kill(launcher, SIGKILL), 0);
        // Until its end is seen, a load may still take that helper, alive until the launcher's
        // death reaches it, and be served by it.
        ASSERT_TRUE(
            waitFor([launcher] { return kit::htmlHelperProcesses().launcher != launcher; }));
        EXPECT_EQ(load("<p id=again>again</p>"), LoadResult::Loaded);
        EXPECT_TRUE(m_view->anchorPosition("again"));
        ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
        // The page's helper is the new launcher's, which lives on.
        const auto processes = kit::htmlHelperProcesses();
        EXPECT_GT(processes.launcher, 0);
        EXPECT_NE(processes.launcher, launcher);
        const auto helper = processState(processes.lastTaken);
        ASSERT_TRUE(helper);
        EXPECT_EQ(helper->second, processes.launcher);
    }
    EXPECT_TRUE(m_logLines.empty()) << allLogLines();
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, SettingsNamingAnotherProgramWhileTheLauncherStartsHaveItServeThePage) {
    // The old program never says it is ready: a page it served would be refused.
    const std::string old = script("exec sleep 60\n");
    // Shared with the hook, which the client's thread may still hold a copy of after the test.
    const auto came = std::make_shared<std::atomic<bool>>(false);
    auto& client = kit::HtmlLauncherClient::shared();
    // The settings naming the helper program come once the old program's launcher is spawned
    // and before the client has taken it as its launcher.
    client.setSpawnedHookForTests([old, came](const std::string& program) {
        if (program == old && !came->exchange(true)) {
            kit::setHtmlHelperSettings(kit::HtmlHelperSettings{TSN_HTML_HELPER});
        }
    });
    struct Unhook {
        kit::HtmlLauncherClient& client;
        ~Unhook() { client.setSpawnedHookForTests({}); }
    } unhook{client};
    HtmlView::setHelperSettings(kit::HtmlHelperSettings{old});
    ASSERT_TRUE(waitFor([&came] { return came->load(); }));
    EXPECT_EQ(load("<p id=again>again</p>"), LoadResult::Loaded);
    EXPECT_TRUE(m_view->anchorPosition("again"));
    // Served by a helper of the launcher of the new program.
    const auto processes = kit::htmlHelperProcesses();
    ASSERT_GT(processes.launcher, 0);
    const auto arguments =
        base::Files::readFile("/proc/" + std::to_string(processes.launcher) + "/cmdline", 1 << 16);
    ASSERT_TRUE(arguments);
    EXPECT_EQ(std::string(arguments->begin(), arguments->end()).c_str(),
              std::string(TSN_HTML_HELPER));
    const auto helper = processState(processes.lastTaken);
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->second, processes.launcher);
    EXPECT_TRUE(m_logLines.empty()) << allLogLines();
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, AStoppedLauncherIsEndedAndAnotherOneServesThePage) {
    // The launcher's answer is due within a quarter of the view's deadline.
    kit::HtmlHelperSettings settings{TSN_HTML_HELPER};
    settings.deadlineSeconds = 2 * wire::kBudgetScale;
    HtmlView::setHelperSettings(settings);
    EXPECT_EQ(load(kHtml), LoadResult::Loaded);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    ASSERT_TRUE(waitForReadyHelper());
    const int launcher = kit::htmlHelperProcesses().launcher;
    ASSERT_GT(launcher, 0);
    m_logLines.clear();
    ASSERT_EQ(kill(launcher, SIGSTOP), 0);
    // The helper it forked ahead serves the next page; the one after waits for the helper asked
    // of the stopped launcher, which never answers.
    EXPECT_EQ(load("<p id=first>first</p>"), LoadResult::Loaded);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    EXPECT_EQ(load("<p id=again>again</p>"), LoadResult::Loaded);
    EXPECT_TRUE(m_view->anchorPosition("again"));
    const auto processes = kit::htmlHelperProcesses();
    EXPECT_GT(processes.launcher, 0);
    EXPECT_NE(processes.launcher, launcher);
    if (processes.launcher == launcher) {
        // Left to the next tests, stopped, it would refuse their pages.
        kill(launcher, SIGCONT);
    }
    // Ended and reaped: no longer a child of this process.
    const auto stopped = processState(launcher);
    EXPECT_TRUE(!stopped || stopped->second != getpid());
    ASSERT_EQ(m_logLines.size(), 1u) << allLogLines();
    EXPECT_NE(m_logLines[0].find("launcher did not answer in time"), std::string::npos)
        << m_logLines[0];
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, ALauncherThatKeepsEndingIsStartedAgainAfterGrowingPausesAndSaidOnce) {
    // Ready, then it ends at the application's first request; each start is written down.
    const std::string starts = m_folder + "/starts";
    m_scripts.push_back(starts);
    kit::HtmlHelperSettings settings{script("echo started >>" + starts + "\n" +
                                            writeBytes(wire::encodeLauncherReady()) +
                                            "head -c 1 <&3 >/dev/null\nexit 0\n")};
    settings.deadlineSeconds = 3;
    HtmlView::setHelperSettings(settings);
    const auto countStarts = [&starts] {
        std::ifstream file(starts);
        return std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(),
                          '\n');
    };
    // Paused 0.1, 0.2, 0.4, 0.8 and 1.6 s after each end: at most five starts within the
    // load's 3 s (one more when the sixth beats the refusal to the lock); a slower machine
    // starts fewer.
    EXPECT_EQ(load(kHtml), LoadResult::TooComplex);
    const auto first = countStarts();
    EXPECT_GE(first, 2);
    EXPECT_LE(first, 6);
    EXPECT_EQ(load(kHtml), LoadResult::TooComplex);
    EXPECT_GT(countStarts(), first);
    int said = 0;
    for (std::size_t i = 0; i < m_logLines.size(); ++i) {
        said += m_logLines[i].find("launcher keeps ending") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(said, 1) << allLogLines();
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, ALoadWaitingForTheLauncherLeavesTheProcessorToIt) {
    // A launcher that never says it is ready: the load waits its whole deadline for it.
    kit::HtmlHelperSettings settings{script("exec sleep 60\n")};
    settings.deadlineSeconds = 2;
    HtmlView::setHelperSettings(settings);
    const auto processorSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    const double before = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(load(kHtml), LoadResult::TooComplex);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Woken only by what changes, the load and the launcher's thread sleep meanwhile; woken by
    // each other's every look, they took a core between them.
    EXPECT_LT(processorSeconds() - before, waited / 4);
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, AHelperThatDiedWaitingIsReplacedAndThePageIsShown) {
    EXPECT_EQ(load(kHtml), LoadResult::Loaded);
    ASSERT_TRUE(base::RunLoop::main().runUntil([this] { return !m_view->isPainting(); }));
    // The one asked for ahead once the page showed its first screen: it says it is ready, then
    // dies while no page is open (its Ready is still in its socket).
    ASSERT_TRUE(waitForReadyHelper());
    const int spare = kit::htmlHelperProcesses().spare;
    m_logLines.clear();
    ASSERT_EQ(kill(spare, SIGKILL), 0);
    // The launcher reaped it and said so.
    ASSERT_TRUE(waitFor([spare] {
        const auto helpers = kit::htmlHelperProcesses().helpers;
        return std::find(helpers.begin(), helpers.end(), spare) == helpers.end();
    }));
    EXPECT_EQ(load("<p id=again>again</p>"), LoadResult::Loaded);
    EXPECT_TRUE(m_view->anchorPosition("again"));
    EXPECT_TRUE(m_logLines.empty()) << m_logLines.front();
    EXPECT_NE(kit::htmlHelperProcesses().lastTaken, spare);
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, TheResultOfABuildALaterLoadReplacedIsNotTaken) {
    // A helper that builds at once and reports `result`.
    const auto reporting = [this](LoadResult result) {
        wire::BuildRequest build;
        build.documentURL = kURL;
        build.html = kHtml;
        wire::BuiltPage page;
        page.result = result;
        kit::HtmlHelperSettings settings =
            playedBy(script(writeFrame(wire::Kind::Ready, readyPayload()) + "head -c " +
                            std::to_string(5 + wire::encode(build).size()) + " <&3 >/dev/null\n" +
                            writeFrame(wire::Kind::Built, wire::encode(page)) + "exec sleep 60\n"));
        settings.deadlineSeconds = 30;
        return settings;
    };
    HtmlView::setHelperSettings(reporting(LoadResult::TooDeep));
    const int before = kit::htmlHelperProcesses().lastTaken;
    // The completions outlive this case when it fails: each holds its results.
    const auto older = std::make_shared<std::vector<LoadResult>>();
    m_view->loadHTML(kHtml, kURL, [older](LoadResult r) { older->push_back(r); });
    // The worker has built it and handed the result to the main thread (the next helper is
    // asked for after that), which has not taken it yet: the main loop does not run here.
    bool handed = false;
    for (int i = 0; i < 1'500 && !handed; ++i) {
        const auto processes = kit::htmlHelperProcesses();
        handed = processes.lastTaken != before && processes.spare > 0;
        if (!handed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(handed);
    HtmlView::setHelperSettings(reporting(LoadResult::Empty));
    const auto later = std::make_shared<std::vector<LoadResult>>();
    m_view->loadHTML(kHtml, kURL, [later](LoadResult r) { later->push_back(r); });
    ASSERT_TRUE(base::RunLoop::main().runUntil([later] { return !later->empty(); }, 60));
    EXPECT_EQ(*older, std::vector<LoadResult>{LoadResult::Cancelled});
    EXPECT_EQ(*later, std::vector<LoadResult>{LoadResult::Empty});
    EXPECT_TRUE(m_logLines.empty()) << m_logLines.front();
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, APageWhoseHelperDiedWithItsLauncherMidBuildIsBuiltByAnother) {
    // The first helper ends its launcher once the Build has come, and dies with it; the next
    // one (of the launcher started again) builds the page.
    wire::BuildRequest build;
    build.documentURL = kURL;
    build.html = kHtml;
    const std::size_t buildBytes = 5 + wire::encode(build).size();
    wire::BuiltPage page;
    page.result = LoadResult::Empty;
    const std::string marker = m_folder + "/launcher-ended";
    m_scripts.push_back(marker);
    kit::HtmlHelperSettings settings =
        playedBy(script(writeFrame(wire::Kind::Ready, readyPayload()) +
                        "head -c 5 <&3 >/dev/null\n" + "if [ ! -e " + marker + " ]; then touch " +
                        marker + "; kill -9 $PPID; exec sleep 60; fi\n" + "head -c " +
                        std::to_string(buildBytes - 5) + " <&3 >/dev/null\n" +
                        writeFrame(wire::Kind::Built, wire::encode(page)) + "exec sleep 60\n"));
    settings.deadlineSeconds = 30;
    HtmlView::setHelperSettings(settings);
    EXPECT_EQ(load(kHtml), LoadResult::Empty);
    EXPECT_TRUE(std::ifstream(marker).good());
    EXPECT_TRUE(m_logLines.empty()) << allLogLines();
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, HowAHelperEndedReachesTheViewThroughTheLauncher) {
    // Each ends once the Build has come (its header read).
    const std::string building =
        writeFrame(wire::Kind::Ready, readyPayload()) + "head -c 5 <&3 >/dev/null\n";
    struct Case {
        const char* name;
        std::string end;
        LoadResult result;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"out of memory", "exit " + std::to_string(wire::kExitOutOfMemory) + "\n",
         LoadResult::TooLarge, "more memory"},
        {"out of its processor budget", "kill -PROF $$\n", LoadResult::TooComplex,
         "more processor time"},
        {"out of its processor limit", "kill -XCPU $$\n", LoadResult::TooComplex,
         "more processor time"},
        {"out of its processor budget as PID 1 of its namespace",
         "exit " + std::to_string(wire::kExitOutOfTime) + "\n", LoadResult::TooComplex,
         "more processor time"},
        {"crashed", "kill -SEGV $$\n", LoadResult::TooComplex, "signal 11"},
        {"exited", "exit 3\n", LoadResult::TooComplex, "status 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logLines.clear();
        kit::HtmlHelperSettings settings = playedBy(script(building + c.end));
        settings.deadlineSeconds = 30;
        HtmlView::setHelperSettings(settings);
        EXPECT_EQ(load(kHtml), c.result);
        ASSERT_EQ(m_logLines.size(), 1u);
        EXPECT_NE(m_logLines[0].find(c.says), std::string::npos) << m_logLines[0];
        expectNoZombies();
    }
    expectUsableAgain();
}

TEST_F(HtmlViewHelperTest, AHelperThatDiesWhileBuildingGivesTheRefusalAtOnceNotAtTheDeadline) {
    kit::HtmlHelperSettings settings = playedBy(script(
        writeFrame(wire::Kind::Ready, readyPayload()) + "head -c 5 <&3 >/dev/null\nexit 3\n"));
    settings.deadlineSeconds = 120;
    HtmlView::setHelperSettings(settings);
    std::optional<LoadResult> result;
    m_view->loadHTML(kHtml, kURL, [&result](LoadResult r) { result = r; });
    // Its end is seen as its socket closes (nobody else holds the helper's end), well before the
    // deadline.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&result] { return result.has_value(); }, 60));
    EXPECT_EQ(*result, LoadResult::TooComplex);
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_NE(m_logLines[0].find("status 3"), std::string::npos) << m_logLines[0];
    expectNoZombies();
}

TEST_F(HtmlViewHelperTest, ALauncherThatSendsAnythingMalformedIsEndedAndThePageRefused) {
    const std::string ready = writeBytes(wire::encodeLauncherReady());
    // The application's first request is read (its descriptor goes with the record).
    const std::string request = "head -c 1 <&3 >/dev/null\n";
    const std::string sleep = "exec sleep 60\n";
    const auto ended = [](int how, std::uint32_t value) {
        wire::Writer w;
        w.u8(static_cast<std::uint8_t>(wire::LauncherKind::HelperEnded));
        w.u32(4'000'000);
        w.u8(static_cast<std::uint8_t>(how));
        w.u32(value);
        return w.take();
    };
    wire::Writer otherVersion;
    otherVersion.u8(static_cast<std::uint8_t>(wire::LauncherKind::LauncherReady));
    otherVersion.u32(wire::kLauncherVersion + 1);
    const std::string tooLong = m_folder + "/too-long";
    m_scripts.push_back(tooLong);
    {
        base::Bytes bytes(wire::kMaxLauncherMessageBytes + 1);
        bytes[0] = static_cast<std::uint8_t>(wire::LauncherKind::LauncherReady);
        std::ofstream(tooLong, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    struct Case {
        const char* name;
        std::string body;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a kind it never sends", writeBytes({0x7f}) + sleep, "malformed"},
        {"another version", writeBytes(otherVersion.bytes()) + sleep, "malformed"},
        {"a record cut short", writeBytes({1, 0}) + sleep, "malformed"},
        {"a record longer than any", "cat " + tooLong + " >&3\n" + sleep, "malformed"},
        {"a second Ready", ready + ready + sleep, "malformed"},
        {"a helper without a pid",
         ready + request + writeBytes(wire::encodeHelperStarted(1, 0)) + sleep, "malformed"},
        {"the answer to no request",
         ready + request + writeBytes(wire::encodeHelperStarted(999'999, 4'000'000)) + sleep,
         "malformed"},
        {"the end of a helper it never started",
         ready + writeBytes(ended(static_cast<int>(wire::HelperEndKind::Exited), 0)) + sleep,
         "malformed"},
        {"an end that is neither an exit nor a signal", ready + writeBytes(ended(3, 0)) + sleep,
         "malformed"},
        {"a signal that is none",
         ready + writeBytes(ended(static_cast<int>(wire::HelperEndKind::Signalled), 0)) + sleep,
         "malformed"},
        {"ends before it is ready", "exit 0\n", "before it was ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logLines.clear();
        kit::HtmlHelperSettings settings{script(c.body)};
        settings.deadlineSeconds = 30;
        HtmlView::setHelperSettings(settings);
        EXPECT_EQ(load(kHtml), LoadResult::TooComplex);
        EXPECT_FALSE(m_view->hasDocument());
        ASSERT_EQ(m_logLines.size(), 1u);
        EXPECT_NE(m_logLines[0].find("launcher"), std::string::npos) << m_logLines[0];
        EXPECT_NE(m_logLines[0].find(c.says), std::string::npos) << m_logLines[0];
        expectNoZombies();
    }
    expectUsableAgain();
}

// --- The launcher that forks the helpers ------------------------------------------------------

TEST_F(HtmlViewHelperTest, TheLauncherAndItsHelpersHaveNoneOfTheApplicationsEnvironment) {
    constexpr const char* kMarker = "TSN_HTML_APPLICATION_MARKER";
    setenv(kMarker, "of-the-application", 1);
    // Another path to the same program: a launcher is started for it, with the environment
    // the next view takes (made after the marker was set).
    const std::string launcher = m_folder + "/launcher";
    ASSERT_EQ(symlink(TSN_HTML_HELPER, launcher.c_str()), 0);
    m_scripts.push_back(launcher);
    // A helper that writes down the environment it has (the page program runs with the forked
    // helper's, as a helper's own pages are served with it).
    const std::string written = m_folder + "/environment";
    m_scripts.push_back(written);
    kit::HtmlHelperSettings settings{launcher};
    settings.pageProgram = script("env >" + written + "\nexit 0\n");
    HtmlView::setHelperSettings(settings);
    m_view = std::make_shared<HtmlView>();
    m_view->setFrame(gfx::Rect(0, 0, 375, 667));
    EXPECT_EQ(load(kHtml), LoadResult::TooComplex);
    const int started = kit::htmlHelperProcesses().launcher;
    unsetenv(kMarker);
    ASSERT_GT(started, 0);
    const auto ofLauncher =
        base::Files::readFile("/proc/" + std::to_string(started) + "/environ", 1 << 20);
    ASSERT_TRUE(ofLauncher);
    const auto ofHelper = base::Files::readFile(written, 1 << 20);
    ASSERT_TRUE(ofHelper);
    for (const auto* environment : {&*ofLauncher, &*ofHelper}) {
        const std::string text(environment->begin(), environment->end());
        EXPECT_EQ(text.find(kMarker), std::string::npos) << text;
    }
}

TEST(HtmlHelperConfinementLine, ComesOnTheSocketBeforeReadyWhereStandardErrorIsAFile) {
    // A file it can no longer write once confined (RLIMIT_FSIZE 0): the line must not go there.
    char folder[] = "/tmp/tsn-html-confinement-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string errors = std::string(folder) + "/stderr";
    struct Case {
        const char* name;
        bool launcher;
    };
    for (const Case& c : {Case{"the first helper the launcher forks", true},
                          Case{"a helper started by itself", false}}) {
        SCOPED_TRACE(c.name);
        int control[2] = {-1, -1};
        if (c.launcher) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control), 0);
        }
        int page[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, page), 0);
        std::vector<std::string> arguments = {TSN_HTML_HELPER, "--fd", "3", "--log-confinement"};
        if (c.launcher) {
            arguments.insert(arguments.begin() + 1, "--launcher");
        }
        std::vector<char*> argv = base::cStringArray(arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, c.launcher ? control[1] : page[1], 3);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        wire::Wait wait;
        wait.deadline = wire::Clock::now() + std::chrono::seconds(30);
        if (c.launcher) {
            close(control[1]);
            wire::StartHelperRequest request;
            request.request = 1;
            EXPECT_EQ(wire::sendLauncherMessage(control[0], wire::encode(request), page[1], wait),
                      wire::IOStatus::Ok);
        }
        close(page[1]);
        fcntl(page[0], F_SETFL, fcntl(page[0], F_GETFL) | O_NONBLOCK);
        wire::Frame line;
        ASSERT_EQ(wire::readFrame(page[0], line, wait), wire::IOStatus::Ok);
        EXPECT_EQ(line.kind, wire::Kind::Log);
        wire::Reader r(line.payload);
        EXPECT_EQ(r.u8(), static_cast<std::uint8_t>(base::LogLevel::Info));
        const std::string message = r.str(wire::kMaxLogBytes);
        EXPECT_TRUE(message.starts_with("page helpers run confined: ")) << message;
        wire::Frame ready;
        EXPECT_EQ(wire::readFrame(page[0], ready, wait), wire::IOStatus::Ok);
        EXPECT_EQ(ready.kind, wire::Kind::Ready);
        close(page[0]);
        if (c.launcher) {
            close(control[0]);
        }
        kill(pid, SIGKILL);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
    }
    std::remove(errors.c_str());
    rmdir(folder);
}

} // namespace
