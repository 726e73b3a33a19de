#pragma once

// Draws layer trees into a gfx::Canvas.
//
// Per layer (presentation values at one clock reading for the whole pass):
// - hidden layers and layers of opacity 0 are skipped with their subtree;
// - the layer's map to its superlayer (position, anchor point, transform) is concatenated to
//   the canvas when it is affine. A perspective (non-affine) map renders the layer's subtree
//   into an offscreen bitmap in the layer's own space and warps it onto the canvas by inverse
//   mapping with bilinear sampling in double precision. Layers that draw nothing themselves
//   pass the homography down to their sublayers, so a chain of perspective containers warps
//   the content only once;
// - a layer with 0 < opacity < 1 that draws anything is composited as one group;
// - then: shadow (from the layer's alpha, or shadowPath; none when masksToBounds), background
//   (rounded by cornerRadius), contents image (by gravity), cached backing (delegate drawing),
//   vector content (shape, gradient), sublayers by zPosition then order (clipped to the rounded
//   bounds when masksToBounds), border above all of it, and the mask's alpha applied last;
// - shouldRasterize caches the layer's subtree as one bitmap at rasterizationScale until
//   something in it changes.
//
// Cost control (pixels are the same as without it):
// - transparency groups and shadow scratch surfaces are clipped to the device box the layer
//   can reach (its transformed extent, sublayers and shadow included);
// - a layer whose only drawing is one element (a background, an image, a backing) is faded
//   while drawn instead of through a group;
// - an alpha shadow keeps the layer's picture and blurred shadow in device pixels: the blur is
//   redone only when the picture, its opacity or the blur change, and the picture itself is
//   reused while nothing in the subtree changed, moved or animates; the shadow with the
//   picture over it is kept as painted, so an unchanged shadowed layer costs one blit;
// - a layer without sublayers whose one drawing is translucent (a background, an image, a
//   backing) keeps that drawing as it lands on the device once it stayed the same for two
//   frames, and paints it over the target (the same source-in-coverage-over-target result);
//   opaque ones are drawn directly, as the target blends those by interpolation;
// - a layer whose opacity animates over an unchanged subtree (a fade) keeps its group as
//   composed in device pixels (Layer::FadeCache) and paints it at each frame's opacity;
//   prepareFade draws it (in bands of rows, over as many calls as its time budget asks), and
//   the shadows below it, ahead of the fade. Once the fade is over the group stays painted at
//   full alpha, until the layer changes, when its own opaque background covers the group's box
//   (the same pixels as drawing it directly);
// - partial redraw (collectDamage, renderArea) draws only the area that changed.

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/kit/Layer.h"

#include <vector>

namespace kit {

class Renderer {
public:
    /// Draws `layer` as a sublayer of the canvas's current user space (its position and
    /// transform apply).
    static void renderLayer(Layer& layer, gfx::Canvas& canvas);

    /// Draws `layer` and its sublayers in the layer's own bounds space: its position and
    /// transform do not apply, its opacity, shadow and mask do (what rendering a layer into an
    /// image context does). Drawn even when the layer is hidden.
    static void renderInContext(Layer& layer, gfx::Canvas& canvas);

    /// renderInContext into a new image of `rect` (layer space) at `scale` pixels per point
    /// (0: the screen scale). Opaque images start black. Null when the size gives no pixels.
    static gfx::Image renderToImage(Layer& layer, const gfx::Rect& rect, double scale = 0,
                                    gfx::Opacity opacity = gfx::Opacity::Translucent);

    /// Brings every stale backing of the visible tree up to date (the display pass).
    static void displayTree(Layer& root);

    /// Device pixels a layer's transparency group reaches past the box of what the layer draws
    /// (anti-aliased edges), on every side.
    static constexpr int kGroupMargin = 2;

    /// How long one call of prepareFade goes on drawing (seconds): it begins no further band
    /// of rows once this is spent.
    static constexpr double kFadeStepBudget = 0.008;

    /// Draws ahead, a step per call, what the first frame of a fade-in of `layer` would draw
    /// once it is added to `superlayer` (in a layer tree drawn at `scale` device pixels per
    /// point, the target covering the root layer's bounds): the alpha shadows below it (their
    /// caches), then its transparency group, kept as the fade's picture (the frames of a fade
    /// paint it at their opacity). The group is drawn in bands of rows, and a call begins no
    /// further band once `budget` seconds have passed since it began (at 0, one band a call);
    /// the next call goes on where it stopped. Returns true when nothing is left to do. Pixels
    /// do not change: when the layer, its subtree or its place differ once it is shown, the
    /// frames draw it as they would have (a picture not finished is finished by the first frame
    /// when nothing changed). The layer's presentation is drawn as it stands, at any opacity.
    static bool prepareFade(Layer& layer, const Layer& superlayer, double scale,
                            double budget = kFadeStepBudget);

    // --- Partial redraw ------------------------------------------------------------------
    // A client that keeps the picture of its last frame redraws only what changed: it asks
    // collectDamage for the area and draws it with renderArea. The layers remember where they were
    // drawn (Layer::DamageRecord), so one tree is to be followed this way by one client, on one
    // target.

    /// A box that stands for "everything" (a change whose reach cannot be bounded).
    static const gfx::Rect kEverywhere;

    /// Sets the pixels of `area` (device pixels of the canvas's target) to `color`.
    static void fillDeviceArea(gfx::Canvas& canvas, const gfx::Rect& area, const gfx::Color& color);

    /// The device-pixel area (integral; null when nothing) of `canvas`'s target that changed
    /// since the last call for `root`, drawn as renderLayer draws it into `canvas`: the old and
    /// new places of every layer whose presentation changed (geometry, transform, opacity,
    /// visibility, contents, backing, order, running animations, its mask, and for layers with
    /// a shadow of their alpha or a rasterised picture anything below them), shadows included,
    /// and the places of removed sublayers. The first call returns the whole tree's area.
    /// Run the display pass first: redrawn backings count as changes.
    static gfx::Rect collectDamage(Layer& root, const gfx::Canvas& canvas);

    /// Repaints `area` (device pixels of the canvas's target) with `background` and then the
    /// layers, as renderLayer draws them one after the other, giving the pixels a full drawing
    /// gives there; the rest of the target is left alone. Uses the records of the
    /// collectDamage calls just made. Returns false, having changed nothing, when the target
    /// is not a 32-bit image surface in memory; the caller then draws the whole frame. Only the
    /// canvas's transform is followed (not its alpha, clip or shadow).
    static bool renderArea(const std::vector<Layer*>& layers, gfx::Canvas& canvas,
                           const gfx::Rect& area, const gfx::Color& background);

    /// The area (layer space) that the layer and its visible sublayers may draw into, shadow
    /// included.
    static gfx::Rect visualExtent(const Layer& layer, const LayerProperties& presentation);
};

} // namespace kit
