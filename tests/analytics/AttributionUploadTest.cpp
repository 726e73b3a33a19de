/*
 * Tests the attribution upload queue against a loopback HTTP endpoint that answers each request
 * from a scripted list of statuses. Each test starts a queue on the main dispatch queue, with its
 * state file in a temporary folder, and enqueues reports. It then runs the main run loop until a
 * condition holds. Finally it checks what the endpoint accepted, what the queue file still holds,
 * the queue's retry delay and the captured log lines. Retry timing is tested by waiting for
 * retryDelay to reach 1, 2 or 4 seconds and then running the loop just short of that delay and
 * just past it.
 */
#include "analytics/AttributionUploadQueue.h"
#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/RunLoop.h"
#include "platform/net/Url.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

using analytics::AttributionUploadQueue;

/// A loopback attribution endpoint that answers each POST with the next status of its script
/// (200 once the script is used up) and records the bodies it accepted.
class AttributionEndpoint {
public:
    /// With `holdFirst`, the first request is answered only once the gate opens.
    explicit AttributionEndpoint(std::deque<int> statuses = {},
                                 testsupport::Gate* holdFirst = nullptr)
        : m_statuses(std::move(statuses)) {
        // The handler runs on the server's thread, so every shared field is touched only under
        // m_mutex. The hold check calls requests(), which takes the same non-recursive mutex, so
        // it must come before the lock below.
        m_server.server().Post("/events", [this, holdFirst](const httplib::Request& request,
                                                            httplib::Response& response) {
            // Only a request that finds the counter still at zero waits on the gate. Later
            // requests find it raised and pass straight through.
            if (holdFirst && requests() == 0) {
                holdFirst->wait();
            }
            // Once the script is used up, every answer is 200. For example, the script {500, 503,
            // 200} answers 500, then 503, then 200, and then 200 for every later request.
            int status = 200;
            {
                const std::lock_guard lock(m_mutex);
                ++m_requests;
                if (!m_statuses.empty()) {
                    status = m_statuses.front();
                    m_statuses.pop_front();
                }
                // Only bodies answered with 200 are kept, so accepted() lists what the queue
                // delivered rather than every attempt.
                if (status == 200) {
                    m_accepted.push_back(request.body);
                }
            }
            response.status = status;
            // A failing answer carries an HTML body rather than JSON, alongside its error status.
            response.set_content(status == 200 ? "{}" : "<html>busy</html>", "text/html");
        });
        m_server.start();
    }

    std::string url() const { return m_server.url("/events"); }
    int requests() const {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    /// The "kind" and "token" (or "name") of each accepted body.
    std::vector<std::string> accepted() const {
        const std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const auto& body : m_accepted) {
            // A missing "kind" shows as "?", and a missing "parameters" object or "token" shows as
            // "-". A session report therefore reads "session:-".
            const auto json = base::Json::parse(body);
            const auto* parameters = json ? base::Json::getObject(*json, "parameters") : nullptr;
            found.push_back(
                base::Json::getString(*json, "kind").value_or("?") + ":" +
                (parameters ? base::Json::getString(*parameters, "token") : std::nullopt)
                    .value_or("-"));
        }
        return found;
    }
    std::string lastBody() const {
        const std::lock_guard lock(m_mutex);
        return m_accepted.empty() ? std::string() : m_accepted.back();
    }

private:
    testsupport::LoopbackServer m_server;
    // The mutex is mutable so that the const readers can lock it too.
    mutable std::mutex m_mutex;
    std::deque<int> m_statuses;
    int m_requests = 0;
    std::vector<std::string> m_accepted;
};

/// The address of a loopback port nothing listens on (bound for a moment, never listened on).
std::string unreachableURL() {
    net::Url::setLoopbackHttpAllowed(true);
    // Binding to port 0 makes the system pick a free port, and getsockname reads it back. The
    // socket is closed without ever listening, so nothing answers on that port. If any step fails,
    // the port stays 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return "http://127.0.0.1:" + std::to_string(port) + "/events";
}

class AttributionUploadTest : public ::testing::Test {
protected:
    // Discarding pending run-loop work keeps a queue's retry timers and callbacks from running
    // inside the next test.
    ~AttributionUploadTest() override { base::RunLoop::main().discardPendingWork(); }

    std::shared_ptr<AttributionUploadQueue> start(const std::string& endpoint,
                                                  std::size_t capacity = 100) {
        // The state file lives at a fixed path under the temporary folder. A second start in the
        // same test therefore reads what the first queue kept.
        return AttributionUploadQueue::start({endpoint, m_temp / "state/attribution-queue.json",
                                              "apptoken", "production", capacity,
                                              base::DispatchQueue::main()});
    }

    static void event(AttributionUploadQueue& queue, const std::string& token) {
        queue.enqueue("event", {{"token", token}, {"adType", "banner"}});
    }

