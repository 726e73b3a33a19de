/*
 * Runs one HTTP request per operation, on a shared operation queue that runs at most two at a
 * time. The connection work and every delegate message run on one serial network queue. main posts
 * connectOnNetworkQueue, which builds the request from constructURL and the process-wide timeouts,
 * checks the host's reachability and sends it. handleAnswer then stores the response, checks its
 * status and processes the body into a result. m_done lets only the first finish, whether result
 * or error, reach the delegate. tellDelegate hands the delegate on once and then calls finish().
 * Per-operation state is read and written under m_lock.
 */
#include "promotion/wall/KGWebserviceOperation.h"

#include "platform/base/Log.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/net/Url.h"
#include "promotion/wall/KGConfig.h"

#include <atomic>

namespace {

constexpr std::string_view kKGWebserviceLog = "promotion.wall.net";

// Unknown codes still get a message, with the number: code 7 gives "wall network error 7".
class KGWebserviceErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "KGURLErrorDomain"; }
    std::string message(int code) const override {
        switch (static_cast<KGWebserviceErrorCode>(code)) {
        case KGWebserviceErrorCode::CannotLoad:
            return "no request could be made or the host is unreachable";
        case KGWebserviceErrorCode::BadStatus:
            return "HTTP status outside 200-399";
        case KGWebserviceErrorCode::NotHTTP:
            return "not an HTTP answer";
        case KGWebserviceErrorCode::CannotProcess:
            return "the answer cannot be processed";
        }
        return "wall network error " + std::to_string(code);
    }
};

// The probe is shared by every operation and guarded by this mutex.
std::mutex& kgProbeMutex() {
    static std::mutex mutex;
    return mutex;
}

KGBaseWebserviceOperation::ReachabilityProbe& kgProbe() {
    static KGBaseWebserviceOperation::ReachabilityProbe probe;
    return probe;
}

// The timeouts are read whenever a request is built, so setRequestTimeouts affects only requests
// built afterwards.
std::atomic<double> kgConnectTimeout{10.0};
std::atomic<double> kgTotalTimeout{30.0};

bool kgHostReachable(const std::string& host) {
    // The probe is copied under the lock and called outside it. Without a probe, a loopback host
    // always counts as reachable, and any other host counts as reachable unless the monitor
    // reports NotReachable.
    KGBaseWebserviceOperation::ReachabilityProbe probe;
    {
        std::lock_guard lock(kgProbeMutex());
        probe = kgProbe();
    }
    if (probe) {
        return probe(host);
    }
    return net::Url::isLoopbackHost(host) ||
           net::ReachabilityMonitor::currentStatus() != net::ReachabilityStatus::NotReachable;
}

} // namespace

const std::error_category& kgWebserviceErrorCategory() {
    static const KGWebserviceErrorCategory category;
    return category;
}

// The failing URL is appended redacted, in brackets, and omitted when empty.
std::string KGWebserviceError::describe() const {
    return error.describe() +
           (failingURL.empty() ? "" : " [" + net::Url::redacted(failingURL) + "]");
}

base::DispatchQueue KGBaseWebserviceOperation::networkQueue() {
    static const auto queue = base::DispatchQueue::makeSerial("KGWebserviceOperations");
    return queue;
}

base::OperationQueue& KGBaseWebserviceOperation::sharedWebserviceOperationQueue() {
    // Made once and never deleted.
    static auto* queue = [] {
        auto* made = new base::OperationQueue("KGWebserviceOperations.shared");
        made->setMaxConcurrentOperationCount(2);
        return made;
    }();
    return *queue;
}

void KGBaseWebserviceOperation::setReachabilityProbe(ReachabilityProbe probe) {
    std::lock_guard lock(kgProbeMutex());
    kgProbe() = std::move(probe);
}

void KGBaseWebserviceOperation::setRequestTimeouts(double connectSeconds, double totalSeconds) {
    kgConnectTimeout = connectSeconds;
    kgTotalTimeout = totalSeconds;
}

void KGBaseWebserviceOperation::setDelegate(
    std::shared_ptr<IKGWebserviceOperationDelegate> delegate) {
    std::lock_guard lock(m_lock);
    m_delegate = std::move(delegate);
}

void KGBaseWebserviceOperation::setUserData(std::any userData) {
    std::lock_guard lock(m_lock);
    m_userData = std::move(userData);
}

std::any KGBaseWebserviceOperation::userData() const {
    std::lock_guard lock(m_lock);
    return m_userData;
}

net::HttpRequest KGBaseWebserviceOperation::urlRequest() const {
    std::lock_guard lock(m_lock);
    return m_request;
}

net::HttpResponse KGBaseWebserviceOperation::urlResponse() const {
    std::lock_guard lock(m_lock);
    return m_response;
}

bool KGBaseWebserviceOperation::isDone() const {
    std::lock_guard lock(m_lock);
    return m_done;
}

void KGBaseWebserviceOperation::main() {
    startConnection();
}

void KGBaseWebserviceOperation::startConnection() {
    auto self = std::static_pointer_cast<KGBaseWebserviceOperation>(shared_from_this());
    networkQueue().async([self] { self->connectOnNetworkQueue(); });
}

net::HttpRequest KGBaseWebserviceOperation::makeURLRequest() {
    net::HttpRequest request;
    request.url = constructURL();
    request.connectTimeout = kgConnectTimeout;
    request.totalTimeout = kgTotalTimeout;
    return request;
}

