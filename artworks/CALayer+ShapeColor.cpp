/*
 * Applies a colour or a shadow to every shape in a layer tree. Each function walks the tree
 * depth-first, visiting each node before its sublayers, inside a scope that disables implicit
 * animations. Plain shape layers are styled directly, while SVG artwork layers receive the value
 * through their own setters. Other layer kinds are walked through but left unchanged.
 */
#include "artworks/CALayer+ShapeColor.h"

#include "artworks/TSNSVGImage.h"

#include "platform/kit/ShapeLayer.h"
#include "platform/kit/Transaction.h"

namespace {

// Visits `layer` and then each non-null sublayer recursively. Null entries in a sublayer list are
// skipped.
template <class Apply>
void forEachLayer(kit::Layer& layer, const Apply& apply) {
    apply(layer);
    // A copy: applying never changes the tree, but keeps the walk safe if it did.
    const auto sublayers = layer.sublayers();
    for (const auto& sublayer : sublayers) {
        if (sublayer) {
            forEachLayer(*sublayer, apply);
        }
    }
}

} // namespace

void tsn_setShapeColor(kit::Layer& layer, const gfx::Color& color) {
    // The scope lasts for the whole walk, so no change made during the walk animates.
    const kit::Transaction::DisableActionsScope noAnimations;
    forEachLayer(layer, [&](kit::Layer& node) {
        if (auto* shape = dynamic_cast<kit::ShapeLayer*>(&node)) {
            shape->setFillColor(color);
            shape->setStrokeColor(color);
        } else if (auto* artwork = dynamic_cast<TSNSVGImageLayer*>(&node)) {
            artwork->setShapeColor(color);
        }
    });
}

void tsn_setShapeShadowRadius(kit::Layer& layer, double radius) {
    const kit::Transaction::DisableActionsScope noAnimations;
    // Any non-zero radius turns the shadow on. For example, radius 4 gives opacity 1 and offset
    // (0,1), while radius 0 gives opacity 0 and offset (0,0).
    const bool on = radius != 0;
    forEachLayer(layer, [&](kit::Layer& node) {
        if (auto* shape = dynamic_cast<kit::ShapeLayer*>(&node)) {
            shape->setShadowColor(gfx::Color::black());
            shape->setShadowOpacity(on ? 1 : 0);
            shape->setShadowRadius(radius);
            // Mask-to-bounds is switched off so that a shadow falling outside the layer's bounds
            // is not clipped away.
            shape->setMasksToBounds(false);
            shape->setShadowOffset(on ? gfx::Size(0, 1) : gfx::Size(0, 0));
        } else if (auto* artwork = dynamic_cast<TSNSVGImageLayer*>(&node)) {
            // The document casts its own shadow from its paths, inside the layer's drawing.
            artwork->setShapeShadowRadius(radius);
        }
    });
}
