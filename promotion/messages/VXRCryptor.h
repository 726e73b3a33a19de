#pragma once

// AES-128 (ECB, PKCS#7 padding, no initialisation vector) for the in-app messages client, over
// platform/crypto. The key text must be exactly 16 bytes of UTF-8: any other key is refused with
// an error, never truncated or padded with zeros (a longer key would otherwise encrypt with a key
// nobody chose, and a shorter one with a weakened one). Nothing is logged. Any thread.

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"

#include <string_view>

class VXRCryptor {
public:
    enum class Operation { Encrypt = 0, Decrypt = 1 };

    static base::Expected<base::Bytes> aes128EncryptData(const base::Bytes& data,
                                                         std::string_view key);
    static base::Expected<base::Bytes> aes128DecryptData(const base::Bytes& data,
                                                         std::string_view key);
    static base::Expected<base::Bytes> aes128Operation(Operation operation, const base::Bytes& data,
                                                       std::string_view key);
};
