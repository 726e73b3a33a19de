/*
 * GradientLayer keeps its gradient in the layer's model properties through setModelValue, each
 * change tagged with its property name. Drawing reads only the LayerProperties it is handed, not
 * the model.
 */
#include "platform/kit/GradientLayer.h"

namespace kit {

std::shared_ptr<GradientLayer> GradientLayer::make() {
    return std::make_shared<GradientLayer>();
}

void GradientLayer::setColors(const std::vector<gfx::Color>& colors) {
    setModelValue(&LayerProperties::colors, colors, "colors");
}

void GradientLayer::setLocations(const std::vector<double>& locations) {
    setModelValue(&LayerProperties::locations, locations, "locations");
}

void GradientLayer::setStartPoint(gfx::Point point) {
    setModelValue(&LayerProperties::startPoint, point, "startPoint");
}

void GradientLayer::setEndPoint(gfx::Point point) {
    setModelValue(&LayerProperties::endPoint, point, "endPoint");
}

bool GradientLayer::hasVectorContent(const LayerProperties& p) const {
    // Nothing is drawn without colours or with empty bounds.
    return !p.colors.empty() && !p.bounds.isEmpty();
}

void GradientLayer::drawVectorContent(gfx::Canvas& canvas, const LayerProperties& p) const {
    if (!hasVectorContent(p)) {
        return;
    }
    const gfx::Rect bounds = p.bounds.standardized();
    canvas.save();
    // The clip keeps the Both extension of the end colours inside the bounds.
    canvas.clipToRect(bounds);
    // A single colour, or start equal to end (no axis), fills with the last colour.
    if (p.colors.size() == 1 || p.startPoint == p.endPoint) {
        canvas.setFillColor(p.colors.back());
        canvas.fillRect(bounds);
    } else {
        gfx::Gradient gradient;
        gradient.colors = p.colors;
        // Locations are used only when there is one per colour; otherwise they stay empty.
        if (p.locations.size() == p.colors.size()) {
            gradient.locations = p.locations;
        }
        // Example: bounds at (10, 20) sized 100×50 map unit point (0.5, 1) to (60, 70).
        const auto unit = [&](gfx::Point u) {
            return gfx::Point(bounds.origin.x + u.x * bounds.size.width,
                              bounds.origin.y + u.y * bounds.size.height);
        };
        canvas.drawLinearGradient(gradient, unit(p.startPoint), unit(p.endPoint),
                                  gfx::GradientExtend::Both);
    }
    canvas.restore();
}

} // namespace kit
