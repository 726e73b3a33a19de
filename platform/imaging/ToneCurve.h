#pragma once

// A tone curve: a smooth monotone map of each colour channel through a few control points.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

class ToneCurve {
public:
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
        bool operator==(const Point&) const = default;
    };

    static constexpr std::size_t kMinPoints = 2;
    static constexpr std::size_t kMaxPoints = 16;
    /// Samples of the lookup table over [0, 1] (linear interpolation between them).
    static constexpr std::size_t kTableSize = 4096;

    /// The identity curve (0, 0) - (1, 1).
    ToneCurve();

    /// A curve through `points`: x strictly increasing, x and y in [0, 1], between kMinPoints
    /// and kMaxPoints of them. The curve is a monotone cubic (Fritsch-Carlson), so it never
    /// overshoots between points; inputs left of the first point map to its y, inputs right of
    /// the last to its y. Returns nullopt with a reason in `error` for bad points.
    static std::optional<ToneCurve> fromPoints(std::vector<Point> points,
                                               std::string* error = nullptr);

    const std::vector<Point>& points() const { return m_points; }
    /// True when every point lies on y = x (the curve changes nothing).
    bool isIdentity() const;

    /// The curve at x, exactly (no table).
    float evaluate(float x) const;
    /// The curve at x through the lookup table (what the filter uses).
    float lookup(float x) const;

    bool operator==(const ToneCurve& other) const { return m_points == other.m_points; }

private:
    void build();

    std::vector<Point> m_points;
    std::vector<float> m_tangents;
    std::shared_ptr<const std::vector<float>> m_table;
};

} // namespace imaging
