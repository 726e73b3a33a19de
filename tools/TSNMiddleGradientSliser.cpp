/*
 * Recolours the track through three stops: minimum colour at bottom, centre colour halfway,
 * maximum at top.
 */
#include "tools/TSNMiddleGradientSliser.h"

void TSNMiddleGradientSliser::setCenterColor(const gfx::Color& color) {
    m_centerColor = color;
    updateTrackColors();
}

void TSNMiddleGradientSliser::updateTrackColors() {
    setTrackGradient({minColor(), m_centerColor, maxColor()}, {0, 0.5, 1});
}
