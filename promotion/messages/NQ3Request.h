#pragma once

// Signed requests to the in-app messages service (see PROTOCOL.md): the SDK key in
// "X-NQ3-SDK-Key" and the HMAC-SHA256 of the body (of the path for a GET), keyed with the secret
// key, in "X-NQ3-Signature". The secret key goes into the signature only.

#include "platform/base/Bytes.h"
#include "platform/base/DispatchQueue.h"
#include "platform/net/HttpClient.h"
#include "promotion/messages/NQ3Config.h"

#include <optional>
#include <string>

inline constexpr const char* kNQ3SDKKeyHeader = "X-NQ3-SDK-Key";
inline constexpr const char* kNQ3SignatureHeader = "X-NQ3-Signature";

/// A request for `url` (a POST of `body` when given), completing on `queue`, its answer capped at
/// `maxBodyBytes`.
net::HttpRequest nq3SignedRequest(const NQ3Config& config, std::string url,
                                  std::optional<base::Bytes> body, std::size_t maxBodyBytes,
                                  base::DispatchQueue queue);

/// What the service signs and checks: the body of a POST, the path of a GET.
std::string nq3Signature(const std::string& secretKey, const base::Bytes& signedBytes);

/// `root` and `path` joined with exactly one "/" between them.
std::string nq3JoinURL(const std::string& root, const std::string& path);
