#pragma once

// Discrete recognizer of one or more taps with a number of fingers. Each tap must lift all its
// fingers with none having moved more than allowableMovement from where it went down; the next
// tap must go down within maximumTapInterval of the previous lift, close to the first tap.
// It recognizes (Ended) when the last required tap lifts. Taps with different tap counts do
// not fail each other, so a single tap and a double tap on one view both fire unless the
// single tap is made to require the double tap's failure.

#include "platform/kit/GestureRecognizer.h"

#include <map>

namespace kit {

class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kDefaultAllowableMovement = 10;
    static constexpr double kDefaultMaximumTapInterval = 0.35;

    using GestureRecognizer::GestureRecognizer;

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps) { m_tapsRequired = taps < 1 ? 1 : taps; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = touches < 1 ? 1 : touches; }
    double allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(double points) { m_allowableMovement = points; }
    double maximumTapInterval() const { return m_maximumTapInterval; }
    void setMaximumTapInterval(double seconds) { m_maximumTapInterval = seconds; }

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    bool canPrevent(const GestureRecognizer& other) const override;
    bool canBePreventedBy(const GestureRecognizer& preventing) const override;
    bool isAwaitingFurtherTouches() const override;

private:
    int m_tapsRequired = 1;
    int m_touchesRequired = 1;
    double m_allowableMovement = kDefaultAllowableMovement;
    double m_maximumTapInterval = kDefaultMaximumTapInterval;

    int m_tapsDone = 0;
    /// When the last tap lifted (its input's time).
    double m_lastTapEnd = 0;
    int m_touchesThisTap = 0;
    bool m_firstTapStartKnown = false;
    gfx::Point m_firstTapStart;
    std::map<std::uint64_t, gfx::Point> m_starts;
};

} // namespace kit
