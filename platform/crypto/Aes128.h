#pragma once

#include "platform/base/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>

namespace crypto {

enum class AesPadding {
    /// PKCS#7: 1 to 16 bytes of padding are added on encryption and checked and removed on
    /// decryption.
    Pkcs7,
    /// Zero bytes up to the next multiple of 16 (none when already a multiple) on encryption;
    /// decryption keeps the length, so the zeros stay at the end (see `trimTrailingZeros`).
    Zero,
};

/// AES-128 in ECB mode, no initialisation vector. The key must be exactly 16 bytes; any other
/// key, a cipher text whose length is not a multiple of 16, or bad PKCS#7 padding gives nullopt.
std::optional<base::Bytes> aes128EcbEncrypt(std::span<const std::uint8_t> key,
                                            std::span<const std::uint8_t> plain,
                                            AesPadding padding);
std::optional<base::Bytes> aes128EcbDecrypt(std::span<const std::uint8_t> key,
                                            std::span<const std::uint8_t> cipher,
                                            AesPadding padding);

/// The bytes without the zero bytes at their end (what zero padding left after decryption).
base::Bytes trimTrailingZeros(base::Bytes bytes);

} // namespace crypto
