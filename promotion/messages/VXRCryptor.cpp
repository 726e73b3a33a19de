/*
 * Wraps platform AES-128 ECB with PKCS#7 padding behind an encrypt and a decrypt entry point. Both
 * share one operation that checks the key length and maps any crypto failure to a Malformed error.
 */
#include "promotion/messages/VXRCryptor.h"

#include "platform/crypto/Aes128.h"

base::Expected<base::Bytes> VXRCryptor::aes128EncryptData(const base::Bytes& data,
                                                          std::string_view key) {
    return aes128Operation(Operation::Encrypt, data, key);
}

base::Expected<base::Bytes> VXRCryptor::aes128DecryptData(const base::Bytes& data,
                                                          std::string_view key) {
    return aes128Operation(Operation::Decrypt, data, key);
}

base::Expected<base::Bytes>
VXRCryptor::aes128Operation(Operation operation, const base::Bytes& data, std::string_view key) {
    // Length in bytes of the string, so a 16-character key with multibyte UTF-8 characters is
    // refused.
    if (key.size() != 16) {
        return base::Error(base::DataError::InvalidName, "an AES-128 key must be exactly 16 bytes");
    }
    // Views the key's characters as raw bytes without copying them.
    const std::span<const std::uint8_t> keyBytes(reinterpret_cast<const std::uint8_t*>(key.data()),
                                                 key.size());
    auto result = operation == Operation::Encrypt
                      ? crypto::aes128EcbEncrypt(keyBytes, data, crypto::AesPadding::Pkcs7)
                      : crypto::aes128EcbDecrypt(keyBytes, data, crypto::AesPadding::Pkcs7);
    // Decryption with a wrong key usually surfaces here as bad padding, as does ciphertext that is
    // not a multiple of 16 bytes.
    if (!result) {
        return base::Error(base::DataError::Malformed, "AES-128 failed (length or padding)");
    }
    return std::move(*result);
}
