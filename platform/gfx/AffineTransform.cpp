/*
 * Implements 2D affine transforms in row-vector form, where a point [x y 1] is multiplied by [a b
 * 0; c d 0; tx ty 1]. concatenating puts this on the left, so the result applies this first.
 * translated, scaled and rotated therefore apply the new operation before the existing transform.
 * inverted uses the 2×2 inverse behind a relative singularity test, and a rectangle maps to the
 * bounding box of its four transformed corners.
 */
#include "platform/gfx/AffineTransform.h"

#include <cmath>

namespace gfx {

AffineTransform AffineTransform::makeRotation(double angle) {
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    // Row vectors map (1, 0) to (cos, sin), so an angle of π/2 sends (1, 0) to (0, 1).
    return {cs, sn, -sn, cs, 0, 0};
}

// For example, a translation by (5, 0) concatenated with a scale by 2 maps (1, 0) to (6, 0) and
// then to (12, 0).
AffineTransform AffineTransform::concatenating(const AffineTransform& n) const {
    // [x y 1]·this·next
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

AffineTransform AffineTransform::translated(double dx, double dy) const {
    return makeTranslation(dx, dy).concatenating(*this);
}

AffineTransform AffineTransform::scaled(double sx, double sy) const {
    return makeScale(sx, sy).concatenating(*this);
}

AffineTransform AffineTransform::rotated(double angle) const {
    return makeRotation(angle).concatenating(*this);
}

std::optional<AffineTransform> AffineTransform::inverted() const {
    if (!isFinite()) {
        return std::nullopt;
    }
    const double det = determinant();
    // Relative test, so that tiny but regular scales still invert.
    const double magnitude = std::max({std::abs(a), std::abs(b), std::abs(c), std::abs(d)});
    // The threshold grows with the square of the largest linear coefficient. For a = d = 1e-10,
    // the determinant 1e-20 exceeds 1e-14 × 1e-20, so the transform inverts.
    if (det == 0 || std::abs(det) <= 1e-14 * magnitude * magnitude) {
        return std::nullopt;
    }
    const double ia = d / det;
    const double ib = -b / det;
    const double ic = -c / det;
    const double id = a / det;
    // The inverse's translation is the original offset passed through the inverse linear part and
    // negated, so applying this and then the inverse returns each point.
    AffineTransform inverse{ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
    // Dividing by a small determinant can still overflow to infinity; that result is refused.
    if (!inverse.isFinite()) {
        return std::nullopt;
    }
    return inverse;
}

Rect AffineTransform::apply(const Rect& r) const {
    // A null rect passes through unchanged instead of having its corners mapped.
    if (r.isNull()) {
        return r;
    }
    const Point p0 = apply(Point(r.minX(), r.minY()));
    const Point p1 = apply(Point(r.maxX(), r.minY()));
    const Point p2 = apply(Point(r.maxX(), r.maxY()));
    const Point p3 = apply(Point(r.minX(), r.maxY()));
    // Rotation or a negative scale can move any corner to an extreme, so all four are compared. A
    // 45° rotation of a unit square gives a box about 1.414 wide.
    const double x0 = std::min({p0.x, p1.x, p2.x, p3.x});
    const double x1 = std::max({p0.x, p1.x, p2.x, p3.x});
    const double y0 = std::min({p0.y, p1.y, p2.y, p3.y});
    const double y1 = std::max({p0.y, p1.y, p2.y, p3.y});
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

double AffineTransform::rotationAngle() const {
    // This is the angle of the transformed x axis as atan2 measures it. Under skew or mirroring it
    // need not equal the angle passed to makeRotation.
    return std::atan2(b, a);
}

double AffineTransform::xScale() const {
    // This is the length of the transformed unit x vector. It is never negative, so a mirroring
    // scale of -2 reads as 2.
    return std::hypot(a, b);
}

double AffineTransform::yScale() const {
    return std::hypot(c, d);
}

bool AffineTransform::isFinite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(tx) && std::isfinite(ty);
}

// Each of the six coefficients is compared on its own with one epsilon, so the translation and
// linear terms share the same tolerance.
bool approxEqual(const AffineTransform& t1, const AffineTransform& t2, double epsilon) {
    return approxEqual(t1.a, t2.a, epsilon) && approxEqual(t1.b, t2.b, epsilon) &&
           approxEqual(t1.c, t2.c, epsilon) && approxEqual(t1.d, t2.d, epsilon) &&
           approxEqual(t1.tx, t2.tx, epsilon) && approxEqual(t1.ty, t2.ty, epsilon);
}

} // namespace gfx
