/*
 * Tests the download manager against a loopback HTTP server whose routes serve small files, error
 * statuses, a stalled body and a half-sent body. Each test downloads into a temporary folder and
 * checks the result code. A failed or cancelled transfer must leave the old file in place and no
 * temporary file behind. A gate shared by the routes holds server threads mid-answer, so tests can
 * inspect the manager while transfers are in flight; TearDown opens it so held handlers can
 * return. Atomic counters let the handlers, which run on server threads, report hits and
 * concurrency to the test.
 */
#include "platform/net/DownloadManager.h"

#include "platform/base/ExtendedAttributes.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using net::DownloadManager;
using net::DownloadRequest;
using net::DownloadResult;
using net::NetError;

namespace {

class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& http = m_server.server();
        http.Get(R"(/files/(\d+))", [this](const httplib::Request& request,
                                          httplib::Response& response) {
            ++m_hits;
            // m_maxActive is raised to the highest concurrent count with a compare-exchange loop.
            // When another thread changed it first, seen is refreshed, and the loop stops once
            // seen is not below now.
            const int now = ++m_active;
            int seen = m_maxActive.load();
            while (now > seen && !m_maxActive.compare_exchange_weak(seen, now)) {
            }
            // Wakes the main run loop so a runUntil waiting on m_active re-tests its condition.
            testsupport::wakeMainLoop();
            // With m_holdFiles set, every file request blocks here until the gate opens and stays
            // counted in m_active meanwhile.
            if (m_holdFiles) {
                m_gate.wait();
            }
            --m_active;
            response.set_content("file " + request.matches[1].str(), "image/svg+xml");
        });
        http.Get("/error", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("<html>oops</html>", "text/html");
        });
        http.Get(R"(/status/(\d+))", [](const httplib::Request& request,
                                        httplib::Response& response) {
            response.status = std::stoi(request.matches[1].str());
            // 204 carries no body. Other statuses send one unless ?empty is given, which yields,
            // for example, a 200 with an empty body.
            if (response.status != 204) {
                response.set_content(request.has_param("empty") ? "" : "<svg/>", "image/svg+xml");
            }
        });
        http.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            // Declares 4000 bytes but sends only five. The next call blocks on the gate, so the
            // connection stays open with no data flowing and only the client's low-speed limit can
            // end the transfer.
            response.set_content_provider(
                4000, "image/svg+xml", [this](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0) {
                        m_gate.wait(); // the server stops sending and keeps the line open
                        return false;
                    }
                    sink.write("<svg>", 5);
                    return true;
                });
        });
        http.Get("/half", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(4000, "image/svg+xml",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0) {
                                                  // Half of the file is out; hold, then drop the
                                                  // connection.
                                                  m_halfSent = true;
                                                  testsupport::wakeMainLoop();
                                                  m_gate.wait();
                                                  return false;
                                              }
                                              // 2000 of the declared 4000 bytes go out first, so
                                              // the client holds half a file by the time
                                              // m_halfSent is seen.
                                              const std::string half(2000, 'h');
                                              sink.write(half.data(), half.size());
                                              return true;
                                          });
        });
        m_server.start();
        m_manager = DownloadManager::make();
    }

    // Opens the gate so handlers still blocked on it can return and the server can stop.
    void TearDown() override { m_gate.open(); }

    base::Expected<DownloadResult> download(DownloadRequest request) {
        std::optional<base::Expected<DownloadResult>> result;
        m_manager->download(std::move(request),
                            [&](base::Expected<DownloadResult> answer) { result.emplace(answer); });
        // Waits at most 20 seconds on the main loop, where the callback is delivered. On timeout
        // the substitute TransferFailed error lets the test fail on its assertions instead of
        // reading an empty optional.
        EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return result.has_value(); }, 20.0));
        return result ? *result
                      : base::Expected<DownloadResult>(
                            base::Error(make_error_code(NetError::TransferFailed), "none"));
    }

    // Sorted names in the folder. Tests compare them with the target alone to show no temporary
    // file was left behind.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::LoopbackServer m_server;
    testsupport::TempDir m_folder;
    testsupport::Gate m_gate;
    std::shared_ptr<DownloadManager> m_manager;
    std::atomic<int> m_hits{0};
    std::atomic<int> m_active{0};
    std::atomic<int> m_maxActive{0};
    std::atomic<bool> m_holdFiles{false};
    std::atomic<bool> m_halfSent{false};
};

TEST_F(DownloadManagerTest, CompleteAnswerReplacesFileWithItsAttributes) {
    const auto target = m_folder.write("7.svg", "old");
    DownloadRequest request;
    request.url = m_server.url("/files/7");
    request.destination = target;
    // The attribute is written onto the destination file and read back below.
    request.attributes = {{"com.vexora.tsn.remote.file.hash", "/files/7"}};
    const auto result = download(request);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(testsupport::readFile(target), "file 7");
    EXPECT_EQ(base::ExtendedAttributes::getString(target, "com.vexora.tsn.remote.file.hash"),
              "/files/7");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"7.svg"});
}

