#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace crypto {

/// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view text);

/// MD5 of the bytes as 32 lower-case hexadecimal digits (identifiers only, never security).
std::string md5Hex(std::span<const std::uint8_t> bytes);
std::string md5Hex(std::string_view text);

/// Lower-case hexadecimal text of the bytes.
std::string hexString(std::span<const std::uint8_t> bytes);

} // namespace crypto
