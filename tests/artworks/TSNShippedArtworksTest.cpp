// Every artwork we ship, drawn by our own SVG code at 240 px: it must hold a real drawing (not
// empty, not a speck) and keep its margin clear, so that nothing is cut off or crowds the frame
// when the artwork is placed, resized or given a shadow.

#include "tests/platform/kit/KitTestSupport.h"

#include "artworks/TSNSVGImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace artworktest {
namespace {

constexpr int kShippedArtworkSide = 240;
// Below this share of covered pixels a drawing reads as nothing at a thumbnail's size.
constexpr double kShippedArtworkMinCoverage = 0.03;
// The outer band that must stay clear: the catalogue's drawings keep within 7..93 of their
// 100-unit box, so anything drawn in the outer 6.5 % (15 px at 240) reaches for the edge.
constexpr int kShippedArtworkBand = kShippedArtworkSide * 65 / 1000;
// A pixel counts as drawn from this alpha on (antialiasing below it is allowed in the band).
constexpr int kShippedArtworkOpaque = 128;

std::vector<std::filesystem::path> shippedArtworks() {
    std::vector<std::filesystem::path> files;
    const auto folder = std::filesystem::path(TSN_RESOURCES_DIR) / "svg_artworks";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".svg") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class ShippedArtworksTest : public kittest::KitTest {};

TEST_F(ShippedArtworksTest, EveryArtworkIsAVisibleDrawingClearOfItsEdges) {
    const auto files = shippedArtworks();
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        auto image = TSNSVGImage::imageWithFile(file);
        ASSERT_TRUE(image) << name;
        image->setArtworkSizeProportionaly(kShippedArtworkSide);
        image->setShadowRadius(0);
        const gfx::Image picture = image->image(1);
        ASSERT_FALSE(picture.isNull()) << name;
        const int width = picture.pixelWidth();
        const int height = picture.pixelHeight();

        long covered = 0;
        int edgePixels = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int alpha = kittest::pixel(picture, x, y)[3];
                covered += alpha;
                const bool inBand = x < kShippedArtworkBand || y < kShippedArtworkBand ||
                                    x >= width - kShippedArtworkBand ||
                                    y >= height - kShippedArtworkBand;
                if (inBand && alpha >= kShippedArtworkOpaque) {
                    ++edgePixels;
                }
            }
        }
        const double coverage = static_cast<double>(covered) / (255.0 * width * height);
        EXPECT_GE(coverage, kShippedArtworkMinCoverage) << name << " is (nearly) empty";
        EXPECT_EQ(edgePixels, 0) << name << " touches the edge of its box";
    }
}

} // namespace
} // namespace artworktest
