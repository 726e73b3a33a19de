/*
 * Builds and queries path values as a list of MoveTo, LineTo, CurveTo and Close elements, with
 * m_subpathStart, m_hasCurrent and m_closed tracking where the pen is. The builders (shapes, arcs,
 * quadTo, addPath, transformed) all go through moveTo, lineTo, curveTo and closePath, which drop
 * non-finite points and, through beginDrawing, make sure drawing elements follow a MoveTo. Arcs,
 * rounded corners and ellipses become cubics. bounds, flattened and contains each walk the
 * elements while carrying the current point; contains flattens curves into polylines and sums
 * signed edge crossings.
 */
#include "platform/gfx/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gfx {

namespace {

// Caps every arc sweep at one full turn in normalizedArcEnd.
constexpr double kTwoPi = 2 * std::numbers::pi;
// Control-point distance of a quarter circle drawn as one cubic (unit radius).
constexpr double kQuarterKappa = 0.5522847498307936;

// currentPoint only calls this while m_closed is false, so the last element is then never a Close.
Point endPoint(const Path::Element& e) {
    return e.type == Path::ElementType::CurveTo ? e.points[2] : e.points[0];
}

// Appends only points after p0, which the caller must already have put in `out`; 0.5 splits give
// at most 2^16 points per curve because of the depth cap.
void flattenCubic(Point p0, Point p1, Point p2, Point p3, double tolerance, int depth,
                  std::vector<Point>& out) {
    // Flat enough when both control points lie within tolerance of the chord.
    const double dx = p3.x - p0.x;
    const double dy = p3.y - p0.y;
    // Each cross product is a control point's distance from the chord times the chord length, so
    // the squared test below means d1 + d2 <= tolerance without a square root.
    const double d1 = std::abs((p1.x - p3.x) * dy - (p1.y - p3.y) * dx);
    const double d2 = std::abs((p2.x - p3.x) * dy - (p2.y - p3.y) * dx);
    const double chord2 = dx * dx + dy * dy;
    const bool flat = chord2 > 0 ? (d1 + d2) * (d1 + d2) <= tolerance * tolerance * chord2
                                 : distance(p0, p1) + distance(p0, p2) <= tolerance;
    if (flat || depth >= 16) {
        out.push_back(p3);
        return;
    }
    // Splits at t = 0.5 by de Casteljau; the left half goes first so points come out in order
    // along the curve.
    const Point p01 = (p0 + p1) * 0.5;
    const Point p12 = (p1 + p2) * 0.5;
    const Point p23 = (p2 + p3) * 0.5;
    const Point p012 = (p01 + p12) * 0.5;
    const Point p123 = (p12 + p23) * 0.5;
    const Point mid = (p012 + p123) * 0.5;
    flattenCubic(p0, p01, p012, mid, tolerance, depth + 1, out);
    flattenCubic(mid, p123, p23, p3, tolerance, depth + 1, out);
}

/// Roots in (0, 1) of the derivative of one coordinate of a cubic.
void cubicExtrema(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
    // The derivative of the cubic is a t^2 + b t + c. For 0, 1, 1, 0: a = 0, b = -6, c = 3, so the
    // linear case gives t = 0.5.
    const double a = 3 * (-p0 + 3 * p1 - 3 * p2 + p3);
    const double b = 6 * (p0 - 2 * p1 + p2);
    const double c = 3 * (p1 - p0);
    auto add = [&ts](double t) {
        if (t > 0 && t < 1) {
            ts.push_back(t);
        }
    };
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) {
            add(-c / b);
        }
        return;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) {
        return;
    }
    const double root = std::sqrt(disc);
    // Only roots strictly inside (0, 1) are kept; bounds includes the end points itself.
    add((-b + root) / (2 * a));
    add((-b - root) / (2 * a));
}

Point cubicAt(Point p0, Point p1, Point p2, Point p3, double t) {
    const double u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

} // namespace