TEST_F(DownloadManagerTest, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    struct Case {
        std::string name;
        std::string path;
        NetError expected;
        // Defaults give a 1 MiB cap and a 30 s low-speed time. Only the over-the-cap case lowers
        // the cap, to 3 bytes, below the 10-byte body "file 12345". Only the stalled case lowers
        // the time, to 1 s.
        std::size_t cap = 1024 * 1024;
        double lowSpeedTime = 30;
    };
    const std::vector<Case> cases = {
        {"error page", "/error", NetError::HttpStatus},
        {"missing", "/nothing-here", NetError::HttpStatus},
        {"over the cap", "/files/12345", NetError::BodyTooLarge, 3},
        {"refused address", "", NetError::InsecureUrl},
        {"no content", "/status/204", NetError::EmptyBody},
        {"200 without a body", "/status/200?empty=1", NetError::EmptyBody},
        {"status line of one digit", "/status/1", NetError::BadResponse},
        {"status beyond 599", "/status/999", NetError::BadResponse},
        {"stalled answer", "/stall", NetError::TimedOut, 1024 * 1024, 1},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case starts from the same old file, so a partial write would show up as changed
        // content or an extra folder entry.
        const auto target = m_folder.write("1.svg", "old");
        DownloadRequest request;
        // An empty path selects a plain-http address off loopback, which is refused with
        // InsecureUrl.
        request.url = item.path.empty() ? "http://example.com/1.svg" : m_server.url(item.path);
        request.destination = target;
        request.maxBytes = item.cap;
        request.lowSpeedTime = item.lowSpeedTime;
        const auto result = download(request);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, make_error_code(item.expected));
        EXPECT_EQ(testsupport::readFile(target), "old");
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"1.svg"});
    }
}

TEST_F(DownloadManagerTest, InterruptedTransferNeverShowsThroughAndLeavesTheOldFile) {
    const auto target = m_folder.write("3.svg", "old");
    std::optional<base::Expected<DownloadResult>> result;
    DownloadRequest request;
    request.url = m_server.url("/half");
    request.destination = target;
    m_manager->download(request, [&](auto answer) { result.emplace(answer); });
    // Blocks until the /half route has sent its 2000 bytes and stopped on the gate.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return m_halfSent.load(); }, 20.0));
    // Mid-transfer (where a killed process would stop): the bytes sit in a temporary file and
    // the file under the name is the old one.
    EXPECT_EQ(testsupport::readFile(target), "old");
    EXPECT_EQ(folderEntries().size(), 2u);
    // Opening the gate makes the route return false, dropping the connection short of the declared
    // 4000 bytes. The manager reports this as Truncated, and the temporary file is gone
    // afterwards.
    m_gate.open();
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return result.has_value(); }, 20.0));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().code, make_error_code(NetError::Truncated));
    EXPECT_EQ(testsupport::readFile(target), "old");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"3.svg"});
}

TEST_F(DownloadManagerTest, CancelMidTransferWritesNothing) {
    const auto target = m_folder.write("3.svg", "old");
    std::optional<base::Expected<DownloadResult>> result;
    DownloadRequest request;
    request.url = m_server.url("/half");
    request.destination = target;
    const auto id = m_manager->download(request, [&](auto answer) { result.emplace(answer); });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return m_halfSent.load(); }, 20.0));
    // Cancels while the server is still held, so the client side alone ends the transfer; the gate
    // stays shut until TearDown.
    m_manager->cancel(id);
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return result.has_value(); }, 20.0));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().code, make_error_code(NetError::Cancelled));
    EXPECT_EQ(testsupport::readFile(target), "old");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"3.svg"});
}

TEST_F(DownloadManagerTest, AtMostFourPerHostAndOneTransferPerDestination) {
    // Every file route now blocks on the gate, so the number of concurrent requests is frozen
    // wherever the manager's limit puts it.
    m_holdFiles = true;
    std::map<int, int> completions;
    for (int index = 0; index < 10; ++index) {
        DownloadRequest request;
        request.url = m_server.url("/files/" + std::to_string(index));
        request.destination = m_folder / (std::to_string(index) + ".svg");
        m_manager->download(request, [&completions, index](auto answer) {
            EXPECT_TRUE(answer);
            ++completions[index];
        });
    }
    // The same file again while it is in flight joins the transfer.
    DownloadRequest again;
    again.url = m_server.url("/files/0");
    again.destination = m_folder / "0.svg";
    // The earlier request for 0.svg is already registered as in flight, though the main loop has
    // not run yet.
    EXPECT_TRUE(m_manager->isInFlight(again.destination));
    // A joined request gets its own callback but sends no request of its own, which is why m_hits
    // ends at 10, not 11.
    m_manager->download(again, [&completions](auto answer) {
        EXPECT_TRUE(answer);
        ++completions[100];
    });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return m_active.load() == 4; }, 20.0));
    EXPECT_EQ(m_manager->activeCount(m_server.url("/")), 4u);
    // Ten requests: four running and six waiting. The joined request is not counted as pending.
    EXPECT_EQ(m_manager->pendingCount(), 6u);
    m_gate.open();
    // Eleven keys: indexes 0 to 9, plus 100 for the joined request.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return completions.size() == 11; }, 20.0));
    // The high-water mark shows the limit held for the whole run, not only at the moment checked
    // above.
    EXPECT_EQ(m_maxActive.load(), 4);
    EXPECT_EQ(m_hits.load(), 10);
    for (const auto& [index, count] : completions) {
        EXPECT_EQ(count, 1) << index;
    }
    EXPECT_EQ(testsupport::readFile(m_folder / "9.svg"), "file 9");
}

TEST_F(DownloadManagerTest, ProgressIsReportedOnTheWay) {
    std::uint64_t lastReceived = 0;
    bool done = false;
    DownloadRequest request;
    request.url = m_server.url("/files/42");
    request.destination = m_folder / "42.svg";
    m_manager->download(
        request, [&](auto answer) { done = answer.hasValue(); },
        [&](std::uint64_t received, std::uint64_t) { lastReceived = received; });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return done; }, 20.0));
    // Drains work still queued on the main loop, so progress calls posted before completion have
    // run before the check.
    base::RunLoop::main().runUntilIdle();
    EXPECT_GT(lastReceived, 0u);
}

} // namespace
