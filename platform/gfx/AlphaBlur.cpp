#include "platform/gfx/AlphaBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace gfx::detail {

namespace {

/// Widths of three boxes whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> boxWidths(double sigma) {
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

/// One box pass over `count` values from `in` to `out` (radius r, zeros outside).
void boxLine(const std::uint8_t* in, std::uint8_t* out, int count, int r) {
    const int width = 2 * r + 1;
    int sum = 0;
    for (int i = 0; i <= std::min(r, count - 1); ++i) {
        sum += in[i];
    }
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>((sum + width / 2) / width);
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

void blurLine(std::uint8_t* line, std::uint8_t* scratch, int count,
              const std::array<int, 3>& widths) {
    for (int w : widths) {
        boxLine(line, scratch, count, (w - 1) / 2);
        std::copy(scratch, scratch + count, line);
    }
}

} // namespace

void blurAlphaPlane(std::uint8_t* data, int width, int height, int stride, double sigma) {
    if (!(sigma >= 0.5) || width < 1 || height < 1) {
        return;
    }
    const auto widths = boxWidths(sigma);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(width, height)));
    std::vector<std::uint8_t> scratch(line.size());
    for (int y = 0; y < height; ++y) {
        blurLine(data + static_cast<std::ptrdiff_t>(y) * stride, scratch.data(), width, widths);
    }
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            line[static_cast<std::size_t>(y)] = data[static_cast<std::ptrdiff_t>(y) * stride + x];
        }
        blurLine(line.data(), scratch.data(), height, widths);
        for (int y = 0; y < height; ++y) {
            data[static_cast<std::ptrdiff_t>(y) * stride + x] = line[static_cast<std::size_t>(y)];
        }
    }
}

} // namespace gfx::detail