// Clockwise from 0 to -pi/2: fmod gives -pi/2, plus 2 pi gives 3 pi/2, a three-quarter turn. An
// end of 3 pi is cut to 2 pi. Non-finite input returns `start`, an empty sweep.
double normalizedArcEnd(double start, double end, ArcDirection direction) {
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return start;
    }
    if (direction == ArcDirection::Clockwise) {
        if (end < start) {
            end = start + std::fmod(end - start, kTwoPi) + kTwoPi;
            if (end < start) { // fmod rounding
                end = start;
            }
        }
        return std::min(end, start + kTwoPi);
    }
    if (end > start) {
        end = start + std::fmod(end - start, kTwoPi) - kTwoPi;
        if (end > start) {
            end = start;
        }
    }
    return std::max(end, start - kTwoPi);
}

Path Path::rect(const Rect& r) {
    Path p;
    p.addRect(r);
    return p;
}

Path Path::roundedRect(const Rect& r, double cornerRadius) {
    Path p;
    p.addRoundedRect(r, cornerRadius);
    return p;
}

Path Path::ellipse(const Rect& r) {
    Path p;
    p.addEllipse(r);
    return p;
}

void Path::moveTo(Point p) {
    if (!p.isFinite()) {
        return;
    }
    // Collapsing consecutive moves keeps sub-paths from being empty.
    if (!m_elements.empty() && m_elements.back().type == ElementType::MoveTo) {
        m_elements.back().points[0] = p; // a second move replaces a lone one
    } else {
        m_elements.push_back({ElementType::MoveTo, {p, Point(), Point()}});
    }
    m_subpathStart = p;
    m_hasCurrent = true;
    m_closed = false;
}

// After a close the pen sits at the sub-path start, so a MoveTo there is re-emitted; flattened and
// bounds then see each sub-path begin with its own MoveTo.
void Path::beginDrawing(Point start) {
    if (!m_hasCurrent) {
        moveTo(start);
    } else if (m_closed) {
        m_elements.push_back({ElementType::MoveTo, {m_subpathStart, Point(), Point()}});
        m_closed = false;
    }
}

void Path::lineTo(Point p) {
    if (!p.isFinite()) {
        return;
    }
    beginDrawing(p);
    m_elements.push_back({ElementType::LineTo, {p, Point(), Point()}});
}

void Path::curveTo(Point control1, Point control2, Point end) {
    if (!control1.isFinite() || !control2.isFinite() || !end.isFinite()) {
        return;
    }
    beginDrawing(control1);
    m_elements.push_back({ElementType::CurveTo, {control1, control2, end}});
}

void Path::quadTo(Point control, Point end) {
    if (!control.isFinite() || !end.isFinite()) {
        return;
    }
    // Places the cubic's controls two thirds of the way towards the quadratic control. From (0,0)
    // with control (3,0) to (3,3): controls (2,0) and (3,1).
    const Point start = currentPoint().value_or(control);
    curveTo(start + (control - start) * (2.0 / 3.0), end + (control - end) * (2.0 / 3.0), end);
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle,
                  ArcDirection direction) {
    if (!center.isFinite() || !std::isfinite(radius) || !std::isfinite(startAngle) ||
        !std::isfinite(endAngle)) {
        return;
    }
    radius = std::abs(radius);
    const double end = normalizedArcEnd(startAngle, endAngle, direction);
    const Point first = center + Point(std::cos(startAngle), std::sin(startAngle)) * radius;
    const auto current = currentPoint();
    // After a close, or with no current point, the arc opens its own sub-path; otherwise a line
    // joins it unless the points already coincide.
    if (!current || m_closed) {
        moveTo(first);
    } else if (!(*current == first)) {
        lineTo(first);
    }
    const double sweep = end - startAngle;
    // At most a quarter turn per cubic; the 1e-9 keeps exactly pi/2 at one segment and a full turn
    // at four.
    const int segments =
        std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    // Handle length; for a quarter turn 4/3 tan(pi/8) is about 0.5523, the same as kQuarterKappa.
    const double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
    double a0 = startAngle;
    for (int i = 0; i < segments; ++i) {
        // The last segment ends exactly at `end`, so repeated addition of `step` cannot leave a
        // gap.
        const double a1 = (i == segments - 1) ? end : a0 + step;
        const Point u0(std::cos(a0), std::sin(a0));
        const Point u1(std::cos(a1), std::sin(a1));
        const Point p0 = center + u0 * radius;
        const Point p1 = center + u1 * radius;
        // Tangents: derivative of (cos a, sin a) is (-sin a, cos a).
        curveTo(p0 + Point(-u0.y, u0.x) * k, p1 - Point(-u1.y, u1.x) * k, p1);
        a0 = a1;
    }
}

