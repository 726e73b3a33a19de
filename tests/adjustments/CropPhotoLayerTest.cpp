// The tilted picture of the crop view drawn on its own: while it moves it is sampled coarser and
// scaled up, and that picture must stay where the sharp one is (no shift, no stretch), and a
// partial redraw must give the same pixels as the whole frame.

#include "tests/platform/kit/KitTestSupport.h"

#include "adjustments/TSNCropPhotoLayer.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/kit/Renderer.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace croptest {
namespace {

constexpr int kPhotoWidth = 480;
constexpr int kPhotoHeight = 360;
// Two device pixels per photo pixel: 80 device pixels per wave, up to 10 levels per pixel.
constexpr double kWave = 40;
constexpr double kScale = 2;
constexpr int kDeviceWidth = 1120;
constexpr int kDeviceHeight = 840;

/// Smooth waves along both axes in red and green, steep enough that a picture shifted by half a
/// device pixel differs from the right one by several levels.
gfx::Image wavePhoto() {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{kPhotoWidth} * kPhotoHeight * 4);
    const auto level = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    for (int y = 0; y < kPhotoHeight; ++y) {
        for (int x = 0; x < kPhotoWidth; ++x) {
            rgba.push_back(level(0.5 + 0.49 * std::sin(2 * std::numbers::pi * (x + 0.5) / kWave)));
            rgba.push_back(level(0.5 + 0.49 * std::cos(2 * std::numbers::pi * (y + 0.5) / kWave)));
            rgba.push_back(level(0.3));
            rgba.push_back(255);
        }
    }
    return gfx::Image::fromRGBA8(rgba, kPhotoWidth, kPhotoHeight, std::size_t{kPhotoWidth} * 4,
                                 gfx::AlphaMode::Straight);
}

gfx::Image render(TSNCropPhotoLayer& layer, const std::optional<gfx::Rect>& clip) {
    gfx::BitmapContext frame(kDeviceWidth, kDeviceHeight, gfx::Opacity::Translucent, kScale);
    if (clip) {
        frame.canvas().clipToRect(*clip);
    }
    kit::Renderer::renderLayer(layer, frame.canvas());
    return frame.makeImage(kScale);
}

/// Whether every pixel within 3 of (x, y) is fully covered (away from the picture's edges).
bool inside(const gfx::Image& image, int x, int y) {
    for (int dy = -3; dy <= 3; dy += 3) {
        for (int dx = -3; dx <= 3; dx += 3) {
            const int px = x + dx;
            const int py = y + dy;
            if (px < 0 || py < 0 || px >= image.pixelWidth() || py >= image.pixelHeight() ||
                kittest::pixel(image, px, py)[3] != 255) {
                return false;
            }
        }
    }
    return true;
}

struct Chain {
    const char* name;
    gfx::Transform3D transform;
};

class CropPhotoLayerTest : public kittest::KitTest {};

TEST_F(CropPhotoLayerTest, TheMovingPictureStaysOnTheSharpOneAndRedrawsInPartsAlike) {
    const double e = gfx::kLayerPerspective;
    const gfx::Transform3D place = gfx::Transform3D::makeTranslation(40, 30);
    const Chain chains[] = {
        {"Y tilt", gfx::Transform3D::makePerspectiveRotationY(0.3, e).concatenating(place)},
        {"X tilt", gfx::Transform3D::makeTranslation(0, -kPhotoHeight)
                       .concatenating(gfx::Transform3D::makePerspectiveRotationX(-0.35, e))
                       .concatenating(gfx::Transform3D::makeTranslation(0, kPhotoHeight))
                       .concatenating(place)},
        {"Z turn and Y tilt",
         gfx::Transform3D::makeTranslation(-kPhotoWidth / 2.0, -kPhotoHeight / 2.0)
             .concatenating(gfx::Transform3D::makeRotationZ(0.1))
             .concatenating(gfx::Transform3D::makePerspectiveRotationY(-0.25, e))
             .concatenating(gfx::Transform3D::makeTranslation(280, 210))},
    };
    const auto layer = TSNCropPhotoLayer::make();
    layer->setPicture(wavePhoto(), {double(kPhotoWidth), double(kPhotoHeight)});
    // Partial redraws starting on odd and even device pixels.
    const gfx::Rect clips[] = {{150.5, 78.5, 105.5, 86.5}, {300, 200, 61, 40.5}};
    for (const auto& chain : chains) {
        SCOPED_TRACE(chain.name);
        layer->setChain(chain.transform);
        ASSERT_FALSE(layer->isHidden());
        layer->setMoving(false);
        const gfx::Image sharp = render(*layer, std::nullopt);
        layer->setMoving(true);
        const gfx::Image moving = render(*layer, std::nullopt);

        int compared = 0;
        int largest = 0;
        // Every other pixel and row (both parities, so that a shift by one shows either way).
        for (int y = 0; y < kDeviceHeight; y += 2) {
            for (int x = y % 4 / 2; x < kDeviceWidth; x += 2) {
                if (!inside(sharp, x, y)) {
                    continue;
                }
                ++compared;
                const auto a = kittest::pixel(sharp, x, y);
                const auto b = kittest::pixel(moving, x, y);
                for (int c = 0; c < 3; ++c) {
                    largest = std::max(largest, std::abs(int{a[c]} - int{b[c]}));
                }
            }
        }
        EXPECT_GT(compared, kDeviceWidth * kDeviceHeight / 12);
        EXPECT_LE(largest, 3);

        for (const auto& clip : clips) {
            const gfx::Image part = render(*layer, clip);
            const gfx::Rect device = gfx::Rect(clip.origin.x * kScale, clip.origin.y * kScale,
                                               clip.width() * kScale, clip.height() * kScale)
                                         .integral();
            int differing = 0;
            for (int y = int(device.minY()); y < int(device.maxY()); ++y) {
                for (int x = int(device.minX()); x < int(device.maxX()); ++x) {
                    if (kittest::pixel(part, x, y) != kittest::pixel(moving, x, y)) {
                        ++differing;
                    }
                }
            }
            EXPECT_EQ(differing, 0) << clip.origin.x << ", " << clip.origin.y;
        }
    }
}

} // namespace
} // namespace croptest
