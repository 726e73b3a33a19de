#pragma once

// Shared pieces of the tests of pictures shown through display-sized copies: a picture with
// detail in both directions, a pixel comparison, and a fixture that holds the copies back on a
// suspended queue until the test lets them through.

#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/Image.h"
#include "promotion/DisplayPicture.h"
#include "tests/platform/kit/KitTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace displaypicturetest {

/// An opaque picture with a gradient across it and stripes down it, so that a resample that
/// shifts, flips or squeezes it shows.
inline gfx::Image patternPicture(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(255 * x / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>(255 * y / std::max(1, height - 1));
            p[2] = (y / std::max(1, height / 12)) % 2 == 0 ? 220 : 40;
            p[3] = 255;
        }
    }
    return gfx::Image::fromRGBA8(rgba, width, height, static_cast<std::size_t>(width) * 4,
                                 gfx::AlphaMode::Straight);
}

/// The largest difference of one channel between two pictures of one pixel size (255 when the
/// sizes differ).
inline int largestDifference(const gfx::Image& a, const gfx::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) {
        return 255;
    }
    int largest = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const auto pa = a.pixelRGBA8(x, y);
            const auto pb = b.pixelRGBA8(x, y);
            for (int i = 0; i < 4; ++i) {
                largest = std::max(largest, std::abs(int{pa[i]} - int{pb[i]}));
            }
        }
    }
    return largest;
}

/// Copies are made on a queue of the test's own, suspended until `releaseCopies`.
class HeldCopiesTest : public kittest::KitTest {
protected:
    HeldCopiesTest() { DisplayPicture::setWorkQueue(m_copies); }
    ~HeldCopiesTest() override {
        releaseCopies();
        drainCopies();
        DisplayPicture::setWorkQueue(std::nullopt);
    }

    void releaseCopies() {
        if (std::exchange(m_held, false)) {
            m_copies.resume();
        }
    }

    /// Waits until every copy asked for so far was made and its answer ran on the main thread.
    void drainCopies() {
        // Shared with the tasks, which a wait that runs out leaves to come after this call.
        const auto drained = std::make_shared<bool>(false);
        m_copies.async(
            [drained] { base::DispatchQueue::main().async([drained] { *drained = true; }); });
        ASSERT_TRUE(waitUntil([drained] { return *drained; }));
    }

    static bool waitUntil(const std::function<bool()>& done) {
        return base::RunLoop::main().runUntil(done, 30.0);
    }

    base::DispatchQueue m_copies =
        base::DispatchQueue::makeSerial("DisplayPictureTest.copies", base::QueueStart::Suspended);
    bool m_held = true;
};

} // namespace displaypicturetest
