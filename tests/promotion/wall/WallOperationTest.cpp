/*
 * Tests that a wall web operation tells its delegate each outcome exactly once, stops when
 * cancelled, and refuses a resource reached through a redirect. OperationOutcome records what the
 * delegate was told. Its mutex lets the test read those records safely after the queue has run the
 * operation. ProbeOperation is a GET of one address whose processing a case can make fail. The
 * fixture serves a single file from a local WallService through a queue running two operations at
 * once. TearDown puts back the request timeouts that the cancel test raises.
 */
#include "promotion/wall/KGResourceCachingOperation.h"
#include "promotion/wall/KGWebserviceOperation.h"
#include "tests/promotion/wall/WallTestSupport.h"
#include "tests/support/Settle.h"
#include "tests/support/TlsLoopbackServer.h"
#include "tests/support/WallService.h"

#include <gtest/gtest.h>

namespace {

using wallservice::Fault;

/// What an operation told its delegate.
struct OperationOutcome final : IKGWebserviceOperationDelegate {
    // Guards every field below: both callbacks take it before writing, and the tests take it
    // before reading.
    std::mutex mutex;
    // Counts successes and failures together, so a test can check that exactly one outcome
    // arrived, or none after a cancel.
    int messages = 0;
    std::optional<base::Bytes> result;
    std::optional<KGWebserviceError> error;

    // A success may carry no body: the table expects an empty 200 and a 304 to arrive here with a
    // nullopt result.
    void webserviceOperationDidFinishWithResult(KGBaseWebserviceOperation&,
                                                const std::optional<base::Bytes>& body) override {
        std::lock_guard lock(mutex);
        ++messages;
        result = body;
    }
    // Keeps the whole error, so tests can check its code, its category and the failing address.
    void webserviceOperationDidFailWithError(KGBaseWebserviceOperation&,
                                             const KGWebserviceError& failure) override {
        std::lock_guard lock(mutex);
        ++messages;
        error = failure;
    }
};

/// A plain GET of one address; its processing can be made to fail.
class ProbeOperation final : public KGKitegridOperation {
public:
    // failProcessing is chosen per case, so one table can reach the processing-failure path
    // alongside the transport outcomes.
    ProbeOperation(std::string url, bool failProcessing)
        : m_url(std::move(url)), m_failProcessing(failProcessing) {}
    // Set as soon as processData is reached, whatever it then does. The test reads it only after
    // waitUntilFinished.
    std::atomic<bool> processed{false};

protected:
    std::string constructURL() const override { return m_url; }
    // Runs only when a body arrives: the table expects processed to be true for just "a body" and
    // "processing that fails".
    void processData(base::Bytes data) override {
        processed = true;
        if (m_failProcessing) {
            // Ends the operation with no data and a message; the table expects this to reach the
            // delegate as error code -1017.
            completeDataProcess(std::nullopt, "the probe refuses it");
            return;
        }
        // Otherwise the base processing hands the bytes on as the result, which is "probe" in the
        // first case.
        KGKitegridOperation::processData(std::move(data));
    }

private:
    std::string m_url;
    bool m_failProcessing;
};

class WallOperationTest : public walltest::WallFixture {
protected:
    // The base fixture is set up first, then the service with the one probe file, then the queue
    // limit.
    void SetUp() override {
        WallFixture::SetUp();
        m_service = std::make_unique<wallservice::WallService>();
        m_service->setFile("/files/probe.txt", "probe");
        m_queue.setMaxConcurrentOperationCount(2);
    }
    void TearDown() override {
        // Restores the 10/30 timeouts that the cancel test raises to 60/120, so later tests see
        // the usual limits. The service goes before the base fixture is torn down.
        KGBaseWebserviceOperation::setRequestTimeouts(10, 30);
        m_service.reset();
        WallFixture::TearDown();
    }

    // The service serves "/files/probe.txt", so base() must end with a slash for this plain
    // concatenation to name that file.
    std::string url() const { return m_service->base() + "files/probe.txt"; }

