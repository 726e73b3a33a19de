#pragma once

// A private home for each content test (XDG folders in a temporary folder), a loopback content
// server whose answers the test sets, a log capture and helpers that wait for the main queue.

#include "adjustments/presets/TSNImagePattern.h"
#include "analytics/NetworkReachability.h"
#include "content/TSNResourcesProvider.h"
#include "platform/base/AppFolders.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace contenttest {

struct LogLine {
    base::LogLevel level;
    std::string category;
    std::string message;
};

class LogCapture {
public:
    LogCapture()
        : m_sink([this](base::LogLevel level, std::string_view category, std::string_view text) {
              std::lock_guard lock(m_mutex);
              m_lines.push_back({level, std::string(category), std::string(text)});
          }) {}
    std::vector<LogLine> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    /// Warnings and errors.
    std::vector<std::string> problems() const {
        std::vector<std::string> found;
        for (const auto& line : lines()) {
            if (line.level >= base::LogLevel::Warning) {
                found.push_back(line.category + ": " + line.message);
            }
        }
        return found;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
    base::ScopedLogSink m_sink;
};

/// One answer of the content server.
struct Answer {
    Answer(int statusCode, std::string text, std::string type = "application/json",
           std::map<std::string, std::string> extraHeaders = {}, bool truncated = false,
           bool heldUntilTheEnd = false, std::string redirectTo = {})
        : status(statusCode), body(std::move(text)), contentType(std::move(type)),
          headers(std::move(extraHeaders)), truncate(truncated), held(heldUntilTheEnd),
          redirect(std::move(redirectTo)) {}
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers;
    /// Announce twice the body's length, send the body, then drop the connection.
    bool truncate = false;
    /// Answer only once the test opens the fixture's gate (at its end at the latest): a slow
    /// answer that never comes before the client's time limit, however loaded the machine.
    bool held = false;
    /// Redirect here instead.
    std::string redirect;
};

class ContentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", (m_home / "data").string())
            .set("XDG_CACHE_HOME", (m_home / "cache").string())
            .set("XDG_CONFIG_HOME", (m_home / "config").string())
            .set("XDG_STATE_HOME", (m_home / "state").string());
        base::RunLoop::main().discardPendingWork();
        analytics::NetworkReachability::shared().resetForTesting();
        auto& http = m_server.server();
        http.Get("/api/lists", [this](const httplib::Request& request, httplib::Response& response) {
            std::function<Answer(const httplib::Request&)> handler;
            {
                std::lock_guard lock(m_mutex);
                m_listRequests.push_back(request.get_header_value("If-Modified-Since"));
                handler = m_listHandler;
            }
            testsupport::wakeMainLoop();
            const Answer answer = handler ? handler(request) : Answer{404, "<html></html>", "text/html"};
            if (answer.held) {
                m_gate.wait();
            }
            response.status = answer.status;
            for (const auto& [name, value] : answer.headers) {
                response.set_header(name, value);
            }
            if (!answer.redirect.empty()) {
                response.set_redirect(answer.redirect);
            } else if (answer.truncate) {
                const std::string body = answer.body;
                response.set_content_provider(
                    body.size() * 2, answer.contentType,
                    [body](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset > 0) {
                            return false;
                        }
                        sink.write(body.data(), body.size());
                        return true;
                    });
            } else {
                response.set_content(answer.body, answer.contentType);
            }
            testsupport::wakeMainLoop();
        });
        http.Get(R"(/files/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string name = request.matches[1].str();
            std::function<void(const std::string&, httplib::Response&)> handler;
            {
                std::lock_guard lock(m_mutex);
                ++m_fileHits[name];
                handler = m_fileHandler;
            }
            testsupport::wakeMainLoop();
            if (handler) {
                handler(name, response);
            } else {
                response.set_content(fileBody(name), "application/octet-stream");
            }
            testsupport::wakeMainLoop();
        });
        m_server.start();
    }

    void TearDown() override {
        m_gate.open();
        base::RunLoop::main().runUntilIdle();
        // A hub gave the pattern previews a folder in this test's home, which goes away.
        TSNPatternPreviewCache::shared().setDiskFolder({});
        TSNPatternPreviewCache::shared().clearMemory();
    }

    /// What the server sends for a content file: an SVG or a filter file by extension.
    static std::string fileBody(const std::string& name) {
        if (name.ends_with(".fx")) {
            return R"({"format": "tsn-fx", "version": 1, "filters": [{"name": "Sepia"}]})";
        }
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><path d=\"M0 0H10V10Z\"/></svg>";
    }

    void setListHandler(std::function<Answer(const httplib::Request&)> handler) {
        std::lock_guard lock(m_mutex);
        m_listHandler = std::move(handler);
    }
    void setList(const std::string& body) {
        setListHandler([body](const httplib::Request&) { return Answer{200, body}; });
    }
    void setFileHandler(std::function<void(const std::string&, httplib::Response&)> handler) {
        std::lock_guard lock(m_mutex);
        m_fileHandler = std::move(handler);
    }
    int fileHits(const std::string& name) {
        std::lock_guard lock(m_mutex);
        return m_fileHits[name];
    }
    std::vector<std::string> listRequests() {
        std::lock_guard lock(m_mutex);
        return m_listRequests;
    }

    std::string listURL() const { return m_server.url("/api/lists?version=1"); }
    std::string fileURL(const std::string& name) const { return m_server.url("/files/" + name); }

    static std::filesystem::path documents() { return base::AppFolders::documents(); }

    /// Runs the main loop until `done` (work of other threads arrives through the main queue).
    static bool waitFor(const std::function<bool()>& done, double seconds = 20.0) {
        return base::RunLoop::main().runUntil(done, seconds);
    }
    /// Lets a queue finish what it has, then the main queue.
    static void drain(const base::DispatchQueue& queue) {
        bool drained = false;
        queue.async([&drained] { base::DispatchQueue::main().async([&drained] { drained = true; }); });
        EXPECT_TRUE(waitFor([&] { return drained; }));
        base::RunLoop::main().runUntilIdle();
    }
    /// Both providers' queues and the main queue settle.
    static void settle(const std::shared_ptr<TSNResourcesProvider>& hub) {
        for (int round = 0; round < 3; ++round) {
            drain(hub->artworksProvider()->processingQueue());
            drain(hub->filtersProvider()->processingQueue());
        }
    }

    testsupport::TempDir m_home;
    testsupport::ScopedEnvironment m_environment;
    // Made before the server, so that it is there until the server's handlers have ended.
    testsupport::Gate m_gate;
    testsupport::LoopbackServer m_server;
    std::mutex m_mutex;
    std::function<Answer(const httplib::Request&)> m_listHandler;
    std::function<void(const std::string&, httplib::Response&)> m_fileHandler;
    std::map<std::string, int> m_fileHits;
    std::vector<std::string> m_listRequests;
};

} // namespace contenttest
