#pragma once

// Pixel rectangles and image extents for the filters. Coordinates are whole pixels, y down;
// a rectangle covers the pixels x .. x + width - 1 and y .. y + height - 1.

#include <algorithm>
#include <cstdint>

namespace imaging {

struct IntRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    /// Coordinates of a rectangle we accept stay within +-kLimit, so that sums of two of them
    /// never overflow an int.
    static constexpr int kLimit = 1 << 29;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    std::int64_t area() const {
        return isEmpty() ? 0 : static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height);
    }
    /// True when the origin and size are within kLimit and the size is not negative.
    bool isValid() const {
        return x >= -kLimit && x <= kLimit && y >= -kLimit && y <= kLimit && width >= 0 &&
               width <= kLimit && height >= 0 && height <= kLimit;
    }

    /// The common part; an empty rectangle when they do not overlap.
    IntRect intersected(const IntRect& other) const {
        const int left = std::max(x, other.x);
        const int top = std::max(y, other.y);
        const int r = std::min(right(), other.right());
        const int b = std::min(bottom(), other.bottom());
        if (r <= left || b <= top) {
            return {};
        }
        return {left, top, r - left, b - top};
    }

    /// Grown by `margin` pixels on every side (clamped to kLimit).
    IntRect expanded(int margin) const {
        const auto clampCoordinate = [](std::int64_t v) {
            return static_cast<int>(std::clamp<std::int64_t>(v, -kLimit, kLimit));
        };
        const int left = clampCoordinate(static_cast<std::int64_t>(x) - margin);
        const int top = clampCoordinate(static_cast<std::int64_t>(y) - margin);
        const int r = clampCoordinate(static_cast<std::int64_t>(right()) + margin);
        const int b = clampCoordinate(static_cast<std::int64_t>(bottom()) + margin);
        return {left, top, r - left, b - top};
    }

    bool contains(const IntRect& other) const {
        return other.x >= x && other.y >= y && other.right() <= right() &&
               other.bottom() <= bottom();
    }

    bool operator==(const IntRect&) const = default;
};

/// Where an image has pixels: nothing (empty), a rectangle, or the whole plane (a constant
/// colour, an image clamped to its extent).
class Extent {
public:
    /// The empty extent.
    Extent() = default;
    /// A finite extent; an empty rectangle gives the empty extent.
    explicit Extent(const IntRect& rect) : m_rect(rect.isEmpty() ? IntRect{} : rect) {}

    static Extent infinite() {
        Extent extent;
        extent.m_infinite = true;
        return extent;
    }

    bool isInfinite() const { return m_infinite; }
    bool isEmpty() const { return !m_infinite && m_rect.isEmpty(); }
    /// The rectangle of a finite extent (empty for the empty and the infinite extent).
    const IntRect& rect() const { return m_rect; }

    /// The part of this extent inside `rect`.
    Extent intersected(const IntRect& rect) const {
        return m_infinite ? Extent(rect) : Extent(m_rect.intersected(rect));
    }

    /// The part of `rect` this extent covers.
    IntRect clip(const IntRect& rect) const {
        return m_infinite ? (rect.isEmpty() ? IntRect{} : rect) : m_rect.intersected(rect);
    }

    bool operator==(const Extent&) const = default;

private:
    IntRect m_rect;
    bool m_infinite = false;
};

} // namespace imaging
