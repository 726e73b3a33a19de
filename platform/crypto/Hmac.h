#pragma once

// HMAC-SHA256 (RFC 2104) for signing request bodies. The key is the caller's secret: nothing
// here logs or keeps it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace crypto {

/// HMAC-SHA256 of `message` under `key`, as 64 lower-case hexadecimal digits.
std::string hmacSha256Hex(std::string_view key, std::span<const std::uint8_t> message);

} // namespace crypto
