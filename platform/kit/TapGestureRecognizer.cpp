/*
 * Recognizes a tap gesture that needs a set number of taps and a set number of fingers per tap,
 * driven by the touch callbacks. touchesBegan counts the fingers of the current tap and checks
 * where each later tap lands against the first one. touchesMoved fails the gesture once any finger
 * strays too far from where it went down. touchesEnded closes a tap when every finger has lifted,
 * then either recognizes or starts a timer that fails the gesture if the next tap is late. The tap
 * counters, the first tap's start point and each finger's start point carry across taps until
 * reset clears them.
 */
#include "platform/kit/TapGestureRecognizer.h"

namespace kit {

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    // A finger going down ends the wait for the next tap, so any pending timer from touchesEnded
    // is stopped here; the late-input check below stands in for it.
    cancelTimer();
    // Read late (a busy main loop), a touch that came after the wait for the next tap ended
    // fails the gesture as the wait's timer would have.
    if (m_tapsDone > 0 && m_touchesThisTap == 0 &&
        inputTime(event) > m_lastTapEnd + m_maximumTapInterval) {
        setState(GestureState::Failed);
        return;
    }
    for (const auto& touch : touches) {
        const gfx::Point location = touch->locationInWindow();
        // The very first finger sets the reference point. After that, only the first finger of
        // each later tap is measured against it, so the other fingers of a tap are not held to
        // this distance.
        if (!m_firstTapStartKnown) {
            m_firstTapStartKnown = true;
            m_firstTapStart = location;
        } else if (m_touchesThisTap == 0 &&
                   gfx::distance(location, m_firstTapStart) > m_allowableMovement) {
            setState(GestureState::Failed);
            return;
        }
        m_starts[touch->identifier()] = location;
        ++m_touchesThisTap;
    }
    // With one touch required, a second finger landing before the first lifts makes the count 2,
    // which is more than 1, so the gesture fails.
    if (m_touchesThisTap > m_touchesRequired) {
        setState(GestureState::Failed);
    }
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    static_cast<void>(event);
    for (const auto& touch : touches) {
        const auto start = m_starts.find(touch->identifier());
        if (start != m_starts.end() &&
            gfx::distance(touch->locationInWindow(), start->second) > m_allowableMovement) {
            setState(GestureState::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    // Running the move check first means a finger that lifts farther than allowableMovement from
    // its start also fails the tap.
    touchesMoved(touches, event);
    // A tap is judged only after its last finger lifts and while the gesture is still Possible.
    if (state() != GestureState::Possible || !activeTouches().empty()) {
        return;
    }
    // Every finger of this tap lifted.
    if (m_touchesThisTap != m_touchesRequired) {
        setState(GestureState::Failed);
        return;
    }
    ++m_tapsDone;
    m_touchesThisTap = 0;
    m_starts.clear();
    // With two taps required, the first lift makes m_tapsDone 1 and starts the timer; the second
    // lift makes it 2 and recognizes.
    if (m_tapsDone >= m_tapsRequired) {
        setState(kGestureRecognized);
        return;
    }
    // This lift time anchors both the timer and the late-input check in touchesBegan, so both
    // measure the interval from the same moment.
    m_lastTapEnd = inputTime(event);
    startTimer(
        m_maximumTapInterval, [this] { setState(GestureState::Failed); }, m_lastTapEnd);
}

void TapGestureRecognizer::reset() {
    m_tapsDone = 0;
    m_touchesThisTap = 0;
    m_firstTapStartKnown = false;
    m_starts.clear();
}

// Another tap recognizer is exempt when its tap count differs, so single and double taps do not
// block each other. A recognizer that is not a tap recognizer is never exempt.
bool TapGestureRecognizer::canPrevent(const GestureRecognizer& other) const {
    const auto* tap = dynamic_cast<const TapGestureRecognizer*>(&other);
    return !tap || tap->m_tapsRequired == m_tapsRequired;
}

bool TapGestureRecognizer::canBePreventedBy(const GestureRecognizer& preventing) const {
    const auto* tap = dynamic_cast<const TapGestureRecognizer*>(&preventing);
    return !tap || tap->m_tapsRequired == m_tapsRequired;
}

// True only between taps, after at least one tap has finished and before the last required one.
bool TapGestureRecognizer::isAwaitingFurtherTouches() const {
    return state() == GestureState::Possible && m_tapsDone > 0 && m_tapsDone < m_tapsRequired;
}

} // namespace kit
