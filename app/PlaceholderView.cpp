/*
 * A full-size view that draws a centred title, fainter lines below it, an optional rounded button
 * in the middle and an optional image in the lower half. Each setter stores its value and asks for
 * a redraw. The button has its own touch tracking: a touch that begins inside the button arms it
 * and lights it up, moving updates the highlight, and the action fires only if the touch ends
 * inside. Cancelling a touch, or ending it outside, fires nothing. buttonFrame is shared by
 * drawing and hit-testing, so the two always agree.
 */
#include "app/PlaceholderView.h"

#include "platform/gfx/Canvas.h"
#include "platform/typeset/Font.h"
#include "platform/typeset/Line.h"
#include "ui/UIColor+TSNColors.h"

#include <algorithm>
#include <utility>

namespace {

void drawCentredLine(gfx::Canvas& canvas, const std::string& text, double size,
                     const gfx::Color& color, gfx::Point centre) {
    // Empty text draws nothing, so an unset title or button label leaves no glyphs.
    if (text.empty()) {
        return;
    }
    typeset::TextAttributes attributes;
    attributes.font = typeset::Font::named("Roboto-Regular", size);
    attributes.foregroundColor = color;
    const typeset::Line line(typeset::AttributedString(text, attributes));
    const auto bounds = line.typographicBounds();
    // With y pointing down, the baseline lies (ascent − descent)/2 below the centre: an ascent of
    // 20 and a descent of 6 put it 7 below.
    const double baseline = centre.y + (bounds.ascent - bounds.descent) / 2;
    // Shifted left by half the measured width, so the text is centred horizontally.
    line.draw(canvas, gfx::Point(centre.x - line.width() / 2, baseline), typeset::YAxis::Down);
}

} // namespace

PlaceholderView::PlaceholderView(const gfx::Rect& frame) : kit::View(frame) {
    setBackgroundColor(tsn_defaultBackgroundColor());
    // Together with the flexible width and height set next, the view follows its superview's size
    // and is drawn again at the new size.
    setContentMode(kit::ContentMode::Redraw);
    setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
}

void PlaceholderView::setTitle(std::string title) {
    m_title = std::move(title);
    setNeedsDisplay();
}

void PlaceholderView::setLines(std::vector<std::string> lines) {
    m_lines = std::move(lines);
    setNeedsDisplay();
}

void PlaceholderView::setImage(gfx::Image image) {
    m_image = std::move(image);
    setNeedsDisplay();
}

void PlaceholderView::setButton(std::string title, std::function<void()> action) {
    m_buttonTitle = std::move(title);
    m_action = std::move(action);
    setNeedsDisplay();
}

// Centred in the bounds, with the fixed kButtonWidth and kButtonHeight whatever the text length.
gfx::Rect PlaceholderView::buttonFrame() const {
    const gfx::Rect area = bounds();
    return {area.midX() - kButtonWidth / 2, area.midY() - kButtonHeight / 2, kButtonWidth,
            kButtonHeight};
}

void PlaceholderView::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    static_cast<void>(rect);
    const gfx::Rect area = bounds();
    // The title sits 150 above the middle. The lines start 105 above it and are 22 apart, so three
    // lines sit at −105, −83 and −61.
    drawCentredLine(canvas, m_title, 28, gfx::Color::white(),
                    gfx::Point(area.midX(), area.midY() - 150));
    double y = area.midY() - 105;
    for (const auto& line : m_lines) {
        drawCentredLine(canvas, line, 15, gfx::Color(1, 1, 1, 0.7), gfx::Point(area.midX(), y));
        y += 22;
    }
    if (!m_buttonTitle.empty()) {
        const gfx::Rect button = buttonFrame();
        canvas.setFillColor(m_highlighted ? tsn_buttonHighlightColor() : tsn_defaultTintColor());
        canvas.beginPath();
        canvas.addRoundedRect(button, 8);
        canvas.fillPath();
        drawCentredLine(canvas, m_buttonTitle, 18, gfx::Color::white(), button.center());
    }
    if (!m_image.isNull()) {
        // With bounds at the origin, the box begins 50 below the middle and ends 24 above the
        // bottom, with 24 on each side.
        const gfx::Rect box{24, area.midY() + 50, area.width() - 48, area.height() / 2 - 74};
        const gfx::Size size = m_image.size();
        // Skips too-small views and empty images, which also keeps the divisions below from
        // dividing by zero.
        if (box.width() > 0 && box.height() > 0 && size.width > 0 && size.height > 0) {
            // Aspect fit: a 600×300 image in a 300×200 box gets min(0.5, 0.667) = 0.5 and is drawn
            // 300×150, centred in the box.
            const double scale = std::min(box.width() / size.width, box.height() / size.height);
            const gfx::Size fitted = size * scale;
            canvas.drawImage(m_image,
                             {box.midX() - fitted.width / 2, box.midY() - fitted.height / 2,
                              fitted.width, fitted.height});
        }
    }
}

bool PlaceholderView::insideButton(const kit::TouchSet& touches) const {
    // Without a button, or without touches, there is nothing to hit. Only the first touch is
    // checked.
    if (m_buttonTitle.empty() || touches.empty()) {
        return false;
    }
    return buttonFrame().contains(touches.front()->locationInView(this));
}

void PlaceholderView::setHighlighted(bool highlighted) {
    // A redraw is asked for only when the state actually changes, so repeated moves inside the
    // button do not redraw.
    if (m_highlighted != highlighted) {
        m_highlighted = highlighted;
        setNeedsDisplay();
    }
}

void PlaceholderView::touchesBegan(const kit::TouchSet& touches, const kit::Event& event) {
    static_cast<void>(event);
    // A touch that starts outside never arms the button, even if it later moves inside.
    m_tracking = insideButton(touches);
    setHighlighted(m_tracking);
}

void PlaceholderView::touchesMoved(const kit::TouchSet& touches, const kit::Event& event) {
    static_cast<void>(event);
    if (m_tracking) {
        setHighlighted(insideButton(touches));
    }
}

void PlaceholderView::touchesEnded(const kit::TouchSet& touches, const kit::Event& event) {
    static_cast<void>(event);
    // Fires only if the touch began and ended inside. The state is cleared before the action runs.
    const bool fire = m_tracking && insideButton(touches);
    m_tracking = false;
    setHighlighted(false);
    if (fire && m_action) {
        // Calls a copy of the action, so an action that calls setButton and replaces m_action
        // still runs to its end.
        const auto action = m_action;
        const auto keep = sharedView();
        action();
    }
}

void PlaceholderView::touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) {
    static_cast<void>(touches);
    static_cast<void>(event);
    // A cancelled touch clears tracking and the highlight without firing.
    m_tracking = false;
    setHighlighted(false);
}
