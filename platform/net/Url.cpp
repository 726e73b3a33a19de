#include "platform/net/Url.h"

#include "platform/base/Log.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace net {
namespace {

// These deleters let unique_ptr release libcurl's objects on every return path.
struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::atomic<bool> gLoopbackHttpAllowed{false};

/// The hosts whose refusal was logged (scheme://host), for the whole process.
struct NamedRefusals {
    std::mutex mutex;
    std::set<std::string> keys;
};

NamedRefusals& namedRefusals() {
    // Never deleted, so the set remains usable from code that runs during static destruction.
    static auto* named = new NamedRefusals();
    return *named;
}

// Casting to unsigned char keeps tolower defined for bytes above 0x7F.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Gives nullopt both when the part is absent and when libcurl fails; the string libcurl allocated
// is released with curl_free after it has been copied.
std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

} // namespace

std::optional<UrlParts> Url::parse(std::string_view url) {
    // Rejected before libcurl sees it: c_str below would cut the text at an embedded NUL.
    if (url.empty() || url.size() > 8192 || url.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) {
        return std::nullopt;
    }
    const std::string text(url);
    // With no flags, libcurl refuses a URL that has no scheme, so relative addresses end here.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) {
        return std::nullopt;
    }
    parts.scheme = lower(*scheme);
    parts.host = lower(*host);
    // libcurl returns an IPv6 host in brackets, e.g. "[::1]"; they are stripped so that
    // isLoopbackHost and hostKey see "::1".
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    }
    // Without CURLU_DEFAULT_PORT, libcurl returns no port unless one was written, leaving port at
    // 0.
    if (auto port = part(handle.get(), CURLUPART_PORT)) {
        try {
            parts.port = std::stoi(*port);
        } catch (...) {
            return std::nullopt;
        }
    }
    parts.path = part(handle.get(), CURLUPART_PATH).value_or("/");
    if (parts.path.empty()) {
        parts.path = "/";
    }
    parts.query = part(handle.get(), CURLUPART_QUERY).value_or("");
    return parts;
}

bool Url::isLoopbackHost(std::string_view host) {
    std::string name = lower(std::string(host));
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    // Compared after lower-casing, so "LOCALHOST" also matches.
    if (name == "localhost") {
        return true;
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

std::optional<NetError> Url::check(std::string_view url) {
    const auto parts = parse(url);
    if (!parts) {
        return NetError::InvalidUrl;
    }
    if (parts->scheme == "https") {
        return std::nullopt;
    }
    if (parts->scheme == "http" && isLoopbackHost(parts->host) && isLoopbackHttpAllowed()) {
        return std::nullopt;
    }
    return NetError::InsecureUrl;
}

std::string Url::refusalReason(std::string_view url) {
    const auto refused = check(url);
    if (!refused) {
        return {};
    }
    // check returns InvalidUrl exactly when parse fails, so this branch gives that refusal its own
    // text.
    const auto parts = parse(url);
    if (!parts) {
        return "not a valid address";
    }
    if (parts->scheme == "http") {
        return "plain http is refused for " + parts->host +
               "; it is allowed only for loopback with --allow-loopback-http";
    }
    return "only https addresses are allowed (" + parts->scheme + " is refused for " +
           parts->host + ")";
}

void Url::logRefusalOnce(std::string_view url) {
    const std::string reason = refusalReason(url);
    if (reason.empty()) {
        return;
    }
    const auto parts = parse(url);
    auto& named = namedRefusals();
    {
        const std::lock_guard lock(named.mutex);
        if (!named.keys.insert(parts ? parts->scheme + "://" + parts->host : reason).second) {
            return;
        }
    }
    base::Log::warning("net", reason);
}

void Url::forgetNamedRefusalsForTesting() {
    auto& named = namedRefusals();
    const std::lock_guard lock(named.mutex);
    named.keys.clear();
}

bool Url::isRefusal(const base::Error& error) {
    return isNetError(error, NetError::InsecureUrl);
}

void Url::setLoopbackHttpAllowed(bool allowed) {
    gLoopbackHttpAllowed.store(allowed);
}

bool Url::isLoopbackHttpAllowed() {
    return gLoopbackHttpAllowed.load();
}

std::string Url::redacted(std::string_view url) {
    const auto parts = parse(url);
    if (!parts) {
        return "<invalid URL>";
    }
    std::string text = parts->scheme + "://";
    text += parts->host.find(':') != std::string::npos ? "[" + parts->host + "]" : parts->host;
    if (parts->port != 0) {
        text += ":" + std::to_string(parts->port);
    }
    return text + parts->path;
}

std::string Url::path(std::string_view url) {
    const auto parts = parse(url);
    return parts ? parts->path : std::string();
}

std::string Url::hostKey(std::string_view url) {
    const auto parts = parse(url);
    if (!parts) {
        return {};
    }
    const int port = parts->port != 0 ? parts->port : (parts->scheme == "https" ? 443 : 80);
    return parts->host + ":" + std::to_string(port);
}

} // namespace net
