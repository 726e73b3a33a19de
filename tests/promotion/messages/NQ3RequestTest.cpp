// Signed requests to the messages service carry the SDK key and a signature: a redirect is
// never followed, so that neither reaches an address the service's answer names.

#include "platform/base/RunLoop.h"
#include "promotion/messages/NQ3Request.h"
#include "tests/support/TlsLoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace {

TEST(NQ3RequestTest, ASignedRequestIsNeverCarriedOnByARedirect) {
    // Over https, to the same host: a redirect the HTTP client would follow if asked.
    testsupport::TlsLoopbackServer server;
    std::atomic<int> redirectedRequests{0};
    const auto elsewhere = server.url("/elsewhere");
    for (const auto* path : {"/frontend/session", "/stats"}) {
        server.server().Post(path,
                             [&elsewhere](const httplib::Request&, httplib::Response& response) {
                                 response.set_redirect(elsewhere);
                             });
    }
    server.server().Get("/pictures/p.png",
                        [&elsewhere](const httplib::Request&, httplib::Response& response) {
                            response.set_redirect(elsewhere);
                        });
    const auto landed = [&redirectedRequests](const httplib::Request&,
                                              httplib::Response& response) {
        ++redirectedRequests;
        response.set_content("{}", "application/json");
    };
    server.server().Get("/elsewhere", landed);
    server.server().Post("/elsewhere", landed);
    server.start();

    const auto config = NQ3Config::configWithSDKKey("sdk-key", "secret-key");
    struct Case {
        std::string path;
        std::optional<base::Bytes> body;
    };
    const std::vector<Case> cases = {
        {"/frontend/session", base::bytesFromString("{\"device\": {}}")},
        {"/stats", base::bytesFromString("{\"events\": []}")},
        {"/pictures/p.png", std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        auto request = nq3SignedRequest(config, server.url(item.path), item.body, 4096,
                                        base::DispatchQueue::main());
        // Shared with the completion, which a wait that runs out leaves to come after the test.
        const auto answer = std::make_shared<std::optional<net::HttpResult>>();
        net::HttpClient::shared()->send(std::move(request),
                                        [answer](net::HttpResult result) { *answer = result; });
        ASSERT_TRUE(base::RunLoop::main().runUntil([answer] { return answer->has_value(); }, 30.0));
        const net::HttpResult& result = **answer;
        ASSERT_TRUE(result) << result.error().describe();
        EXPECT_EQ(result->status, 302) << "the redirect is the answer";
        EXPECT_EQ(redirectedRequests.load(), 0) << "the redirect was followed";
    }
}

} // namespace
