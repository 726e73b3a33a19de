#include "app/PlaceholderView.h"

#include "platform/gfx/Canvas.h"
#include "platform/typeset/Font.h"
#include "platform/typeset/Line.h"

#include <utility>

namespace {

/// The background of every full screen ("2B303C").
constexpr gfx::Color kBackground = gfx::Color::fromRGBA8(0x2B, 0x30, 0x3C);
constexpr gfx::Color kAccent = gfx::Color::fromRGBA8(0xCA, 0x45, 0x6F);
constexpr double kFingerRadius = 22;

void drawCentredLine(gfx::Canvas& canvas, const std::string& text, double size,
                     const gfx::Color& color, gfx::Point centre) {
    typeset::TextAttributes attributes;
    attributes.font = typeset::Font::named("Roboto-Regular", size);
    attributes.foregroundColor = color;
    const typeset::Line line(typeset::AttributedString(text, attributes));
    const auto bounds = line.typographicBounds();
    const double baseline = centre.y + (bounds.ascent - bounds.descent) / 2;
    line.draw(canvas, gfx::Point(centre.x - line.width() / 2, baseline), typeset::YAxis::Down);
}

} // namespace

PlaceholderView::PlaceholderView(const gfx::Rect& frame, std::string name)
    : kit::View(frame), m_name(std::move(name)) {
    setBackgroundColor(kBackground);
    setContentMode(kit::ContentMode::Redraw);
    setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
    setMultipleTouchEnabled(true);
}

void PlaceholderView::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    static_cast<void>(rect);
    const gfx::Rect area = bounds();
    for (const auto& [finger, location] : m_fingers) {
        static_cast<void>(finger);
        canvas.setFillColor(kAccent.withAlpha(0.6));
        canvas.fillEllipse({location.x - kFingerRadius, location.y - kFingerRadius,
                            2 * kFingerRadius, 2 * kFingerRadius});
    }
    drawCentredLine(canvas, m_name, 34, gfx::Color::white(), area.center());
    const std::string taps = m_taps == 1 ? "1 tap" : std::to_string(m_taps) + " taps";
    drawCentredLine(canvas, taps, 15, gfx::Color(1, 1, 1, 0.6),
                    gfx::Point(area.midX(), area.midY() + 36));
}

void PlaceholderView::track(const kit::TouchSet& touches, bool down) {
    for (const auto& touch : touches) {
        if (down) {
            m_fingers[touch->identifier()] = touch->locationInView(this);
        } else {
            m_fingers.erase(touch->identifier());
        }
    }
    setNeedsDisplay();
}

void PlaceholderView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    static_cast<void>(event);
    track(touches, true);
}

void PlaceholderView::touchesMoved(const kit::TouchSet& touches, const kit::Event& event) {
    static_cast<void>(event);
    track(touches, true);
}

void PlaceholderView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    static_cast<void>(event);
    track(touches, false);
    if (m_fingers.empty()) {
        ++m_taps;
    }
}

void PlaceholderView::touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) {
    static_cast<void>(event);
    track(touches, false);
}
