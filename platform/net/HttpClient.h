#pragma once

// GET requests over libcurl for documents (content lists, settings). Rules that hold for every
// request: https only (plain http to loopback addresses only where tests allow it), TLS
// verification on, connect and total timeouts, a cap on the body, at most a few redirects and
// each of them to https. Results are delivered on the main queue.
//
// A non-2xx answer is a response, not an error: the caller decides what a 304 or a 404 means.
// Errors are transport failures, answers without a valid status line and the rules above
// (NetError).

#include "platform/base/Bytes.h"
#include "platform/base/Dates.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Expected.h"
#include "platform/net/NetError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

struct HttpRequest {
    std::string url;
    /// Extra request headers, sent as given.
    std::vector<std::pair<std::string, std::string>> headers;
    /// Conditional request: "If-Modified-Since" in the HTTP date form.
    std::optional<base::Date> ifModifiedSince;
    /// Conditional request: "If-None-Match" with this entity tag (sent as given).
    std::string ifNoneMatch;
    double connectTimeout = 10.0;
    double totalTimeout = 30.0;
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    long maxRedirects = 3;
    /// When set, the request is a POST carrying these bytes instead of a GET.
    std::optional<base::Bytes> postBody;
    /// Where the completion runs; the main queue when unset.
    std::optional<base::DispatchQueue> completionQueue;
};

struct HttpResponse {
    long status = 0;
    /// Headers of the final answer, names in lower case, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    base::Bytes body;

    /// The first header of that name (any case); nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
};

using HttpResult = base::Expected<HttpResponse>;

class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    using RequestId = std::uint64_t;
    using Completion = std::function<void(HttpResult)>;

    /// The process-wide client.
    static std::shared_ptr<HttpClient> shared();

    /// Starts a GET (a POST with `postBody`). The completion runs exactly once, on the main
    /// queue or the request's `completionQueue` (also for an address refused at once, then after
    /// the caller's current work). Any thread.
    RequestId get(HttpRequest request, Completion completion) {
        return send(std::move(request), std::move(completion));
    }
    RequestId send(HttpRequest request, Completion completion);

    /// The completion of a request still running is called with NetError::Cancelled.
    void cancel(RequestId id);

    /// Certificates (PEM) that every transfer of the process (this client and DownloadManager)
    /// trusts instead of the system's, for a test's own https server on a loopback address;
    /// empty: the system's again. Verification itself stays on. Any thread.
    static void setTrustedCertificatesForTesting(std::string pem);

private:
    HttpClient() = default;
};

} // namespace net
