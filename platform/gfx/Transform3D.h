#pragma once

// The phone's 4x4 layer transform, reduced to the part that acts on a flat layer: rows and
// columns 1, 2 and 4 form a 3x3 homography. The fields keep the 4x4 names.
//
// A point is a row vector [x y 1]:
//   X = x·m11 + y·m21 + m41,  Y = x·m12 + y·m22 + m42,  W = x·m14 + y·m24 + m44
// and maps to (X / W, Y / W). The affine case is m14 = m24 = 0, m44 = 1 with (m11 m12 m21 m22 m41
// m42) = (a b c d tx ty) of AffineTransform.
//
// Order: concat(t1, t2) = t1 then t2 (the matrix product t1·t2, like the phone's
// CATransform3DConcat); the "-ed" helpers prepend their step like CATransform3DTranslate etc.

#include "platform/gfx/AffineTransform.h"

#include <array>
#include <optional>

namespace gfx {

/// The perspective term the crop screen uses (m34 = -e with e = 0.0005f widened to double).
inline constexpr double kLayerPerspective = static_cast<double>(0.0005f);

struct Transform3D {
    double m11 = 1, m12 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m24 = 0;
    double m41 = 0, m42 = 0, m44 = 1;

    static constexpr Transform3D identity() { return {}; }
    static Transform3D fromAffine(const AffineTransform& t);
    static Transform3D makeTranslation(double dx, double dy);
    static Transform3D makeScale(double sx, double sy);
    /// Rotation about the z axis: (x, y) -> (c·x - s·y, s·x + c·y).
    static Transform3D makeRotationZ(double angle);
    /// Rotation about the y axis seen with perspective m34 = -e:
    /// (x, y) -> (c·x, y) / (1 + e·s·x).
    static Transform3D makePerspectiveRotationY(double angle, double e);
    /// Rotation about the x axis seen with perspective m34 = -e:
    /// (x, y) -> (x, c·y) / (1 - e·s·y).
    static Transform3D makePerspectiveRotationX(double angle, double e);

    friend constexpr bool operator==(const Transform3D&, const Transform3D&) = default;

    bool isIdentity() const { return *this == identity(); }
    /// True when there is no perspective part (m14 = m24 = 0 and m44 = 1), within epsilon.
    bool isAffine(double epsilon = 0) const;
    /// The affine transform for an affine matrix (a uniform m44 is divided out); nothing when
    /// the matrix has a perspective part or m44 is zero.
    std::optional<AffineTransform> toAffine(double epsilon = 0) const;
    /// The affine fields as they are, dropping the perspective part (like the phone's
    /// CATransform3DGetAffineTransform).
    AffineTransform affinePart() const { return {m11, m12, m21, m22, m41, m42}; }

    /// This transform followed by `next`.
    Transform3D concatenating(const Transform3D& next) const;
    Transform3D translated(double dx, double dy) const;
    Transform3D scaled(double sx, double sy) const;
    Transform3D rotatedZ(double angle) const;
    /// The inverse, or nothing when the matrix is singular (or not finite).
    std::optional<Transform3D> inverted() const;

    /// The homogeneous image (X, Y, W) of a point, before the divide.
    std::array<double, 3> applyHomogeneous(Point p) const {
        return {p.x * m11 + p.y * m21 + m41, p.x * m12 + p.y * m22 + m42,
                p.x * m14 + p.y * m24 + m44};
    }
    /// The mapped point, or nothing when W <= 0 (the point lies at or behind the eye) or the
    /// result is not finite.
    std::optional<Point> apply(Point p) const;
    /// The bounding box of the mapped corners, or nothing when a corner has W <= 0.
    std::optional<Rect> apply(const Rect& r) const;

    double determinant() const;
    bool isFinite() const;
};

inline Transform3D concat(const Transform3D& t1, const Transform3D& t2) {
    return t1.concatenating(t2);
}

bool approxEqual(const Transform3D& t1, const Transform3D& t2, double epsilon = kGeometryEpsilon);

} // namespace gfx
