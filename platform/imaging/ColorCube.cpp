/*
 * Builds colour cubes as flat float tables, with red varying fastest, then green, then blue, and
 * maps colours through them by trilinear interpolation. The default constructor, identity and
 * fromData all end in the private constructor, which moves the table into a shared immutable
 * vector, so copies of a cube share one table. lookup reads that table with strides derived from
 * the size.
 */
#include "platform/imaging/ColorCube.h"

#include <algorithm>

namespace imaging {

ColorCube::ColorCube() : ColorCube(identity(kMinSize)) {}

ColorCube::ColorCube(int size, std::vector<float> rgb)
    : m_size(size), m_data(std::make_shared<const std::vector<float>>(std::move(rgb))) {}

ColorCube ColorCube::identity(int size) {
    size = std::clamp(size, kMinSize, kMaxSize);
    std::vector<float> rgb;
    rgb.reserve(static_cast<std::size_t>(size) * size * size * 3);
    // The clamp keeps size at 2 or more, so size - 1 is never zero; size 3 gives entries 0, 0.5
    // and 1.
    const float step = 1.0f / static_cast<float>(size - 1);
    // Blue outermost and red innermost give the red-fastest layout that fromData expects and
    // lookup's strides assume.
    for (int b = 0; b < size; ++b) {
        for (int g = 0; g < size; ++g) {
            for (int r = 0; r < size; ++r) {
                rgb.push_back(static_cast<float>(r) * step);
                rgb.push_back(static_cast<float>(g) * step);
                rgb.push_back(static_cast<float>(b) * step);
            }
        }
    }
    return ColorCube(size, std::move(rgb));
}

std::optional<ColorCube> ColorCube::fromData(int size, std::vector<float> rgb, std::string* error) {
    const auto fail = [&](const char* reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return std::nullopt;
    };
    if (size < kMinSize || size > kMaxSize) {
        return fail("a colour cube has 2 to 32 entries per side");
    }
    if (rgb.size() != static_cast<std::size_t>(size) * size * size * 3) {
        return fail("a colour cube of size N needs N^3 x 3 values");
    }
    // Comparisons with NaN are false, so NaN values are rejected as well.
    if (!std::all_of(rgb.begin(), rgb.end(), [](float v) { return v >= 0.0f && v <= 1.0f; })) {
        return fail("colour cube values must lie in [0, 1]");
    }
    return ColorCube(size, std::move(rgb));
}

void ColorCube::lookup(float r, float g, float b, float& outR, float& outG, float& outB) const {
    const std::vector<float>& table = *m_data;
    const int n = m_size;
    const float scale = static_cast<float>(n - 1);
    const auto split = [&](float v, int& index, float& t) {
        const float position = std::max(0.0f, std::min(v, 1.0f)) * scale;
        // The index is capped at n - 2 so that index + 1 stays inside the table. With n = 3 and v
        // = 1, position is 2, index is 1 and t is 1, which yields the last entry exactly.
        index = std::min(static_cast<int>(position), n - 2);
        t = position - static_cast<float>(index);
    };
    int ri = 0;
    int gi = 0;
    int bi = 0;
    float rt = 0.0f;
    float gt = 0.0f;
    float bt = 0.0f;
    split(r, ri, rt);
    split(g, gi, gt);
    split(b, bi, bt);
    // A green step skips n triples, and a blue step skips n rows of those.
    const std::size_t strideG = static_cast<std::size_t>(n) * 3;
    const std::size_t strideB = strideG * static_cast<std::size_t>(n);
    const float* base = table.data() + static_cast<std::size_t>(bi) * strideB +
                        static_cast<std::size_t>(gi) * strideG + static_cast<std::size_t>(ri) * 3;
    float result[3];
    for (int c = 0; c < 3; ++c) {
        const float c000 = base[c];
        const float c100 = base[3 + c];
        const float c010 = base[strideG + c];
        const float c110 = base[strideG + 3 + c];
        const float c001 = base[strideB + c];
        const float c101 = base[strideB + 3 + c];
        const float c011 = base[strideB + strideG + c];
        const float c111 = base[strideB + strideG + 3 + c];
        // Interpolates along red first, then green, then blue.
        const float c00 = c000 + (c100 - c000) * rt;
        const float c10 = c010 + (c110 - c010) * rt;
        const float c01 = c001 + (c101 - c001) * rt;
        const float c11 = c011 + (c111 - c011) * rt;
        const float c0 = c00 + (c10 - c00) * gt;
        const float c1 = c01 + (c11 - c01) * gt;
        result[c] = c0 + (c1 - c0) * bt;
    }
    outR = result[0];
    outG = result[1];
    outB = result[2];
}

} // namespace imaging