    std::unique_ptr<wallservice::WallService> m_service;
    base::OperationQueue m_queue{"WallOperationTest"};
};

TEST_F(WallOperationTest, EachOutcomeReachesTheDelegateOnceWithItsCodeAndTheFailingAddress) {
    struct Case {
        std::string why;
        std::optional<Fault> fault;
        bool reachable = true;
        bool failProcessing = false;
        /// 0: success.
        int code = 0;
        std::optional<std::string> result;
        bool processed = false;
    };
    // Fields in order: why, fault, reachable, failProcessing, code, result, processed. Code 0
    // means success; a nullopt result means success without a body. For example, a 404 still makes
    // one request but reports -1008 with no processing.
    const std::vector<Case> cases = {
        {"a body", std::nullopt, true, false, 0, "probe", true},
        {"an empty 200", Fault::replacing("", 200), true, false, 0, std::nullopt, false},
        {"a 304", Fault::replacing("", 304), true, false, 0, std::nullopt, false},
        {"a 404", Fault::withStatus(404), true, false, -1008, std::nullopt, false},
        {"a 500", Fault::withStatus(500), true, false, -1008, std::nullopt, false},
        {"an unreachable host", std::nullopt, false, false, -1000, std::nullopt, false},
        {"processing that fails", std::nullopt, true, true, -1017, std::nullopt, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.why);
        // A nullopt fault clears the previous case's fault, and clearing the records makes
        // requestCount count only this case.
        m_service->setFault("/files/probe.txt", item.fault);
        m_service->clearRecords();
        // The probe decides reachability before any request is sent: an unreachable host gets
        // error -1000 and makes no request at all.
        KGBaseWebserviceOperation::setReachabilityProbe(
            [reachable = item.reachable](const std::string&) { return reachable; });
        auto outcome = std::make_shared<OperationOutcome>();
        auto operation = std::make_shared<ProbeOperation>(url(), item.failProcessing);
        operation->setDelegate(outcome);
        m_queue.addOperation(operation);
        // The delegate has been told before this returns, so the checks below need no further
        // waiting.
        operation->waitUntilFinished();
        std::lock_guard lock(outcome->mutex);
        EXPECT_EQ(outcome->messages, 1);
        EXPECT_EQ(operation->processed.load(), item.processed);
        if (item.code == 0) {
            EXPECT_FALSE(outcome->error.has_value());
            const auto expected = item.result ? std::optional<base::Bytes>(base::Bytes(
                                                    item.result->begin(), item.result->end()))
                                              : std::nullopt;
            EXPECT_EQ(outcome->result, expected);
        } else {
            ASSERT_TRUE(outcome->error.has_value());
            // Both the value and the category are checked, so the same number from another error
            // category would not pass.
            EXPECT_EQ(outcome->error->error.code.value(), item.code);
            EXPECT_EQ(outcome->error->error.code.category(), kgWebserviceErrorCategory());
            // Every failure, including an unreachable host, names the address that was asked for.
            EXPECT_EQ(outcome->error->failingURL, url());
        }
        // The count covers every path under "/files/", so it is 1 when the host was reachable and
        // 0 when it was not.
        EXPECT_EQ(m_service->requestCount("/files/"), item.reachable ? 1u : 0u);
    }
}

TEST_F(WallOperationTest, CancellingStopsTheOperationBeforeAndDuringItsTransfer) {
    // Before the queue starts it: nothing is sent, nothing is told.
    auto outcome = std::make_shared<OperationOutcome>();
    auto early = std::make_shared<ProbeOperation>(url(), false);
    early->setDelegate(outcome);
    // The operation is cancelled before it is queued. The queue still finishes it, but it sends
    // nothing.
    early->cancel();
    m_queue.addOperation(early);
    early->waitUntilFinished();
    EXPECT_TRUE(early->isCancelled());
    EXPECT_EQ(m_service->requestCount("/files/"), 0u);

    // While its answer is still on the way: the transfer is aborted at once, not left to run
    // until the answer or the timeout comes.
    KGBaseWebserviceOperation::setRequestTimeouts(60, 120);
    const auto gate = std::make_shared<testsupport::Gate>();
    // Fault::slow keeps the answer back until the gate opens, so the transfer stays in flight.
    m_service->setFault("/files/probe.txt", Fault::slow(gate));
    auto running = std::make_shared<ProbeOperation>(url(), false);
    running->setDelegate(outcome);
    // Wakes the main run loop when the operation ends, so the runUntil below rechecks isFinished
    // at once.
    running->setCompletionBlock([] { testsupport::wakeMainLoop(); });
    m_queue.addOperation(running);
    // Waits until the request has reached the service, so the cancel lands mid-transfer rather
    // than before the send.
    ASSERT_TRUE(runUntil([&] { return m_service->requestCount("/files/") == 1; }));
    m_queue.cancelAllOperations();
    // The service holds its answer back until the gate opens (a minute at most, longer than
    // this wait): an operation that finishes before it aborted its transfer.
    EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return running->isFinished(); },
                                               testsupport::kWorkLimitSeconds))
        << "the transfer goes on after the cancel";
    // Opened only after the check, so the finish seen above cannot have come from the answer
    // arriving.
    gate->open();
    std::lock_guard lock(outcome->mutex);
    // The outcome object is shared with the early operation, so zero here covers both
    // cancellations.
    EXPECT_EQ(outcome->messages, 0) << "a cancelled operation tells nothing";
}

