/*
 * Lays out the bent text once in the constructor. The first attributes give the bend and the
 * guide-arc flag, the text is split into lines, each line is shaped, and bowl lines then get extra
 * kern. Every measurement is later recomputed from these stored lines. Arc radii count lines from
 * the bottom, while the stored lines and the letter-spacing query count them from the top, so n -
 * 1 - index conversions recur. size() and drawLinesAtPoint use the same terms (shadow radius,
 * actualWidth, widthAddition, sagitta, bottomOffsetAddition), and the box fits the drawing only
 * while both use them alike.
 */
#include "text/VXRAttributedString.h"

#include "text/VXRAttributedStringDivider.h"
#include "text/VXRTextShadow.h"

#include "platform/gfx/ImageContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kBendPi = std::numbers::pi;
/// Segments of a guide arc.
constexpr int kArcSegments = 64;

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

} // namespace

VXRAttributedString::VXRAttributedString(std::string_view text,
                                         const typeset::TextAttributes& attributes,
                                         double renderFactor)
    : m_attributedString(text, attributes),
      m_renderFactor(std::isfinite(renderFactor) && renderFactor > 0 ? renderFactor : 1) {
    // The bend and the guide-arc flag come from these attributes alone; the flag may be stored as
    // a bool or as a number, and any non-zero number means true.
    const typeset::TextAttributes first = vxr_attributes(m_attributedString);
    if (const auto flag = first.customBool(kNeedDrawBendArcAttribute)) {
        m_drawBendArcs = *flag;
    } else if (const auto number = first.customDouble(kNeedDrawBendArcAttribute)) {
        m_drawBendArcs = *number != 0;
    }

    // The bend is read in single precision; a missing or vanishing bend (or one that is not a
    // number) becomes the smallest bend.
    double bend = kMinimumBend;
    if (const auto value = first.customDouble(kBendValueAttribute)) {
        bend = static_cast<double>(static_cast<float>(*value));
    }
    // A bend of -0.00005 also becomes +0.0001, so a near-zero bend is always laid out as a very
    // flat arch; infinities get past this check and are clamped to +-2 below.
    if (std::isnan(bend) || std::abs(bend) < kMinimumBend) {
        bend = kMinimumBend;
    }
    bend = std::clamp(bend, -2.0, 2.0);
    // A text of fewer than two characters is always laid out straight, whatever its bend.
    if (m_attributedString.length() < 2) {
        bend = kMinimumBend;
    }
    m_bendValue = bend;

    m_attributedLines = VXRAttributedStringDivider::attributedLines(m_attributedString);
    m_lines.reserve(m_attributedLines.size());
    for (const auto& line : m_attributedLines) {
        m_lines.emplace_back(line);
    }
    // This must follow the shaping above, because the extra spacing reads the shaped widths, and
    // through maxLineLength the arc radii.
    injectExtraCharSpacing();
}

typeset::FontMetrics VXRAttributedString::textMetrics() const {
    const auto font = vxr_fontAttribute(m_attributedString);
    return font ? font->metrics() : typeset::FontMetrics{};
}

double VXRAttributedString::lineSpacing() const {
    const auto style = vxr_paragraphStyle(m_attributedString);
    return style ? style->lineSpacing : 0;
}

double VXRAttributedString::lineHeightOfLine(std::size_t lineIndex) const {
    if (lineIndex >= m_attributedLines.size()) {
        return 0;
    }
    const auto font = vxr_fontAttribute(m_attributedLines[lineIndex]);
    return font ? font->lineHeight() : 0;
}

double VXRAttributedString::stepOfLine(std::size_t lineIndex) const {
    return lineSpacing() + lineHeightOfLine(lineIndex);
}

double VXRAttributedString::shadowRadius() const {
    const auto shadow = vxr_shadowAttribute(m_attributedString);
    return shadow ? finiteOr(shadow->blurRadius, 0) : 0;
}

double VXRAttributedString::maxLineLength() const {
    double longest = 0;
    for (std::size_t j = 0; j < m_lines.size(); ++j) {
        const double kern = vxr_kernAttribute(m_attributedLines[j]);
        const double length = m_lines[j].width() + (kern < 0 ? std::abs(kern) : 0);
        longest = std::max(longest, length);
    }
    return longest;
}

VXRArc VXRAttributedString::baseArc() const {
    double angle = m_bendValue * kBendPi;
    // The negated comparison also catches NaN; a vanishing angle of either sign becomes the
    // positive kVXRNothing.
    if (!(std::abs(angle) >= kVXRNothing)) {
        angle = kVXRNothing;
    }
    return VXRArc{angle, maxLineLength(), gfx::Point(0, 0)};
}

