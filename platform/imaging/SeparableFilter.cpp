#include "platform/imaging/SeparableFilter.h"

#include "platform/base/Parallel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr std::size_t kSeparablePixelsPerTask = 32 * 1024;
constexpr std::size_t kSeparableChannels = PixelBuffer::kChannels;

} // namespace

void SeparableFilter::apply(PixelBuffer& buffer, const LineFilter& alongRows,
                            const LineFilter& alongColumns) {
    if (buffer.isEmpty()) {
        return;
    }
    const std::size_t width = static_cast<std::size_t>(buffer.width());
    const std::size_t height = static_cast<std::size_t>(buffer.height());
    const std::size_t rowFloats = buffer.rowFloats();
    PixelBuffer rows = PixelBuffer::uninitialized(buffer.width(), buffer.height());

    // Along rows, a tile of kTileRows rows at a time.
    const std::size_t tiles = (height + kTileRows - 1) / kTileRows;
    base::parallelFor(
        tiles,
        [&buffer, &rows, &alongRows, width, height, rowFloats](std::size_t begin, std::size_t end) {
            std::vector<float> scratch(rowTileScratchFloats(width));
            for (std::size_t tile = begin; tile < end; ++tile) {
                const std::size_t y0 = tile * kTileRows;
                filterRowTile(buffer.row(static_cast<int>(y0)), rowFloats,
                              rows.row(static_cast<int>(y0)), rowFloats, width,
                              std::min(kTileRows, height - y0), alongRows, scratch.data());
            }
        },
        std::max<std::size_t>(1, kSeparablePixelsPerTask / (kTileRows * width)));

    // Along columns: strips of a row are the lanes; rows are the positions.
    const std::size_t strips = (rowFloats + kMaxLanes - 1) / kMaxLanes;
    base::parallelFor(
        strips,
        [&buffer, &rows, &alongColumns, rowFloats, height](std::size_t begin, std::size_t end) {
            for (std::size_t strip = begin; strip < end; ++strip) {
                const std::size_t offset = strip * kMaxLanes;
                const std::size_t lanes = std::min(kMaxLanes, rowFloats - offset);
                alongColumns.run(rows.data() + offset, rowFloats, buffer.data() + offset, rowFloats,
                                 height, lanes);
            }
        },
        std::max<std::size_t>(1, kSeparablePixelsPerTask * kSeparableChannels / (kMaxLanes * height)));
}

void SeparableFilter::filterRowTile(const float* in, std::size_t inStride, float* out,
                                    std::size_t outStride, std::size_t width, std::size_t count,
                                    const LineFilter& alongRows, float* scratch) {
    // Gather the rows into a transposed tile (value x of lane k * 4 + c is channel c of pixel x
    // in row k), filter, scatter back.
    const std::size_t lanes = count * kSeparableChannels;
    float* tileIn = scratch;
    float* tileOut = scratch + width * kTileRows * kSeparableChannels;
    // Pixel x of each row moves between x * 4 in the row and x * lanes in the tile.
    const auto movePixels = [width](const float* from, std::size_t fromStep, float* to,
                                    std::size_t toStep) {
        for (std::size_t x = 0; x < width; ++x) {
            std::memcpy(to + x * toStep, from + x * fromStep, kSeparableChannels * sizeof(float));
        }
    };
    for (std::size_t k = 0; k < count; ++k) {
        movePixels(in + k * inStride, kSeparableChannels, tileIn + k * kSeparableChannels, lanes);
    }
    alongRows.run(tileIn, lanes, tileOut, lanes, width, lanes);
    for (std::size_t k = 0; k < count; ++k) {
        movePixels(tileOut + k * kSeparableChannels, lanes, out + k * outStride,
                   kSeparableChannels);
    }
}

} // namespace imaging
