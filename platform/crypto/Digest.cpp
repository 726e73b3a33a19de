#include "platform/crypto/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace crypto {

namespace {

// OpenSSL frees its global state from an exit handler by default; a worker still hashing (a
// thumbnail's name, a cache key) while the main thread returns from main then takes a freed
// lock and crashes. Asked before main, before any other library initialises OpenSSL, the state
// simply stays until the process ends.
[[maybe_unused]] const bool kDigestOpenSSLKeptUntilExit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

std::string digestHex(const EVP_MD* algorithm, std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest never fails for the built-in algorithms short of memory exhaustion.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr) != 1) {
        throw std::runtime_error("digest computation failed");
    }
    return hexString(std::span<const std::uint8_t>(digest, length));
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::string hexString(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
    return out;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    return digestHex(EVP_sha256(), bytes);
}
std::string sha256Hex(std::string_view text) {
    return sha256Hex(asBytes(text));
}
std::string md5Hex(std::span<const std::uint8_t> bytes) {
    return digestHex(EVP_md5(), bytes);
}
std::string md5Hex(std::string_view text) {
    return md5Hex(asBytes(text));
}

} // namespace crypto
