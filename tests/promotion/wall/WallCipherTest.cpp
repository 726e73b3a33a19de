/*
 * Tests the KGCipher helpers used for encrypted service bodies. These are AES-128 in ECB mode,
 * JSON padded with zero bytes to whole blocks, and Base64 text. Encryption is checked against
 * fixed vectors, and round trips are checked under keys of several lengths. Any body that fails to
 * decrypt or parse must give no value, never the text read as plain JSON. The Base64 decoder must
 * accept line breaks, spaces and missing padding, and JSON data must be trimmed of trailing bytes.
 */
#include "promotion/wall/KGCipher.h"

#include <gtest/gtest.h>

namespace {

base::Bytes kgTestBytes(std::string_view text) {
    return base::Bytes(text.begin(), text.end());
}

// Reads two hex digits at a time. A lone final digit is skipped because the loop requires both
// characters of a pair.
base::Bytes kgTestHex(std::string_view hex) {
    base::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

TEST(WallCipherTest, MatchesFixedVectors) {
    // NIST SP 800-38A, ECB-AES128, first block.
    const auto key = kgTestHex("2b7e151628aed2a6abf7158809cf4f3c");
    // The key bytes are passed as a string_view over the raw bytes, because the cipher takes its
    // key as text.
    const auto cipher =
        kgAES128Encrypt(kgTestHex("6bc1bee22e409f96e93d7e117393172a"),
                        std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    ASSERT_TRUE(cipher);
    EXPECT_EQ(*cipher, kgTestHex("3ad77bb40d7a3660a89ecaf32466ef97")) << "16 bytes get no padding";

    // A service-call body: 20 bytes of JSON padded with 12 zeros, key text of 16 characters
    // (computed with `openssl enc -aes-128-ecb -nopad`).
    EXPECT_EQ(kgEncodeEncryptedJSON(nlohmann::json{{"method", "session"}}, "0123456789abcdef"),
              "f4Z83Fe/xxe2Es8jvkvgCO8hArR0dd0LQBXnvyZHveY=");
    const auto back =
        kgDecodeEncryptedJSON("f4Z83Fe/xxe2Es8jvkvgCO8hArR0dd0LQBXnvyZHveY=", "0123456789abcdef");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (nlohmann::json{{"method", "session"}}))
        << "the zero padding is removed before parsing";
}

TEST(WallCipherTest, RoundTripsAndShortKeysAreZeroFilled) {
    const nlohmann::json document = {{"pageNumber", "1"}, {"text", "ünïcödé"}, {"list", {1, 2, 3}}};
    // Keys of 1, 9 and 16 characters all round trip, so keys shorter than 16 bytes are filled out
    // rather than refused.
    for (const std::string_view key : {"k", "short-key", "0123456789abcdef"}) {
        const auto body = kgEncodeEncryptedJSON(document, key);
        ASSERT_TRUE(body) << key;
        // The encoder must not use the line-broken Base64 form, so each body is a single line.
        EXPECT_EQ(body->find_first_of("\r\n"), std::string::npos) << "one line";
        const auto back = kgDecodeEncryptedJSON(*body, key);
        ASSERT_TRUE(back) << key;
        EXPECT_EQ(*back, document);
    }
    EXPECT_FALSE(kgAESKey("")) << "no key, no cipher";
    EXPECT_FALSE(kgAESKey("seventeen-bytes!!")) << "a longer key would encrypt under another key";
}

TEST(WallCipherTest, ABodyThatDoesNotDecryptIsAFailureNeverPlainJSON) {
    const auto body =
        *kgEncodeEncryptedJSON(nlohmann::json{{"pageNumber", "1"}}, "0123456789abcdef");
    struct Case {
        std::string text;
        std::string why;
    };
    // The cases cover plain JSON with no fallback, characters outside Base64, empty input, "QUJD"
    // (3 decoded bytes, not a multiple of 16), and a body cut by 8 characters.
    for (const auto& item : std::vector<Case>{{"{\"pageNumber\":\"1\"}", "plain JSON"},
                                              {"!!!!", "not Base64"},
                                              {"", "empty"},
                                              {"QUJD", "three bytes: not whole blocks"},
                                              {body.substr(0, body.size() - 8), "truncated"}}) {
        EXPECT_FALSE(kgDecodeEncryptedJSON(item.text, "0123456789abcdef")) << item.why;
    }
    // Under the wrong key the blocks decrypt to bytes that must not be accepted as JSON.
    EXPECT_FALSE(kgDecodeEncryptedJSON(body, "fedcba9876543210")) << "wrong key";
}

TEST(WallCipherTest, Base64IsTolerantOfLineBreaksSpacesAndMissingPadding) {
    const auto bytes =
        kgTestBytes("any carnal pleasure, and more bytes than one line holds for sure!!");
    const auto clean = kgbase64EncodedString(bytes);
    // Passing true asks for line breaks, and the decoder must skip the CR LF pairs it gets.
    const auto lines = kgbase64EncodedString(bytes, true);
    EXPECT_NE(lines.find("\r\n"), std::string::npos);
    EXPECT_EQ(kgdataFromBase64String(lines), bytes);
    EXPECT_EQ(kgdataFromBase64String(" " + clean.substr(0, 10) + "\n" + clean.substr(10)), bytes);
    EXPECT_EQ(kgdataFromBase64String("YW55"), kgTestBytes("any"));
    EXPECT_EQ(kgdataFromBase64String("YW5="), kgTestBytes("an"));
    // "YW5" lacks its "=" but still decodes to the 2 bytes "an".
    EXPECT_EQ(kgdataFromBase64String("YW5"), kgTestBytes("an")) << "missing '='";

    base::Bytes trailing = kgTestBytes("{\"a\":1} \n\t");
    trailing.push_back(0);
    trailing.push_back(0x80);
    // Trailing whitespace, a NUL and the 0x80 byte are all dropped, leaving the data ending at the
    // closing brace.
    kg_removeTrailingGarbageFromJSONData(trailing);
    EXPECT_EQ(trailing, kgTestBytes("{\"a\":1}"));
}

} // namespace
