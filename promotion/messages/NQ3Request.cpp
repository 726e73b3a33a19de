/*
 * Builds signed service requests. The signed bytes are the body of a POST, or else the URL's path,
 * and they are hashed with the secret key. The file also joins URL parts.
 */
#include "promotion/messages/NQ3Request.h"

#include "platform/crypto/Hmac.h"
#include "platform/net/Url.h"

net::HttpRequest nq3SignedRequest(const NQ3Config& config, std::string url,
                                  std::optional<base::Bytes> body, std::size_t maxBodyBytes,
                                  base::DispatchQueue queue) {
    net::HttpRequest request;
    // The body is copied because it is moved into postBody below. The path is read before url is
    // moved away.
    const base::Bytes signedBytes = body ? *body : base::bytesFromString(net::Url::path(url));
    request.url = std::move(url);
    request.headers.emplace_back(kNQ3SDKKeyHeader, config.sdkKey());
    request.headers.emplace_back(kNQ3SignatureHeader,
                                 nq3Signature(config.secretKey(), signedBytes));
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.postBody = std::move(body);
    }
    // Connect timeout is capped at 10 s and is never above the total: a 30 s timeout gives 10, a 5
    // s one gives 5.
    request.connectTimeout = std::min(10.0, config.requestTimeout());
    request.totalTimeout = config.requestTimeout();
    request.maxBodyBytes = maxBodyBytes;
    request.maxRedirects = 0;
    request.completionQueue = std::move(queue);
    return request;
}

std::string nq3Signature(const std::string& secretKey, const base::Bytes& signedBytes) {
    return crypto::hmacSha256Hex(secretKey, signedBytes);
}

std::string nq3JoinURL(const std::string& root, const std::string& path) {
    std::string url = root;
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    std::size_t start = 0;
    while (start < path.size() && path[start] == '/') {
        ++start;
    }
    return url + "/" + path.substr(start);
}
