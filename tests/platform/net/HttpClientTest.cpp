/*
 * Tests the shared HTTP client and the URL policy helpers. A loopback server offers a normal
 * document, error statuses, truncated, oversized and slow bodies, and a redirect to plain http,
 * while a raw socket server sends hand-made status lines. The fetch helper runs one GET and pumps
 * the main loop until the callback, which must arrive on the main thread, has stored a result. The
 * fixture records under a mutex the conditional headers the /doc route receives, and a gate keeps
 * /slow from answering until TearDown. The UrlTest cases check which plain-http hosts are allowed,
 * one refusal log line per host, and the redacted and key forms of URLs.
 */
#include "platform/net/HttpClient.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/net/Url.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

using net::HttpClient;
using net::HttpRequest;
using net::HttpResult;
using net::NetError;

namespace {

HttpResult fetch(HttpRequest request) {
    std::optional<HttpResult> result;
    bool onMain = false;
    HttpClient::shared()->get(std::move(request), [&](HttpResult answer) {
        // Recorded inside the callback, since the test cares about where the answer is delivered,
        // not where fetch runs.
        onMain = base::isMainThread();
        result.emplace(std::move(answer));
    });
    // Gives up after 20 seconds; the substitute TransferFailed result below then fails the
    // caller's assertions.
    EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return result.has_value(); }, 20.0));
    EXPECT_TRUE(onMain);
    return result ? std::move(*result)
                  : HttpResult(base::Error(make_error_code(NetError::TransferFailed), "no answer"));
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& http = m_server.server();
        http.Get("/doc", [this](const httplib::Request& request, httplib::Response& response) {
            {
                // Read on the main thread: the socket orders the two, unseen by the race checker.
                std::lock_guard lock(m_headersMutex);
                m_ifModifiedSince = request.get_header_value("If-Modified-Since");
                m_ifNoneMatch = request.get_header_value("If-None-Match");
            }
            response.set_header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
            // The quotes are part of an ETag value and must come back unchanged.
            response.set_header("ETag", "\"v1\"");
            response.set_content(R"({"ok": true})", "application/json");
        });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("<html>not here</html>", "text/html");
        });
        http.Get("/truncated", [](const httplib::Request&, httplib::Response& response) {
            // Declares 1000 bytes, sends 9 and then ends the stream, so the connection closes with
            // the body short.
            response.set_content_provider(
                1000, "application/json",
                [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0) {
                        return false;
                    }
                    sink.write("{\"half\": ", 9);
                    return true;
                });
        });
        http.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            // 5000 bytes exceeds the default test cap of 4096, with the length known from the
            // headers up front.
            response.set_content(std::string(5000, 'x'), "text/plain");
        });
        http.Get("/big-chunked", [](const httplib::Request&, httplib::Response& response) {
            // Twenty pieces of 1000 bytes in chunked encoding, with no length given in advance, so
            // the cap must be enforced while bytes arrive. 4096 is crossed during the fifth piece.
            response.set_chunked_content_provider(
                "text/plain", [](size_t offset, httplib::DataSink& sink) {
                    if (offset >= 20000) {
                        sink.done();
                        return true;
                    }
                    const std::string piece(1000, 'y');
                    sink.write(piece.data(), piece.size());
                    return true;
                });
        });
        // Answered only once the case is over: whatever a loaded machine does to the client's
        // timer, the answer never comes first.
        http.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            m_slowAnswer.wait();
            response.set_content("{}", "application/json");
        });
        http.Get("/to-http", [this](const httplib::Request&, httplib::Response& response) {
            // The server URL is plain http to loopback, which a direct request may use in tests,
            // yet following a redirect to it is refused.
            response.set_redirect(m_server.url("/doc"));
        });
        http.Get(R"(/status/(\d+))",
                 [](const httplib::Request& request, httplib::Response& response) {
                     response.status = std::stoi(request.matches[1].str());
                     response.set_content("{}", "application/json");
                 });
        m_server.start();
    }
    // Releases any /slow handler still waiting, which the timeout case leaves behind.
    void TearDown() override { m_slowAnswer.open(); }

    /// The conditional headers of the last request for "/doc".
    std::pair<std::string, std::string> conditionalHeaders() {
        std::lock_guard lock(m_headersMutex);
        return {m_ifModifiedSince, m_ifNoneMatch};
    }

    // Made before the server, so that it is there until the server's handlers have ended.
    testsupport::Gate m_slowAnswer;
    testsupport::LoopbackServer m_server;
    // Guards the two header strings, which are written on a server thread and read by the test.
    std::mutex m_headersMutex;
    std::string m_ifModifiedSince;
    std::string m_ifNoneMatch;
};

