/*
 * Builds, combines, inverts and applies the 3x3 homography that Transform3D keeps in nine fields.
 * The 2D constructors go through AffineTransform, and the perspective rotations set only a cosine
 * and one W term. The "-ed" helpers put a fresh matrix on the left, so their step acts first.
 * Inversion divides the adjugate by the determinant after a singularity test relative to the
 * matrix's size. Point mapping divides by W and rejects points at or behind the eye, so a
 * rectangle fails as a whole when any corner does.
 */
#include "platform/gfx/Transform3D.h"

#include <algorithm>
#include <cmath>

namespace gfx {

Transform3D Transform3D::fromAffine(const AffineTransform& t) {
    Transform3D m;
    m.m11 = t.a;
    m.m12 = t.b;
    m.m21 = t.c;
    m.m22 = t.d;
    m.m41 = t.tx;
    m.m42 = t.ty;
    return m;
}

Transform3D Transform3D::makeTranslation(double dx, double dy) {
    return fromAffine(AffineTransform::makeTranslation(dx, dy));
}

Transform3D Transform3D::makeScale(double sx, double sy) {
    return fromAffine(AffineTransform::makeScale(sx, sy));
}

Transform3D Transform3D::makeRotationZ(double angle) {
    return fromAffine(AffineTransform::makeRotation(angle));
}

// m14 = e·sin makes W = 1 + e·s·x, and m22 stays 1 because the rotation leaves y alone; an angle
// of 0 gives the identity.
Transform3D Transform3D::makePerspectiveRotationY(double angle, double e) {
    Transform3D m;
    m.m11 = std::cos(angle);
    m.m14 = e * std::sin(angle);
    return m;
}

// m24 = -e·sin gives W = 1 - e·s·y, the opposite sign to the y-axis case.
Transform3D Transform3D::makePerspectiveRotationX(double angle, double e) {
    Transform3D m;
    m.m22 = std::cos(angle);
    m.m24 = -e * std::sin(angle);
    return m;
}

bool Transform3D::isAffine(double epsilon) const {
    return std::abs(m14) <= epsilon && std::abs(m24) <= epsilon && std::abs(m44 - 1) <= epsilon;
}

// Unlike isAffine, this needs m44 only to be nonzero: with m14 = m24 = 0 every point's W is m44,
// so m44 = 2 and m41 = 10 give tx = 5.
std::optional<AffineTransform> Transform3D::toAffine(double epsilon) const {
    if (std::abs(m14) > epsilon || std::abs(m24) > epsilon || m44 == 0 || !isFinite()) {
        return std::nullopt;
    }
    return AffineTransform{m11 / m44, m12 / m44, m21 / m44, m22 / m44, m41 / m44, m42 / m44};
}

// Row-vector product this·n, so this acts first: a translation m41 = 5 followed by a scale m11 = 2
// gives r.m41 = 10.
Transform3D Transform3D::concatenating(const Transform3D& n) const {
    Transform3D r;
    r.m11 = m11 * n.m11 + m12 * n.m21 + m14 * n.m41;
    r.m12 = m11 * n.m12 + m12 * n.m22 + m14 * n.m42;
    r.m14 = m11 * n.m14 + m12 * n.m24 + m14 * n.m44;
    r.m21 = m21 * n.m11 + m22 * n.m21 + m24 * n.m41;
    r.m22 = m21 * n.m12 + m22 * n.m22 + m24 * n.m42;
    r.m24 = m21 * n.m14 + m22 * n.m24 + m24 * n.m44;
    r.m41 = m41 * n.m11 + m42 * n.m21 + m44 * n.m41;
    r.m42 = m41 * n.m12 + m42 * n.m22 + m44 * n.m42;
    r.m44 = m41 * n.m14 + m42 * n.m24 + m44 * n.m44;
    return r;
}

Transform3D Transform3D::translated(double dx, double dy) const {
    return makeTranslation(dx, dy).concatenating(*this);
}

Transform3D Transform3D::scaled(double sx, double sy) const {
    return makeScale(sx, sy).concatenating(*this);
}

Transform3D Transform3D::rotatedZ(double angle) const {
    return makeRotationZ(angle).concatenating(*this);
}

// Expansion along the first row of [[m11 m12 m14] [m21 m22 m24] [m41 m42 m44]].
double Transform3D::determinant() const {
    return m11 * (m22 * m44 - m24 * m42) - m12 * (m21 * m44 - m24 * m41) +
           m14 * (m21 * m42 - m22 * m41);
}

std::optional<Transform3D> Transform3D::inverted() const {
    if (!isFinite()) {
        return std::nullopt;
    }
    const double det = determinant();
    const double magnitude =
        std::max({std::abs(m11), std::abs(m12), std::abs(m14), std::abs(m21), std::abs(m22),
                  std::abs(m24), std::abs(m41), std::abs(m42), std::abs(m44)});
    // The threshold grows with the cube of the largest entry, as det does, so scaling every entry
    // by 1000 scales both sides by 1e9 and leaves the test unchanged.
    if (det == 0 || std::abs(det) <= 1e-14 * magnitude * magnitude * magnitude) {
        return std::nullopt;
    }
    // Adjugate (transposed cofactors) over the determinant.
    Transform3D r;
    r.m11 = (m22 * m44 - m24 * m42) / det;
    r.m12 = -(m12 * m44 - m14 * m42) / det;
    r.m14 = (m12 * m24 - m14 * m22) / det;
    r.m21 = -(m21 * m44 - m24 * m41) / det;
    r.m22 = (m11 * m44 - m14 * m41) / det;
    r.m24 = -(m11 * m24 - m14 * m21) / det;
    r.m41 = (m21 * m42 - m22 * m41) / det;
    r.m42 = -(m11 * m42 - m12 * m41) / det;
    r.m44 = (m11 * m22 - m12 * m21) / det;
    // Dividing by a small but accepted det can still overflow.
    if (!r.isFinite()) {
        return std::nullopt;
    }
    return r;
}

std::optional<Point> Transform3D::apply(Point p) const {
    const auto [x, y, w] = applyHomogeneous(p);
    // Written as !(w > 0) so that a NaN W is rejected too.
    if (!(w > 0)) {
        return std::nullopt;
    }
    const Point result(x / w, y / w);
    if (!result.isFinite()) {
        return std::nullopt;
    }
    return result;
}

std::optional<Rect> Transform3D::apply(const Rect& r) const {
    // A null rect comes back unchanged rather than being mapped.
    if (r.isNull()) {
        return r;
    }
    const Point corners[4] = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
        const auto q = apply(corners[i]);
        if (!q) {
            return std::nullopt;
        }
        x0 = i == 0 ? q->x : std::min(x0, q->x);
        x1 = i == 0 ? q->x : std::max(x1, q->x);
        y0 = i == 0 ? q->y : std::min(y0, q->y);
        y1 = i == 0 ? q->y : std::max(y1, q->y);
    }
    // W is linear in x and y, so with W > 0 at all four corners it stays positive over the
    // rectangle, and the image is the convex quadrilateral of the mapped corners; their box bounds
    // it.
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Transform3D::isFinite() const {
    for (double v : {m11, m12, m14, m21, m22, m24, m41, m42, m44}) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Compared field by field, with no division by m44, so matrices that differ by a uniform factor
// compare unequal.
bool approxEqual(const Transform3D& t1, const Transform3D& t2, double epsilon) {
    return approxEqual(t1.m11, t2.m11, epsilon) && approxEqual(t1.m12, t2.m12, epsilon) &&
           approxEqual(t1.m14, t2.m14, epsilon) && approxEqual(t1.m21, t2.m21, epsilon) &&
           approxEqual(t1.m22, t2.m22, epsilon) && approxEqual(t1.m24, t2.m24, epsilon) &&
           approxEqual(t1.m41, t2.m41, epsilon) && approxEqual(t1.m42, t2.m42, epsilon) &&
           approxEqual(t1.m44, t2.m44, epsilon);
}

} // namespace gfx
