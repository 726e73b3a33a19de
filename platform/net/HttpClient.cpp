/*
 * Builds and starts HTTP document requests. send checks the URL first, then turns the request into
 * transfer options (clamped redirects, conditional headers, an optional POST body) and hands a
 * DocumentTransfer to the shared TransferEngine. The transfer collects headers and body under the
 * size cap. When it finishes, it turns the curl code and the status into an HttpResult and posts
 * the completion to the chosen queue. A refused or unconfigurable request still gets its
 * completion, later on that queue, and returns id 0, which cancel ignores.
 */
#include "platform/net/HttpClient.h"

#include "platform/base/DispatchQueue.h"
#include "platform/net/TransferEngine.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <cctype>

namespace net {
namespace {

// Each byte goes through unsigned char so that tolower never gets a negative value for bytes above
// 127; header names are stored and looked up in this form, which makes header() case-insensitive.
std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Only spaces and tabs are stripped, at both ends: " \tetag " becomes "etag".
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

class DocumentTransfer final : public detail::Transfer {
public:
    DocumentTransfer(std::size_t cap, HttpClient::Completion completion,
                     base::DispatchQueue completionQueue)
        : m_cap(cap), m_completion(std::move(completion)),
          m_completionQueue(std::move(completionQueue)) {}

    // The sum may equal the cap but not pass it: with a cap of 100 and 90 bytes held, a 10-byte
    // chunk is kept and an 11-byte chunk sets m_tooLarge and returns false. onFinished later hands
    // that flag to errorFor.
    bool onData(const char* data, std::size_t size) override {
        if (m_response.body.size() + size > m_cap) {
            m_tooLarge = true;
            return false;
        }
        m_response.body.insert(m_response.body.end(), data, data + size);
        return true;
    }

    void onHeaderLine(std::string_view line) override {
        if (line.starts_with("HTTP/")) {
            // A new answer (after a redirect or an interim 1xx): only the last one counts.
            m_response.headers.clear();
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        m_response.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                        std::string(trim(line.substr(colon + 1))));
    }

    // A curl failure becomes an error chosen by errorFor from the code, the redirect count and the
    // size flag. A finished transfer keeps its response whatever the status class, so a 404
    // arrives as a response; only a status that isValidStatus rejects becomes BadResponse.
    void onFinished(CURLcode code) override {
        HttpResult result =
            code == CURLE_OK
                ? HttpResult(std::move(m_response))
                : HttpResult(base::Error(
                      make_error_code(errorFor(code, redirectCount(), m_tooLarge, false)),
                      curl_easy_strerror(code)));
        if (result) {
            result->status = responseStatus();
            if (!isValidStatus(result->status)) {
                result = HttpResult(base::Error(make_error_code(NetError::BadResponse),
                                                "status " + std::to_string(result->status)));
            }
        }
        // The completion and the result are moved into the posted task, so the caller's code runs
        // on the completion queue and not inside this callback.
        auto completion = std::move(m_completion);
        m_completionQueue.async(
            [completion = std::move(completion), result = std::move(result)]() mutable {
                if (completion) {
                    completion(std::move(result));
                }
            });
    }

private:
    std::size_t m_cap;
    HttpClient::Completion m_completion;
    base::DispatchQueue m_completionQueue;
    HttpResponse m_response;
    bool m_tooLarge = false;
};

} // namespace

// Linear search that returns the first match; the wanted name is lowered to match stored names, so
// "ETag" finds "etag".
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers) {
        if (key == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

void HttpClient::setTrustedCertificatesForTesting(std::string pem) {
    detail::setTrustedCertificates(std::move(pem));
}

// A function-local static, built once even with concurrent first calls; the constructor is
// private, hence new instead of make_shared.
std::shared_ptr<HttpClient> HttpClient::shared() {
    static const std::shared_ptr<HttpClient> client(new HttpClient());
    return client;
}

HttpClient::RequestId HttpClient::send(HttpRequest request, Completion completion) {
    const auto queue = request.completionQueue.value_or(base::DispatchQueue::main());
    // refuse moves the captured completion into a task on the queue, so it runs after the caller's
    // current work, and returns id 0; once refuse has run, completion is spent.
    const auto refuse = [&completion, &queue](NetError error, std::string message) {
        queue.async([completion = std::move(completion), error, message = std::move(message)] {
            if (completion) {
                completion(HttpResult(base::Error(make_error_code(error), message)));
            }
        });
        return RequestId{0};
    };
    if (const auto refused = Url::check(request.url)) {
        // The cause once per host, in words: not one line per request and retry.
        Url::logRefusalOnce(request.url);
        return refuse(*refused, Url::refusalReason(request.url) + ": " + Url::redacted(request.url));
    }
    detail::TransferOptions options;
    options.connectTimeout = request.connectTimeout;
    options.totalTimeout = request.totalTimeout;
    // Redirects are held to 0...5 whatever the caller asks: 10 becomes 5 and -1 becomes 0.
    options.maxRedirects = std::clamp(request.maxRedirects, 0L, 5L);
    options.maxBodyBytes = request.maxBodyBytes;
    options.headers = request.headers;
    if (request.ifModifiedSince) {
        options.headers.emplace_back("If-Modified-Since",
                                     base::formatHttpDate(*request.ifModifiedSince));
    }
    if (!request.ifNoneMatch.empty()) {
        options.headers.emplace_back("If-None-Match", request.ifNoneMatch);
    }
    auto transfer =
        std::make_shared<DocumentTransfer>(request.maxBodyBytes, std::move(completion), queue);
    bool configured = transfer->configure(request.url, options, false);
    if (configured && request.postBody) {
        // The size is set before COPYPOSTFIELDS so that libcurl copies exactly that many bytes,
        // which may include zero bytes. An empty body passes "" because data() of an empty buffer
        // need not point anywhere.
        configured =
            curl_easy_setopt(transfer->easy(), CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.postBody->size())) == CURLE_OK &&
            curl_easy_setopt(transfer->easy(), CURLOPT_COPYPOSTFIELDS,
                             request.postBody->empty()
                                 ? ""
                                 : reinterpret_cast<const char*>(request.postBody->data())) ==
                CURLE_OK;
    }
    if (!configured) {
        // The transfer's completion was moved in; report through it.
        transfer->onFinished(CURLE_FAILED_INIT);
        return 0;
    }
    // The engine's id is what cancel takes later.
    return detail::TransferEngine::shared().add(std::move(transfer));
}

// Id 0 marks a request that never started, so there is nothing to cancel.
void HttpClient::cancel(RequestId id) {
    if (id != 0) {
        detail::TransferEngine::shared().cancel(id);
    }
}

} // namespace net
