#pragma once

// The one network thread behind HttpClient and DownloadManager: a libcurl multi handle driven
// by a dedicated thread, so that many transfers share connections and no pool worker ever
// blocks on the network. Internal to platform/net.
//
// A Transfer owns one configured easy handle; the engine calls its hooks on the network thread
// and keeps it alive until onFinished has returned. Anything a hook hands to the rest of the
// application goes through DispatchQueue::main().

#include "platform/net/NetError.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net::detail {

/// What every transfer shares: timeouts, redirects, protocols, TLS verification.
struct TransferOptions {
    double connectTimeout = 10.0;
    double totalTimeout = 30.0;
    long maxRedirects = 3;
    /// 0 for no cap announced to libcurl (the transfer still checks what it receives).
    std::size_t maxBodyBytes = 0;
    /// A transfer slower than this many bytes a second for lowSpeedTime seconds is given up
    /// (TimedOut), so that a stalled server does not hold a connection until the total timeout.
    long lowSpeedBytesPerSecond = 100;
    double lowSpeedTime = 30.0;
    std::vector<std::pair<std::string, std::string>> headers;
};

/// HttpClient::setTrustedCertificatesForTesting.
void setTrustedCertificates(std::string pem);

class Transfer {
public:
    Transfer();
    virtual ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    /// Sets URL and options on the easy handle. False when libcurl refuses one.
    bool configure(const std::string& url, const TransferOptions& options, bool wantProgress);

    CURL* easy() const { return m_easy; }

    // Network thread.
    /// Body bytes; return false to abort (the hook records why).
    virtual bool onData(const char* data, std::size_t size) = 0;
    virtual void onHeaderLine(std::string_view /*line*/) {}
    /// Return false to abort.
    virtual bool onProgress(std::uint64_t /*received*/, std::uint64_t /*total*/) { return true; }
    virtual void onFinished(CURLcode code) = 0;

    /// The answer's status (0 before one arrived, and 0 when its status line is not
    /// "HTTP/<digit>[.<digit>] <3 digits>[ reason]"). Network thread, from onFinished.
    long responseStatus() const;
    /// Whether `line` is a well-formed status line (see responseStatus).
    static bool isWellFormedStatusLine(std::string_view line);
    /// Whether `status` can come from a valid HTTP status line.
    static bool isValidStatus(long status) { return status >= 100 && status <= 599; }
    long redirectCount() const;

    /// Translates a libcurl result into our error; `bodyTooLarge` and `fileError` are the
    /// transfer's own reasons for an aborted write.
    static NetError errorFor(CURLcode code, long redirects, bool bodyTooLarge, bool fileError);

private:
    static std::size_t writeThunk(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t headerThunk(char* data, std::size_t size, std::size_t count, void* self);
    static int progressThunk(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                             curl_off_t);

    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    /// The latest status line was garbled (libcurl reads a status out of such a line).
    bool m_badStatusLine = false;
};

class TransferEngine {
public:
    using Id = std::uint64_t;

    /// The process-wide engine; its thread starts on first use.
    static TransferEngine& shared();

    /// Starts a configured transfer. Any thread.
    Id add(std::shared_ptr<Transfer> transfer);
    /// Aborts a transfer: its onFinished runs with CURLE_ABORTED_BY_CALLBACK unless it already
    /// finished. Any thread.
    void cancel(Id id);

    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

private:
    TransferEngine();
    void run();

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace net::detail
