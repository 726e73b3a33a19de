#pragma once

// An HTTP server on 127.0.0.1 for network tests, started by the test on a free port and stopped
// with it. Handlers run on the server's threads. Making one allows plain http to loopback
// hosts in this process (the application itself fetches over https only).

#include "platform/base/DispatchQueue.h"
#include "platform/net/Url.h"
#include "tests/support/Settle.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

class LoopbackServer {
public:
    enum class KeepAlive { Off, On };

    /// Without keep-alive every answer closes its connection, so that stopping the server never
    /// waits for idle connections (use On for throughput measurements).
    /// `port` 0 takes any free port.
    explicit LoopbackServer(KeepAlive keepAlive = KeepAlive::Off, int port = 0)
        : LoopbackServer(std::make_unique<httplib::Server>(), "http", keepAlive, port) {}
    virtual ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *m_server; }

    /// Starts serving (register the handlers first); returns once the server is accepting.
    /// httplib's stop() does nothing to a server that has not begun listening, so stopping
    /// before that point would leave the thread in its accept loop and the join hanging.
    void start() {
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        static_cast<void>(pollUntil([this] { return m_server->is_running(); }));
    }

    void stop() {
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

protected:
    /// `server` answers on 127.0.0.1 for URLs of `scheme`.
    LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme,
                   KeepAlive keepAlive, int port)
        : m_server(std::move(server)), m_scheme(std::move(scheme)) {
        net::Url::setLoopbackHttpAllowed(true);
        if (keepAlive == KeepAlive::Off) {
            m_server->set_keep_alive_max_count(1);
        }
        m_server->set_keep_alive_timeout(1);
        // An answer goes out as two writes (head, then body). With Nagle's algorithm the body
        // waits for the client's acknowledgement of the head, which the client delays (~40 ms):
        // every answer on a kept connection would be that much late. Servers send both at once.
        m_server->set_tcp_nodelay(true);
        m_port = port > 0 ? (m_server->bind_to_port("127.0.0.1", port) ? port : -1)
                          : m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0) {
            throw std::runtime_error("cannot bind a loopback port");
        }
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme;
    int m_port = 0;
    std::thread m_thread;
};

/// Wakes the main run loop after a server thread changed something a test waits for with
/// RunLoop::runUntil (which looks again after each pass of the loop).
inline void wakeMainLoop() {
    base::DispatchQueue::main().async([] {});
}

/// A gate that server handlers wait at until the test opens it.
class Gate {
public:
    /// A minute: longer than any wait of a test for work (kWorkLimitSeconds), so that an answer
    /// held here never comes while the test still waits to see that it does not.
    static constexpr double kHoldSeconds = 60;

    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    /// Waits for the gate (at most `seconds`, so that a failing test cannot hang the server).
    void wait(double seconds = kHoldSeconds) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace testsupport
