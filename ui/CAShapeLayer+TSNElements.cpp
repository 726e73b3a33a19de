/*
 * Builds a styled dotted stroke layer that has no path yet. The caller owns the returned layer and
 * must give it a path and a frame before it draws anything.
 */
#include "ui/CAShapeLayer+TSNElements.h"

std::shared_ptr<kit::ShapeLayer> tsn_dotDashLayer() {
    auto layer = kit::ShapeLayer::make();
    layer->setPosition({0, 0});
    layer->setFillColor(gfx::Color::clear());
    layer->setStrokeColor(gfx::Color::white());
    layer->setLineWidth(1);
    layer->setLineJoin(gfx::LineJoin::Round);
    layer->setLineDashPattern({3, 4});
    return layer;
}