TEST_F(HttpClientTest, GetsBodyAndHeadersAndSendsConditionalHeaders) {
    HttpRequest request;
    request.url = m_server.url("/doc");
    auto first = fetch(request);
    ASSERT_TRUE(first) << first.error().describe();
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(base::stringFromBytes(first->body), R"({"ok": true})");
    // Header lookup ignores case: the lower-case and upper-case names find the values the route
    // set.
    EXPECT_EQ(first->header("last-modified").value_or(""), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(first->header("ETAG").value_or(""), "\"v1\"");
    // The first request carries no conditional headers, so the route stored empty strings.
    EXPECT_EQ(conditionalHeaders().first, "");
    EXPECT_EQ(conditionalHeaders().second, "");

    // The parsed date is formatted back into the same HTTP-date text the server sent.
    request.ifModifiedSince = base::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT");
    request.ifNoneMatch = "\"v1\"";
    ASSERT_TRUE(fetch(request));
    EXPECT_EQ(conditionalHeaders().first, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(conditionalHeaders().second, "\"v1\"");
}

TEST_F(HttpClientTest, ErrorStatusIsAnAnswerNotAFailure) {
    HttpRequest request;
    request.url = m_server.url("/missing");
    const auto result = fetch(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    // A 404 is an answer: the result holds a value, and isSuccess() is what rejects the status.
    EXPECT_FALSE(result->isSuccess());
}

TEST_F(HttpClientTest, FailuresAreTypedErrors) {
    struct Case {
        std::string name;
        std::string url;
        NetError expected;
        // The defaults apply to every case but the slow one. Its 0.2 second total timeout expires
        // while the route waits on the gate.
        std::size_t cap = 4096;
        double timeout = 10.0;
    };
    // Plain http off loopback and an ftp URL are InsecureUrl. The file scheme and a string with no
    // host are InvalidUrl, so these are rejected by different rules.
    const std::vector<Case> cases = {
        {"truncated body", m_server.url("/truncated"), NetError::Truncated},
        {"body over the cap", m_server.url("/big"), NetError::BodyTooLarge},
        {"chunked body over the cap", m_server.url("/big-chunked"), NetError::BodyTooLarge},
        {"slower than the timeout", m_server.url("/slow"), NetError::TimedOut, 4096, 0.2},
        {"redirect to plain http", m_server.url("/to-http"), NetError::InsecureRedirect},
        {"status line of one digit", m_server.url("/status/1"), NetError::BadResponse},
        {"status beyond 599", m_server.url("/status/999"), NetError::BadResponse},
        {"plain http to another host", "http://example.com/list", NetError::InsecureUrl},
        {"other scheme", "ftp://127.0.0.1/list", NetError::InsecureUrl},
        {"file scheme", "file:///etc/passwd", NetError::InvalidUrl},
        {"not a URL", "::::", NetError::InvalidUrl},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        HttpRequest request;
        request.url = item.url;
        request.maxBodyBytes = item.cap;
        request.totalTimeout = item.timeout;
        const auto result = fetch(request);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, make_error_code(item.expected))
            << result.error().describe();
    }
}

/// Answers each connection on a loopback port with the same raw bytes (whatever was asked).
class RawAnswerServer {
public:
    explicit RawAnswerServer(std::string answer) : m_answer(std::move(answer)) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The rest of the address stays zero, so port 0 is bound and the kernel picks a free port.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 4);
        // getsockname reads back the port the kernel chose, which url() then builds on.
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                // accept fails once the destructor shuts the socket down, and that is how the loop
                // ends.
                const int connection = ::accept(m_socket, nullptr, nullptr);
                if (connection < 0) {
                    return;
                }
                std::string request;
                char buffer[1024];
                // Reads until the blank line that ends the request headers or until the peer stops
                // sending; the request text itself is never examined.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const auto got = ::recv(connection, buffer, sizeof buffer, 0);
                    if (got <= 0) {
                        break;
                    }
                    request.append(buffer, static_cast<std::size_t>(got));
                }
                ::send(connection, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
                ::close(connection);
            }
        });
    }
    // shutdown makes the blocked accept return an error, so the thread leaves its loop and join
    // can finish.
    ~RawAnswerServer() {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/doc"; }

private:
    std::string m_answer;
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A status line is "HTTP/<digit>[.<digit>] <3 digits>" (and a reason): libcurl read 200 out of
// a garbled line that merely ended in three digits.
TEST_F(HttpClientTest, AGarbledStatusLineIsATransferError) {
    struct Case {
        std::string statusLine;
        bool answer;
    };
    // A valid line needs a digit version, one space and exactly three digits. A double space, a
    // fourth digit, a letter in the code or version, or non-digit bytes for the version all fail.
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK", true},
        {"HTTP/1.0 200", true},
        {"HTTP/1.1 404 Not Found", true},
        {"HTTP/\xff\xff\xff!200 OK", false},
        {"HTTP/1.1 20x OK", false},
        {"HTTP/1.1 2000 OK", false},
        {"HTTP/1.1  200 OK", false},
        {"HTTP/x.1 200 OK", false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.statusLine);
        // Each answer declares a two-byte body, "ok", and asks to close, so a valid status line
        // gives a complete response.
        RawAnswerServer server(item.statusLine +
                               "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        HttpRequest request;
        request.url = server.url();
        const auto result = fetch(request);
        // On a mismatch the message shows either the status that was read or the error.
        ASSERT_EQ(static_cast<bool>(result), item.answer)
            << (result ? "status " + std::to_string(result->status) : result.error().describe());
        if (!result) {
            EXPECT_EQ(result.error().code, make_error_code(NetError::BadResponse))
                << result.error().describe();
        }
    }
}

TEST_F(HttpClientTest, PlainHttpToLoopbackOnlyWhileTestsAllowIt) {
    HttpRequest request;
    request.url = m_server.url("/doc");
    // Loopback http is turned off for just one fetch and back on before any assertion, so a
    // failing check cannot leave it off for later tests.
    net::Url::setLoopbackHttpAllowed(false);
    const auto refused = fetch(request);
    net::Url::setLoopbackHttpAllowed(true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, make_error_code(NetError::InsecureUrl));
    // The refusal message names the host taken from the URL.
    EXPECT_NE(refused.error().message.find("plain http is refused for 127.0.0.1; it is allowed "
                                           "only for loopback with --allow-loopback-http"),
              std::string::npos)
        << refused.error().message;
    EXPECT_TRUE(fetch(request));
}

// A refused address is named once per host, however often a service asks.
TEST(UrlTest, ARefusalIsNamedOncePerHost) {
    // Clears hosts already logged, so refusals from earlier tests do not hide the first line here.
    net::Url::forgetNamedRefusalsForTesting();
    std::vector<std::string> lines;
    {
        // The sink is scoped so it stops collecting before the comparison.
        const base::ScopedLogSink sink(
            [&lines](base::LogLevel, std::string_view, std::string_view message) {
                lines.emplace_back(message);
            });
        // Six calls for one host with different paths and queries must give a single line.
        for (int attempt = 0; attempt < 3; ++attempt) {
            net::Url::logRefusalOnce("http://refused-host.example/a");
            net::Url::logRefusalOnce("http://refused-host.example/b?x=1");
        }
        // https is not refused, so this adds no line.
        net::Url::logRefusalOnce("https://allowed.example/a");
    }
    EXPECT_EQ(lines, std::vector<std::string>{"plain http is refused for refused-host.example; it "
                                              "is allowed only for loopback with "
                                              "--allow-loopback-http"});
}

TEST(UrlTest, PolicyAndLogForms) {
    // The flag is saved and restored so the test leaves the setting as it found it.
    const bool allowed = net::Url::isLoopbackHttpAllowed();
    net::Url::setLoopbackHttpAllowed(true);
    EXPECT_FALSE(net::Url::check("https://cdn.example.org/a.svg"));
    EXPECT_FALSE(net::Url::check("http://127.0.0.1:8080/a"));
    EXPECT_FALSE(net::Url::check("http://[::1]:8080/a"));
    EXPECT_FALSE(net::Url::check("http://localhost/a"));
    // A host name starting with 127 is not loopback, and neither is a private address.
    EXPECT_EQ(net::Url::check("http://127.example.org/a"), NetError::InsecureUrl);
    EXPECT_EQ(net::Url::check("http://10.0.0.1/a"), NetError::InsecureUrl);
    net::Url::setLoopbackHttpAllowed(allowed);
    // Redaction drops the user info, the query and the fragment, but keeps the scheme, host, port
    // and path.
    EXPECT_EQ(net::Url::redacted("https://user:pw@cdn.example.org:8443/a/b.svg?sig=SECRET#x"),
              "https://cdn.example.org:8443/a/b.svg");
    EXPECT_EQ(net::Url::path("https://cdn.example.org/a/b.svg?sig=1"), "/a/b.svg");
    // The host key adds the scheme's default port 443 when the URL names none.
    EXPECT_EQ(net::Url::hostKey("https://cdn.example.org/a"), "cdn.example.org:443");
}

} // namespace
