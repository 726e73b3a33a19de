#include "platform/crypto/Hmac.h"

#include "platform/base/Bytes.h"

#include <gtest/gtest.h>

namespace {

// RFC 4231 test cases 2 and 4 (a short text key; a key of bytes longer than the message).
TEST(HmacTest, MatchesTheStandardVectors) {
    EXPECT_EQ(crypto::hmacSha256Hex("Jefe", base::bytesFromString("what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    const std::string key(131, '\xaa');
    EXPECT_EQ(
        crypto::hmacSha256Hex(
            key, base::bytesFromString("Test Using Larger Than Block-Size Key - Hash Key First")),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_EQ(crypto::hmacSha256Hex("key", {}).size(), 64u);
}

} // namespace
