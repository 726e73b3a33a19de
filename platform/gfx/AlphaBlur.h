#pragma once

// A Gaussian blur of an 8-bit alpha plane approximated by three box passes per direction (the
// cost does not depend on sigma). Values outside the plane count as 0. Shadows reach it through
// gfx::ShadowMask (SoftShadow.h), which decides whether a wide blur runs on a reduced mask.

#include <cstdint>

namespace gfx::detail {

void blurAlphaPlane(std::uint8_t* data, int width, int height, int stride, double sigma);

} // namespace gfx::detail