double VXRAttributedString::arcRadiusForLineAtIndex(std::size_t index) const {
    const double base = baseArc().radius();
    const std::size_t n = m_attributedLines.size();
    if (index >= n) {
        return base;
    }
    // fromTop is the same line counted from the top, the index stepOfLine uses. Example with n = 3
    // and step 50: an arch gives base, base + 50 and base + 100 from the bottom up; a bowl gives
    // base - 100, base - 50 and base, so its top line lies on the base arc.
    const std::size_t fromTop = n - 1 - index;
    const double step = stepOfLine(fromTop);
    if (m_bendValue >= 0) {
        return base + static_cast<double>(index) * step;
    }
    return base - static_cast<double>(fromTop) * step;
}

double VXRAttributedString::extraCharSpacingForLineAtIndex(std::size_t lineIndex) const {
    // The bend is never 0 after construction, so only bowls (negative bends) get extra spacing.
    if (m_bendValue > 0 || lineIndex >= m_attributedLines.size()) {
        return 0;
    }
    const auto& line = m_attributedLines[lineIndex];
    if (line.length() < 2) {
        return 0;
    }
    const double width = m_lines[lineIndex].width();
    const double radius =
        std::abs(arcRadiusForLineAtIndex(m_attributedLines.size() - 1 - lineIndex));
    if (!(radius > 0) || !std::isfinite(radius)) {
        return 0;
    }
    const auto font = vxr_fontAttribute(line);
    const double capHeight = font ? font->metrics().capHeight : 0;
    // width / radius is the angle the line spans, and at radius + capHeight that angle covers a
    // longer arc; the difference is spread over the characters. Example: width 100, radius 50, cap
    // height 10 and 10 characters give (120 - 100) / 10 = 2.
    const double extra = (std::abs(width / radius * (radius + capHeight)) - width) /
                         static_cast<double>(line.length());
    return finiteOr(extra, 0);
}

void VXRAttributedString::injectExtraCharSpacing() {
    // Every spacing is measured on the lines as divided, then all lines are replaced at once.
    std::vector<double> spacings(m_attributedLines.size());
    for (std::size_t j = 0; j < spacings.size(); ++j) {
        spacings[j] = extraCharSpacingForLineAtIndex(j);
    }
    for (std::size_t j = 0; j < spacings.size(); ++j) {
        auto& line = m_attributedLines[j];
        if (line.empty()) {
            continue;
        }
        // The whole line is rebuilt with its first character's attributes, which replaces any
        // other per-character attributes; the new kern is the extra spacing plus the line's own
        // kern, and the line is reshaped so that later widths include it.
        typeset::TextAttributes attributes = line.attributesAt(0);
        attributes.kern = spacings[j] + static_cast<double>(vxr_kernAttribute(line));
        line = typeset::AttributedString(line.characters(), attributes);
        m_lines[j] = typeset::Line(line);
    }
}

double VXRAttributedString::actualWidth() const {
    const std::size_t n = m_attributedLines.size();
    if (n == 0) {
        return 0;
    }
    const double length = maxLineLength();
    double radius = 0;
    double margin = 0;
    // A bowl measures the arc of its bottom line; an arch measures the arc of its top line plus an
    // ascender margin on each side for the tilted end glyphs.
    if (m_bendValue < 0) {
        radius = arcRadiusForLineAtIndex(0);
    } else {
        radius = arcRadiusForLineAtIndex(n - 1);
        margin = textMetrics().ascender;
        const double ratio = length / radius;
        // ratio is the angle the line subtends. At ratio pi/3 the margin is cos(pi/3) = 0.5
        // ascender per side, near 0 it vanishes, and from pi on the full ascender is kept.
        if (ratio < kBendPi) {
            margin *= std::cos((kBendPi - ratio) / 2);
        }
    }
    return finiteOr(2 * margin + VXRArc::withRadius(radius, length).horizontalExtent(), 0);
}

double VXRAttributedString::fontLeading() const {
    const auto metrics = textMetrics();
    return metrics.lineHeight - metrics.ascender;
}

double VXRAttributedString::widthAddition() const {
    const double angle = m_bendValue * kBendPi;
    if (angle > 0) {
        return 0;
    }
    const auto metrics = textMetrics();
    // Example: bend -1 (angle -pi) gives 1 + sin(-pi/4), about 0.29 of twice ascender plus
    // descender; bend -2 gives sin(0), so the full amount; a nearly flat bowl gives about 0.
    return 2 * (std::abs(metrics.descender) + std::abs(metrics.ascender)) *
           (1 + std::sin(-(2 * kBendPi - std::abs(angle)) / 4));
}