TEST_F(WallOperationTest, AResourceIsNeverTakenFromARedirectEvenToAnAllowedHost) {
    // Over https, to the same allowed host: a redirect the HTTP client would follow if asked.
    testsupport::TlsLoopbackServer server;
    std::atomic<int> targetRequests{0};
    const auto target = server.url("/files/target.png");
    server.server().Get("/files/moved.png",
                        [&target](const httplib::Request&, httplib::Response& response) {
                            response.set_redirect(target);
                        });
    server.server().Get("/files/target.png",
                        [&targetRequests](const httplib::Request&, httplib::Response& response) {
                            ++targetRequests;
                            response.set_content("a file from elsewhere", "image/png");
                        });
    server.start();
    // Points the wall at the TLS server for both its base and its api address, so the redirect
    // target is on an allowed host.
    reopen({server.url("/"), server.url("/api"), wallservice::kSDKKey, wallservice::kAESKey, "",
            ""});
    const auto fresh = std::make_shared<KGCache>(std::string("Help"), 2);
    const auto prime = std::make_shared<KGCache>(std::string("Help"), 1);

    // The address the redirect names is itself one the wall fetches.
    auto outcome = std::make_shared<OperationOutcome>();
    // Fetching the target directly first shows that the address itself is fetchable and cacheable.
    // The later failure then comes from the redirect alone.
    auto direct = std::make_shared<KGResourceCachingOperation>(target, fresh, prime);
    direct->setDelegate(outcome);
    m_queue.addOperation(direct);
    direct->waitUntilFinished();
    {
        std::lock_guard lock(outcome->mutex);
        // gtest builds this message only when the assertion fails, that is when an error exists,
        // so describe() has something to describe.
        ASSERT_FALSE(outcome->error.has_value()) << outcome->error->describe();
    }
    ASSERT_TRUE(fresh->isCachedResourcePresentForURL(target));
    // Reset so the count at the end shows only requests made by following the redirect.
    targetRequests = 0;

    const auto moved = server.url("/files/moved.png");
    outcome = std::make_shared<OperationOutcome>();
    auto redirected = std::make_shared<KGResourceCachingOperation>(moved, fresh, prime);
    redirected->setDelegate(outcome);
    m_queue.addOperation(redirected);
    redirected->waitUntilFinished();
    std::lock_guard lock(outcome->mutex);
    EXPECT_EQ(outcome->messages, 1);
    ASSERT_TRUE(outcome->error.has_value());
    // The redirect response itself is reported as BadStatus rather than being followed.
    EXPECT_EQ(outcome->error->error.code, make_error_code(KGWebserviceErrorCode::BadStatus))
        << outcome->error->describe();
    EXPECT_FALSE(fresh->isCachedResourcePresentForURL(moved));
    // No request reached the target, so the client never followed the redirect.
    EXPECT_EQ(targetRequests.load(), 0) << "the redirect was followed";
}

} // namespace
