#pragma once

// What kit needs from the platform that shows the phone screen: a surface to present frames
// on, input, the clipboard and text input. The SDL backend (a desktop window) and the headless
// backend (tests) implement it; nothing above kit sees either.

#include "platform/gfx/BitmapContext.h"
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
    /// Not 0: a second finger the backend makes up (the desktop's Alt-drag) to mirror finger
    /// `mirrorOf`, whose location `location` is. The application places it: mirrored about the
    /// centre of the view under that finger, kept inside that view's part of the window.
    std::uint64_t mirrorOf = 0;
};

struct KeyInput {
    KeyEvent event;
};

/// Committed text from the keyboard or an input method (UTF-8).
struct TextInput {
    std::string text;
};

/// The input method's composition in progress (marked text, UTF-8), replaced as a whole each
/// time it changes. `cursor` and `selectionLength` count characters (code points) of `text`.
/// Empty text: the composition ended (committed text, if any, follows as a TextInput) or was
/// cancelled.
struct CompositionInput {
    std::string text;
    int cursor = 0;
    int selectionLength = 0;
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

/// The mouse wheel or a touchpad scrolled over `location` (window points). `delta` is how far
/// the content offset should move in points (positive y shows what lies further down).
struct ScrollInput {
    gfx::Point location;
    gfx::Point delta;
    double timestamp = 0;
};

/// Another application (or the desktop: a file dropped on the window) asks to open a URL.
struct OpenURLInput {
    std::string url;
    std::string sourceApplication;
};

using InputEvent = std::variant<TouchInput, KeyInput, TextInput, CompositionInput, ResizeInput,
                                LifecycleInput, QuitInput, ScrollInput, OpenURLInput>;

/// The longest pause between the two clicks of a double click where the desktop's own setting
/// cannot be read (desktops set 400 to 500 ms).
inline constexpr double kDefaultDoubleClickInterval = 0.5;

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
    /// Shows a frame that differs from the one shown before only inside `changed` (pixels of
    /// the frame); a backend may take just that part.
    virtual void presentChanged(const gfx::Image& frame, const gfx::Rect& changed) {
        static_cast<void>(changed);
        present(frame);
    }
    /// Shows the frame drawn in `frame`, which the application keeps and draws the next frame
    /// into, when it differs from the one shown before only inside `changed` (pixels). A backend
    /// that copies what it needs before returning overrides this and saves the snapshot of the
    /// whole frame that the default takes.
    virtual void presentDrawn(gfx::BitmapContext& frame, const gfx::Rect& changed) {
        presentChanged(frame.makeImage(frame.userScale()), changed);
    }
    /// Returns the input that arrived, waiting at most `maxWaitSeconds` of real time for some
    /// (0: just poll), or until `wake()`.
    virtual std::vector<InputEvent> pollEvents(double maxWaitSeconds) = 0;
    /// Ends a pollEvents that is waiting, or makes the next one return at once. Any thread (the
    /// application calls it when another thread posts work to the main run loop).
    virtual void wake() {}

    virtual std::string clipboardText() const = 0;
    virtual void setClipboardText(const std::string& text) = 0;

    /// Text input (on-screen keyboard, IME) for an editor whose caret is at `caretRect`
    /// (window points).
    virtual void startTextInput(const gfx::Rect& caretRect) = 0;
    /// Moves the caret rectangle of the running text input (where an input method shows its
    /// candidates) without ending a composition in progress. The default ignores it.
    virtual void setTextInputRect(const gfx::Rect& caretRect) { static_cast<void>(caretRect); }
    virtual void stopTextInput() = 0;
    virtual bool isTextInputActive() const = 0;

    /// The longest pause, in seconds, between two taps (clicks) of one multi-tap: the desktop's
    /// double-click time where the backend can read it.
    virtual double doubleClickInterval() const { return kDefaultDoubleClickInterval; }

    /// Closes the surface; pollEvents returns nothing afterwards.
    virtual void quit() = 0;
};

} // namespace kit
