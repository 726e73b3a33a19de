#pragma once

// A backend without a screen, for tests and batch use: frames are kept as images, input is
// injected by the caller (any thread) and handed out by the next pollEvents, the clipboard lives
// in memory. With nothing injected, pollEvents waits up to the time asked for in real time, or
// until something is injected or wake() is called; pollEvents(0) never waits, so tests that
// pump events with a manual clock never block. The double-click interval is the default one
// unless a test sets another.

#include "platform/kit/Backend.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kit {

class HeadlessBackend : public Backend {
public:
    bool createScreen(const ScreenSurfaceConfig& config) override;
    void present(const gfx::Image& frame) override;
    void presentChanged(const gfx::Image& frame, const gfx::Rect& changed) override;
    std::vector<InputEvent> pollEvents(double maxWaitSeconds) override;
    std::string clipboardText() const override { return m_clipboard; }
    void setClipboardText(const std::string& text) override { m_clipboard = text; }
    void startTextInput(const gfx::Rect& caretRect) override;
    void setTextInputRect(const gfx::Rect& caretRect) override;
    void stopTextInput() override { m_textInputActive = false; }
    bool isTextInputActive() const override { return m_textInputActive; }
    void quit() override;
    void wake() override;
    double doubleClickInterval() const override { return m_doubleClickInterval; }
    /// Stands for a desktop whose double-click time is `seconds`. Main thread.
    void setDoubleClickInterval(double seconds) { m_doubleClickInterval = seconds; }

    // Injection (read by the next pollEvents). Timestamps come from base::Clock.
    void inject(InputEvent event);
    void injectTouch(std::uint64_t finger, TouchPhase phase, gfx::Point location);
    void injectKey(const KeyEvent& event);
    void injectText(const std::string& text);
    void injectComposition(const std::string& text, int cursor, int selectionLength = 0);
    void injectResize(gfx::Size size);
    void injectLifecycle(LifecycleInput::Kind kind);
    void injectQuit();
    /// A wheel move at `location` (window points) by `delta` (content-offset points).
    void injectScroll(gfx::Point location, gfx::Point delta);
    std::size_t pendingEventCount() const;

    // Inspection.
    bool hasScreen() const { return m_hasScreen; }
    const ScreenSurfaceConfig& screenConfig() const { return m_config; }
    /// The last presented frame (null before the first).
    const gfx::Image& lastFrame() const { return m_lastFrame; }
    int presentedFrameCount() const { return m_frameCount; }
    /// The pixels of the last frame said to differ from the one before (the whole frame when it
    /// came through present).
    const gfx::Rect& lastChangedArea() const { return m_lastChanged; }
    gfx::Rect textInputCaretRect() const { return m_caretRect; }
    bool didQuit() const { return m_quit; }
    /// How many times wake() was called.
    int wakeCount() const;

private:
    ScreenSurfaceConfig m_config;
    bool m_hasScreen = false;
    bool m_quit = false;
    gfx::Image m_lastFrame;
    gfx::Rect m_lastChanged = gfx::Rect::null();
    int m_frameCount = 0;
    double m_doubleClickInterval = kDefaultDoubleClickInterval;

    mutable std::mutex m_mutex; // guards the members below
    std::condition_variable m_inputArrived;
    std::deque<InputEvent> m_pending;
    bool m_wakeRequested = false;
    int m_wakeCount = 0;

    std::string m_clipboard;
    bool m_textInputActive = false;
    gfx::Rect m_caretRect;
};

} // namespace kit
