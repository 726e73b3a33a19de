#pragma once

// Pictures of a rectangle of a view (in its own coordinates) at a chosen, the screen's, or a
// bounded scale.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/kit/View.h"

/// What the view's layer shows inside `rect`, in a new image context of the rectangle's size
/// at `scale` pixels per point.
gfx::Image render(kit::View& view, const gfx::Rect& rect, double scale, gfx::Opacity opacity);
/// At the main screen's qdl_scale, translucent.
gfx::Image qdl_getRenderImageFromRect(kit::View& view, const gfx::Rect& rect);
/// At the main screen's scale.
gfx::Image qdl_getRenderImageWithNativeScaleFromRect(kit::View& view, const gfx::Rect& rect,
                                                     gfx::Opacity opacity);
/// At the main screen's scale, opaque.
gfx::Image qdl_getRenderImageWithNativeScaleFromRect(kit::View& view, const gfx::Rect& rect);
/// Opaque, at the main screen's scale lowered so that the picture fits `toScaleSize` pixels
/// (qdl_boundedRenderScale).
gfx::Image qdl_getRenderImageWithNativeScaleFromRect(kit::View& view, const gfx::Rect& rect,
                                                     gfx::Size toScaleSize);

/// The scale at which a rectangle of `size` points fits `limit` pixels, starting from
/// `screenScale`: the screen scale when it fits; otherwise the width is brought to the limit
/// (the height following, truncated to whole pixels), then, if still too high, the height
/// (the width following, truncated).
double qdl_boundedRenderScale(gfx::Size size, double screenScale, gfx::Size limit);
