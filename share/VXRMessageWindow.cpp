/*
 * Implements the window that shows an alert nobody presents: it is created clear, not opaque and
 * screen-sized, and its frame follows the class-wide base SDK value and the system's major
 * version. The base value is one atomic shared by every instance and thread. becomeKeyWindow
 * records the window that held the key before it, and hide returns the key to that window, so each
 * hide is expected to follow a becomeKeyWindow.
 */
#include "share/VXRMessageWindow.h"

#include "platform/base/MainThread.h"
#include "platform/kit/Application.h"
#include "platform/kit/Device.h"
#include "platform/kit/Screen.h"

#include <atomic>
#include <cstdlib>

namespace {

// A function-local static, so every instance and thread reads and writes the same atomic.
std::atomic<std::int64_t>& messageWindowBaseSDKVersion() {
    static std::atomic<std::int64_t> version{100300};
    return version;
}

/// The major number of the running system's version ("9.3" gives 9; unreadable gives 0).
long messageWindowSystemMajorVersion() {
    const std::string version = kit::Device::current().systemVersion();
    // strtol stops at the first non-digit, and an unreadable version gives 0, so updateRect then
    // always resets the frame.
    return std::strtol(version.c_str(), nullptr, 10);
}

} // namespace

std::shared_ptr<VXRMessageWindow> VXRMessageWindow::make() {
    return std::make_shared<VXRMessageWindow>();
}

VXRMessageWindow::VXRMessageWindow() : kit::Window(kit::Screen::main().bounds()) {
    updateRect();
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
}

std::int64_t VXRMessageWindow::baseSDKVersion() {
    return messageWindowBaseSDKVersion().load();
}

void VXRMessageWindow::setBaseSDKVersion(std::int64_t version) {
    messageWindowBaseSDKVersion().store(version);
}

void VXRMessageWindow::updateRect() {
    // The frame is kept only when both tests hold: base 100300 on system 9 keeps it, while base
    // 80400 or system 8 sets it to the screen bounds.
    if (baseSDKVersion() > 80400 && messageWindowSystemMajorVersion() >= 9) {
        return;
    }
    setFrame(kit::Screen::main().bounds());
}

void VXRMessageWindow::becomeKeyWindow() {
    TSN_ASSERT_MAIN_THREAD();
    updateRect();
    const auto previous = kit::Application::shared().keyWindow();
    // Skipping itself keeps a second becomeKeyWindow from recording this window, which would make
    // hide hand the key back to the window being hidden.
    if (previous.get() != this) {
        m_previousKeyWindow = previous;
    }
    makeKeyAndVisible();
}

void VXRMessageWindow::hide() {
    TSN_ASSERT_MAIN_THREAD();
    const bool wasKey = isKeyWindow();
    setVisible(false);
    // The key goes back only if this window had it and the earlier window still exists and is
    // visible; a destroyed window just fails the weak lock.
    if (const auto previous = m_previousKeyWindow.lock();
        wasKey && previous && previous->isVisible()) {
        previous->makeKeyWindow();
    }
    // Cleared so that a later hide without a new becomeKeyWindow restores nothing.
    m_previousKeyWindow.reset();
}
