#pragma once

// A layer that fills its bounds with an axial gradient (the stand-in for a CAGradientLayer).
// startPoint and endPoint are in unit coordinates of the bounds ((0, 0) top-left, (1, 1)
// bottom-right); the end colours extend beyond them. Locations in [0, 1], one per colour; when
// their count differs from the colours' the colours are spread evenly.

#include "platform/kit/Layer.h"

namespace kit {

class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> make();

    const std::vector<gfx::Color>& colors() const { return model().colors; }
    void setColors(const std::vector<gfx::Color>& colors);
    const std::vector<double>& locations() const { return model().locations; }
    void setLocations(const std::vector<double>& locations);
    gfx::Point startPoint() const { return model().startPoint; }
    void setStartPoint(gfx::Point point);
    gfx::Point endPoint() const { return model().endPoint; }
    void setEndPoint(gfx::Point point);

    void drawVectorContent(gfx::Canvas& canvas, const LayerProperties& presentation) const override;
    bool hasVectorContent(const LayerProperties& presentation) const override;
};

} // namespace kit
