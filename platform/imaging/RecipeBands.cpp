// Rendering a recipe straight into 8-bit pixels, a band of rows or a strip of columns at a time.
//
// A whole-size float buffer is four times the 8-bit picture, and a blur needs two of them, so
// the full-resolution picture never goes through one:
// - without a blur, every band of rows is evaluated on its own (the operations are per pixel)
//   and written out at once; bands run on the worker pool;
// - a recipe ending in the chain's blur (clamp, Gaussian, crop back) runs the blur's two passes
//   itself: bands of the blur's input are evaluated and filtered along their rows into a buffer
//   of half floats (a quarter of the float size), then strips of columns are filtered down the
//   whole height and written out (a narrow blur into premultiplied bytes instead goes in 16-bit
//   fixed point, see FixedGaussian: bands of output rows, each from its input rows filtered
//   along the row into fixed-point rows, summed down the columns straight into bytes). Half
//   floats keep 11 significant bits, well below an 8-bit
//   step for values around [0, 1], and the range of any value a filter can produce;
// - any other recipe is rendered band by band with the margin its blurs need.

#include "platform/imaging/Recipe.h"

#include "platform/base/Log.h"
#include "platform/base/PageBlock.h"
#include "platform/base/Parallel.h"
#include "platform/imaging/Blur.h"
#include "platform/imaging/FixedGaussian.h"
#include "platform/imaging/SeparableFilter.h"
#include "platform/imaging/SimdSupport.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

namespace {

using RecipeBandsHalf = _Float16;

/// Pixels in one band of rows evaluated at once (a quarter megabyte of floats: every worker
/// holds a few such buffers at once).
constexpr std::size_t kRecipeBandsPixels = 16 * 1024;
/// Floats (4 per pixel) in one strip of columns of the blur's second pass.
constexpr std::size_t kRecipeBandsStripLanes = 64;
/// The narrowest panel of columns the blur's passes are split into.
constexpr int kRecipeBandsMinPanelWidth = 256;
/// Rows of a band of a recipe whose blurs are not at its end: at least this, and at least
/// twice the blurs' margin, so that the margin is not most of the work.
constexpr int kRecipeBandsMinHaloBandRows = 128;

TSN_IMAGING_VECTOR_CLONES
void recipeBandsToHalf(const float* __restrict in, RecipeBandsHalf* __restrict out,
                       std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<RecipeBandsHalf>(in[i]);
    }
}

// Rows `rows` of `lanes` halves each, `inStride` halves apart, into packed floats.
TSN_IMAGING_VECTOR_CLONES
void recipeBandsFromHalf(const RecipeBandsHalf* __restrict in, std::size_t inStride,
                         float* __restrict out, std::size_t lanes, std::size_t rows) {
    for (std::size_t y = 0; y < rows; ++y) {
        const RecipeBandsHalf* from = in + y * inStride;
        float* to = out + y * lanes;
        for (std::size_t i = 0; i < lanes; ++i) {
            to[i] = static_cast<float>(from[i]);
        }
    }
}

bool recipeBandsWithinCaps(const IntRect& region) {
    return region.isValid() && PixelBuffer::isValidSize(region.width, region.height);
}

/// Output rows per task of the fixed-point blur: each task evaluates the kernel's reach of
/// input rows above and below its own once more.
constexpr int kRecipeBandsFixedRowsPerTask = 64;
/// Output rows the fixed-point blur sums down the columns together (see
/// FixedGaussian::downColumns).
constexpr int kRecipeBandsFixedBatchRows = 8;

/// Rows per band of `width` pixels: about kRecipeBandsPixels, a whole number of row tiles.
int recipeBandsRows(int width) {
    const std::size_t rows = kRecipeBandsPixels / static_cast<std::size_t>(width);
    const std::size_t tiles = std::max<std::size_t>(1, rows / SeparableFilter::kTileRows);
    return static_cast<int>(tiles * SeparableFilter::kTileRows);
}

} // namespace

