#include "platform/sys/PhotoImageLoader.h"

#include "tests/platform/sys/PhotoTestSupport.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

// A fitted picture is decoded at a reduced scale and then fitted exactly to the target, whether
// or not a reduced size the decoder makes straight lies just under it; never enlarged. A turned
// photo is shrunk as stored and turned afterwards: its corners land where the full-size upright
// picture has them.
TEST(PhotoImageLoaderTest, AFittedPictureIsExactAndNeverEnlarged) {
    struct Case {
        int width; // as stored; orientation 6 turns it upright
        int height;
        int orientation;
        bool png;
        int wantedWidth; // upright, delivered
        int wantedHeight;
    };
    const Case cases[] = {
        {500, 375, 0, false, 256, 192}, // a half (250 x 188) is just under the fit
        {375, 500, 6, false, 256, 192}, // compared upright
        {375, 500, 8, false, 256, 192}, {500, 375, 3, false, 256, 192},
        {375, 500, 5, false, 256, 192}, // mirrored and turned
        {700, 525, 0, false, 256, 192}, // 3/8 too large, 1/4 too small
        {512, 384, 0, true, 256, 192},  // PNG
        {150, 100, 0, false, 150, 100}, // within the target: never enlarged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " " << c.orientation
                                          << (c.png ? " png" : " jpeg"));
        const gfx::Image picture = systest::quadrants(
            c.width, c.height, systest::kRed, systest::kGreen, systest::kBlue, systest::kWhite);
        const base::Bytes bytes =
            c.png ? *gfx::encodePng(picture) : systest::jpeg(picture, c.orientation);
        const auto decoded = PhotoImageLoader::decode(bytes, {256, 256}, ContentMode::AspectFit,
                                                      gfx::kDefaultMaxPixels);
        ASSERT_TRUE(decoded.hasValue());
        EXPECT_EQ(decoded->orientation(), gfx::Orientation::Up);
        EXPECT_EQ(decoded->pixelWidth(), c.wantedWidth);
        EXPECT_EQ(decoded->pixelHeight(), c.wantedHeight);
        const auto full =
            PhotoImageLoader::decode(bytes, {0, 0}, ContentMode::AspectFit, gfx::kDefaultMaxPixels);
        ASSERT_TRUE(full.hasValue());
        for (const auto& [fx, fy] : {std::pair{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}}) {
            const auto expected = full->pixelRGBA8(static_cast<int>(fx * full->pixelWidth()),
                                                   static_cast<int>(fy * full->pixelHeight()));
            EXPECT_TRUE(systest::near(*decoded, static_cast<int>(fx * c.wantedWidth),
                                      static_cast<int>(fy * c.wantedHeight), expected))
                << fx << ", " << fy;
        }
    }
}

} // namespace
} // namespace sys
