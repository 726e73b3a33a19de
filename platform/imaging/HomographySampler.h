#pragma once

// Resampling through a projective map (a 3x3 homography), for tilted and rotated
// previews that a fixed-point affine renderer cannot hold.

#include "platform/gfx/Image.h"
#include "platform/imaging/PixelBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace imaging {

/// A 3x3 matrix, row-major: (x, y) maps to ((m0 x + m1 y + m2) / w, (m3 x + m4 y + m5) / w)
/// with w = m6 x + m7 y + m8.
using Homography = std::array<double, 9>;

class HomographySampler {
public:
    enum class Prefilter {
        /// Where the map shrinks the source clearly (more than 1.25 source pixels per
        /// destination pixel along x or y), sample a box-filtered pyramid of the source,
        /// blending the two nearest levels, so that fine detail averages instead of aliasing.
        Automatic,
        /// As Automatic, but each pixel takes the one level nearest to its own instead of
        /// blending the two around it: about half the work, with slight steps where the level
        /// changes. For pictures that are in motion and soon drawn again.
        NearestLevel,
        /// Plain bilinear sampling everywhere.
        None,
    };

    /// A destination of `width` x `height` pixels whose pixel (x, y) takes the source at
    /// `destinationToSource` applied to its centre (x + 0.5, y + 0.5); source pixel (i, j) has
    /// its centre at (i + 0.5, j + 0.5). Sampling is bilinear, positions in double precision (the
    /// plain path blends the pixels in float, the prefiltered one in double); outside the
    /// source is transparent, and so is every pixel whose w is not positive (behind the eye) or
    /// whose coordinates are not finite.
    static PixelBuffer sample(const PixelBuffer& source, int width, int height,
                              const Homography& destinationToSource,
                              Prefilter prefilter = Prefilter::Automatic);

    /// The same map on 8-bit pixels, straight from an image to an image of `width` x `height`
    /// pixels at `scale`: coordinates in double precision, bilinear weights in 1/256 pixel
    /// steps, the same pyramid prefilter (of 8-bit levels), parallel strips. The source's
    /// orientation is applied first. The result is translucent; the null image when the
    /// source is null or the size is not allocatable.
    static gfx::Image sampleImage(const gfx::Image& source, int width, int height,
                                  const Homography& destinationToSource, double scale = 1,
                                  Prefilter prefilter = Prefilter::Automatic);

    /// The 8-bit sampling on raw premultiplied 32-bit words (Cairo ARGB32 or any layout with one
    /// byte per channel): `destination` holds `height` rows of `width` words,
    /// `destinationStride` words apart; the source rows are `sourceWidth` words long.
    static void sampleWords(const std::uint32_t* source, int sourceWidth, int sourceHeight,
                            std::uint32_t* destination, int width, int height,
                            std::size_t destinationStride, const Homography& destinationToSource,
                            Prefilter prefilter = Prefilter::Automatic);

    static Homography identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
    /// a * b: the map that applies b first, then a.
    static Homography multiply(const Homography& a, const Homography& b);
    /// The inverse map; nullopt when the matrix is singular or not finite.
    static std::optional<Homography> invert(const Homography& m);
};

/// An 8-bit source kept for sampling many times (a picture shown through a map that keeps
/// changing): the half-size levels the prefilter needs are made when first needed and kept, so
/// later samplings only pay for the destination's pixels. Copies share the levels; sampling
/// from several threads at once is safe.
class HomographySource {
public:
    /// Holds `image` (upright; its pixels are shared, not copied). The null image samples as
    /// transparent.
    explicit HomographySource(const gfx::Image& image);
    /// Raw premultiplied words, `width` to a row; they must outlive this source and its copies.
    HomographySource(const std::uint32_t* words, int width, int height);

    int width() const;
    int height() const;

    /// As HomographySampler::sampleWords, from this source.
    void sampleInto(
        std::uint32_t* destination, int width, int height, std::size_t destinationStride,
        const Homography& destinationToSource,
        HomographySampler::Prefilter prefilter = HomographySampler::Prefilter::Automatic) const;

private:
    struct Pyramid;
    std::shared_ptr<Pyramid> m_pyramid;
};

} // namespace imaging
