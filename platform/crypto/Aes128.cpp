/*
 * Wraps OpenSSL's EVP cipher API for AES-128 in ECB mode. Both public functions end in run, which
 * checks the key size and input length, switches the cipher's own PKCS#7 padding on or off, and
 * collects update and final output in one buffer. With zero padding, encryption pads the plain
 * text to a block multiple itself and turns OpenSSL's padding off. Decryption keeps those zeros.
 */
#include "platform/crypto/Aes128.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace crypto {

namespace {

constexpr std::size_t kBlock = 16;

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Runs AES-128-ECB over whole blocks with the cipher's own padding switched on or off.
std::optional<base::Bytes> run(bool encrypt, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> input, bool pkcs7) {
    // The bound keeps the input plus one block within int, the length type OpenSSL takes and
    // reports.
    if (key.size() != kBlock || input.size() > static_cast<std::size_t>(INT_MAX) - kBlock) {
        return std::nullopt;
    }
    // The unique_ptr frees the context on every return path.
    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(),
                                      nullptr, encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(context.get(), pkcs7 ? 1 : 0);
    // One extra block leaves room for the PKCS#7 padding added on encryption; decryption writes no
    // more than the input length.
    base::Bytes out(input.size() + kBlock);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    // The buffer shrinks to the actual output: 20 bytes with PKCS#7 encrypt to 32, and PKCS#7
    // decryption drops the padding bytes.
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

} // namespace

std::optional<base::Bytes> aes128EcbEncrypt(std::span<const std::uint8_t> key,
                                            std::span<const std::uint8_t> plain,
                                            AesPadding padding) {
    if (padding == AesPadding::Pkcs7) {
        return run(true, key, plain, true);
    }
    base::Bytes padded(plain.begin(), plain.end());
    // Rounds up to the next multiple of 16: 20 bytes become 32, 16 stay 16, and 0 stays 0, which
    // encrypts to an empty result.
    padded.resize((plain.size() + kBlock - 1) / kBlock * kBlock, 0);
    return run(true, key, padded, false);
}

std::optional<base::Bytes> aes128EcbDecrypt(std::span<const std::uint8_t> key,
                                            std::span<const std::uint8_t> cipher,
                                            AesPadding padding) {
    // PKCS#7 cipher text always holds at least one padding block, so empty input is refused.
    // Zero-padded empty input decrypts to empty.
    if (cipher.size() % kBlock != 0 || (padding == AesPadding::Pkcs7 && cipher.empty())) {
        return std::nullopt;
    }
    return run(false, key, cipher, padding == AesPadding::Pkcs7);
}

// Every trailing zero is stripped, including zero bytes that belonged to the plain text.
base::Bytes trimTrailingZeros(base::Bytes bytes) {
    while (!bytes.empty() && bytes.back() == 0) {
        bytes.pop_back();
    }
    return bytes;
}

} // namespace crypto
