#pragma once

// The operations a Recipe can hold, each with its parameters captured by value. Colour
// operations work per pixel on un-premultiplied RGB (alpha unchanged unless the operation
// says otherwise) and never clamp: clamping happens once, at the 8-bit end. A neutral
// operation (or neutral stage of ColorControls) is skipped entirely, so default settings are a
// bit-exact identity.

#include "platform/imaging/ColorCube.h"
#include "platform/imaging/Extent.h"
#include "platform/imaging/ToneCurve.h"

#include <array>
#include <variant>

namespace imaging {

/// Contrast, brightness and saturation, applied in this order:
///   contrast:   c' = (c - 0.5) * contrast + 0.5        (neutral 1)
///   brightness: c' = c + brightness                     (neutral 0)
///   saturation: c' = L + saturation * (c - L),
///               L = 0.2125 R + 0.7154 G + 0.0721 B      (neutral 1)
/// The adjustment sliders map to these as contrast = value + 0.5 and
/// brightness = float((value - 0.5) * 0.5).
struct ColorControls {
    float contrast = 1.0f;
    float brightness = 0.0f;
    float saturation = 1.0f;
    bool operator==(const ColorControls&) const = default;
};

/// out = M * (r, g, b, a, 1) on un-premultiplied values, rows R, G, B, A of five numbers
/// (four weights and a bias); the result is premultiplied by its new alpha.
struct ColorMatrix {
    std::array<float, 20> m{1, 0, 0, 0, 0, //
                            0, 1, 0, 0, 0, //
                            0, 0, 1, 0, 0, //
                            0, 0, 0, 1, 0};
    bool isIdentity() const { return *this == ColorMatrix{}; }
    bool operator==(const ColorMatrix&) const = default;
};

/// c' = c * 2^ev.
struct Exposure {
    float ev = 0.0f;
    bool operator==(const Exposure&) const = default;
};

/// c' = c^power (sign kept for negative values).
struct Gamma {
    float power = 1.0f;
    bool operator==(const Gamma&) const = default;
};

/// Each channel through a tone curve (inputs clamped to [0, 1] for the lookup).
struct ToneCurveOperation {
    ToneCurve curve;
    bool operator==(const ToneCurveOperation&) const = default;
};

/// A brown tone: c' = c + intensity * (S c - c) with the sepia matrix S
///   R = .393 r + .769 g + .189 b;  G = .349 r + .686 g + .168 b;  B = .272 r + .534 g + .131 b.
struct Sepia {
    float intensity = 1.0f;
    bool operator==(const Sepia&) const = default;
};

/// Darkens (intensity > 0) or lightens (< 0) towards the corners: c' = c * (1 - intensity * s)
/// with s = smoothstep(radius / 2, radius, d) and d the distance of the pixel centre from the
/// centre of the input extent, in units of the extent's half-diagonal (corners at 1). An
/// infinite input has no centre and passes unchanged.
struct Vignette {
    float radius = 1.0f;
    float intensity = 0.0f;
    bool operator==(const Vignette&) const = default;
};

/// RGB through a colour cube (trilinear), alpha unchanged.
struct ColorCubeOperation {
    ColorCube cube;
    bool operator==(const ColorCubeOperation&) const = default;
};

/// A Gaussian blur with standard deviation `sigma` pixels. On a finite image the transparent
/// surroundings blur in and the extent grows by the kernel's reach; on an infinite image
/// (clamped, constant colour) the extent stays infinite. Recipe::blurred wraps it as
/// clamp -> blur -> crop, which keeps the extent and edge colours.
struct GaussianBlur {
    double sigma = 0.0;
    bool operator==(const GaussianBlur&) const = default;
};

/// Edge pixels repeat for ever: the extent becomes infinite.
struct AffineClamp {
    bool operator==(const AffineClamp&) const = default;
};

/// The extent intersected with `rect`.
struct Crop {
    IntRect rect;
    bool operator==(const Crop&) const = default;
};

using Operation =
    std::variant<ColorControls, ColorMatrix, Exposure, Gamma, ToneCurveOperation, Sepia, Vignette,
                 ColorCubeOperation, GaussianBlur, AffineClamp, Crop>;

} // namespace imaging
