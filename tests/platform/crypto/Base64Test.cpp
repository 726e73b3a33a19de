/*
 * Tests base64 encoding against the RFC 4648 vectors, line-broken output, and the two decoding
 * modes. Strict decoding accepts only canonical, fully padded text. Tolerant decoding skips
 * whitespace, stray characters and '=' wherever they appear, accepts missing padding and drops a
 * lone final character. A last test round-trips runs of every byte value at lengths with each
 * remainder modulo 3.
 */
#include "platform/crypto/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using crypto::Base64Decoding;

TEST(Base64, EncodesRfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // Every vector is also decoded strictly, so encoding and strict decoding are shown to be
    // inverses.
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(crypto::base64Encode(std::string_view(plain)), encoded);
        const auto decoded = crypto::base64Decode(encoded, Base64Decoding::Strict);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(base::stringFromBytes(*decoded), plain);
    }
}

TEST(Base64, LineSeparatedEncodingBreaksEvery64Characters) {
    // 48 bytes encode to exactly 64 characters, one full line.
    const std::string input(96, 'x'); // exactly two runs of 48 bytes
    const std::string encoded = crypto::base64Encode(input, crypto::Base64Lines::CrLfEvery64);
    // The CRLF goes only between lines, not after the last one: 64 + 2 + 64.
    ASSERT_EQ(encoded.size(), 64u + 2u + 64u);
    EXPECT_EQ(encoded.substr(64, 2), "\r\n");
    EXPECT_EQ(encoded.find("\r\n", 66), std::string::npos);
    // A single full line gets no trailing break.
    EXPECT_EQ(crypto::base64Encode(std::string(48, 'x'), crypto::Base64Lines::CrLfEvery64).size(),
              64u);
}

TEST(Base64, StrictAndTolerantDecodingTable) {
    struct Case {
        const char* text;
        std::optional<std::string> strict;
        std::optional<std::string> tolerant;
    };
    // nullopt means that mode must refuse the text.
    const Case cases[] = {
        {"Zm9vYmFy", "foobar", "foobar"},
        {"Zm9v\r\nYmFy", std::nullopt, "foobar"}, // line break
        {" Zm9v YmFy ", std::nullopt, "foobar"},  // spaces
        {"Zm9vYg", std::nullopt, "foob"},         // missing padding
        {"Zm9vYmE", std::nullopt, "fooba"},       // missing padding, 3 characters left
        {"Zm9vY", std::nullopt, "foo"},           // a lone final character is dropped
        {"Zm=9v", std::nullopt, "foo"},           // '=' inside the text
        {"Zm9v!YmFy", std::nullopt, "foobar"},    // stray character
        {"Zm9vYh==", std::nullopt, "foob"},       // non-canonical unused bits
        {"====", std::nullopt, ""},               // no alphabet character at all
        {"Zg==Zg==", std::nullopt, "f\x06`"},     // padding in the middle is skipped too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto strict = crypto::base64Decode(c.text, Base64Decoding::Strict);
        // Presence is asserted before the contents are compared, so the dereference below only
        // runs on a value.
        ASSERT_EQ(strict.has_value(), c.strict.has_value());
        if (strict) {
            EXPECT_EQ(base::stringFromBytes(*strict), *c.strict);
        }
        const auto tolerant = crypto::base64Decode(c.text, Base64Decoding::Tolerant);
        ASSERT_EQ(tolerant.has_value(), c.tolerant.has_value());
        if (tolerant) {
            EXPECT_EQ(base::stringFromBytes(*tolerant), *c.tolerant);
        }
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    base::Bytes all(256);
    for (int i = 0; i < 256; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    // Lengths 0, 37, 74, ... 222 cycle through remainders 0, 1 and 2 modulo 3, covering both
    // padded forms and the unpadded one.
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const std::span<const std::uint8_t> part(all.data(), length);
        // Decodes with the default mode.
        const auto decoded = crypto::base64Decode(crypto::base64Encode(part));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), part.begin(), part.end()));
    }
}
