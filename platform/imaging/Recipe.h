#pragma once

// An image recipe: an immutable value made of a source (shared, never modified) and an ordered
// list of operations with their parameters captured by value. Adding an operation returns a
// new recipe and leaves the old one as it was. Nothing is computed until render(), which runs
// on the calling thread (splitting large work over the worker pool) and touches no shared
// mutable state, so recipes can be handed between threads and rendered concurrently.

#include "platform/imaging/Extent.h"
#include "platform/imaging/Operation.h"
#include "platform/imaging/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace imaging {

class LineFilter;

class Recipe {
public:
    /// The empty image (empty extent; renders as nothing).
    Recipe();
    /// An image of the buffer's pixels at (0, 0). A null or empty buffer is the empty image.
    explicit Recipe(std::shared_ptr<const PixelBuffer> source);
    explicit Recipe(PixelBuffer source);
    /// An infinite image of one colour; crop it to give it a size.
    static Recipe constantColor(Rgba color);

    /// Where the result has pixels, known without rendering.
    Extent extent() const { return m_extents.back(); }
    const std::vector<Operation>& operations() const { return m_operations; }

    /// This recipe followed by `operation`. An operation with unusable parameters (not finite,
    /// a negative crop size, a gamma power <= 0...) is logged and left out.
    [[nodiscard]] Recipe applying(Operation operation) const;
    [[nodiscard]] Recipe clampedToExtent() const { return applying(AffineClamp{}); }
    [[nodiscard]] Recipe croppedTo(const IntRect& rect) const { return applying(Crop{rect}); }
    /// The blur of the adjustment chain: affine clamp, Gaussian blur of `sigma` pixels, crop
    /// back to the current extent. Keeps the extent; a uniform image stays uniform.
    [[nodiscard]] Recipe blurred(double sigma) const;

    /// The pixels of the whole extent (buffer pixel (0, 0) is extent().rect() origin). The
    /// empty image renders as the empty buffer; so does an infinite one, with a log line.
    PixelBuffer render() const;
    /// The pixels of `region` (image coordinates); pixels outside the extent are transparent.
    /// An empty region, or one over the pixel caps, gives the empty buffer.
    PixelBuffer render(const IntRect& region) const;
    /// The pixels of `region` written straight as 8-bit pixels (the conversion of
    /// PixelBuffer::toBytes), `stride` bytes from one row to the next. The work goes a band
    /// or a strip at a time, so no float buffer of the whole region is ever held; a blur at
    /// the end of the recipe keeps its intermediate rows at half precision (within a tenth of
    /// an 8-bit level). Returns false (and logs) for an empty region, a region over the pixel
    /// caps, `bytes` too small, or a buffer that could not be had.
    bool renderInto(const IntRect& region, std::span<std::uint8_t> bytes, std::size_t stride,
                    PixelFormat format) const;

private:
    using Source = std::variant<std::monostate, std::shared_ptr<const PixelBuffer>, Rgba>;

    Recipe(Source source, Extent extent);
    PixelBuffer evaluate(std::size_t count, const IntRect& region) const;
    PixelBuffer evaluateSource(const IntRect& region) const;
    /// The source's pixels when the source is a buffer (its extent starts at (0, 0)).
    const PixelBuffer* sourceBuffer() const;
    PixelBuffer evaluateControls(std::size_t index, const IntRect& region) const;
    PixelBuffer evaluateClamp(std::size_t index, const IntRect& region) const;
    PixelBuffer evaluateCrop(std::size_t index, const Crop& crop, const IntRect& region) const;
    PixelBuffer evaluateBlur(std::size_t index, double sigma, const IntRect& region) const;
    bool renderBands(const IntRect& region, std::span<std::uint8_t> bytes, std::size_t stride,
                     PixelFormat format) const;
    bool renderBlurBands(std::size_t blurIndex, double sigma, const IntRect& region,
                         std::span<std::uint8_t> bytes, std::size_t stride,
                         PixelFormat format) const;
    bool renderFixedBlurBands(std::size_t blurIndex, double sigma, const IntRect& region,
                              std::span<std::uint8_t> bytes, std::size_t stride,
                              PixelFormat format) const;
    bool blurPanel(std::size_t inputCount, const LineFilter& lines, const IntRect& panel,
                   const IntRect& needed, _Float16* rows, std::uint8_t* bytes, std::size_t stride,
                   PixelFormat format) const;

    Source m_source;
    std::vector<Operation> m_operations;
    /// m_extents[0] is the source's extent, m_extents[i + 1] the extent after operation i.
    std::vector<Extent> m_extents;
};

} // namespace imaging
