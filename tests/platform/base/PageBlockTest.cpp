// Page blocks: zeroed memory of their own, whole to the last byte, given back when destroyed or
// replaced by a move.

#include "platform/base/PageBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace base {
namespace {

TEST(PageBlockTest, BlocksOfEverySizeStartZeroedAndAreWritableToTheirLastByte) {
    const std::size_t sizes[] = {
        1,
        4096,
        (std::size_t{2} << 20) - 1,         // just under a huge page
        std::size_t{2} << 20,               // exactly one
        (std::size_t{5} << 20) + 12345,     // two huge pages and a rest of ordinary ones
    };
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        PageBlock block(size);
        ASSERT_TRUE(block);
        EXPECT_EQ(block.size(), size);
        auto* bytes = block.as<std::uint8_t>();
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[size / 2], 0);
        EXPECT_EQ(bytes[size - 1], 0);
        bytes[0] = 1;
        bytes[size - 1] = 2;

        PageBlock moved = std::move(block);
        EXPECT_FALSE(block); // NOLINT(bugprone-use-after-move): a moved-from block is empty
        EXPECT_EQ(moved.as<std::uint8_t>()[size - 1], 2);
        moved = PageBlock(size); // gives the first block back
        EXPECT_EQ(moved.as<std::uint8_t>()[size - 1], 0);
    }
}

TEST(PageBlockTest, NothingAskedForGivesAnEmptyBlock) {
    const PageBlock block(0);
    EXPECT_FALSE(block);
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.size(), 0u);
    EXPECT_EQ(PageBlock::map(0), nullptr);
}

} // namespace
} // namespace base
