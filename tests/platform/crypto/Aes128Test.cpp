/*
 * Tests AES-128 ECB encryption and decryption against the FIPS-197 single-block answer under two
 * paddings. Zero padding adds nothing to a whole block, and decryption keeps the zeros for the
 * caller to trim. PKCS#7 adds 1 to 16 bytes. The refusal test checks that wrong key lengths,
 * ciphertext that is not whole blocks, empty PKCS#7 input and bad PKCS#7 padding all give an empty
 * result.
 */
#include "platform/crypto/Aes128.h"
#include "platform/crypto/Digest.h"

#include <gtest/gtest.h>

using base::Bytes;
using crypto::AesPadding;

namespace {

// Reads two hex digits at a time and drops an odd trailing digit; std::stoi throws on a pair that
// is not hex.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// FIPS-197 appendix C.1.
const Bytes kKey = fromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kPlain = fromHex("00112233445566778899aabbccddeeff");
// Kept as text because it is compared with hexString output.
const std::string kCipherHex = "69c4e0d86a7b0430d8cdb78070b4c55a";

} // namespace

TEST(Aes128, Fips197KnownAnswerWithZeroPaddingOnAWholeBlock) {
    // The 16-byte plaintext is exactly one block, so zero padding adds nothing and the output must
    // equal the standard answer.
    const auto cipher = crypto::aes128EcbEncrypt(kKey, kPlain, AesPadding::Zero);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(crypto::hexString(*cipher), kCipherHex);
    const auto plain = crypto::aes128EcbDecrypt(kKey, *cipher, AesPadding::Zero);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, kPlain);
}

TEST(Aes128, Pkcs7AddsAFullBlockAfterAWholeBlockAndRoundTrips) {
    const auto cipher = crypto::aes128EcbEncrypt(kKey, kPlain, AesPadding::Pkcs7);
    ASSERT_TRUE(cipher);
    // One data block plus a whole padding block.
    ASSERT_EQ(cipher->size(), 32u);
    // ECB encrypts each block on its own, so the first block still matches the known answer.
    EXPECT_EQ(crypto::hexString(std::span(cipher->data(), 16)), kCipherHex);

    // Lengths around the block boundary: 0, 16 and 17 each need different amounts of padding.
    for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 100u}) {
        SCOPED_TRACE(length);
        Bytes message(length);
        for (std::size_t i = 0; i < length; ++i) {
            message[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        const auto encrypted = crypto::aes128EcbEncrypt(kKey, message, AesPadding::Pkcs7);
        ASSERT_TRUE(encrypted);
        // For example, 17 bytes give (17 / 16 + 1) * 16 = 32, 16 bytes also give 32, and 0 bytes
        // give one block of 16.
        EXPECT_EQ(encrypted->size(), (length / 16 + 1) * 16);
        const auto decrypted = crypto::aes128EcbDecrypt(kKey, *encrypted, AesPadding::Pkcs7);
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(*decrypted, message);
    }
}

TEST(Aes128, ZeroPaddingFillsToTheBlockAndDecryptionKeepsTheZeros) {
    const Bytes message = base::bytesFromString("{\"a\":1}");
    const auto cipher = crypto::aes128EcbEncrypt(kKey, message, AesPadding::Zero);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), 16u);
    const auto plain = crypto::aes128EcbDecrypt(kKey, *cipher, AesPadding::Zero);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 16u);
    // Trimming recovers the message only because the message itself does not end in a zero byte.
    EXPECT_EQ(crypto::trimTrailingZeros(*plain), message);
    // With zero padding, empty input gives empty output, while PKCS#7 always adds a block.
    EXPECT_EQ(crypto::aes128EcbEncrypt(kKey, Bytes{}, AesPadding::Zero)->size(), 0u);
}

TEST(Aes128, RefusesBadKeysLengthsAndPadding) {
    // Only a 16-byte key is accepted, in both directions.
    for (const std::size_t keyLength : {0u, 15u, 17u, 32u}) {
        SCOPED_TRACE(keyLength);
        const Bytes key(keyLength, 1);
        EXPECT_FALSE(crypto::aes128EcbEncrypt(key, kPlain, AesPadding::Pkcs7));
        EXPECT_FALSE(crypto::aes128EcbDecrypt(key, kPlain, AesPadding::Zero));
    }
    const Bytes notWholeBlocks(17, 0);
    EXPECT_FALSE(crypto::aes128EcbDecrypt(kKey, notWholeBlocks, AesPadding::Zero));
    EXPECT_FALSE(crypto::aes128EcbDecrypt(kKey, notWholeBlocks, AesPadding::Pkcs7));
    // A PKCS#7 ciphertext must hold at least the padding block, so empty input is refused.
    EXPECT_FALSE(crypto::aes128EcbDecrypt(kKey, Bytes{}, AesPadding::Pkcs7));
    // The FIPS block decrypts to 0x00...0xff, whose last byte is no valid PKCS#7 padding.
    EXPECT_FALSE(crypto::aes128EcbDecrypt(kKey, fromHex(kCipherHex), AesPadding::Pkcs7));
}
