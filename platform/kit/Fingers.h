#pragma once

// Synthetic fingers for UI tests: touches go through Application::handleInput (the entry point
// the backends feed), so hit testing, gesture recognizers and the views' handlers see them as
// real input; the run loop runs after each event and the clock is stepped between events with
// RunLoop::runFor (deterministic with a manual clock). Points are in window coordinates of the
// key window. Making one installs the gesture dispatch.

#include "platform/gfx/Geometry.h"
#include "platform/kit/Touch.h"

#include <cstdint>
#include <map>
#include <optional>

namespace kit {

class Fingers {
public:
    /// How long a tap is held and the pause between the taps of a multi-tap.
    static constexpr double kTapHold = 0.05;
    static constexpr double kTapGap = 0.1;
    /// Finger ids used by the gestures below (low-level calls may use any other id).
    static constexpr std::uint64_t kFirstFinger = 901;
    static constexpr std::uint64_t kSecondFinger = 902;

    Fingers();

    // --- Low level -------------------------------------------------------------------------
    void down(std::uint64_t finger, gfx::Point point);
    void move(std::uint64_t finger, gfx::Point point);
    void up(std::uint64_t finger, gfx::Point point);
    /// Lifts where the finger last was.
    void up(std::uint64_t finger);
    void cancel(std::uint64_t finger);
    /// Lets clock time pass on the run loop (timers fire).
    void wait(double seconds);

    // --- Gestures --------------------------------------------------------------------------
    void tap(gfx::Point point, int taps = 1);
    /// A tap the window system stamped as made at `madeAt` (lifted kTapHold later) and handed
    /// over now, as input queued while the main loop was busy arrives. The clock does not move.
    void tapMadeAt(gfx::Point point, double madeAt);
    void doubleTap(gfx::Point point) { tap(point, 2); }
    void longPress(gfx::Point point, double duration = 1.0);
    /// Down at `from`, `steps` moves evenly to `to` over `duration`, up at `to`.
    void drag(gfx::Point from, gfx::Point to, int steps = 10, double duration = 0.3);
    /// Two fingers on a horizontal line through `center`, their distance going from
    /// `startDistance` to `endDistance`.
    void pinch(gfx::Point center, double startDistance, double endDistance, int steps = 10,
               double duration = 0.3);
    /// Two fingers opposite each other on a circle of `radius` around `center`, the first at
    /// `startAngle` turning to `endAngle` (radians, clockwise on screen).
    void rotate(gfx::Point center, double radius, double startAngle, double endAngle,
                int steps = 10, double duration = 0.3);
    /// One wheel (or touchpad) move over `point` by (dx, dy) content-offset points.
    void scroll(gfx::Point point, double dx, double dy);

private:
    /// Stamped now unless `stamp` is given.
    void send(std::uint64_t finger, TouchPhase phase, gfx::Point point,
              std::optional<double> stamp = std::nullopt);

    std::map<std::uint64_t, gfx::Point> m_down;
};

} // namespace kit
