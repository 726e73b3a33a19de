/*
 * Builds a fixed-size view that draws a filled, downward-pointing triangle with a shape layer,
 * sized by Auto Layout constraints. The one-argument overload fills the triangle in the app's
 * transparent black.
 */
#include "app/UIView+TSNElements.h"

#include "platform/gfx/Path.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/ShapeLayer.h"
#include "ui/UIColor+TSNColors.h"

std::shared_ptr<kit::View> tsn_triangleViewWithSize(gfx::Size size, const gfx::Color& color) {
    auto view = kit::View::make({0, 0, size.width, size.height});
    gfx::Path path;
    // With y growing downward, the apex at (w/2, h) points down. For example, a size of 12×6 gives
    // the points (0,0), (6,6) and (12,0).
    path.moveTo({0, 0});
    path.lineTo({size.width / 2, size.height});
    path.lineTo({size.width, 0});
    path.closePath();
    auto shape = kit::ShapeLayer::make();
    shape->setFrame({0, 0, size.width, size.height});
    shape->setPath(path);
    shape->setFillColor(color);
    shape->setLineWidth(0);
    shape->setLineJoin(gfx::LineJoin::Round);
    view->layer()->addSublayer(shape);
    // Autoresizing constraints are turned off so that the two constant constraints below alone fix
    // the view's size under Auto Layout.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->widthAnchor().constraintEqualToConstant(size.width)->setActive(true);
    view->heightAnchor().constraintEqualToConstant(size.height)->setActive(true);
    return view;
}

std::shared_ptr<kit::View> tsn_triangleViewWithSize(gfx::Size size) {
    return tsn_triangleViewWithSize(size, tsn_transparentBlackColor());
}
