#include "platform/sys/PhotoImageLoader.h"

#include "tests/platform/sys/PhotoTestSupport.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

// A fitted picture with a fast resize comes at the size the JPEG decoder makes straight when one
// lies within a sixteenth under the fit; otherwise, and for PNG, it is fitted exactly. Neither
// ever enlarges.
TEST(PhotoImageLoaderTest, AFastFitTakesTheDecodersOwnSizeJustUnderTheFit) {
    struct Case {
        int width; // as stored; orientation 6 turns it upright
        int height;
        int orientation;
        bool png;
        int fastWidth; // upright, delivered
        int fastHeight;
        int exactWidth;
        int exactHeight;
    };
    const Case cases[] = {
        {500, 375, 0, false, 250, 188, 256, 192}, // a half is within a sixteenth
        {375, 500, 6, false, 250, 188, 256, 192}, // compared upright
        {700, 525, 0, false, 256, 192, 256, 192}, // 3/8 too large, 1/4 too small: exact
        {512, 384, 0, true, 256, 192, 256, 192},  // PNG: exact
        {150, 100, 0, false, 150, 100, 150, 100}, // within the target: never enlarged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " " << c.orientation
                                          << (c.png ? " png" : " jpeg"));
        const gfx::Image picture = systest::quadrants(
            c.width, c.height, systest::kRed, systest::kGreen, systest::kBlue, systest::kWhite);
        const base::Bytes bytes =
            c.png ? *gfx::encodePng(picture) : systest::jpeg(picture, c.orientation);
        const struct {
            ResizeMode mode;
            int width;
            int height;
        } wanted[] = {{ResizeMode::Fast, c.fastWidth, c.fastHeight},
                      {ResizeMode::Exact, c.exactWidth, c.exactHeight}};
        for (const auto& w : wanted) {
            const auto decoded = PhotoImageLoader::decode(bytes, {256, 256}, ContentMode::AspectFit,
                                                          gfx::kDefaultMaxPixels, w.mode);
            ASSERT_TRUE(decoded.hasValue());
            EXPECT_EQ(decoded->orientation(), gfx::Orientation::Up);
            EXPECT_EQ(decoded->pixelWidth(), w.width);
            EXPECT_EQ(decoded->pixelHeight(), w.height);
        }
    }
}

} // namespace
} // namespace sys
