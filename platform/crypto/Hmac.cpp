#include "platform/crypto/Hmac.h"

#include "platform/crypto/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace crypto {

std::string hmacSha256Hex(std::string_view key, std::span<const std::uint8_t> message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty message has no data pointer to give; OpenSSL wants a valid one.
    static const unsigned char kHmacEmptyMessage = 0;
    const unsigned char* data = message.empty() ? &kHmacEmptyMessage : message.data();
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, message.size(), mac,
             &length) == nullptr) {
        throw std::runtime_error("HMAC computation failed");
    }
    return hexString(std::span<const std::uint8_t>(mac, length));
}

} // namespace crypto
