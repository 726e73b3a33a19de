#pragma once

// A layer that draws a path (the stand-in for a CAShapeLayer): filled with fillColor by the
// fill rule, then stroked with strokeColor, lineWidth, join, cap and dash pattern. The path is
// in the layer's bounds space and is not clipped to the bounds (unless masksToBounds).
// strokeStart / strokeEnd (fractions of the path length) trim the stroke only.

#include "platform/kit/Layer.h"

namespace kit {

class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> make();

    const gfx::Path& path() const { return model().path; }
    void setPath(const gfx::Path& path);
    /// Clear for no fill (the default fill is black).
    const gfx::Color& fillColor() const { return model().fillColor; }
    void setFillColor(const gfx::Color& color);
    gfx::FillRule fillRule() const { return m_fillRule; }
    void setFillRule(gfx::FillRule rule);
    /// Clear for no stroke (the default).
    const gfx::Color& strokeColor() const { return model().strokeColor; }
    void setStrokeColor(const gfx::Color& color);
    double lineWidth() const { return model().lineWidth; }
    void setLineWidth(double width);
    gfx::LineJoin lineJoin() const { return m_lineJoin; }
    void setLineJoin(gfx::LineJoin join);
    gfx::LineCap lineCap() const { return m_lineCap; }
    void setLineCap(gfx::LineCap cap);
    double miterLimit() const { return m_miterLimit; }
    void setMiterLimit(double limit);
    /// Alternating drawn and skipped lengths; empty for solid lines.
    const std::vector<double>& lineDashPattern() const { return m_lineDashPattern; }
    void setLineDashPattern(std::vector<double> pattern);
    double lineDashPhase() const { return model().lineDashPhase; }
    void setLineDashPhase(double phase);
    double strokeStart() const { return model().strokeStart; }
    void setStrokeStart(double start);
    double strokeEnd() const { return model().strokeEnd; }
    void setStrokeEnd(double end);

    void drawVectorContent(gfx::Canvas& canvas, const LayerProperties& presentation) const override;
    bool hasVectorContent(const LayerProperties& presentation) const override;

    /// The part of `path` between the fractions `start` and `end` of its length (as
    /// polylines; closed sub-paths stay closed when kept whole).
    static gfx::Path trimmedPath(const gfx::Path& path, double start, double end);

private:
    gfx::FillRule m_fillRule = gfx::FillRule::NonZero;
    gfx::LineJoin m_lineJoin = gfx::LineJoin::Miter;
    gfx::LineCap m_lineCap = gfx::LineCap::Butt;
    double m_miterLimit = 10;
    std::vector<double> m_lineDashPattern;
};

} // namespace kit
