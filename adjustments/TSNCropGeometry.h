#pragma once

// The closed forms behind the crop view: the cover scales of the rotation chain, the initial
// fit of the image, the refit of the frame, and the homography that takes a point of the
// rendered result back to a pixel of the source image.
//
// Conventions: points, y down, angles in radians. A view of bounds size (w, h), anchor (ax, ay),
// position P and transform f maps a local point q to its parent at P + f(q - (ax·w, ay·h)).

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Transform3D.h"
#include "platform/imaging/HomographySampler.h"

#include <optional>

struct TSNCropGeometry {
    /// The inset of the content rect from the crop view's bounds on every side.
    static constexpr double kContentInset = 15;

    /// The zoom that makes an image of `bounds` turned by `angle` about its centre cover its
    /// unturned rectangle: max(|c| + (h/w)|s|, |c| + (w/h)|s|). 1 for an empty size.
    static double coverScaleZ(gfx::Size bounds, double angle);

    /// The bounding box of `bounds` (a layer's own rectangle) mapped by `toParent`; nothing
    /// when a corner lies at or behind the eye (its w not positive) or the result is not
    /// finite.
    static std::optional<gfx::Rect> projectedBox(const gfx::Transform3D& toParent,
                                                 const gfx::Rect& bounds);

    /// The stretch that brings a projected extent back to `target`: target / projected when
    /// that exceeds 1, else 1 (a tilt that does not shrink needs no stretch). 1 when the
    /// projection is not usable.
    static double stretchToCover(double target, std::optional<double> projected);

    /// The map of a view to its parent: P + f(q - anchor·size).
    static gfx::Transform3D viewToParent(gfx::Size boundsSize, gfx::Point anchor,
                                         gfx::Point position, const gfx::Transform3D& transform);

    /// layoutImage: the frame that shows the whole image of `imageSize`, aspect-fitted and
    /// centred in a content rect of `contentSize` at (15, 15), and the fitting zoom
    /// c = min(cw / W, ch / H). Nothing when a size is empty.
    struct Fit {
        gfx::Rect frame;
        double zoom = 1;
    };
    static std::optional<Fit> layoutImage(gfx::Size contentSize, gfx::Size imageSize);

    /// fitShapeSizes: the factor f = min(cw / w, ch / h) that grows a frame of `frameSize` to
    /// the content rect, and the grown frame centred in `contentRect`. Nothing when the frame
    /// or the content rect is empty (there is nothing to grow, and nothing to divide by).
    struct Refit {
        double factor = 1;
        gfx::Rect frame;
    };
    static std::optional<Refit> fitShapeSizes(const gfx::Rect& contentRect, gfx::Size frameSize);

    /// The content offset that keeps the image still on screen while the frame's origin moves
    /// from `beforeFrame` to `newFrame`: beforeOffset + (new origin - before origin); nothing
    /// when the origin did not move (both components within 2^-23).
    static std::optional<gfx::Point> compensatedOffset(const gfx::Rect& beforeFrame,
                                                       gfx::Point beforeOffset,
                                                       const gfx::Rect& newFrame);

    /// The part of the rendered chain that the frame shows, in points of the placeholder:
    /// (k·offset, k·bounds) with k = imageWidth / contentWidth, clamped to the placeholder's
    /// rectangle (a bounce may show beyond it). Nothing when the whole placeholder is shown
    /// (within a tolerance) or the sizes are unusable.
    static std::optional<gfx::Rect> visibleCropRect(double imageWidth, double contentWidth,
                                                    gfx::Point contentOffset,
                                                    gfx::Size scrollBoundsSize,
                                                    gfx::Size placeholderSize);

    /// The map from a pixel position of the result (pixel centres at +0.5) to a pixel
    /// position of the source image: the result shows `cropRect` (placeholder points) at
    /// `resultScale` pixels per point; `chain` maps the image view's points to the
    /// placeholder's; the image (of `imageSize` points at `imageScale` pixels per point) is
    /// drawn unscaled and centred in the image view's bounds of `boundsSize`. Nothing when the
    /// chain cannot be inverted.
    static std::optional<gfx::Transform3D> resultToSource(const gfx::Transform3D& chain,
                                                          const gfx::Rect& cropRect,
                                                          double resultScale,
                                                          gfx::Size imageSize, double imageScale,
                                                          gfx::Size boundsSize);

    /// The same map as the sampler's row-major 3x3 matrix.
    static imaging::Homography homography(const gfx::Transform3D& t) {
        return {t.m11, t.m21, t.m41, t.m12, t.m22, t.m42, t.m14, t.m24, t.m44};
    }
};