bool Recipe::renderInto(const IntRect& region, std::span<std::uint8_t> bytes, std::size_t stride,
                        PixelFormat format) const {
    if (region.isEmpty() || !recipeBandsWithinCaps(region)) {
        base::Log::warning("imaging", "recipe: 8-bit render region of " +
                                          std::to_string(region.width) + " x " +
                                          std::to_string(region.height) + " pixels refused");
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(region.width) * 4;
    if (stride < rowBytes ||
        bytes.size() < stride * static_cast<std::size_t>(region.height - 1) + rowBytes) {
        base::Log::warning("imaging", "recipe: stride or byte count too small for " +
                                          std::to_string(region.width) + " x " +
                                          std::to_string(region.height));
        return false;
    }
    // Crops at the end that keep all of the region change nothing in it.
    std::size_t count = m_operations.size();
    while (count > 0) {
        const auto* crop = std::get_if<Crop>(&m_operations[count - 1]);
        if (crop == nullptr || !crop->rect.contains(region)) {
            break;
        }
        --count;
    }
    if (count >= 2) {
        const auto* blur = std::get_if<GaussianBlur>(&m_operations[count - 1]);
        const Extent& clampInput = m_extents[count - 2];
        if (blur != nullptr && blur->sigma > 0.0 &&
            std::holds_alternative<AffineClamp>(m_operations[count - 2]) &&
            !clampInput.isInfinite() && !clampInput.isEmpty() &&
            clampInput.rect().contains(region)) {
            if (FixedGaussian::suits(blur->sigma, format)) {
                return renderFixedBlurBands(count - 1, blur->sigma, region, bytes, stride, format);
            }
            return renderBlurBands(count - 1, blur->sigma, region, bytes, stride, format);
        }
    }
    return renderBands(region, bytes, stride, format);
}

bool Recipe::renderBands(const IntRect& region, std::span<std::uint8_t> bytes, std::size_t stride,
                         PixelFormat format) const {
    int halo = 0;
    for (const Operation& operation : m_operations) {
        if (const auto* blur = std::get_if<GaussianBlur>(&operation)) {
            halo += Blur::gaussianReach(blur->sigma);
        }
    }
    const auto writeBand = [&](const IntRect& band) {
        const PixelBuffer pixels = evaluate(m_operations.size(), band);
        if (pixels.isEmpty()) {
            return false;
        }
        for (int y = 0; y < band.height; ++y) {
            PixelBuffer::writeBytes(pixels.row(y),
                                    bytes.data() +
                                        stride * static_cast<std::size_t>(band.y - region.y + y),
                                    band.width, format);
        }
        return true;
    };
    if (halo > 0) {
        // Each band recomputes its blurs' margin: few, tall bands, one after the other (each
        // spreads its own work over the pool).
        const int rows = std::max(kRecipeBandsMinHaloBandRows, 2 * halo);
        for (int y = region.y; y < region.bottom(); y += rows) {
            if (!writeBand({region.x, y, region.width, std::min(rows, region.bottom() - y)})) {
                return false;
            }
        }
        return true;
    }
    const int rows = recipeBandsRows(region.width);
    const std::size_t bands = static_cast<std::size_t>((region.height + rows - 1) / rows);
    std::atomic<bool> failed{false};
    base::parallelFor(bands, [&](std::size_t begin, std::size_t end) {
        for (std::size_t band = begin; band < end && !failed.load(); ++band) {
            const int y = region.y + static_cast<int>(band) * rows;
            if (!writeBand({region.x, y, region.width, std::min(rows, region.bottom() - y)})) {
                failed.store(true);
            }
        }
    });
    return !failed.load();
}

bool Recipe::renderBlurBands(std::size_t blurIndex, double sigma, const IntRect& region,
                             std::span<std::uint8_t> bytes, std::size_t stride,
                             PixelFormat format) const {
    const std::size_t inputCount = blurIndex - 1;
    const IntRect& input = m_extents[inputCount].rect();
    const int reach = Blur::gaussianReach(sigma);
    const auto lines = Blur::gaussianLines(sigma);
    // As evaluateBlur: the blur's own edge handling stands for the clamp, over the pixels of
    // the clamp's input within the blur's reach of the region.
    const IntRect whole = region.expanded(reach).intersected(input);
    if (!lines || !recipeBandsWithinCaps(whole)) {
        base::Log::warning("imaging", "recipe: blur region too large");
        return false;
    }
    // Panels of columns, each with the reach either side, keep the half-float rows to about
    // a half float picture when the reach is small beside the width.
    const int panels = region.width >= 8 * reach + 2 * kRecipeBandsMinPanelWidth ? 2 : 1;
    const int panelWidth = (region.width + panels - 1) / panels;
    const std::size_t capacity =
        static_cast<std::size_t>(std::min(panelWidth + 2 * reach, whole.width)) *
        PixelBuffer::kChannels * static_cast<std::size_t>(whole.height);
    // A large block: pages of their own, given back as soon as the render is done.
    const base::PageBlock rows(capacity * sizeof(RecipeBandsHalf));
    if (!rows) {
        base::Log::warning("imaging", "recipe: no memory for the blur's rows");
        return false;
    }
    for (int x = region.x; x < region.right(); x += panelWidth) {
        const IntRect panel{x, region.y, std::min(panelWidth, region.right() - x), region.height};
        const IntRect needed = panel.expanded(reach).intersected(input);
        if (!blurPanel(inputCount, *lines, panel, needed, rows.as<RecipeBandsHalf>(),
                       bytes.data() + static_cast<std::size_t>(x - region.x) * 4, stride, format)) {
            return false;
        }
    }
    return true;
}

bool Recipe::renderFixedBlurBands(std::size_t blurIndex, double sigma, const IntRect& region,
                                  std::span<std::uint8_t> bytes, std::size_t stride,
                                  PixelFormat format) const {
    const std::size_t inputCount = blurIndex - 1;
    const IntRect& input = m_extents[inputCount].rect();
    const FixedGaussian gaussian(sigma);
    const int reach = gaussian.reach();
    // As evaluateBlur: the blur's own edge handling stands for the clamp, over the pixels of
    // the clamp's input within the blur's reach of the region.
    const IntRect whole = region.expanded(reach).intersected(input);
    if (!recipeBandsWithinCaps(whole)) {
        base::Log::warning("imaging", "recipe: blur region too large");
        return false;
    }
    const std::size_t width = static_cast<std::size_t>(region.width);
    const std::size_t lanes = width * PixelBuffer::kChannels;
    const std::size_t first = static_cast<std::size_t>(region.x - whole.x);
    const int rowsPerTask = std::max(kRecipeBandsFixedRowsPerTask, 4 * reach);
    const int bandRows = recipeBandsRows(whole.width);
    const std::size_t tasks =
        static_cast<std::size_t>((region.height + rowsPerTask - 1) / rowsPerTask);
    const PixelBuffer* source = inputCount == 0 ? sourceBuffer() : nullptr;
    const std::optional<BytePixels> sourceBytes =
        source != nullptr ? source->sourceBytes() : std::nullopt;
    const bool premultipliedBytes =
        sourceBytes && (sourceBytes->format == PixelFormat::Rgba8Premultiplied ||
                        sourceBytes->format == PixelFormat::Bgra8Premultiplied);
    // The filtered rows hold nothing beyond 255 x 16 when they come from bytes.
    const bool byteRows = premultipliedBytes;
    // The filtered rows a sweep keeps: the kernel's height and a batch of output rows, a ring
    // that stays in the cache.
    const std::size_t ringRows = static_cast<std::size_t>(2 * reach + kRecipeBandsFixedBatchRows);
    // Rows of a power-of-two size would all fall in the same sets of the cache, which then
    // holds only a few of them: rows go an odd number of cache lines apart.
    const std::size_t pitch = (lanes + 31) / 32 * 32 + (lanes / 32 % 2 == 0 ? 32 : 0);
    std::atomic<bool> failed{false};
    base::parallelFor(tasks, [&](std::size_t begin, std::size_t end) {
        // One sweep down the output rows of all the tasks handed over together: each input row
        // is filtered along the row (region columns only) into the ring, and output rows are
        // summed down the columns a batch at a time as soon as the ring holds their rows. Every
        // row a sweep reads is written first: no need to clear the ring.
        const int y0 = region.y + static_cast<int>(begin) * rowsPerTask;
        const int y1 = std::min(region.bottom(), region.y + static_cast<int>(end) * rowsPerTask);
        const int top = std::max(whole.y, y0 - reach);
        const int bottom = std::min(whole.bottom(), y1 + reach);
        const std::unique_ptr<std::int16_t[]> ring(new std::int16_t[ringRows * pitch]);
        const auto slot = [&](int y) {
            return ring.get() + static_cast<std::size_t>(y - top) % ringRows * pitch;
        };
        std::vector<std::int16_t> scratch(
            gaussian.rowScratch(static_cast<std::size_t>(whole.width)));
        std::vector<const std::int16_t*> rows(ringRows);
        int next = y0;
        // Sums the output rows whose rows up to `filled` (exclusive) are in the ring, once a
        // whole batch is ready or the input has ended.
        const auto emit = [&](int filled) {
            const auto ready = [&](int y) {
                return y < y1 && std::min(y + reach, whole.bottom() - 1) < filled;
            };
            while (ready(next) &&
                   (filled == bottom || ready(next + kRecipeBandsFixedBatchRows - 1))) {
                int count = 0;
                while (count < kRecipeBandsFixedBatchRows && ready(next + count)) {
                    ++count;
                }
                // Beyond the clamp's input the edge rows repeat.
                for (int k = 0; k < count + 2 * reach; ++k) {
                    rows[static_cast<std::size_t>(k)] =
                        slot(std::clamp(next - reach + k, whole.y, whole.bottom() - 1));
                }
                gaussian.downColumns(rows.data(), static_cast<std::size_t>(count), width,
                                     bytes.data() +
                                         stride * static_cast<std::size_t>(next - region.y),
                                     stride, format, byteRows);
                next += count;
            }
        };
        // `row`: input row y from column whole.x on.
        const auto filter = [&](const float* row, int y) {
            gaussian.alongRow(row, static_cast<std::size_t>(whole.width), first, width, slot(y),
                              scratch.data());
            emit(y + 1);
        };
        // The blur straight over a buffer source reads its rows where they are: premultiplied
        // bytes as they stand, other bytes through floats a row at a time.
        if (sourceBytes && premultipliedBytes) {
            const bool bgr = sourceBytes->format == PixelFormat::Bgra8Premultiplied;
            for (int y = top; y < bottom; ++y) {
                gaussian.alongRowBytes(sourceBytes->row(y) + static_cast<std::size_t>(whole.x) * 4,
                                       bgr, static_cast<std::size_t>(whole.width), first, width,
                                       slot(y), scratch.data());
                emit(y + 1);
            }
            return;
        }
        if (sourceBytes) {
            std::vector<float> line(static_cast<std::size_t>(whole.width) * PixelBuffer::kChannels);
            for (int y = top; y < bottom; ++y) {
                PixelBuffer::readBytes(*sourceBytes, whole.x, y, whole.width, line.data());
                filter(line.data(), y);
            }
            return;
        }
        if (source != nullptr) {
            for (int y = top; y < bottom; ++y) {
                filter(source->row(y) + static_cast<std::size_t>(whole.x) * PixelBuffer::kChannels,
                       y);
            }
            return;
        }
        for (int y = top; y < bottom && !failed.load(); y += bandRows) {
            const int count = std::min(bandRows, bottom - y);
            const PixelBuffer pixels = evaluate(inputCount, {whole.x, y, whole.width, count});
            if (pixels.isEmpty()) {
                failed.store(true);
                return;
            }
            for (int k = 0; k < count; ++k) {
                filter(pixels.row(k), y + k);
            }
        }
    });
    return !failed.load();
}

bool Recipe::blurPanel(std::size_t inputCount, const LineFilter& lines, const IntRect& panel,
                       const IntRect& needed, _Float16* rows, std::uint8_t* bytes,
                       std::size_t stride, PixelFormat format) const {
    const std::size_t width = static_cast<std::size_t>(needed.width);
    const std::size_t height = static_cast<std::size_t>(needed.height);
    const std::size_t rowFloats = width * PixelBuffer::kChannels;

    // Along rows: bands of the input, each filtered row by row into the half-float rows.
    const int bandRows = recipeBandsRows(needed.width);
    const std::size_t bands =
        (height + static_cast<std::size_t>(bandRows) - 1) / static_cast<std::size_t>(bandRows);
    std::atomic<bool> failed{false};
    base::parallelFor(bands, [&](std::size_t begin, std::size_t end) {
        std::vector<float> scratch(SeparableFilter::rowTileScratchFloats(width));
        for (std::size_t band = begin; band < end && !failed.load(); ++band) {
            const int y0 = static_cast<int>(band) * bandRows;
            const int count = std::min(bandRows, needed.height - y0);
            PixelBuffer pixels =
                evaluate(inputCount, {needed.x, needed.y + y0, needed.width, count});
            if (pixels.isEmpty()) {
                failed.store(true);
                return;
            }
            for (int t = 0; t < count; t += static_cast<int>(SeparableFilter::kTileRows)) {
                const std::size_t tileRows = std::min<std::size_t>(
                    SeparableFilter::kTileRows, static_cast<std::size_t>(count - t));
                SeparableFilter::filterRowTile(pixels.row(t), rowFloats, pixels.row(t), rowFloats,
                                               width, tileRows, lines, scratch.data());
            }
            recipeBandsToHalf(pixels.data(), rows + static_cast<std::size_t>(y0) * rowFloats,
                              pixels.floatCount());
        }
    });
    if (failed.load()) {
        return false;
    }

    // Along columns: strips down the whole height, written out as they are done.
    const std::size_t strips = (rowFloats + kRecipeBandsStripLanes - 1) / kRecipeBandsStripLanes;
    base::parallelFor(strips, [&](std::size_t begin, std::size_t end) {
        std::vector<float> in(kRecipeBandsStripLanes * height);
        std::vector<float> out(kRecipeBandsStripLanes * height);
        for (std::size_t strip = begin; strip < end; ++strip) {
            const std::size_t offset = strip * kRecipeBandsStripLanes;
            const std::size_t lanes = std::min(kRecipeBandsStripLanes, rowFloats - offset);
            // The strip's pixels, in image coordinates, that the panel wants.
            const int firstX = std::max(panel.x, needed.x + static_cast<int>(offset / 4));
            const int endX =
                std::min(panel.right(), needed.x + static_cast<int>((offset + lanes) / 4));
            if (endX <= firstX) {
                continue;
            }
            recipeBandsFromHalf(rows + offset, rowFloats, in.data(), lanes, height);
            lines.run(in.data(), lanes, out.data(), lanes, height, lanes);
            const std::size_t skip =
                static_cast<std::size_t>(firstX - needed.x) * PixelBuffer::kChannels - offset;
            for (int y = panel.y; y < panel.bottom(); ++y) {
                PixelBuffer::writeBytes(out.data() +
                                            static_cast<std::size_t>(y - needed.y) * lanes + skip,
                                        bytes + stride * static_cast<std::size_t>(y - panel.y) +
                                            static_cast<std::size_t>(firstX - panel.x) * 4,
                                        endX - firstX, format);
            }
        }
    });
    return true;
}

} // namespace imaging
