#pragma once

// A 2-D affine transform with the phone's conventions:
//   x' = a·x + c·y + tx,   y' = b·x + d·y + ty
// (a row vector [x y 1] times the matrix [[a b 0] [c d 0] [tx ty 1]]).
//
// Order: concat(t1, t2) applies t1 first, then t2. The "-ed" helpers (translated, scaled,
// rotated) prepend their step, so t.translated(dx, dy) translates a point first and then applies
// t, like the phone's CGAffineTransformTranslate. Angles are radians; with y down a positive
// rotation turns clockwise on screen.

#include "platform/gfx/Geometry.h"

#include <optional>

namespace gfx {

struct AffineTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    constexpr AffineTransform() = default;
    constexpr AffineTransform(double ma, double mb, double mc, double md, double mtx, double mty)
        : a(ma), b(mb), c(mc), d(md), tx(mtx), ty(mty) {}

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform makeTranslation(double dx, double dy) {
        return {1, 0, 0, 1, dx, dy};
    }
    static constexpr AffineTransform makeScale(double sx, double sy) {
        return {sx, 0, 0, sy, 0, 0};
    }
    static AffineTransform makeRotation(double angle);

    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;

    bool isIdentity() const { return *this == identity(); }

    /// This transform followed by `next`.
    AffineTransform concatenating(const AffineTransform& next) const;
    /// A translation by (dx, dy) followed by this transform.
    AffineTransform translated(double dx, double dy) const;
    /// A scale by (sx, sy) followed by this transform.
    AffineTransform scaled(double sx, double sy) const;
    /// A rotation by `angle` followed by this transform.
    AffineTransform rotated(double angle) const;
    /// The inverse, or nothing when the transform is singular (or not finite).
    std::optional<AffineTransform> inverted() const;

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    /// A size is a vector: the translation does not apply.
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    /// The bounding box of the transformed corners (the null rectangle stays null).
    Rect apply(const Rect& r) const;

    double determinant() const { return a * d - b * c; }
    /// The rotation of the x axis, atan2(b, a), in (-pi, pi].
    double rotationAngle() const;
    /// The length of the transformed x unit vector, hypot(a, b).
    double xScale() const;
    /// The length of the transformed y unit vector, hypot(c, d).
    double yScale() const;
    bool isFinite() const;
};

/// t1 then t2.
inline AffineTransform concat(const AffineTransform& t1, const AffineTransform& t2) {
    return t1.concatenating(t2);
}

bool approxEqual(const AffineTransform& t1, const AffineTransform& t2,
                 double epsilon = kGeometryEpsilon);

} // namespace gfx