void Path::addRect(const Rect& r) {
    // No standardizing here, so a negative width or height reverses the direction the rectangle is
    // traced.
    if (r.isNull() || !r.isFinite()) {
        return;
    }
    moveTo(r.origin);
    lineTo(Point(r.origin.x + r.size.width, r.origin.y));
    lineTo(Point(r.origin.x + r.size.width, r.origin.y + r.size.height));
    lineTo(Point(r.origin.x, r.origin.y + r.size.height));
    closePath();
}

void Path::addRoundedRect(const Rect& rect, double cornerRadius) {
    if (rect.isNull() || !rect.isFinite()) {
        return;
    }
    const Rect r = rect.standardized();
    // A 100 x 40 rect with radius 30 gets 20; a NaN radius becomes 0 and a plain rect is drawn.
    const double radius = std::clamp(std::isfinite(cornerRadius) ? cornerRadius : 0.0, 0.0,
                                     std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        addRect(r);
        return;
    }
    const double k = radius * kQuarterKappa;
    const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    // Starts just right of the top-left corner and runs right along the top, then down, which is
    // clockwise with y down.
    moveTo(Point(x0 + radius, y0));
    lineTo(Point(x1 - radius, y0));
    curveTo(Point(x1 - radius + k, y0), Point(x1, y0 + radius - k), Point(x1, y0 + radius));
    lineTo(Point(x1, y1 - radius));
    curveTo(Point(x1, y1 - radius + k), Point(x1 - radius + k, y1), Point(x1 - radius, y1));
    lineTo(Point(x0 + radius, y1));
    curveTo(Point(x0 + radius - k, y1), Point(x0, y1 - radius + k), Point(x0, y1 - radius));
    lineTo(Point(x0, y0 + radius));
    curveTo(Point(x0, y0 + radius - k), Point(x0 + radius - k, y0), Point(x0 + radius, y0));
    closePath();
}

void Path::addEllipse(const Rect& rect) {
    if (rect.isNull() || !rect.isFinite()) {
        return;
    }
    const Rect r = rect.standardized();
    const double rx = r.width() / 2, ry = r.height() / 2;
    const double cx = r.midX(), cy = r.midY();
    const double kx = rx * kQuarterKappa, ky = ry * kQuarterKappa;
    // Starts at the rightmost point; the first quarter goes to the bottom (larger y), clockwise on
    // screen.
    moveTo(Point(cx + rx, cy));
    curveTo(Point(cx + rx, cy + ky), Point(cx + kx, cy + ry), Point(cx, cy + ry));
    curveTo(Point(cx - kx, cy + ry), Point(cx - rx, cy + ky), Point(cx - rx, cy));
    curveTo(Point(cx - rx, cy - ky), Point(cx - kx, cy - ry), Point(cx, cy - ry));
    curveTo(Point(cx + kx, cy - ry), Point(cx + rx, cy - ky), Point(cx + rx, cy));
    closePath();
}

void Path::addPath(const Path& other) {
    // Replaying through the builders means a leading MoveTo of `other` replaces a lone trailing
    // MoveTo here.
    for (const Element& e : other.m_elements) {
        switch (e.type) {
        case ElementType::MoveTo:
            moveTo(e.points[0]);
            break;
        case ElementType::LineTo:
            lineTo(e.points[0]);
            break;
        case ElementType::CurveTo:
            curveTo(e.points[0], e.points[1], e.points[2]);
            break;
        case ElementType::Close:
            closePath();
            break;
        }
    }
}

