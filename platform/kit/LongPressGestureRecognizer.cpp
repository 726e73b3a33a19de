/*
 * Drives the long-press states from touch input. touchesBegan records each finger's start point
 * and arms the press timer once exactly the required number of fingers is down. touchesMoved fails
 * the press on too much movement before it begins and reports Changed after, and touchesEnded ends
 * or fails it. Both of those first compare the event time through beginIfHeldLongEnough, because
 * the timer can lag behind input. reset clears the per-gesture state for the next press.
 */
#include "platform/kit/LongPressGestureRecognizer.h"

namespace kit {

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    if (state() != GestureState::Possible) {
        return; // extra fingers on an active press only move its centroid
    }
    for (const auto& touch : touches) {
        m_starts[touch->identifier()] = touch->locationInWindow();
    }
    // Counts every active touch, not only this batch: too many fails at once, and too few waits
    // for more fingers.
    const auto down = static_cast<int>(activeTouches().size());
    if (down > m_touchesRequired) {
        setState(GestureState::Failed);
    } else if (down == m_touchesRequired) {
        m_pressStart = inputTime(event);
        startTimer(
            m_minimumPressDuration,
            [this] {
                // By the time the timer fires, late input may already have begun or failed the
                // press, so it only moves a press that is still possible.
                if (state() == GestureState::Possible) {
                    setState(GestureState::Began);
                }
            },
            m_pressStart);
    }
}

void LongPressGestureRecognizer::beginIfHeldLongEnough(const Event& event) {
    // The event must be strictly later than start plus duration. The timer is cancelled so it
    // cannot begin the press a second time.
    if (state() == GestureState::Possible && m_pressStart &&
        inputTime(event) > *m_pressStart + m_minimumPressDuration) {
        cancelTimer();
        setState(GestureState::Began);
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    beginIfHeldLongEnough(event);
    if (state() == GestureState::Possible) {
        for (const auto& touch : touches) {
            const auto start = m_starts.find(touch->identifier());
            // Only fingers recorded at touch-down are checked, and one finger past
            // allowableMovement in window coordinates fails the whole press.
            if (start != m_starts.end() &&
                gfx::distance(touch->locationInWindow(), start->second) > m_allowableMovement) {
                setState(GestureState::Failed);
                return;
            }
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    // The lifted touches are not looked at; the outcome depends only on the state.
    static_cast<void>(touches);
    beginIfHeldLongEnough(event);
    if (state() == GestureState::Possible) {
        setState(GestureState::Failed);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Ended);
    }
}

void LongPressGestureRecognizer::reset() {
    m_starts.clear();
    m_pressStart.reset();
}

} // namespace kit
