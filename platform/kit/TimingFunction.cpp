/*
 * Evaluates a cubic Bézier easing curve through (0, 0) and (1, 1). evaluate turns a progress x
 * into the curve parameter t by inverting x(t) in solveParameter, then returns y(t). Both
 * coordinates use the same polynomial, fed the matching control values.
 */
#include "platform/kit/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

/// One coordinate of the Bézier from 0 to 1 with control values a and b.
double bezier(double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

double bezierDerivative(double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

constexpr double kEpsilon = 1e-9;

} // namespace

// Non-finite values fall back to the linear defaults; only the x values are clamped, so y may
// leave [0, 1] for curves that overshoot.
TimingFunction::TimingFunction(double x1, double y1, double x2, double y2)
    : m_x1(std::clamp(std::isfinite(x1) ? x1 : 0.0, 0.0, 1.0)), m_y1(std::isfinite(y1) ? y1 : 0),
      m_x2(std::clamp(std::isfinite(x2) ? x2 : 1.0, 0.0, 1.0)), m_y2(std::isfinite(y2) ? y2 : 1) {}

double TimingFunction::curveX(double t) const {
    return bezier(m_x1, m_x2, t);
}

double TimingFunction::curveY(double t) const {
    return bezier(m_y1, m_y2, t);
}

double TimingFunction::solveParameter(double x) const {
    // Newton from t = x; x(t) is monotonic because the control x values lie in [0, 1].
    double t = x;
    // Newton gives up on a near-flat slope or on a step that leaves [0, 1], and the bisection
    // below takes over.
    for (int i = 0; i < 8; ++i) {
        const double error = curveX(t) - x;
        if (std::abs(error) < kEpsilon) {
            return t;
        }
        const double slope = bezierDerivative(m_x1, m_x2, t);
        if (std::abs(slope) < 1e-6) {
            break;
        }
        t -= error / slope;
        if (t < 0 || t > 1) {
            break;
        }
    }
    double low = 0;
    double high = 1;
    t = x;
    // Bisection on [0, 1] starting from t = x, which works because x(t) rises monotonically.
    for (int i = 0; i < 64; ++i) {
        const double value = curveX(t);
        if (std::abs(value - x) < kEpsilon) {
            break;
        }
        if (value < x) {
            low = t;
        } else {
            high = t;
        }
        t = (low + high) / 2;
    }
    return t;
}

double TimingFunction::evaluate(double x) const {
    // Also sends NaN to 0.
    if (!(x > 0)) {
        return 0;
    }
    if (x >= 1) {
        return 1;
    }
    // Control points on the diagonal make y(t) equal x(t), so the input is the answer. Example:
    // easeInEaseOut at 0.5 gives x(0.5) = 0.5, so Newton returns t = 0.5 at once, and y(0.5) =
    // 0.5.
    if (m_x1 == m_y1 && m_x2 == m_y2) {
        return x;
    }
    return curveY(solveParameter(x));
}

} // namespace kit
