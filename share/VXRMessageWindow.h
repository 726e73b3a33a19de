#pragma once

// The window an alert shows in when nobody presents it: it covers the screen, is clear and not
// opaque, and lies above the application's windows (a window made visible later is drawn above
// the earlier ones, the stand-in for the alert window level). While it is the key window it
// takes every touch, so the alert is modal; hide() gives the key back to the window that had it.
//
// baseSDKVersion is class-wide (100300 from the program's start); updateRect follows it as the
// alert presenter expects: with a base above 80400 on a system of version 9 or later the frame is
// left as it is, else it becomes the main screen's bounds. Main thread.

#include "platform/kit/Window.h"

#include <cstdint>
#include <memory>

class VXRMessageWindow : public kit::Window {
public:
    static std::shared_ptr<VXRMessageWindow> make();
    VXRMessageWindow();

    static std::int64_t baseSDKVersion();
    static void setBaseSDKVersion(std::int64_t version);

    void updateRect();
    /// updateRect, then makes the window visible and the key window (the previous key window
    /// is remembered).
    void becomeKeyWindow();
    /// Hides the window and hands the key back to the window that had it before. Nothing is
    /// asked to turn then: the interface takes the shape of the desktop window, which only the
    /// person changes (by resizing it), and the application's screens follow that at once.
    void hide();

private:
    std::weak_ptr<kit::Window> m_previousKeyWindow;
};