void Path::closePath() {
    // Repeated closes add only one Close.
    if (!m_hasCurrent || m_closed) {
        return;
    }
    m_elements.push_back({ElementType::Close, {}});
    m_closed = true;
}

std::optional<Point> Path::currentPoint() const {
    if (!m_hasCurrent) {
        return std::nullopt;
    }
    if (m_closed) {
        return m_subpathStart;
    }
    return endPoint(m_elements.back());
}

Path Path::transformed(const AffineTransform& t) const {
    Path out;
    for (const Element& e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo:
            // Points the transform makes non-finite are dropped by the builders.
            out.moveTo(t.apply(e.points[0]));
            break;
        case ElementType::LineTo:
            out.lineTo(t.apply(e.points[0]));
            break;
        case ElementType::CurveTo:
            out.curveTo(t.apply(e.points[0]), t.apply(e.points[1]), t.apply(e.points[2]));
            break;
        case ElementType::Close:
            out.closePath();
            break;
        }
    }
    return out;
}

Rect Path::bounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto include = [&](Point p) {
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            return;
        }
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    };
    Point current;
    Point start;
    std::vector<double> ts;
    // Close resets `current` to the sub-path start so a following curve measures from where the
    // pen really is.
    for (const Element& e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo:
            current = start = e.points[0];
            include(current);
            break;
        case ElementType::LineTo:
            current = e.points[0];
            include(current);
            break;
        case ElementType::CurveTo: {
            const Point p0 = current, p1 = e.points[0], p2 = e.points[1], p3 = e.points[2];
            ts.clear();
            cubicExtrema(p0.x, p1.x, p2.x, p3.x, ts);
            cubicExtrema(p0.y, p1.y, p2.y, p3.y, ts);
            for (double t : ts) {
                include(cubicAt(p0, p1, p2, p3, t));
            }
            include(p3);
            current = p3;
            break;
        }
        case ElementType::Close:
            current = start;
            break;
        }
    }
    if (!any) {
        return Rect::null();
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

std::vector<std::vector<Point>> Path::flattened(double tolerance) const {
    // Written as a negated comparison so that NaN also falls back to 0.1.
    if (!(tolerance > 0)) {
        tolerance = 0.1;
    }
    std::vector<std::vector<Point>> result;
    Point current;
    for (const Element& e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo:
            result.push_back({e.points[0]});
            current = e.points[0];
            break;
        case ElementType::LineTo:
            // back() needs a MoveTo before any drawing element, which beginDrawing provides for
            // paths built here.
            result.back().push_back(e.points[0]);
            current = e.points[0];
            break;
        case ElementType::CurveTo:
            flattenCubic(current, e.points[0], e.points[1], e.points[2], tolerance, 0,
                         result.back());
            current = e.points[2];
            break;
        case ElementType::Close:
            result.back().push_back(result.back().front());
            current = result.back().front();
            break;
        }
    }
    return result;
}

bool Path::contains(Point p, FillRule rule) const {
    if (!p.isFinite()) {
        return false;
    }
    int winding = 0;
    // Uses a fixed tolerance of 0.05 regardless of the path's scale.
    for (const auto& polyline : flattened(0.05)) {
        const std::size_t n = polyline.size();
        for (std::size_t i = 0; i < n; ++i) {
            // Every sub-path is closed for filling: the last edge returns to the first point.
            const Point a = polyline[i];
            // The wrap-around edge closes each polyline; for closed ones the repeated point only
            // adds a zero-length edge that never crosses.
            const Point b = polyline[(i + 1) % n];
            // The half-open test a.y <= p.y < b.y counts a vertex shared by two edges once; upward
            // crossings with p on the positive side add one, downward ones on the negative side
            // subtract one.
            const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
            if (a.y <= p.y) {
                if (b.y > p.y && side > 0) {
                    ++winding;
                }
            } else if (b.y <= p.y && side < 0) {
                --winding;
            }
        }
    }
    // Inside two nested squares drawn the same way winding is 2: NonZero says inside, EvenOdd
    // outside. A negative remainder is still nonzero.
    return rule == FillRule::NonZero ? winding != 0 : (winding % 2) != 0;
}

} // namespace gfx
