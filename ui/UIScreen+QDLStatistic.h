#pragma once

// Screen queries: resolution in pixels and as text, point size, an adjusted scale, a value
// picked by screen height, orientation-aware sizes and the display-zoom test.

#include "platform/gfx/Geometry.h"
#include "platform/kit/Screen.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Interface orientations by their platform numbers.
enum class QDLInterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

/// Which side valueForSizeAttribute reads.
enum class QDLSizeAttribute { Width = 0, Height = 1 };

/// The main screen's current display mode size in pixels.
gfx::Size qdl_getResolutionSize();
/// That size as "<width>x<height>" (e.g. "750x1334").
std::string qdl_getResolution();
/// Parses "<width>x<height>" (each part read as a single-precision number, text that is no
/// number as 0); the zero size unless the text splits at 'x' into at least two parts.
gfx::Size qdl_getSizeResolutionFromStringResolustion(std::string_view text);
/// The main screen's display mode size in points, as (shorter side, longer side).
gfx::Size qdl_devicePointSize();

/// The screen's scale, except that a 3x screen 667 points high reports 2.
double qdl_scale(const kit::Screen& screen);

/// The index of the screen class of a bounds height: 480 -> 0, 568 -> 1, 667 -> 2, 736 -> 3,
/// any other height -> 0.
std::size_t qdl_screenHeightIndex(double height);

/// The element of `values` at the index of the screen's bounds height (qdl_screenHeightIndex);
/// nothing when `values` is too short.
template <class T>
std::optional<T> qdl_chooseValueForCurrentScreenFrom(const kit::Screen& screen,
                                                     const std::vector<T>& values) {
    const std::size_t index = qdl_screenHeightIndex(screen.bounds().height());
    if (index < values.size()) {
        return values[index];
    }
    return std::nullopt;
}

/// The bounds' (shorter, longer) sides for the portrait orientations, (longer, shorter) for any
/// other.
gfx::Size qdl_sizeForOrientation(const kit::Screen& screen, QDLInterfaceOrientation orientation);
double qdl_widthForOrientation(const kit::Screen& screen, QDLInterfaceOrientation orientation);
double qdl_heightForOrientation(const kit::Screen& screen, QDLInterfaceOrientation orientation);
/// The bounds' width or height. The bounds already follow the interface orientation, so the
/// orientation changes nothing.
double valueForSizeAttribute(const kit::Screen& screen, QDLSizeAttribute attribute,
                             QDLInterfaceOrientation orientation);
/// True when the current display mode differs from the native panel in width or height.
bool qdl_isZoomModeOn(const kit::Screen& screen);