double VXRAttributedString::bottomOffsetAddition() const {
    const double angle = m_bendValue * kBendPi;
    // Only arches of bend 1 or more get this room; at bend 2 the factor sin(pi/2) = 1 adds a whole
    // ascender.
    if (angle < kBendPi) {
        return 0;
    }
    return textMetrics().ascender * std::sin((angle - kBendPi) / 2);
}

gfx::Size VXRAttributedString::size() const {
    if (m_attributedString.empty()) {
        return {0, 0};
    }
    const double h = shadowRadius();
    const auto metrics = textMetrics();
    const double n = static_cast<double>(m_attributedLines.size());
    const double width = 2 * h + actualWidth() + widthAddition();
    // Each line gets its line height plus renderFactor. Example: one straight line of height 48
    // with no shadow or spacing gives about 49 at factor 1, and with height 96 about 98 at factor
    // 2.
    const double height = 2 * h + baseArc().sagitta() + (metrics.lineHeight + m_renderFactor) * n +
                          lineSpacing() * (n - 1) + bottomOffsetAddition();
    return {finiteOr(width, 0), finiteOr(height, 0)};
}

void VXRAttributedString::drawAtPoint(gfx::Canvas& canvas, gfx::Point point) const {
    // The whole text casts one shadow (one blur of all its glyphs), then the glyphs go on top.
    const auto shadow = vxr_shadowAttribute(m_attributedString);
    // The shadow pass never draws guide arcs, so the arcs cast no shadow.
    if (shadow && shadow->blurRadius > kVXRNothing) {
        // The attribute's offset is not used: the shadow surrounds the glyphs evenly.
        const typeset::TextShadow even{gfx::Size(0, 0), shadow->blurRadius, shadow->color};
        vxr_drawTextShadow(canvas, even, [this, point](gfx::Canvas& shapes) {
            drawLinesAtPoint(shapes, point, DrawBendArcs::No);
        });
    }
    drawLinesAtPoint(canvas, point, m_drawBendArcs ? DrawBendArcs::Yes : DrawBendArcs::No);
}

void VXRAttributedString::drawLinesAtPoint(gfx::Canvas& canvas, gfx::Point point,
                                           DrawBendArcs arcs) const {
    const std::size_t n = m_attributedLines.size();
    const double h = shadowRadius();
    const double width = actualWidth();
    const double addition = widthAddition();
    const double leading = fontLeading();
    const double bottom = bottomOffsetAddition();
    const double length = maxLineLength();
    // Only arches are raised by the base arc's sagitta.
    const double g = m_bendValue < 0 ? 0 : baseArc().sagitta();
    for (std::size_t i = 0; i < n; ++i) {
        // i counts from the bottom and raises each line by i steps (y up); lineIndex is the same
        // line counted from the top, used for the stored lines, while the radius takes i.
        const std::size_t lineIndex = n - 1 - i;
        const auto& line = m_attributedLines[lineIndex];
        const double kern = vxr_kernAttribute(line);
        const double k = kern < 0 ? kern : 0;
        const gfx::Point apex(point.x + h + width / 2 + k / 2 + addition / 2,
                              point.y + h + static_cast<double>(i) * stepOfLine(lineIndex) + g +
                                  leading + bottom);
        if (!apex.isFinite()) {
            continue;
        }
        const VXRArc arc = VXRArc::withRadius(arcRadiusForLineAtIndex(i), length, apex);
        vxr_drawGlyphsAlongArc(line, m_lines[lineIndex], canvas, arc);
        if (arcs == DrawBendArcs::Yes) {
            drawArc(canvas, arc);
        }
    }
}

void VXRAttributedString::drawArc(gfx::Canvas& canvas, const VXRArc& arc) const {
    // The arc from its left end to its right end, as a fine polyline.
    canvas.beginPath();
    for (int s = 0; s <= kArcSegments; ++s) {
        const gfx::Point p = arc.pointAtOffset(arc.length * s / kArcSegments);
        if (!p.isFinite()) {
            // A non-finite point drops the partial path, so nothing is stroked.
            canvas.beginPath();
            return;
        }
        if (s == 0) {
            canvas.moveTo(p);
        } else {
            canvas.lineTo(p);
        }
    }
    canvas.strokePath();
}

gfx::Image VXRAttributedString::image(double scale) const {
    const gfx::Size box = size();
    if (box.isEmpty()) {
        return {};
    }
    gfx::ImageContext context(box, gfx::Opacity::Translucent, scale);
    if (!context.isValid()) {
        return {};
    }
    auto& canvas = context.canvas();
    // Flipping the image context makes its user space y up with the origin at the bottom edge, as
    // drawAtPoint expects.
    canvas.translate(0, box.height);
    canvas.scale(1, -1);
    drawAtPoint(canvas, gfx::Point(0, 0));
    return context.takeImage().withRenderingMode(gfx::RenderingMode::AlwaysOriginal);
}
