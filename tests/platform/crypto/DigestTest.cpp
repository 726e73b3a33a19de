/*
 * Checks sha256Hex and md5Hex against standard answers, printed as lowercase hex. The inputs are
 * the empty string, "abc", a multi-block message and a million 'a' characters.
 */
#include "platform/crypto/Digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The input is a std::string so the million-character case can be built at startup.
struct DigestCase {
    std::string input;
    const char* sha256;
    const char* md5;
};

// Known answers from FIPS 180-2 (SHA-256) and RFC 1321 (MD5).
const DigestCase kCases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "d41d8cd98f00b204e9800998ecf8427e"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "900150983cd24fb0d6963f7d28e17f72"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "8215ef0796a20bcaaae116d3876c664a"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     "7707d6ae4e027c70eea2a935c2296f21"},
};

} // namespace

TEST(Digest, KnownAnswersInLowerCaseHex) {
    for (const auto& c : kCases) {
        // Only the first 20 characters are traced, so the long input does not flood the failure
        // output.
        SCOPED_TRACE(c.input.substr(0, 20));
        EXPECT_EQ(crypto::sha256Hex(c.input), c.sha256);
        EXPECT_EQ(crypto::md5Hex(c.input), c.md5);
    }
}
