/*
 * Draws a path as layer content. The path, colours, line width, dash phase and stroke ends are
 * stored as model properties through setModelValue. The fill rule, join, cap, miter limit and dash
 * pattern are plain members, and their setters call markChanged, most of them only when the value
 * actually differs. drawVectorContent reads the model values from the presentation properties it
 * is given. It fills first, then strokes inside a saved canvas state so the stroke settings do not
 * leak to later drawing. A partial stroke goes through trimmedPath, which flattens the path and
 * keeps the stretch between two fractions of its length.
 */
#include "platform/kit/ShapeLayer.h"

#include <algorithm>
#include <cmath>

namespace kit {

std::shared_ptr<ShapeLayer> ShapeLayer::make() {
    return std::make_shared<ShapeLayer>();
}

void ShapeLayer::setPath(const gfx::Path& path) {
    setModelValue(&LayerProperties::path, path, "path");
}

void ShapeLayer::setFillColor(const gfx::Color& color) {
    setModelValue(&LayerProperties::fillColor, color, "fillColor");
}

void ShapeLayer::setFillRule(gfx::FillRule rule) {
    if (m_fillRule != rule) {
        m_fillRule = rule;
        markChanged();
    }
}

void ShapeLayer::setStrokeColor(const gfx::Color& color) {
    setModelValue(&LayerProperties::strokeColor, color, "strokeColor");
}

void ShapeLayer::setLineWidth(double width) {
    // Negative widths are stored as 0. hasVectorContent and drawVectorContent treat a width of 0
    // as no stroke.
    setModelValue(&LayerProperties::lineWidth, std::max(0.0, width), "lineWidth");
}

void ShapeLayer::setLineJoin(gfx::LineJoin join) {
    if (m_lineJoin != join) {
        m_lineJoin = join;
        markChanged();
    }
}

void ShapeLayer::setLineCap(gfx::LineCap cap) {
    if (m_lineCap != cap) {
        m_lineCap = cap;
        markChanged();
    }
}

void ShapeLayer::setMiterLimit(double limit) {
    // Zero, negative and NaN limits are ignored (NaN fails `limit > 0`), so the stored limit stays
    // positive.
    if (limit > 0 && limit != m_miterLimit) {
        m_miterLimit = limit;
        markChanged();
    }
}

void ShapeLayer::setLineDashPattern(std::vector<double> pattern) {
    // There is no equality check here, so every call marks the layer changed, even with an
    // identical pattern.
    m_lineDashPattern = std::move(pattern);
    markChanged();
}

void ShapeLayer::setLineDashPhase(double phase) {
    setModelValue(&LayerProperties::lineDashPhase, phase, "lineDashPhase");
}

void ShapeLayer::setStrokeStart(double start) {
    // Stored within [0, 1]: for example, -0.2 is kept as 0 and 1.5 as 1.
    setModelValue(&LayerProperties::strokeStart, std::clamp(start, 0.0, 1.0), "strokeStart");
}

void ShapeLayer::setStrokeEnd(double end) {
    setModelValue(&LayerProperties::strokeEnd, std::clamp(end, 0.0, 1.0), "strokeEnd");
}

bool ShapeLayer::hasVectorContent(const LayerProperties& p) const {
    if (p.path.isEmpty()) {
        return false;
    }
    // The stroke ends are not looked at here, so a stroke trimmed to nothing still counts as
    // content when its colour and width are visible.
    return p.fillColor.alpha > 0 || (p.strokeColor.alpha > 0 && p.lineWidth > 0);
}

void ShapeLayer::drawVectorContent(gfx::Canvas& canvas, const LayerProperties& p) const {
    if (p.path.isEmpty()) {
        return;
    }
    if (p.fillColor.alpha > 0) {
        canvas.setFillColor(p.fillColor);
        canvas.fill(p.path, m_fillRule);
    }
    // Clamped again because the presentation properties passed in need not have gone through the
    // setters.
    const double start = std::clamp(p.strokeStart, 0.0, 1.0);
    const double end = std::clamp(p.strokeEnd, 0.0, 1.0);
    if (p.strokeColor.alpha > 0 && p.lineWidth > 0 && end > start) {
        canvas.save();
        canvas.setStrokeColor(p.strokeColor);
        canvas.setLineWidth(p.lineWidth);
        canvas.setLineJoin(m_lineJoin);
        canvas.setLineCap(m_lineCap);
        canvas.setMiterLimit(m_miterLimit);
        canvas.setLineDash(p.lineDashPhase, m_lineDashPattern);
        // The full range strokes the original path and keeps its curves; any trim strokes a
        // flattened copy made of line segments.
        if (start <= 0 && end >= 1) {
            canvas.stroke(p.path);
        } else {
            canvas.stroke(trimmedPath(p.path, start, end));
        }
        canvas.restore();
    }
}

gfx::Path ShapeLayer::trimmedPath(const gfx::Path& path, double start, double end) {
    // The first pass adds up the length of every flattened sub-path. The second pass then maps the
    // fractions onto that total.
    const auto polylines = path.flattened(0.05);
    double total = 0;
    for (const auto& line : polylines) {
        for (std::size_t i = 1; i < line.size(); ++i) {
            total += gfx::distance(line[i - 1], line[i]);
        }
    }
    gfx::Path result;
    // `!(total > 0)` also catches a NaN total. An empty or zero-length path yields an empty
    // result.
    if (!(total > 0) || end <= start) {
        return result;
    }
    // For example, with total 200, start 0.25 and end 0.5, from = 50 and to = 100. A segment
    // spanning 40 to 60 (length 20) gives t0 = 0.5 and t1 = 1, so its second half is kept.
    const double from = start * total;
    const double to = end * total;
    double walked = 0;
    for (const auto& line : polylines) {
        // `drawing` resets for each sub-path, so each kept stretch begins with a moveTo. `walked`
        // carries across sub-paths, so the fractions refer to the whole path's length.
        bool drawing = false;
        for (std::size_t i = 1; i < line.size(); ++i) {
            const gfx::Point a = line[i - 1];
            const gfx::Point b = line[i];
            const double length = gfx::distance(a, b);
            const double segStart = walked;
            const double segEnd = walked + length;
            walked = segEnd;
            // Segments wholly outside [from, to] are skipped, and so are zero-length segments,
            // which would otherwise divide by zero below.
            if (segEnd < from || segStart > to || length <= 0) {
                continue;
            }
            const double t0 = std::clamp((from - segStart) / length, 0.0, 1.0);
            const double t1 = std::clamp((to - segStart) / length, 0.0, 1.0);
            const gfx::Point p0 = a + (b - a) * t0;
            const gfx::Point p1 = a + (b - a) * t1;
            if (!drawing) {
                result.moveTo(p0);
                drawing = true;
            }
            result.lineTo(p1);
        }
    }
    return result;
}

} // namespace kit
