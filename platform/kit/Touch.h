#pragma once

// One finger on the screen for the life of a touch sequence (the stand-in for a UITouch). The
// dispatch code creates it at touch-down, moves it and changes its phase; views and gesture
// recognizers read it.

#include "platform/gfx/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kit {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    /// `identifier` tells fingers apart (the backend's finger id); location in window points.
    Touch(std::uint64_t identifier, gfx::Point locationInWindow, double timestamp);

    std::uint64_t identifier() const { return m_identifier; }
    TouchPhase phase() const { return m_phase; }
    void setPhase(TouchPhase phase) { m_phase = phase; }
    double timestamp() const { return m_timestamp; }
    void setTimestamp(double timestamp) { m_timestamp = timestamp; }
    int tapCount() const { return m_tapCount; }
    void setTapCount(int count) { m_tapCount = count; }

    gfx::Point locationInWindow() const { return m_location; }
    gfx::Point previousLocationInWindow() const { return m_previous; }
    /// The previous location becomes the current one; the touch moves to `locationInWindow`.
    void moveTo(gfx::Point locationInWindow, double timestamp);

    /// The view hit at touch-down (kept for the whole sequence) and its window.
    std::shared_ptr<View> view() const { return m_view.lock(); }
    void setView(const std::shared_ptr<View>& view) { m_view = view; }
    std::shared_ptr<Window> window() const { return m_window.lock(); }
    void setWindow(const std::shared_ptr<Window>& window) { m_window = window; }

    /// The location in `view`'s bounds space; nullptr gives window coordinates.
    gfx::Point locationInView(const View* view) const;
    gfx::Point previousLocationInView(const View* view) const;

    /// The recognizers this touch was offered to (kept by the touch dispatch).
    std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() { return m_recognizers; }
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return m_recognizers;
    }

private:
    gfx::Point convert(gfx::Point inWindow, const View* view) const;

    std::uint64_t m_identifier;
    TouchPhase m_phase = TouchPhase::Began;
    gfx::Point m_location;
    gfx::Point m_previous;
    double m_timestamp;
    int m_tapCount = 1;
    std::weak_ptr<View> m_view;
    std::weak_ptr<Window> m_window;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
};

} // namespace kit
