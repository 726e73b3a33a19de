/*
 * Computes the crop view's geometry as stateless static functions of sizes, rects and transforms.
 * Each guard returns 1 or nothing rather than dividing by a zero, negative or non-finite size.
 * Transforms are chained with concatenating in the order they act on a point, so the leftmost
 * factor applies first, as viewToParent's P + f(q - anchor·size) shows.
 */
#include "adjustments/TSNCropGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// A move at or below this on both axes counts as none in compensatedOffset.
constexpr double kTiny = 1.0 / (1 << 23);
/// How far the shown rectangle may differ from the whole placeholder and still count as all
/// of it (a fraction of a point, from the floors and the zoom's rounding).
constexpr double kWholeTolerance = 0.01;

// NaN fails both isfinite and the comparisons, so zero, negative, NaN and infinite sides are all
// rejected.
bool usable(gfx::Size size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 &&
           size.height > 0;
}

} // namespace

double TSNCropGeometry::coverScaleZ(gfx::Size bounds, double angle) {
    if (!usable(bounds)) {
        return 1;
    }
    // The absolute values give the same zoom for plus and minus angles. Example: bounds 200x100 at
    // a quarter turn give c≈0 and s=1, so max(0.5, 2) = 2; at angle 0 the zoom is 1.
    const double c = std::abs(std::cos(angle));
    const double s = std::abs(std::sin(angle));
    return std::max(c + bounds.height / bounds.width * s, c + bounds.width / bounds.height * s);
}

std::optional<gfx::Rect> TSNCropGeometry::projectedBox(const gfx::Transform3D& toParent,
                                                       const gfx::Rect& bounds) {
    return toParent.apply(bounds);
}

double TSNCropGeometry::stretchToCover(double target, std::optional<double> projected) {
    // Written as !(x > 0) so that a NaN projection also falls back to 1.
    if (!projected || !(*projected > 0) || !std::isfinite(*projected)) {
        return 1;
    }
    const double s = target / *projected;
    // Example: target 100 over projected 80 gives 1.25; over 120 it gives about 0.83, which is
    // raised to 1.
    return s > 1 ? s : 1;
}

gfx::Transform3D TSNCropGeometry::viewToParent(gfx::Size boundsSize, gfx::Point anchor,
                                               gfx::Point position,
                                               const gfx::Transform3D& transform) {
    return gfx::Transform3D::makeTranslation(-anchor.x * boundsSize.width,
                                             -anchor.y * boundsSize.height)
        .concatenating(transform)
        .concatenating(gfx::Transform3D::makeTranslation(position.x, position.y));
}

std::optional<TSNCropGeometry::Fit> TSNCropGeometry::layoutImage(gfx::Size contentSize,
                                                                  gfx::Size imageSize) {
    if (!usable(contentSize) || !usable(imageSize)) {
        return std::nullopt;
    }
    // Example: content 300x200 and image 600x300 give c = min(0.5, 0.67) = 0.5, a 300x150 frame
    // placed at (15, 40) after the inset.
    const double c =
        std::min(contentSize.width / imageSize.width, contentSize.height / imageSize.height);
    const double w = imageSize.width * c;
    const double h = imageSize.height * c;
    return Fit{gfx::Rect((contentSize.width - w) / 2 + kContentInset,
                         (contentSize.height - h) / 2 + kContentInset, w, h),
               c};
}

std::optional<TSNCropGeometry::Refit> TSNCropGeometry::fitShapeSizes(const gfx::Rect& contentRect,
                                                                      gfx::Size frameSize) {
    if (!usable(frameSize) || !usable(contentRect.size)) {
        return std::nullopt;
    }
    const double f = std::min(contentRect.size.width / frameSize.width,
                              contentRect.size.height / frameSize.height);
    const double w = frameSize.width * f;
    const double h = frameSize.height * f;
    // Unlike layoutImage, no inset is added here: the centre comes from contentRect itself.
    const gfx::Point c = contentRect.center();
    return Refit{f, gfx::Rect(c.x - w / 2, c.y - h / 2, w, h)};
}

std::optional<gfx::Point> TSNCropGeometry::compensatedOffset(const gfx::Rect& beforeFrame,
                                                             gfx::Point beforeOffset,
                                                             const gfx::Rect& newFrame) {
    // The offset shifts by exactly the origin's move, so the image keeps its place on screen.
    const double dx = newFrame.origin.x - beforeFrame.origin.x;
    const double dy = newFrame.origin.y - beforeFrame.origin.y;
    if (std::abs(dx) <= kTiny && std::abs(dy) <= kTiny) {
        return std::nullopt;
    }
    return gfx::Point{beforeOffset.x + dx, beforeOffset.y + dy};
}

std::optional<gfx::Rect> TSNCropGeometry::visibleCropRect(double imageWidth, double contentWidth,
                                                          gfx::Point contentOffset,
                                                          gfx::Size scrollBoundsSize,
                                                          gfx::Size placeholderSize) {
    if (!(contentWidth > 0) || !(imageWidth > 0) || !usable(placeholderSize) ||
        !usable(scrollBoundsSize)) {
        return std::nullopt;
    }
    // k turns scroll-view points into placeholder points. Example: imageWidth 1000, contentWidth
    // 500, offset (10, 20) and bounds 100x50 give k = 2 and shown (20, 40, 200, 100).
    const double k = imageWidth / contentWidth;
    const gfx::Rect shown(k * contentOffset.x, k * contentOffset.y, k * scrollBoundsSize.width,
                          k * scrollBoundsSize.height);
    // Checked before clamping, so an unclamped view within 0.01 of the whole placeholder size
    // reports no crop.
    if (std::abs(shown.size.width - placeholderSize.width) <= kWholeTolerance &&
        std::abs(shown.size.height - placeholderSize.height) <= kWholeTolerance) {
        return std::nullopt;
    }
    const gfx::Rect whole(0, 0, placeholderSize.width, placeholderSize.height);
    const gfx::Rect clamped = shown.intersection(whole);
    // A view dragged wholly outside the placeholder leaves no overlap and yields nothing.
    if (clamped.isNull() || clamped.isEmpty()) {
        return std::nullopt;
    }
    return clamped;
}

std::optional<gfx::Transform3D> TSNCropGeometry::resultToSource(const gfx::Transform3D& chain,
                                                                const gfx::Rect& cropRect,
                                                                double resultScale,
                                                                gfx::Size imageSize,
                                                                double imageScale,
                                                                gfx::Size boundsSize) {
    // The chain maps image view points to the placeholder; going from the result back to the
    // source needs its inverse, and zero, negative or NaN scales are rejected before they are
    // divided by.
    const auto inverse = chain.inverted();
    if (!inverse || !(resultScale > 0) || !(imageScale > 0)) {
        return std::nullopt;
    }
    // result pixels -> placeholder points -> image view points -> image points -> pixels.
    return gfx::Transform3D::makeScale(1 / resultScale, 1 / resultScale)
        .concatenating(gfx::Transform3D::makeTranslation(cropRect.origin.x, cropRect.origin.y))
        .concatenating(*inverse)
        .concatenating(gfx::Transform3D::makeTranslation(
            -(boundsSize.width - imageSize.width) / 2, -(boundsSize.height - imageSize.height) / 2))
        .concatenating(gfx::Transform3D::makeScale(imageScale, imageScale));
}
