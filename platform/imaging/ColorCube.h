#pragma once

// A colour lookup cube: an N x N x N table of RGB colours indexed by the input colour and
// interpolated trilinearly.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

class ColorCube {
public:
    static constexpr int kMinSize = 2;
    static constexpr int kMaxSize = 32;

    /// The identity cube of size 2.
    ColorCube();

    /// A cube of `size` entries per side from `rgb`: size^3 RGB triples (3 floats each), red
    /// varying fastest, then green, then blue; every value in [0, 1]. Returns nullopt with a
    /// reason in `error` when the size or data are out of bounds.
    static std::optional<ColorCube> fromData(int size, std::vector<float> rgb,
                                             std::string* error = nullptr);
    /// The cube that maps every colour to itself.
    static ColorCube identity(int size);

    int size() const { return m_size; }
    const std::vector<float>& data() const { return *m_data; }

    /// The mapped colour of a straight RGB colour (inputs clamped to [0, 1]).
    void lookup(float r, float g, float b, float& outR, float& outG, float& outB) const;

    bool operator==(const ColorCube& other) const {
        return m_size == other.m_size && *m_data == *other.m_data;
    }

private:
    ColorCube(int size, std::vector<float> rgb);

    int m_size = 0;
    std::shared_ptr<const std::vector<float>> m_data;
};

} // namespace imaging
