/*
 * Draws the value slider's track. In normal mode the platform slider paints its own tinted halves
 * on a track narrowed to kTrackHeight. In centred mode both tints are cleared, and drawRect paints
 * a full inactive track plus an active bar from the middle to the value. layoutSubviews asks for a
 * redraw so the bar follows size changes.
 */
#include "tools/TSNSlider.h"

#include "ui/UIColor+TSNColors.h"

#include "platform/gfx/Path.h"

#include <cmath>

std::shared_ptr<TSNSlider> TSNSlider::make() { return std::make_shared<TSNSlider>(); }

TSNSlider::TSNSlider() {
    setUserInteractionEnabled(true);
    setIsStartedInTheMiddle(false);
}

void TSNSlider::setIsStartedInTheMiddle(bool middle) {
    m_isStartedInTheMiddle = middle;
    if (middle) {
        setMinimumTrackTintColor(gfx::Color::clear());
        setMaximumTrackTintColor(gfx::Color::clear());
    } else {
        setMinimumTrackTintColor(tsn_sliderActiveColorWithAlpha(1));
        setMaximumTrackTintColor(tsn_sliderInactiveColorWithAlpha(0.95));
    }
    setNeedsDisplay();
}

gfx::Rect TSNSlider::trackRectForBounds(const gfx::Rect& bounds) const {
    gfx::Rect track = kit::Slider::trackRectForBounds(bounds);
    track.size.height = kTrackHeight;
    return track;
}

void TSNSlider::layoutSubviews() {
    kit::Slider::layoutSubviews();
    setNeedsDisplay();
}

void TSNSlider::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    kit::Slider::drawRect(canvas, rect);
    // Normal mode stops after the base drawing.
    if (!m_isStartedInTheMiddle) {
        return;
    }
    const double w = rect.size.width;
    const double h = rect.size.height;
    const double top = (h - kTrackHeight) / 2;
    canvas.setFillColor(tsn_sliderInactiveColorWithAlpha(0.95));
    canvas.fill(gfx::Path::roundedRect(gfx::Rect(rect.origin.x, rect.origin.y + top, w, kTrackHeight),
                                       kTrackHeight));
    const double range = maximumValue() - minimumValue();
    // An empty or inverted range reads as the middle, which draws no bar.
    const double fraction = range > 0 ? (value() - minimumValue()) / range : 0.5;
    const double half = w / 2;
    // Example: range 0 to 1, value 0.8, width 200 gives length = 100 * 0.3 * 2 = 60, drawn from x
    // = 100 to 160; a value of 0.2 draws from 40 to 100.
    const double length = half * std::abs(fraction - 0.5) * 2;
    if (length <= 0) {
        return;
    }
    const double x = fraction >= 0.5 ? half : half - length;
    canvas.setFillColor(tsn_sliderActiveColorWithAlpha(1));
    canvas.fill(gfx::Path::roundedRect(
        gfx::Rect(rect.origin.x + x, rect.origin.y + top, length, kTrackHeight), kTrackHeight));
}
