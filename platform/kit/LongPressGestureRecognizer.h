#pragma once

// Continuous recognizer of fingers held still: it begins once numberOfTouchesRequired fingers
// have been down for minimumPressDuration without moving more than allowableMovement (a
// duration of zero begins as soon as the run loop turns after the touch-down), changes while
// they move and ends when one lifts. Lifting or moving too far before that fails it.

#include "platform/kit/GestureRecognizer.h"

#include <map>
#include <optional>

namespace kit {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kDefaultMinimumPressDuration = 0.5;
    static constexpr double kDefaultAllowableMovement = 10;

    using GestureRecognizer::GestureRecognizer;

    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double seconds) {
        m_minimumPressDuration = seconds > 0 ? seconds : 0;
    }
    double allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(double points) { m_allowableMovement = points; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = touches < 1 ? 1 : touches; }

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double m_minimumPressDuration = kDefaultMinimumPressDuration;
    double m_allowableMovement = kDefaultAllowableMovement;
    int m_touchesRequired = 1;
    std::map<std::uint64_t, gfx::Point> m_starts;
    /// When all the fingers the press needs were down (their input's time); none before.
    std::optional<double> m_pressStart;

    /// Begins the press when `event` came after it had been held long enough (input read late,
    /// before the press's timer could run).
    void beginIfHeldLongEnough(const Event& event);
};

} // namespace kit
