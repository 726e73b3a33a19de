/*
 * Screen measurements read from kit::Screen: the current display mode in pixels, the bounds in
 * points, the native bounds and the scale. Resolution text is written with %.0f and parsed back by
 * splitting at 'x'. Bounds heights select one of four phone classes for
 * qdl_chooseValueForCurrentScreenFrom.
 */
#include "ui/UIScreen+QDLStatistic.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

float readFloat(std::string_view text) {
    const std::string copy(text);
    // strtof needs a terminated string, which a string_view does not promise, hence the copy;
    // leading numeric text counts, so "750px" reads as 750.
    return std::strtof(copy.c_str(), nullptr);
}

} // namespace

gfx::Size qdl_getResolutionSize() {
    return kit::Screen::main().currentModeSize();
}

std::string qdl_getResolution() {
    const gfx::Size size = qdl_getResolutionSize();
    char text[64];
    // %.0f rounds each side to a whole number, so 1125.4 by 2436 prints "1125x2436".
    std::snprintf(text, sizeof text, "%.0fx%.0f", size.width, size.height);
    return text;
}

gfx::Size qdl_getSizeResolutionFromStringResolustion(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return {};
    }
    const std::string_view first = text.substr(0, x);
    std::string_view second = text.substr(x + 1);
    // Text after a second 'x' is dropped: "750x1334x2" gives 750 x 1334, and "x1334" gives 0 x
    // 1334.
    second = second.substr(0, second.find('x'));
    return {readFloat(first), readFloat(second)};
}

gfx::Size qdl_devicePointSize() {
    const kit::Screen& screen = kit::Screen::main();
    // Dividing the mode by the scale gives points, and min and max put the result in portrait
    // order: 2436 x 1125 at scale 3 gives 375 x 812.
    const gfx::Size mode = screen.currentModeSize() / screen.scale();
    return {std::min(mode.width, mode.height), std::max(mode.width, mode.height)};
}

double qdl_scale(const kit::Screen& screen) {
    const double scale = screen.scale();
    if (scale == 3 && screen.bounds().height() == 667) {
        return 2;
    }
    return scale;
}

std::size_t qdl_screenHeightIndex(double height) {
    constexpr std::array<double, 4> kHeights = {480, 568, 667, 736};
    const auto found = std::find(kHeights.begin(), kHeights.end(), height);
    // Matching is exact, so heights such as 812 or 667.5 map to 0.
    return found == kHeights.end() ? 0 : static_cast<std::size_t>(found - kHeights.begin());
}

gfx::Size qdl_sizeForOrientation(const kit::Screen& screen, QDLInterfaceOrientation orientation) {
    const gfx::Rect bounds = screen.bounds();
    const double shorter = std::min(bounds.width(), bounds.height());
    const double longer = std::max(bounds.width(), bounds.height());
    if (orientation == QDLInterfaceOrientation::Portrait ||
        orientation == QDLInterfaceOrientation::PortraitUpsideDown) {
        return {shorter, longer};
    }
    return {longer, shorter};
}

double qdl_widthForOrientation(const kit::Screen& screen, QDLInterfaceOrientation orientation) {
    return valueForSizeAttribute(screen, QDLSizeAttribute::Width, orientation);
}

double qdl_heightForOrientation(const kit::Screen& screen, QDLInterfaceOrientation orientation) {
    return valueForSizeAttribute(screen, QDLSizeAttribute::Height, orientation);
}

double valueForSizeAttribute(const kit::Screen& screen, QDLSizeAttribute attribute,
                             QDLInterfaceOrientation orientation) {
    // The orientation is read nowhere; the cast only marks it as used.
    static_cast<void>(orientation);
    const gfx::Rect bounds = screen.bounds();
    return attribute == QDLSizeAttribute::Width ? bounds.width() : bounds.height();
}

bool qdl_isZoomModeOn(const kit::Screen& screen) {
    const gfx::Size mode = screen.currentModeSize();
    const gfx::Rect native = screen.nativeBounds();
    // A difference in either side counts, so the same sides in swapped order also give true.
    return mode.width != native.width() || mode.height != native.height();
}
