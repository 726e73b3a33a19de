#pragma once

// Shared pieces of the kit tests: a fixture with a manual clock, the default device profile
// and a clean application object; pixel probes; golden-image expectations.

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/kit/Application.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/GoldenImage.h"
#include "platform/kit/Layer.h"
#include "platform/kit/ProgressHUD.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kittest {

using testsupport::Rgba;

class KitTest : public ::testing::Test {
protected:
    KitTest() : m_profile(kit::DeviceProfile::defaultProfile()) {
        base::RunLoop::main().discardPendingWork();
        kit::Application::shared().resetForTesting();
    }
    ~KitTest() override {
        // Animations a test left running (a fade still under way when it ended) are finished
        // here, while their views still exist, so that no later test sees them.
        kit::Layer::tickAnimations(m_clock.now() + 3600);
        // A notice still up (its timers go with the pending work below) would stay "shown"
        // in no window for every later test.
        kit::ProgressHUD::resetSharedForTesting();
        kit::Application::shared().resetForTesting();
        base::RunLoop::main().discardPendingWork();
    }

    /// Runs everything due now, then the frame commit.
    void runUntilIdle() { base::RunLoop::main().runUntilIdle(); }
    void runFor(double seconds) { base::RunLoop::main().runFor(seconds); }

    base::ManualClockScope m_clock;
    kit::ScopedDeviceProfile m_profile;
};

/// Straight RGBA of a pixel.
inline Rgba pixel(const gfx::Image& image, int x, int y) {
    const auto p = image.pixelRGBA8(x, y);
    return {gfx::pixel::unpremultiply(p[0], p[3]), gfx::pixel::unpremultiply(p[1], p[3]),
            gfx::pixel::unpremultiply(p[2], p[3]), p[3]};
}

inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected,
                                       int tolerance = 2) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int{actual[i]} - int{expected[i]}) > tolerance) {
            return ::testing::AssertionFailure()
                   << "got (" << int{actual[0]} << ", " << int{actual[1]} << ", " << int{actual[2]}
                   << ", " << int{actual[3]} << ") expected (" << int{expected[0]} << ", "
                   << int{expected[1]} << ", " << int{expected[2]} << ", " << int{expected[3]}
                   << ") +-" << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

/// An image of `width` x `height` points in one colour, `scale` pixels per point side.
inline gfx::Image solidImage(int width, int height, const gfx::Color& color, double scale = 1) {
    return testsupport::solidPicture(width, height, color.toRGBA8(), scale);
}

inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kBlack{0, 0, 0, 255};
inline constexpr Rgba kClear{0, 0, 0, 0};

/// Compares with tests/data/kit/<name>.png (see kit::matchGolden).
inline void expectMatchesGolden(const gfx::Image& image, const std::string& name,
                                kit::GoldenTolerance tolerance = {}) {
    const auto result = kit::matchGolden(
        image, std::string(TSN_TEST_DATA_DIR) + "/kit/" + name + ".png", tolerance);
    EXPECT_TRUE(result.matched) << result.message;
}

/// Pixels that differ between two images of the same size.
inline int differingPixels(const gfx::Image& a, const gfx::Image& b) {
    // Rows whose stored words agree are passed by whole (a pixel-by-pixel walk of every frame
    // would make the tests that look at many frames slow).
    const gfx::PixelBuffer* wordsA = a.pixels();
    const gfx::PixelBuffer* wordsB = b.pixels();
    const bool rowsComparable =
        wordsA != nullptr && wordsB != nullptr && a.orientation() == gfx::Orientation::Up &&
        b.orientation() == gfx::Orientation::Up && wordsA->width() == a.pixelWidth() &&
        wordsA->height() == a.pixelHeight() && wordsB->width() == wordsA->width() &&
        wordsB->height() == wordsA->height();
    int count = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        if (rowsComparable &&
            std::equal(wordsA->row(y), wordsA->row(y) + wordsA->width(), wordsB->row(y))) {
            continue;
        }
        for (int x = 0; x < a.pixelWidth(); ++x) {
            if (a.pixelRGBA8(x, y) != b.pixelRGBA8(x, y)) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace kittest
