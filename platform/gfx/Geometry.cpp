/*
 * Rect's operations, built on the header's inline accessors, which already answer for the
 * standardized rectangle. The null rectangle is checked before any arithmetic, because its
 * infinite origin would otherwise spread through the sums. Insetting standardizes first, so a
 * negative size is flipped before the edges move. intersects and approxEqual build on intersection
 * and standardized, so their null and touching-edge behaviour comes from those.
 */
#include "platform/gfx/Geometry.h"

namespace gfx {

Rect Rect::standardized() const {
    if (isNull()) {
        return *this;
    }
    // minX and width already flip a negative side: Rect(10, 0, -4, 2) becomes (6, 0, 4, 2).
    return Rect(minX(), minY(), width(), height());
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) {
        return *this;
    }
    // Example: (0, 0, 10, 4).insetBy(3, 1) gives (3, 1, 4, 2); insetBy(5, 0) gives a zero width,
    // which is kept, while insetBy(6, 0) gives null.
    const Rect r = standardized();
    const double w = r.size.width - 2 * dx;
    const double h = r.size.height - 2 * dy;
    if (w < 0 || h < 0) {
        return null();
    }
    return Rect(r.origin.x + dx, r.origin.y + dy, w, h);
}

Rect Rect::inset(const EdgeInsets& insets) const {
    if (isNull()) {
        return *this;
    }
    const Rect r = standardized();
    const double w = r.size.width - insets.left - insets.right;
    const double h = r.size.height - insets.top - insets.bottom;
    if (w < 0 || h < 0) {
        return null();
    }
    return Rect(r.origin.x + insets.left, r.origin.y + insets.top, w, h);
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) {
        return *this;
    }
    // The size is copied with its sign, so a non-standardized rectangle stays non-standardized.
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) {
        return null();
    }
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // Touching edges pass this test: (0, 0, 2, 2) and (2, 0, 2, 2) give (2, 0, 0, 2), empty but
    // not null.
    if (x1 < x0 || y1 < y0) {
        return null();
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& other) const {
    if (isNull()) {
        return other.standardized();
    }
    if (other.isNull()) {
        return standardized();
    }
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    const double x1 = std::max(maxX(), other.maxX());
    const double y1 = std::max(maxY(), other.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::intersects(const Rect& other) const {
    const Rect common = intersection(other);
    // isEmpty rejects zero-area results, so rectangles that only touch do not intersect.
    return !common.isEmpty();
}

bool Rect::contains(Point p) const {
    if (isNull()) {
        return false;
    }
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const {
    if (isNull() || other.isNull()) {
        return false;
    }
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() &&
           other.maxY() <= maxY();
}

Rect Rect::integral() const {
    if (isNull()) {
        return *this;
    }
    const double x0 = std::floor(minX());
    const double y0 = std::floor(minY());
    const double x1 = std::ceil(maxX());
    const double y1 = std::ceil(maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool approxEqual(const Rect& a, const Rect& b, double epsilon) {
    if (a.isNull() || b.isNull()) {
        // Two null rectangles count as equal, whatever their origins.
        return a.isNull() == b.isNull();
    }
    const Rect sa = a.standardized();
    const Rect sb = b.standardized();
    return approxEqual(sa.origin, sb.origin, epsilon) && approxEqual(sa.size, sb.size, epsilon);
}

} // namespace gfx
