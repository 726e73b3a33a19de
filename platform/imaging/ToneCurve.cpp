/*
 * Builds a monotone cubic curve through checked control points and samples it into a lookup table.
 * fromPoints validates the points and calls build, which computes Fritsch-Carlson tangents and
 * fills kTableSize samples through evaluate. evaluate solves the Hermite segment that holds x, and
 * lookup interpolates linearly between table samples. build must run after every change to
 * m_points, because evaluate reads m_tangents and lookup reads m_table. The table sits behind a
 * shared_ptr to const, so copies of a curve share one table.
 */
#include "platform/imaging/ToneCurve.h"

#include <algorithm>
#include <cmath>

namespace imaging {

// build runs here as well, so lookup has a table even for the identity curve.
ToneCurve::ToneCurve() : m_points{{0.0f, 0.0f}, {1.0f, 1.0f}} {
    build();
}

std::optional<ToneCurve> ToneCurve::fromPoints(std::vector<Point> points, std::string* error) {
    const auto fail = [&](const char* reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return std::nullopt;
    };
    // The size is checked first, so build always sees at least two points; it indexes secant[n -
    // 2].
    if (points.size() < kMinPoints || points.size() > kMaxPoints) {
        return fail("a tone curve needs 2 to 16 points");
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        // The negated form also rejects NaN coordinates.
        if (!(p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f)) {
            return fail("tone curve points must lie in [0, 1]");
        }
        // Strictly increasing x keeps every segment width nonzero and rejects duplicate x values.
        if (i > 0 && !(p.x > points[i - 1].x)) {
            return fail("tone curve points must have strictly increasing x");
        }
    }
    ToneCurve curve;
    curve.m_points = std::move(points);
    curve.build();
    return curve;
}

bool ToneCurve::isIdentity() const {
    return std::all_of(m_points.begin(), m_points.end(), [](const Point& p) { return p.x == p.y; });
}

void ToneCurve::build() {
    // Fritsch-Carlson: secant slopes, tangents as their average (zero at a change of
    // direction), then limited so that each segment stays monotone.
    const std::size_t n = m_points.size();
    std::vector<double> secant(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        secant[i] = (static_cast<double>(m_points[i + 1].y) - m_points[i].y) /
                    (static_cast<double>(m_points[i + 1].x) - m_points[i].x);
    }
    std::vector<double> tangent(n);
    tangent[0] = secant[0];
    tangent[n - 1] = secant[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // Secants of opposite sign, or a zero secant, mark a local extremum, so the tangent there
        // is flat; secants 1 and 3 give a tangent of 2.
        tangent[i] = (secant[i - 1] * secant[i] <= 0.0) ? 0.0 : (secant[i - 1] + secant[i]) / 2.0;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // A level segment gets flat tangents at both ends, so it stays exactly level.
        if (secant[i] == 0.0) {
            tangent[i] = 0.0;
            tangent[i + 1] = 0.0;
            continue;
        }
        const double alpha = tangent[i] / secant[i];
        const double beta = tangent[i + 1] / secant[i];
        const double length = alpha * alpha + beta * beta;
        // Keeping (alpha, beta) within radius 3 keeps the segment monotone; alpha = beta = 3 gives
        // length 18 and tau about 0.707, which scales both to about 2.12.
        if (length > 9.0) {
            const double tau = 3.0 / std::sqrt(length);
            tangent[i] = tau * alpha * secant[i];
            tangent[i + 1] = tau * beta * secant[i];
        }
    }
    m_tangents.assign(tangent.begin(), tangent.end());

    auto table = std::make_shared<std::vector<float>>(kTableSize);
    for (std::size_t i = 0; i < kTableSize; ++i) {
        (*table)[i] = evaluate(static_cast<float>(static_cast<double>(i) / (kTableSize - 1)));
    }
    m_table = std::move(table);
}

float ToneCurve::evaluate(float x) const {
    const Point& first = m_points.front();
    const Point& last = m_points.back();
    // The negated comparison sends NaN to the first point's y.
    if (!(x > first.x)) {
        return first.y;
    }
    if (x >= last.x) {
        return last.y;
    }
    const auto upper = std::upper_bound(m_points.begin(), m_points.end(), x,
                                        [](float value, const Point& p) { return value < p.x; });
    // The range checks above place upper after the first point and at or before the last, so i and
    // i + 1 are valid.
    const std::size_t i = static_cast<std::size_t>(upper - m_points.begin()) - 1;
    const double x0 = m_points[i].x;
    const double x1 = m_points[i + 1].x;
    const double h = x1 - x0;
    const double t = (x - x0) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1;
    const double h10 = t3 - 2 * t2 + t;
    const double h01 = -2 * t3 + 3 * t2;
    const double h11 = t3 - t2;
    return static_cast<float>(h00 * m_points[i].y + h10 * h * m_tangents[i] +
                              h01 * m_points[i + 1].y + h11 * h * m_tangents[i + 1]);
}

float ToneCurve::lookup(float x) const {
    const std::vector<float>& table = *m_table;
    const float position = std::max(0.0f, std::min(x, 1.0f)) * static_cast<float>(kTableSize - 1);
    // Capping the index lets x = 1 use the last interval with t = 1 without reading past the end;
    // x = 0.5 gives position 2047.5, index 2047 and t = 0.5.
    const std::size_t index = std::min(static_cast<std::size_t>(position), kTableSize - 2);
    const float t = position - static_cast<float>(index);
    return table[index] + (table[index + 1] - table[index]) * t;
}

} // namespace imaging
