#pragma once

// Shared pieces of the crop tests: a grid photo with coloured corner squares, a fixture with a
// visible window of a device profile, the crop screen pushed into a root container, fingers and
// the manual clock.

#include "tests/platform/kit/KitTestSupport.h"

#include "adjustments/TSNCropViewController.h"
#include "app/TSNNavigationChildController.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Fingers.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Screenshot.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace croptest {

inline const gfx::Color kCornerTopLeft = gfx::Color(1, 0, 0, 1);
inline const gfx::Color kCornerTopRight = gfx::Color(0, 1, 0, 1);
inline const gfx::Color kCornerBottomLeft = gfx::Color(1, 1, 0, 1);
inline const gfx::Color kCornerBottomRight = gfx::Color(1, 0, 1, 1);

/// A photo of `width` x `height` pixels at `scale`: a blue background, white grid lines every
/// `step` pixels, and a corner square of `corner` pixels in a colour of its own at each corner.
inline gfx::Image gridPhoto(int width, int height, double scale = 1, int step = 100,
                            int corner = 40) {
    gfx::ImageContext context({width / scale, height / scale}, gfx::Opacity::Opaque, scale);
    auto& c = context.canvas();
    c.scale(1 / scale, 1 / scale); // draw in pixels
    c.setFillColor(gfx::Color(0.2, 0.3, 0.7, 1));
    c.fillRect(gfx::Rect(0, 0, width, height));
    c.setFillColor(gfx::Color::white());
    for (int x = step; x < width; x += step) {
        c.fillRect(gfx::Rect(x - 2, 0, 4, height));
    }
    for (int y = step; y < height; y += step) {
        c.fillRect(gfx::Rect(0, y - 2, width, 4));
    }
    const auto square = [&](double x, double y, const gfx::Color& color) {
        c.setFillColor(color);
        c.fillRect(gfx::Rect(x, y, corner, corner));
    };
    square(0, 0, kCornerTopLeft);
    square(width - corner, 0, kCornerTopRight);
    square(0, height - corner, kCornerBottomLeft);
    square(width - corner, height - corner, kCornerBottomRight);
    return context.takeImage();
}

/// How two pictures of the same pixel size differ: the largest difference of one channel
/// (alpha included), and the mean difference of a colour channel.
struct PictureDifference {
    int largest = 0;
    double mean = 0;
};

inline PictureDifference differenceOf(const gfx::Image& a, const gfx::Image& b) {
    PictureDifference difference;
    long long total = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const auto p = kittest::pixel(a, x, y);
            const auto q = kittest::pixel(b, x, y);
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(int(p[c]) - int(q[c]));
                difference.largest = std::max(difference.largest, d);
                total += c < 3 ? d : 0;
            }
        }
    }
    const double channels = 3.0 * a.pixelWidth() * a.pixelHeight();
    difference.mean = channels > 0 ? double(total) / channels : 0;
    return difference;
}

/// A window of the given profile holding a root container with an empty root screen.
class CropTest : public kittest::KitTest {
protected:
    explicit CropTest(std::string_view profile = "phone-667") : m_device(profile) {
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_container = TSNNavigationChildController::make();
        m_container->setChildViewController(std::make_shared<kit::ViewController>());
        m_window->setRootViewController(m_container);
        m_window->makeKeyAndVisible();
        runUntilIdle();
    }

    /// Pushes a crop screen for `image`; its renders run in place.
    std::shared_ptr<TSNCropViewController> pushCropScreen(const gfx::Image& image) {
        auto screen = TSNCropViewController::controllerWithImageToCrop(image);
        screen->setRenderExecutor([](std::function<void()> work) { work(); });
        m_container->pushChildViewController(screen);
        runUntilIdle();
        return screen;
    }

    gfx::Image windowShot() {
        runUntilIdle();
        return kit::screenshot(*m_window);
    }

    kit::ScopedDeviceProfile m_device;
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<TSNNavigationChildController> m_container;
    kit::Fingers m_fingers;
};

} // namespace croptest
