/*
 * Implements the wall's encrypted JSON wire format as a chain of small functions.
 * kgEncodeEncryptedJSON dumps the object, encrypts it through kgAESKey and kgAES128Encrypt, and
 * Base64-encodes the result. kgDecodeEncryptedJSON runs the same steps backwards and ends in
 * kg_JSONObjectWithMutableData, which trims the zero padding before parsing. Each step reports
 * failure as an empty optional, empty bytes or an error, and the chain stops at the first one.
 */
#include "promotion/wall/KGCipher.h"

#include "platform/base/Json.h"
#include "platform/crypto/Aes128.h"
#include "platform/crypto/Base64.h"

#include <algorithm>

std::optional<std::array<std::uint8_t, 16>> kgAESKey(std::string_view keyText) {
    if (keyText.empty() || keyText.size() > 16) {
        return std::nullopt;
    }
    // Sixteen bytes is all an AES-128 key holds. A 10-byte key text fills bytes 0 to 9, and the
    // zero initialisation supplies bytes 10 to 15.
    std::array<std::uint8_t, 16> key{};
    std::copy(keyText.begin(), keyText.end(), key.begin());
    return key;
}

std::optional<base::Bytes> kgAES128Encrypt(const base::Bytes& plain, std::string_view keyText) {
    const auto key = kgAESKey(keyText);
    if (!key) {
        return std::nullopt;
    }
    return crypto::aes128EcbEncrypt(*key, plain, crypto::AesPadding::Zero);
}

std::optional<base::Bytes> kgAES128Decrypt(const base::Bytes& cipher, std::string_view keyText) {
    const auto key = kgAESKey(keyText);
    // Checked before decrypting, so a truncated text (say 33 bytes) is refused rather than handed
    // to the block cipher.
    if (!key || cipher.empty() || cipher.size() % 16 != 0) {
        return std::nullopt;
    }
    return crypto::aes128EcbDecrypt(*key, cipher, crypto::AesPadding::Zero);
}

std::string kgbase64EncodedString(const base::Bytes& bytes, bool separateLines) {
    return crypto::base64Encode(bytes, separateLines ? crypto::Base64Lines::CrLfEvery64
                                                     : crypto::Base64Lines::Single);
}

base::Bytes kgdataFromBase64String(std::string_view text) {
    // A text that cannot be decoded yields empty bytes, the same as an empty text, so callers test
    // for emptiness.
    return crypto::base64Decode(text, crypto::Base64Decoding::Tolerant).value_or(base::Bytes{});
}

void kg_removeTrailingGarbageFromJSONData(base::Bytes& data) {
    // The signed cast makes 0x80 to 0xFF negative, so those bytes are trimmed together with the
    // zeros that padding left after the JSON.
    while (!data.empty() && static_cast<std::int8_t>(data.back()) < 0x21) {
        data.pop_back();
    }
}

base::Expected<nlohmann::json> kg_JSONObjectWithMutableData(base::Bytes& data) {
    if (data.empty()) {
        return base::Error(base::DataError::Malformed, "empty document");
    }
    // Decryption keeps the padding, so without this trim the parser would meet zero bytes after
    // the document.
    kg_removeTrailingGarbageFromJSONData(data);
    return base::Json::parse(data);
}

std::optional<std::string> kgEncodeEncryptedJSON(const nlohmann::json& object,
                                                 std::string_view keyText) {
    const auto text = base::Json::dump(object);
    const auto cipher = kgAES128Encrypt(base::Bytes(text.begin(), text.end()), keyText);
    if (!cipher) {
        return std::nullopt;
    }
    return kgbase64EncodedString(*cipher);
}

base::Expected<nlohmann::json> kgDecodeEncryptedJSON(std::string_view base64Text,
                                                     std::string_view keyText) {
    const auto cipher = kgdataFromBase64String(base64Text);
    if (cipher.empty()) {
        return base::Error(base::DataError::Malformed, "the document is not Base64");
    }
    // A text that does not decrypt is a failure, never read as a plain document.
    auto plain = kgAES128Decrypt(cipher, keyText);
    if (!plain) {
        return base::Error(base::DataError::Malformed, "the document does not decrypt");
    }
    return kg_JSONObjectWithMutableData(*plain);
}
