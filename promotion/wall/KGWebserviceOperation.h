#pragma once

// One network exchange of the banner wall as an asynchronous operation: service calls, page
// documents, page archives, page files and banner pictures all run as a
// `KGBaseWebserviceOperation`.
//
// Threads: every connection answer, every `processData` and every delegate message runs on one
// serial queue, "KGWebserviceOperations" (`networkQueue()`), so delegate messages of different
// operations never overlap. The shared queue (`sharedWebserviceOperationQueue`) runs at most 2
// operations at a time; operations on other queues still answer on the network queue.
//
// Rules of every request (platform/net): https only (plain http to loopback only), TLS
// verification, connect and total timeouts, a body cap. Outcomes:
// - a transport failure, an unreachable host or no request: `webserviceOperationDidFail` with
//   `KGWebserviceErrorCode::CannotLoad` (-1000) or the transport's own code (an address refused
//   for its scheme: net::Url::isRefusal, its host named once in the log);
// - a status outside 200-399: `BadStatus` (-1008); subclasses see the response first;
// - an empty body: finished with no result; otherwise `processData` decides (a failure there is
//   `CannotProcess`, -1017; a write into a cache that failed keeps its own cause, the errno).
// Each operation tells its delegate at most once; a cancelled operation tells it nothing. The
// delegate is released once told.

#include "platform/base/Bytes.h"
#include "platform/base/Dates.h"
#include "platform/base/Expected.h"
#include "platform/base/OperationQueue.h"
#include "platform/net/HttpClient.h"

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

/// Codes of the wall's URL-loading errors.
enum class KGWebserviceErrorCode {
    CannotLoad = -1000,
    BadStatus = -1008,
    NotHTTP = -1011,
    CannotProcess = -1017,
};

const std::error_category& kgWebserviceErrorCategory();
inline std::error_code make_error_code(KGWebserviceErrorCode code) {
    return {static_cast<int>(code), kgWebserviceErrorCategory()};
}
template <> struct std::is_error_code_enum<KGWebserviceErrorCode> : std::true_type {};

/// A failure with the request's URL (only its redacted form is ever logged).
struct KGWebserviceError {
    base::Error error;
    std::string failingURL;

    std::string describe() const;
};

class KGBaseWebserviceOperation;

class IKGWebserviceOperationDelegate {
public:
    virtual ~IKGWebserviceOperationDelegate() = default;
    /// `result`: the body for the base class, nothing for the wall's own operations.
    virtual void
    webserviceOperationDidFinishWithResult(KGBaseWebserviceOperation& /*operation*/,
                                           const std::optional<base::Bytes>& /*result*/) {}
    virtual void webserviceOperationDidFailWithError(KGBaseWebserviceOperation& /*operation*/,
                                                     const KGWebserviceError& /*error*/) {}
};

class KGBaseWebserviceOperation : public base::Operation {
public:
    /// The wall's network queue (a serial queue named "KGWebserviceOperations").
    static base::DispatchQueue networkQueue();
    /// The shared queue of the wall's service calls: at most 2 operations at a time.
    static base::OperationQueue& sharedWebserviceOperationQueue();

    /// Whether a host can be reached before a connection is tried. Default: loopback hosts
    /// always; others unless the kernel reports no route. Tests install their own.
    using ReachabilityProbe = std::function<bool(const std::string& host)>;
    static void setReachabilityProbe(ReachabilityProbe probe);
    /// Connect and total timeouts of every request, in seconds (10 and 30 unless set).
    static void setRequestTimeouts(double connectSeconds, double totalSeconds);

    bool isAsynchronous() const override { return true; }

    void setDelegate(std::shared_ptr<IKGWebserviceOperationDelegate> delegate);
    /// The caller's tag (the update tags a banner-picture load with its banner).
    void setUserData(std::any userData);
    std::any userData() const;

    /// The request built for the connection (empty URL before).
    net::HttpRequest urlRequest() const;
    /// The accepted response's status and headers (status 0 before).
    net::HttpResponse urlResponse() const;

    /// Cancels the operation and aborts its transfer (also through the queue's
    /// `cancelAllOperations`); no delegate message follows.
    void cancel() override;

protected:
    KGBaseWebserviceOperation() = default;

    void main() override;

    /// The URL to load (the base answers none).
    virtual std::string constructURL() const { return {}; }
    /// The request (GET of constructURL with the caps and timeouts); subclasses add to it.
    virtual net::HttpRequest makeURLRequest();
    /// Called on the network queue with the response (body kept aside). The base refuses a
    /// status outside 200-399; subclasses call it first, then look at the response, and may
    /// finish the operation.
    virtual void connectionDidReceiveResponse(const net::HttpResponse& response);
    /// The whole non-empty body, on the network queue. The base finishes with the bytes.
    virtual void processData(base::Bytes data);
    /// An accepted answer without a body. The base finishes with no result.
    virtual void processEmptyBody() { finishOperationWithResult(std::nullopt); }
    /// The end of every processData: an error finishes with CannotProcess.
    void completeDataProcess(std::optional<base::Bytes> result,
                             std::optional<std::string> failure = std::nullopt);
    void finishOperationWithResult(std::optional<base::Bytes> result);
    void finishOperationWithError(base::Error error);
    bool isDone() const;
    /// Starts the connection on the network queue (the base `main` does this).
    void startConnection();

private:
    void connectOnNetworkQueue();
    void handleAnswer(net::HttpResult result);
    void tellDelegate(std::function<void(IKGWebserviceOperationDelegate&)> message);

    mutable std::recursive_mutex m_lock;
    std::shared_ptr<IKGWebserviceOperationDelegate> m_delegate;
    std::any m_userData;
    net::HttpRequest m_request;
    net::HttpResponse m_response;
    net::HttpClient::RequestId m_requestId = 0;
    bool m_done = false;
};

/// The wall flavour: every request carries the header "KGAPPLICATIONCODE" with the SDK key.
class KGKitegridOperation : public KGBaseWebserviceOperation {
protected:
    net::HttpRequest makeURLRequest() override;
};
