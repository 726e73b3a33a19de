/*
 * Drives synthetic touch and scroll input for tests. Each low-level call builds an input record,
 * hands it to the application's input entry point and then drains the main run loop, so
 * recognizers and view handlers have already reacted when the call returns. The gesture helpers
 * are built from down, move, up and wait calls, and the waits let clock time pass between events.
 * m_down keeps each finger's last point so that a lift or cancel given no point can reuse it. A
 * finger that was never put down falls back to a default-constructed point.
 */
#include "platform/kit/Fingers.h"

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/Application.h"
#include "platform/kit/GestureDispatch.h"

#include <algorithm>
#include <cmath>

namespace kit {

Fingers::Fingers() {
    GestureDispatch::ensureInstalled();
}

void Fingers::send(std::uint64_t finger, TouchPhase phase, gfx::Point point,
                   std::optional<double> stamp) {
    // This runs on every send, not only in the constructor, because ensureInstalled also
    // re-registers the dispatcher when the application's dispatcher has been replaced.
    GestureDispatch::ensureInstalled();
    TouchInput input;
    input.finger = finger;
    input.phase = phase;
    input.location = point;
    // A given stamp is used as is and the clock is not advanced; tapMadeAt relies on this.
    input.timestamp = stamp.value_or(base::Clock::currentTime());
    Application::shared().handleInput(input);
    base::RunLoop::main().runUntilIdle();
}

void Fingers::down(std::uint64_t finger, gfx::Point point) {
    m_down[finger] = point;
    send(finger, TouchPhase::Began, point);
}

void Fingers::move(std::uint64_t finger, gfx::Point point) {
    m_down[finger] = point;
    send(finger, TouchPhase::Moved, point);
}

void Fingers::up(std::uint64_t finger, gfx::Point point) {
    m_down.erase(finger);
    send(finger, TouchPhase::Ended, point);
}

void Fingers::up(std::uint64_t finger) {
    const auto found = m_down.find(finger);
    up(finger, found == m_down.end() ? gfx::Point{} : found->second);
}

void Fingers::cancel(std::uint64_t finger) {
    const auto found = m_down.find(finger);
    const gfx::Point point = found == m_down.end() ? gfx::Point{} : found->second;
    m_down.erase(finger);
    send(finger, TouchPhase::Cancelled, point);
}

void Fingers::wait(double seconds) {
    // A zero or negative duration still drains the pending work instead of doing nothing.
    if (seconds > 0) {
        base::RunLoop::main().runFor(seconds);
    } else {
        base::RunLoop::main().runUntilIdle();
    }
}

void Fingers::scroll(gfx::Point point, double dx, double dy) {
    ScrollInput input;
    input.location = point;
    input.delta = {dx, dy};
    input.timestamp = base::Clock::currentTime();
    Application::shared().handleInput(input);
    base::RunLoop::main().runUntilIdle();
}

void Fingers::tapMadeAt(gfx::Point point, double madeAt) {
    // Both phases go out back to back, so the lift is stamped kTapHold after madeAt while the
    // clock stays put. These sends bypass down and up, so m_down is left untouched.
    send(kFirstFinger, TouchPhase::Began, point, madeAt);
    send(kFirstFinger, TouchPhase::Ended, point, madeAt + kTapHold);
}

void Fingers::tap(gfx::Point point, int taps) {
    for (int i = 0; i < taps; ++i) {
        if (i > 0) {
            wait(kTapGap);
        }
        down(kFirstFinger, point);
        wait(kTapHold);
        up(kFirstFinger, point);
    }
}

void Fingers::longPress(gfx::Point point, double duration) {
    down(kFirstFinger, point);
    wait(duration);
    up(kFirstFinger, point);
}

void Fingers::drag(gfx::Point from, gfx::Point to, int steps, double duration) {
    // The clamp makes a zero or negative count still produce one move and keeps the division
    // finite. With the defaults, 10 steps over 0.3 s give a wait of 0.03 s each, and the tenth
    // move (t = 1) lands exactly on `to`.
    steps = std::max(1, steps);
    const double step = duration / steps;
    down(kFirstFinger, from);
    for (int i = 1; i <= steps; ++i) {
        wait(step);
        const double t = static_cast<double>(i) / steps;
        move(kFirstFinger, from + (to - from) * t);
    }
    up(kFirstFinger, to);
}

void Fingers::pinch(gfx::Point center, double startDistance, double endDistance, int steps,
                    double duration) {
    steps = std::max(1, steps);
    const double step = duration / steps;
    // Places both fingers symmetrically on the horizontal line through center: center (100,100)
    // with distance 40 gives (80,100) and (120,100).
    const auto place = [center](double distance) {
        return std::pair{center - gfx::Point{distance / 2, 0},
                         center + gfx::Point{distance / 2, 0}};
    };
    auto [first, second] = place(startDistance);
    down(kFirstFinger, first);
    down(kSecondFinger, second);
    for (int i = 1; i <= steps; ++i) {
        wait(step);
        const double t = static_cast<double>(i) / steps;
        std::tie(first, second) = place(startDistance + (endDistance - startDistance) * t);
        move(kFirstFinger, first);
        move(kSecondFinger, second);
    }
    up(kFirstFinger, first);
    up(kSecondFinger, second);
}

void Fingers::rotate(gfx::Point center, double radius, double startAngle, double endAngle,
                     int steps, double duration) {
    steps = std::max(1, steps);
    const double step = duration / steps;
    const auto place = [center, radius](double angle) {
        // With angle 0 and radius 50 the offset is (50,0), so the first finger sits 50 left of
        // center and the second 50 right.
        const gfx::Point offset{radius * std::cos(angle), radius * std::sin(angle)};
        return std::pair{center - offset, center + offset};
    };
    auto [first, second] = place(startAngle);
    down(kFirstFinger, first);
    down(kSecondFinger, second);
    for (int i = 1; i <= steps; ++i) {
        wait(step);
        const double t = static_cast<double>(i) / steps;
        std::tie(first, second) = place(startAngle + (endAngle - startAngle) * t);
        move(kFirstFinger, first);
        move(kSecondFinger, second);
    }
    up(kFirstFinger, first);
    up(kSecondFinger, second);
}

} // namespace kit
