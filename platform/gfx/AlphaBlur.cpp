#include "platform/gfx/AlphaBlur.h"

#include "platform/base/Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace gfx::detail {

namespace {

/// Planes at least this large are blurred with the thread pool's help.
constexpr std::size_t kAlphaBlurParallelPixels = 64 * 1024;
/// Rows (or columns) per chunk of parallel work.
constexpr std::size_t kAlphaBlurChunk = 16;

/// Widths of three boxes whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> alphaBlurBoxWidths(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double m =
        (12 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4);
    const int small = static_cast<int>(std::lround(m));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i) {
        widths[i] = i < small ? lower : upper;
    }
    return widths;
}

/// Exact (sum + width / 2) / width for the sums a box can reach, by one multiplication.
struct AlphaBlurDivider {
    explicit AlphaBlurDivider(int width)
        : half(static_cast<std::uint32_t>(width / 2)),
          multiplier((std::uint64_t{1} << 32) / static_cast<std::uint64_t>(width) + 1) {}
    std::uint8_t operator()(std::uint32_t sum) const {
        return static_cast<std::uint8_t>((std::uint64_t{sum + half} * multiplier) >> 32);
    }
    std::uint32_t half;
    std::uint64_t multiplier;
};

/// One box pass along a row of `count` values from `in` to `out` (radius r, zeros outside).
void alphaBlurBoxRow(const std::uint8_t* in, std::uint8_t* out, int count, int r) {
    const AlphaBlurDivider divide(2 * r + 1);
    std::uint32_t sum = 0;
    for (int i = 0; i <= std::min(r, count - 1); ++i) {
        sum += in[i];
    }
    for (int i = 0; i < count; ++i) {
        out[i] = divide(sum);
        const int enter = i + r + 1;
        const int leave = i - r;
        if (enter < count) {
            sum += in[enter];
        }
        if (leave >= 0) {
            sum -= in[leave];
        }
    }
}

/// One box pass down columns [x0, x1) of a plane, from `in` to `out` (both `stride` apart),
/// row after row so that memory is read in order; `sums` holds one running sum per column.
void alphaBlurBoxColumns(const std::uint8_t* in, std::uint8_t* out, int x0, int x1, int height,
                         std::ptrdiff_t stride, int r, std::uint32_t* sums) {
    const AlphaBlurDivider divide(2 * r + 1);
    const int n = x1 - x0;
    std::fill(sums, sums + n, 0u);
    for (int y = 0; y <= std::min(r, height - 1); ++y) {
        const std::uint8_t* row = in + y * stride + x0;
        for (int i = 0; i < n; ++i) {
            sums[i] += row[i];
        }
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* target = out + y * stride + x0;
        for (int i = 0; i < n; ++i) {
            target[i] = divide(sums[i]);
        }
        const int enter = y + r + 1;
        const int leave = y - r;
        if (enter < height) {
            const std::uint8_t* row = in + enter * stride + x0;
            for (int i = 0; i < n; ++i) {
                sums[i] += row[i];
            }
        }
        if (leave >= 0) {
            const std::uint8_t* row = in + leave * stride + x0;
            for (int i = 0; i < n; ++i) {
                sums[i] -= row[i];
            }
        }
    }
}

/// Calls body(begin, end) over [0, count), on the pool when the plane is large.
void alphaBlurSpread(std::size_t count, std::size_t pixels,
                     const std::function<void(std::size_t, std::size_t)>& body) {
    if (pixels < kAlphaBlurParallelPixels) {
        body(0, count);
        return;
    }
    base::parallelFor(count, body, kAlphaBlurChunk);
}

/// The three-box blur of a plane, in place.
void alphaBlurBoxes(std::uint8_t* data, int width, int height, std::ptrdiff_t stride,
                    double sigma) {
    const auto widths = alphaBlurBoxWidths(sigma);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    alphaBlurSpread(static_cast<std::size_t>(height), pixels, [&](std::size_t y0, std::size_t y1) {
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(width));
        for (std::size_t y = y0; y < y1; ++y) {
            std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int w : widths) {
                alphaBlurBoxRow(row, scratch.data(), width, (w - 1) / 2);
                std::copy(scratch.begin(), scratch.end(), row);
            }
        }
    });
    // Columns: ping-pong between the plane and a copy, so each pass reads whole rows.
    std::vector<std::uint8_t> copy(static_cast<std::size_t>(stride) *
                                   static_cast<std::size_t>(height));
    alphaBlurSpread(static_cast<std::size_t>(width), pixels, [&](std::size_t x0, std::size_t x1) {
        std::vector<std::uint32_t> sums(x1 - x0);
        std::uint8_t* from = data;
        std::uint8_t* to = copy.data();
        for (int w : widths) {
            alphaBlurBoxColumns(from, to, static_cast<int>(x0), static_cast<int>(x1), height,
                                stride, (w - 1) / 2, sums.data());
            std::swap(from, to);
        }
        // Three passes leave the result in the copy.
        for (int y = 0; y < height; ++y) {
            const std::ptrdiff_t at = y * stride;
            std::copy(from + at + static_cast<std::ptrdiff_t>(x0),
                      from + at + static_cast<std::ptrdiff_t>(x1),
                      data + at + static_cast<std::ptrdiff_t>(x0));
        }
    });
}

} // namespace

void blurAlphaPlane(std::uint8_t* data, int width, int height, int stride, double sigma) {
    if (!(sigma >= 0.5) || width < 1 || height < 1) {
        return;
    }
    alphaBlurBoxes(data, width, height, stride, sigma);
}

} // namespace gfx::detail
