#pragma once

// Continuous recognizer of dragging fingers: it begins once between minimumNumberOfTouches and
// maximumNumberOfTouches fingers are down and their centroid moved kHysteresis points, changes
// on every move and ends when fewer than the minimum remain (a pan that never began fails).
// Translation is the centroid's movement since the start (or since setTranslation), kept
// continuous when fingers are added or lifted; velocity comes from the last ~0.1 s of moves.

#include "platform/kit/GestureRecognizer.h"

#include <limits>

namespace kit {

class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 10;

    using GestureRecognizer::GestureRecognizer;

    std::size_t minimumNumberOfTouches() const { return m_minimumTouches; }
    void setMinimumNumberOfTouches(std::size_t count) { m_minimumTouches = count < 1 ? 1 : count; }
    std::size_t maximumNumberOfTouches() const { return m_maximumTouches; }
    void setMaximumNumberOfTouches(std::size_t count) { m_maximumTouches = count < 1 ? 1 : count; }

    /// The movement since the start in `view`'s coordinates (nullptr: the window's).
    gfx::Point translationInView(const View* view) const;
    /// Makes translationInView(view) answer `translation` now (apps set it back to zero).
    void setTranslation(gfx::Point translation, const View* view);
    /// Points per second in `view`'s coordinates.
    gfx::Point velocityInView(const View* view) const;

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    gfx::Point centroid() const;
    void rebase();

    std::size_t m_minimumTouches = 1;
    std::size_t m_maximumTouches = std::numeric_limits<std::size_t>::max();
    gfx::Point m_origin;
    gfx::Point m_centroid;
    bool m_started = false;
    GestureVelocity m_velocity;
};

} // namespace kit
