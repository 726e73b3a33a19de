/*
 * Checks kit::Letterbox, which fits a content size into an area. It covers the scale, the centred
 * frame, mapping points and rectangles both ways, hit testing, and the empty box that unusable
 * sizes give.
 */
#include "platform/kit/backends/sdl/Letterbox.h"

#include <gtest/gtest.h>

namespace {

// Coordinates are compared within 1e-9 rather than exactly, since mapping divides and multiplies
// by the scale.
void expectPoint(gfx::Point actual, gfx::Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(Letterbox, FitsTallContentIntoWideAreaWithBarsAtTheSides) {
    // The heights match, so the scale is 1 and the 375-wide content sits between bars of (1000 -
    // 375) / 2 = 312.5 on each side.
    const kit::Letterbox box({375, 667}, {1000, 667});
    EXPECT_DOUBLE_EQ(box.scale(), 1);
    EXPECT_EQ(box.frame(), gfx::Rect(312.5, 0, 375, 667));
    expectPoint(box.toContent({312.5, 0}), {0, 0});
    expectPoint(box.toContent({500, 333.5}), {187.5, 333.5});
    EXPECT_FALSE(box.contains({300, 300}));
    EXPECT_TRUE(box.contains({320, 300}));
}

TEST(Letterbox, ScalesDownAndRoundTrips) {
    // The width halves from 750 to 375, so the height of 1334 becomes 667 and is centred with
    // (1000 - 667) / 2 = 166.5 above it.
    const kit::Letterbox box({750, 1334}, {375, 1000});
    EXPECT_DOUBLE_EQ(box.scale(), 0.5);
    EXPECT_DOUBLE_EQ(box.frame().minY(), (1000 - 667) / 2.0);
    const gfx::Point inContent{100, 1200};
    expectPoint(box.toContent(box.toArea(inContent)), inContent);
    const gfx::Rect caret = box.toArea(gfx::Rect(10, 20, 2, 40));
    EXPECT_DOUBLE_EQ(caret.width(), 1);
    EXPECT_DOUBLE_EQ(caret.height(), 20);
}

// A zero content width or a negative area width gives an empty box that contains no point and maps
// any point to the origin.
TEST(Letterbox, UnusableSizesGiveAnEmptyBox) {
    for (const auto& [content, area] : {std::pair{gfx::Size{0, 10}, gfx::Size{10, 10}},
                                        std::pair{gfx::Size{10, 10}, gfx::Size{-1, 10}}}) {
        const kit::Letterbox box(content, area);
        EXPECT_TRUE(box.isEmpty());
        EXPECT_FALSE(box.contains({0, 0}));
        expectPoint(box.toContent({5, 5}), {0, 0});
    }
}

} // namespace