    /// The tokens of the reports kept in the queue file.
    std::vector<std::string> keptTokens() const {
        std::vector<std::string> tokens;
        // The file is read directly rather than through the queue. A missing file or a missing
        // "reports" array gives an empty list.
        const auto json = base::Json::parseFile(m_temp / "state/attribution-queue.json");
        const auto* reports = json ? base::Json::getArray(*json, "reports") : nullptr;
        for (const auto& report : reports ? *reports : nlohmann::json::array()) {
            tokens.push_back(base::Json::getString(report["parameters"], "token").value_or("-"));
        }
        return tokens;
    }

    static bool runUntil(const std::function<bool()>& done) {
        // The wait gives up after 20 seconds and returns false, which fails the ASSERT around it.
        return base::RunLoop::main().runUntil(done, 20.0);
    }

    base::ManualClockScope m_clock;
    testsupport::TempDir m_temp;
};

TEST_F(AttributionUploadTest, ReportsGoOutInOrderAndLeaveTheQueueFileOnceAccepted) {
    AttributionEndpoint endpoint;
    const auto queue = start(endpoint.url());
    queue->enqueue("session", {{"environment", "production"}, {"session.ldtrackid", "abc"}});
    event(*queue, "p8vdgz");
    event(*queue, "cbwtrk");
    ASSERT_TRUE(runUntil([&] { return queue->pendingCount() == 0; }));

    // Reports arrive in the order they were enqueued, with the session report first.
    EXPECT_EQ(endpoint.accepted(),
              (std::vector<std::string>{"session:-", "event:p8vdgz", "event:cbwtrk"}));
    const auto body = base::Json::parse(endpoint.lastBody());
    ASSERT_TRUE(body);
    EXPECT_EQ(base::Json::getString(*body, "app_token"), "apptoken");
    EXPECT_EQ(base::Json::getString(*body, "environment"), "production");
    EXPECT_EQ(base::Json::getString((*body)["parameters"], "adType"), "banner");
    // created_at must be a Unix time in seconds, so a zero or a small value fails.
    EXPECT_TRUE(base::Json::getInt(*body, "created_at").value_or(0) > 1'600'000'000);
    EXPECT_TRUE(keptTokens().empty());
}

TEST_F(AttributionUploadTest, AFailingEndpointKeepsTheReportAndRetriesWithGrowingWaits) {
    analyticstest::LogCapture log;
    AttributionEndpoint endpoint({500, 503, 200});
    const auto queue = start(endpoint.url());
    event(*queue, "first");
    // The first request gets 500. The queue then waits 1.0 second before retrying and keeps the
    // report in its file.
    ASSERT_TRUE(runUntil([&] { return queue->retryDelay() == 1.0; }));
    EXPECT_EQ(keptTokens(), std::vector<std::string>{"first"});
    event(*queue, "second"); // waits behind the head, sends nothing of its own
    // 0.9 seconds is short of the 1.0 second delay, so no retry has gone out yet.
    base::RunLoop::main().runFor(0.9);
    EXPECT_EQ(endpoint.requests(), 1);

    // Running to 1.1 seconds sends the retry, which gets 503, and the delay doubles to 2.0. The
    // 1.9 seconds that follow again stay short of it.
    base::RunLoop::main().runFor(0.2);
    ASSERT_TRUE(runUntil([&] { return queue->retryDelay() == 2.0; }));
    EXPECT_EQ(endpoint.requests(), 2);
    base::RunLoop::main().runFor(1.9);
    EXPECT_EQ(endpoint.requests(), 2);

    // Passing 2.0 seconds sends the third attempt, which gets 200. "second" then goes out and the
    // delay drops back to 0.
    base::RunLoop::main().runFor(0.2);
    ASSERT_TRUE(runUntil([&] { return queue->pendingCount() == 0; }));
    EXPECT_EQ(endpoint.accepted(), (std::vector<std::string>{"event:first", "event:second"}));
    EXPECT_EQ(queue->retryDelay(), 0.0);
    EXPECT_TRUE(keptTokens().empty());
    // "answered 50" matches both the 500 and the 503 line, so there is one line per failed answer.
    EXPECT_EQ(log.linesContaining("answered 50").size(), 2U);
}

// An endpoint refused for its address (plain http to another machine): the HTTP layer names its
// host once; the report stays queued and is retried without a line of the queue's each time.
TEST_F(AttributionUploadTest, ARefusedEndpointIsNamedOnceNotAtEveryRetry) {
    // Refusals already named by an earlier test are forgotten, so this test sees its own naming
    // line.
    net::Url::forgetNamedRefusalsForTesting();
    analyticstest::LogCapture log;
    const auto queue = start("http://192.0.2.7/events");
    event(*queue, "kept");
    // Three retries follow with delays of 1, 2 and 4 seconds, which makes four attempts in all.
    // The loop runs just past each delay.
    for (const double delay : {1.0, 2.0, 4.0}) {
        ASSERT_TRUE(runUntil([&] { return queue->retryDelay() == delay; }));
        base::RunLoop::main().runFor(delay + 0.1);
    }
    EXPECT_EQ(keptTokens(), std::vector<std::string>{"kept"});
    // Across four attempts the host appears in the log only once, and the queue writes no line of
    // its own for any of them.
    EXPECT_EQ(log.linesContaining("192.0.2.7").size(), 1U);
    EXPECT_TRUE(log.linesContaining("could not be reached").empty());
}

TEST_F(AttributionUploadTest, AReportTheServiceRefusesIsDroppedAndTheNextGoesOut) {
    analyticstest::LogCapture log;
    AttributionEndpoint endpoint({400});
    const auto queue = start(endpoint.url());
    event(*queue, "refused");
    event(*queue, "taken");
    ASSERT_TRUE(runUntil([&] { return queue->pendingCount() == 0; }));
    // The 400 report is dropped without a retry, and the next one in line is delivered.
    EXPECT_EQ(endpoint.accepted(), std::vector<std::string>{"event:taken"});
    EXPECT_EQ(log.linesContaining("refused a report (400)").size(), 1U);
}

TEST_F(AttributionUploadTest, ReportsQueuedWhileTheEndpointIsUnreachableGoOutAfterARestart) {
    {
        const auto queue = start(unreachableURL());
        event(*queue, "a");
        event(*queue, "b");
        event(*queue, "c");
        // The first failed attempt sets a positive delay, and one more second of running leads to
        // a second failure with a 2.0 second delay.
        ASSERT_TRUE(runUntil([&] { return queue->retryDelay() > 0.0; }));
        base::RunLoop::main().runFor(1.0);
        ASSERT_TRUE(runUntil([&] { return queue->retryDelay() == 2.0; }));
        EXPECT_EQ(queue->pendingCount(), 3U);
    }
    // With the first queue gone, its leftover retry work is discarded. The file must still hold
    // all three reports.
    base::RunLoop::main().discardPendingWork();
    EXPECT_EQ(keptTokens(), (std::vector<std::string>{"a", "b", "c"}));

    AttributionEndpoint endpoint;
    const auto queue = start(endpoint.url());
    event(*queue, "d"); // made after the restart: goes after the kept ones
    // Both conditions are awaited, so the wait ends only after all four reports have reached the
    // endpoint.
    ASSERT_TRUE(runUntil([&] { return queue->pendingCount() == 0 && endpoint.requests() == 4; }));
    EXPECT_EQ(endpoint.accepted(),
              (std::vector<std::string>{"event:a", "event:b", "event:c", "event:d"}));
    EXPECT_TRUE(keptTokens().empty());
}

TEST_F(AttributionUploadTest, AFullQueueDropsTheOldestReportWithOneLineEach) {
    analyticstest::LogCapture log;
    testsupport::Gate answer;
    AttributionEndpoint endpoint({}, &answer);
    // With a capacity of 3, e0 is sent and held at the gate while e1 to e4 are enqueued. e3 drops
    // e0 and e4 drops e1, which gives two "queue full" lines and leaves e2, e3 and e4 in the file.
    const auto queue = start(endpoint.url(), 3);
    // e0 is in flight when it is dropped: its late answer must remove it, not the new head.
    for (const auto* token : {"e0", "e1", "e2", "e3", "e4"}) {
        event(*queue, token);
    }
    ASSERT_TRUE(runUntil([&] { return queue->pendingCount() == 3; }));
    EXPECT_EQ(keptTokens(), (std::vector<std::string>{"e2", "e3", "e4"}));
    EXPECT_EQ(log.linesContaining("queue full").size(), 2U);

    // Opening the gate lets e0's late 200 through. The endpoint records it, but it must not remove
    // e2. Then e2 to e4 go out, making 4 requests in all.
    answer.open();
    ASSERT_TRUE(runUntil([&] { return queue->pendingCount() == 0 && endpoint.requests() == 4; }));
    EXPECT_EQ(endpoint.accepted(),
              (std::vector<std::string>{"event:e0", "event:e2", "event:e3", "event:e4"}));
}

TEST_F(AttributionUploadTest, ADamagedQueueFileIsIgnoredWithOneLine) {
    analyticstest::LogCapture log;
    // The file is truncated JSON. The queue starts empty, logs one line and still delivers new
    // reports.
    m_temp.write("state/attribution-queue.json", "{\"reports\": 7");
    AttributionEndpoint endpoint;
    const auto queue = start(endpoint.url());
    event(*queue, "fresh");
    ASSERT_TRUE(runUntil([&] { return queue->pendingCount() == 0; }));
    EXPECT_EQ(endpoint.accepted(), std::vector<std::string>{"event:fresh"});
    EXPECT_EQ(log.linesContaining("queue file could not be read").size(), 1U);
}

} // namespace
