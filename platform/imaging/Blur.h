#pragma once

// Blurs of a whole pixel buffer whose edge pixels repeat for ever (an affine clamp), so the
// result keeps the buffer's size and a uniform buffer stays uniform to its edges.
//
// The Gaussian runs in time independent of sigma: small sigmas use a direct separable
// convolution with the sampled, normalised kernel; larger ones a fourth-order recursive filter
// (Deriche's causal + anti-causal sums of exponentials, run as two second-order sections each)
// whose start values are the filter's exact response to the repeated edge. Both stay within a
// small fraction of one 8-bit level of a true Gaussian.

#include "platform/imaging/PixelBuffer.h"

#include <array>
#include <memory>
#include <vector>

namespace imaging {

class LineFilter;

class Blur {
public:
    enum class Method {
        /// Direct convolution below kRecursiveFromSigma, recursive from there.
        Automatic,
        Direct,
        Recursive,
    };

    /// Sigma from which Automatic switches to the recursive filter.
    static constexpr double kRecursiveFromSigma = 2.5;
    /// Largest sigma we honour; larger values are treated as this one.
    static constexpr double kMaxSigma = 2048.0;

    /// Gaussian blur with standard deviation `sigma` pixels, in place. sigma <= 0 (or NaN)
    /// leaves the buffer unchanged.
    static void gaussian(PixelBuffer& buffer, double sigma, Method method = Method::Automatic);

    /// The one-dimensional filter gaussian() runs along rows and columns (see SeparableFilter),
    /// for code that runs the two passes itself; null for sigma <= 0 (or NaN).
    static std::unique_ptr<const LineFilter> gaussianLines(double sigma,
                                                           Method method = Method::Automatic);

    /// How far (in pixels) the Gaussian of `sigma` reaches in practice: beyond it the kernel's
    /// weight is negligible. 0 for sigma <= 0.
    static int gaussianReach(double sigma);

    /// The direct kernel's weights for offsets 0 ... gaussianReach(sigma): the sampled
    /// Gaussian normalised so that w0 + 2 (w1 + ... + w_reach) == 1. Empty for sigma <= 0.
    static std::vector<double> gaussianWeights(double sigma);

    /// Box blurs in sequence, in place: each pass averages the 2 r + 1 pixels around each pixel
    /// along rows and columns. Radii <= 0 are skipped.
    static void boxes(PixelBuffer& buffer, const std::array<int, 3>& radii);

    /// The radii of three box passes whose combined variance is closest to sigma^2.
    static std::array<int, 3> boxRadiiForSigma(double sigma);
};

} // namespace imaging
