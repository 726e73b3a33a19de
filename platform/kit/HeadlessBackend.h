#pragma once

// A backend without a screen, for tests and batch use: frames are kept as images, input is
// injected by the caller (any thread) and handed out by the next pollEvents, the clipboard lives
// in memory. With nothing injected, pollEvents waits up to the time asked for in real time, or
// until something is injected or wake() is called; pollEvents(0) never waits, so tests that
// pump events with a manual clock never block.

#include "platform/kit/Backend.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kit {

class HeadlessBackend : public Backend {
public:
    bool createScreen(const ScreenSurfaceConfig& config) override;
    void present(const gfx::Image& frame) override;
    std::vector<InputEvent> pollEvents(double maxWaitSeconds) override;
    std::string clipboardText() const override { return m_clipboard; }
    void setClipboardText(const std::string& text) override { m_clipboard = text; }
    void startTextInput(const gfx::Rect& caretRect) override;
    void setTextInputRect(const gfx::Rect& caretRect) override;
    void stopTextInput() override { m_textInputActive = false; }
    bool isTextInputActive() const override { return m_textInputActive; }
    void quit() override;
    void wake() override;

    // Injection (read by the next pollEvents). Timestamps come from base::Clock.
    void inject(InputEvent event);
    void injectTouch(std::uint64_t finger, TouchPhase phase, gfx::Point location);
    void injectKey(const KeyEvent& event);
    void injectText(const std::string& text);
    void injectComposition(const std::string& text, int cursor, int selectionLength = 0);
    void injectResize(gfx::Size size);
    void injectLifecycle(LifecycleInput::Kind kind);
    void injectQuit();
    std::size_t pendingEventCount() const;

    // Inspection.
    bool hasScreen() const { return m_hasScreen; }
    const ScreenSurfaceConfig& screenConfig() const { return m_config; }
    /// The last presented frame (null before the first).
    const gfx::Image& lastFrame() const { return m_lastFrame; }
    int presentedFrameCount() const { return m_frameCount; }
    gfx::Rect textInputCaretRect() const { return m_caretRect; }
    bool didQuit() const { return m_quit; }
    /// How many times wake() was called.
    int wakeCount() const;

private:
    ScreenSurfaceConfig m_config;
    bool m_hasScreen = false;
    bool m_quit = false;
    gfx::Image m_lastFrame;
    int m_frameCount = 0;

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
