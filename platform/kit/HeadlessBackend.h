#pragma once

// A backend without a screen, for tests and batch use: frames are kept as images, input is
// injected by the caller and handed out by the next pollEvents (which never waits), the
// clipboard lives in memory. Works with a manual clock.

#include "platform/kit/Backend.h"

#include <deque>

namespace kit {

class HeadlessBackend : public Backend {
public:
    bool createScreen(const ScreenSurfaceConfig& config) override;
    void present(const gfx::Image& frame) override;
    std::vector<InputEvent> pollEvents(double maxWaitSeconds) override;
    std::string clipboardText() const override { return m_clipboard; }
    void setClipboardText(const std::string& text) override { m_clipboard = text; }
    void startTextInput(const gfx::Rect& caretRect) override;
    void stopTextInput() override { m_textInputActive = false; }
    bool isTextInputActive() const override { return m_textInputActive; }
    void quit() override;

    // Injection (read by the next pollEvents). Timestamps come from base::Clock.
    void inject(InputEvent event);
    void injectTouch(std::uint64_t finger, TouchPhase phase, gfx::Point location);
    void injectKey(const KeyEvent& event);
    void injectText(const std::string& text);
    void injectResize(gfx::Size size);
    void injectLifecycle(LifecycleInput::Kind kind);
    void injectQuit();
    std::size_t pendingEventCount() const { return m_pending.size(); }

    // Inspection.
    bool hasScreen() const { return m_hasScreen; }
    const ScreenSurfaceConfig& screenConfig() const { return m_config; }
    /// The last presented frame (null before the first).
    const gfx::Image& lastFrame() const { return m_lastFrame; }
    int presentedFrameCount() const { return m_frameCount; }
    gfx::Rect textInputCaretRect() const { return m_caretRect; }
    bool didQuit() const { return m_quit; }

private:
    ScreenSurfaceConfig m_config;
    bool m_hasScreen = false;
    bool m_quit = false;
    gfx::Image m_lastFrame;
    int m_frameCount = 0;
    std::deque<InputEvent> m_pending;
    std::string m_clipboard;
    bool m_textInputActive = false;
    gfx::Rect m_caretRect;
};

} // namespace kit
