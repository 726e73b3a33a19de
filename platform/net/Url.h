#pragma once

// Addresses as the HTTP layer sees them: parsing, the https-only rule, and the forms that may
// appear in a log line (no query, no user information: a signed URL carries its signature and
// key there).

#include "platform/net/NetError.h"

#include <optional>
#include <string>
#include <string_view>

namespace net {

struct UrlParts {
    std::string scheme; ///< lower case
    std::string host;   ///< lower case; IPv6 addresses without brackets
    int port = 0;       ///< explicit port, or 0
    std::string path;   ///< "/" at least, percent-encoded as given
    std::string query;  ///< without the '?'
};

class Url {
public:
    /// Splits an absolute http(s) URL; nullopt for anything that does not parse.
    static std::optional<UrlParts> parse(std::string_view url);
    /// "localhost", 127.0.0.0/8 and ::1.
    static bool isLoopbackHost(std::string_view host);
    /// Nothing when the address may be fetched: https anywhere; plain http to loopback hosts
    /// only while that is allowed (see below).
    static std::optional<NetError> check(std::string_view url);
    /// Why check() refuses `url`, in words a person can act on ("plain http is refused for
    /// <host>; it is allowed only for loopback with --allow-loopback-http"); empty when it
    /// passes.
    static std::string refusalReason(std::string_view url);
    /// Logs refusalReason once per host and process (a service that retries, or asks several
    /// addresses of one host, says it once).
    static void logRefusalOnce(std::string_view url);
    /// Whether `error` is check()'s refusal of an address for its scheme (InsecureUrl). Where the
    /// address is refused, its host is named once (logRefusalOnce): a client leaves such a
    /// failure out of its own log lines, which would name it again at every request and retry.
    static bool isRefusal(const base::Error& error);
    /// Forgets the hosts logRefusalOnce has named (tests that count the lines, run repeatedly).
    static void forgetNamedRefusalsForTesting();
    /// Whether plain http to loopback hosts passes check(). Off: the application fetches over
    /// https only; the tests' loopback servers turn it on. Any thread.
    static void setLoopbackHttpAllowed(bool allowed);
    static bool isLoopbackHttpAllowed();
    /// scheme://host[:port]/path, without user information, query or fragment; "<invalid URL>"
    /// when it does not parse. The only form of an address that goes into the log.
    static std::string redacted(std::string_view url);
    /// The path part ("/a/b.svg"); empty when the URL does not parse.
    static std::string path(std::string_view url);
    /// "host:port" for per-host limits.
    static std::string hostKey(std::string_view url);
};

} // namespace net
