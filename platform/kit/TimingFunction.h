#pragma once

// The pacing of an animation (the stand-in for a CAMediaTimingFunction): a cubic Bézier from
// (0, 0) to (1, 1) with two control points. evaluate(x) solves x(t) = x for the curve
// parameter t (Newton steps, then bisection when they do not converge) and answers y(t).

namespace kit {

class TimingFunction {
public:
    /// Linear.
    TimingFunction() = default;
    /// Control points (x1, y1) and (x2, y2); x1 and x2 are clamped to [0, 1].
    TimingFunction(double x1, double y1, double x2, double y2);

    static TimingFunction linear() { return {}; }
    static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    /// The curve implicit actions and view animations use when none is given.
    static TimingFunction defaultFunction() { return {0.25, 0.1, 0.25, 1}; }

    /// The eased progress for a linear progress `x` (clamped to [0, 1]).
    double evaluate(double x) const;
    /// The curve's point at parameter t, for tests and tools.
    double curveX(double t) const;
    double curveY(double t) const;

    double x1() const { return m_x1; }
    double y1() const { return m_y1; }
    double x2() const { return m_x2; }
    double y2() const { return m_y2; }

    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

private:
    double solveParameter(double x) const;

    double m_x1 = 0;
    double m_y1 = 0;
    double m_x2 = 1;
    double m_y2 = 1;
};

} // namespace kit
