#pragma once

// What kit needs from the platform that shows the phone screen: a surface to present frames
// on, input, the clipboard and text input. The SDL backend (a desktop window) and the headless
// backend (tests) implement it; nothing above kit sees either.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/kit/Event.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kit {

/// One finger (or the mouse) in window points.
struct TouchInput {
    std::uint64_t finger = 0;
    TouchPhase phase = TouchPhase::Began;
    gfx::Point location;
    /// Seconds on base::Clock.
    double timestamp = 0;
};

struct KeyInput {
    KeyEvent event;
};

/// Committed text from the keyboard or an input method (UTF-8).
struct TextInput {
    std::string text;
};

/// The screen surface got a new size in points (window resized or rotated).
struct ResizeInput {
    gfx::Size size;
};

struct LifecycleInput {
    enum class Kind { FocusGained, FocusLost, Hidden, Shown, LowMemory };
    Kind kind = Kind::FocusGained;
};

/// The user asked to close the application.
struct QuitInput {};

using InputEvent =
    std::variant<TouchInput, KeyInput, TextInput, ResizeInput, LifecycleInput, QuitInput>;

struct ScreenSurfaceConfig {
    /// Size in points and pixels per point of the phone screen.
    gfx::Size size;
    double scale = 2;
    std::string title;
};

class Backend {
public:
    virtual ~Backend() = default;

    /// Creates the surface frames are shown on; false (with a log line) when it cannot.
    virtual bool createScreen(const ScreenSurfaceConfig& config) = 0;
    /// Shows a frame (pixels = points x scale of the screen).
    virtual void present(const gfx::Image& frame) = 0;
    /// Returns the input that arrived, waiting at most `maxWaitSeconds` of real time for some
    /// (0: just poll). Work posted to the main run loop from other threads is picked up between
    /// calls, so the application keeps waits short.
    virtual std::vector<InputEvent> pollEvents(double maxWaitSeconds) = 0;

    virtual std::string clipboardText() const = 0;
    virtual void setClipboardText(const std::string& text) = 0;

    /// Text input (on-screen keyboard, IME) for an editor whose caret is at `caretRect`
    /// (window points).
    virtual void startTextInput(const gfx::Rect& caretRect) = 0;
    virtual void stopTextInput() = 0;
    virtual bool isTextInputActive() const = 0;

    /// Closes the surface; pollEvents returns nothing afterwards.
    virtual void quit() = 0;
};

} // namespace kit
