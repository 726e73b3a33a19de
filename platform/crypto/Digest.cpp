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

/// An algorithm fetched from OpenSSL's default provider once: EVP_sha256() and EVP_md5() make
/// every EVP_Digest look the implementation up again (OpenSSL 3's implicit fetch, under a
/// global lock), which cost more than hashing a cache key or a file name. Kept until exit;
/// the legacy object stands in should the fetch fail.
const EVP_MD* fetchedDigest(const char* name, const EVP_MD* legacy) {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, name, nullptr);
    return fetched != nullptr ? fetched : legacy;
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
    static const EVP_MD* const algorithm = fetchedDigest("SHA256", EVP_sha256());
    return digestHex(algorithm, bytes);
}
std::string sha256Hex(std::string_view text) {
    return sha256Hex(asBytes(text));
}
std::string md5Hex(std::span<const std::uint8_t> bytes) {
    static const EVP_MD* const algorithm = fetchedDigest("MD5", EVP_md5());
    return digestHex(algorithm, bytes);
}
std::string md5Hex(std::string_view text) {
    return md5Hex(asBytes(text));
}

} // namespace crypto