void KGBaseWebserviceOperation::connectOnNetworkQueue() {
    // An operation cancelled before it connected is marked done and finished without any delegate
    // message. The lock is released before finishing because finishOperationWithError takes it
    // again.
    std::unique_lock lock(m_lock);
    if (isCancelled()) {
        m_done = true;
        lock.unlock();
        finish();
        return;
    }
    m_request = makeURLRequest();
    // The answer comes back on the network queue, so handleAnswer runs there too.
    m_request.completionQueue = networkQueue();
    const auto parts = net::Url::parse(m_request.url);
    // An empty or unparsable URL, or an unreachable host, fails with CannotLoad without sending
    // anything; the text is "no address" only for an empty URL.
    if (m_request.url.empty() || !parts || !kgHostReachable(parts->host)) {
        lock.unlock();
        finishOperationWithError(
            base::Error(make_error_code(KGWebserviceErrorCode::CannotLoad),
                        m_request.url.empty() ? "no address" : "cannot load"));
        return;
    }
    // An address refused for its scheme (plain http without --allow-loopback-http, say) is the
    // HTTP layer's: it names the host once and answers with its own code (net::Url::isRefusal).
    auto self = std::static_pointer_cast<KGBaseWebserviceOperation>(shared_from_this());
    // The callback holds the operation strongly, so it lives until its answer arrives.
    m_requestId = net::HttpClient::shared()->send(
        m_request, [self](net::HttpResult result) { self->handleAnswer(std::move(result)); });
}

void KGBaseWebserviceOperation::cancel() {
    base::Operation::cancel();
    // The transfer itself stops now, not when the answer or the timeout comes.
    net::HttpClient::RequestId id = 0;
    {
        std::lock_guard lock(m_lock);
        id = m_requestId;
    }
    net::HttpClient::shared()->cancel(id);
}

void KGBaseWebserviceOperation::handleAnswer(net::HttpResult result) {
    // A cancelled operation is marked done and finished without telling the delegate.
    if (isCancelled()) {
        {
            std::lock_guard lock(m_lock);
            m_done = true;
        }
        finish();
        return;
    }
    if (!result) {
        finishOperationWithError(result.error());
        return;
    }
    // The body is moved out so the stored response keeps status and headers without a copy of the
    // body.
    base::Bytes body = std::move(result->body);
    result->body.clear();
    {
        std::lock_guard lock(m_lock);
        m_response = *result;
    }
    // A status outside 200–399 finishes with an error here: for 404, BadStatus "HTTP 404" is
    // reported, and isDone stops the body from being processed.
    connectionDidReceiveResponse(*result);
    if (isDone()) {
        return;
    }
    if (body.empty()) {
        processEmptyBody();
        return;
    }
    processData(std::move(body));
}

void KGBaseWebserviceOperation::connectionDidReceiveResponse(const net::HttpResponse& response) {
    if (response.status < 200 || response.status > 399) {
        finishOperationWithError(base::Error(make_error_code(KGWebserviceErrorCode::BadStatus),
                                             "HTTP " + std::to_string(response.status)));
    }
}

// The base passes the bytes on unchanged as the result.
void KGBaseWebserviceOperation::processData(base::Bytes data) {
    completeDataProcess(std::move(data));
}

void KGBaseWebserviceOperation::completeDataProcess(std::optional<base::Bytes> result,
                                                    std::optional<std::string> failure) {
    // A failure text wins over any result and becomes a CannotProcess error.
    if (failure) {
        finishOperationWithError(
            base::Error(make_error_code(KGWebserviceErrorCode::CannotProcess), *failure));
        return;
    }
    finishOperationWithResult(std::move(result));
}

void KGBaseWebserviceOperation::tellDelegate(
    std::function<void(IKGWebserviceOperationDelegate&)> message) {
    // Called off the network queue, it re-posts the same message there.
    if (!networkQueue().isCurrent()) {
        // Every delegate message runs on the network queue.
        auto self = std::static_pointer_cast<KGBaseWebserviceOperation>(shared_from_this());
        networkQueue().async([self, message = std::move(message)] { self->tellDelegate(message); });
        return;
    }
    std::shared_ptr<IKGWebserviceOperationDelegate> delegate;
    {
        std::lock_guard lock(m_lock);
        // Taking the delegate out under the lock means it gets at most one message. A cancelled
        // operation gets none, but finish() still runs.
        delegate = std::move(m_delegate);
        m_delegate.reset();
    }
    if (delegate && !isCancelled()) {
        message(*delegate);
    }
    finish();
}

void KGBaseWebserviceOperation::finishOperationWithResult(std::optional<base::Bytes> result) {
    {
        std::lock_guard lock(m_lock);
        // The first finish, whether result or error, wins; any later one is ignored.
        if (m_done) {
            return;
        }
        m_done = true;
    }
    tellDelegate([this, result = std::move(result)](IKGWebserviceOperationDelegate& delegate) {
        delegate.webserviceOperationDidFinishWithResult(*this, result);
    });
}

void KGBaseWebserviceOperation::finishOperationWithError(base::Error error) {
    std::string url;
    {
        std::lock_guard lock(m_lock);
        if (m_done) {
            return;
        }
        m_done = true;
        // The request's URL is kept for the error's description.
        url = m_request.url;
    }
    KGWebserviceError failure{std::move(error), std::move(url)};
    tellDelegate([this, failure = std::move(failure)](IKGWebserviceOperationDelegate& delegate) {
        delegate.webserviceOperationDidFailWithError(*this, failure);
    });
}

net::HttpRequest KGKitegridOperation::makeURLRequest() {
    auto request = KGBaseWebserviceOperation::makeURLRequest();
    // Each kitegrid request carries the application SDK key in this header, on top of the base
    // request's settings.
    request.headers.emplace_back("KGAPPLICATIONCODE", KGConfig::instance().applicationSDKKey());
    return request;
}
