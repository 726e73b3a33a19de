/*
 * Keeps a screenless backend's state in memory. createScreen checks and stores the config, and
 * present keeps the last frame and counts it. Injected input is queued under a mutex until
 * pollEvents drains it. Injection and wake may come from other threads, and they signal the
 * condition variable that pollEvents waits on. After quit, present does nothing, and pollEvents
 * throws away queued events and returns none.
 */
#include "platform/kit/HeadlessBackend.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kit {

bool HeadlessBackend::createScreen(const ScreenSurfaceConfig& config) {
    // Written as negated comparisons, so a NaN scale or size fails `> 0` and is refused as well.
    if (!(config.size.width > 0 && config.size.height > 0) || !(config.scale > 0)) {
        base::Log::warning("kit.headless", "refused a screen without a size or scale");
        return false;
    }
    m_config = config;
    m_hasScreen = true;
    // A new screen clears an earlier quit, so present and pollEvents work again.
    m_quit = false;
    return true;
}

void HeadlessBackend::present(const gfx::Image& frame) {
    if (!m_hasScreen || m_quit) {
        return;
    }
    m_lastFrame = frame;
    ++m_frameCount;
}

std::vector<InputEvent> HeadlessBackend::pollEvents(double maxWaitSeconds) {
    std::vector<InputEvent> events;
    std::unique_lock lock(m_mutex);
    if (m_quit) {
        // Events injected after quit are dropped here rather than kept for a later poll.
        m_pending.clear();
        m_wakeRequested = false;
        return events;
    }
    // A zero, negative, NaN or infinite wait skips waiting and only drains what is already queued.
    if (maxWaitSeconds > 0 && std::isfinite(maxWaitSeconds)) {
        // Capped at one day, so a huge finite value such as 1e300 does not overflow when converted
        // to the clock's duration.
        const double wait = std::min(maxWaitSeconds, 24.0 * 3600);
        // The predicate ends the wait at once for a wake or an injection that came before the wait
        // began, and it absorbs spurious wakeups.
        m_inputArrived.wait_for(lock, std::chrono::duration<double>(wait),
                                [this] { return m_wakeRequested || !m_pending.empty(); });
    }
    // Cleared on every return, so one wake() ends at most one wait.
    m_wakeRequested = false;
    events.assign(m_pending.begin(), m_pending.end());
    m_pending.clear();
    return events;
}

void HeadlessBackend::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_wakeRequested = true;
        ++m_wakeCount;
    }
    // Notified after the lock is released, so the woken poller can take the mutex at once.
    m_inputArrived.notify_all();
}

int HeadlessBackend::wakeCount() const {
    std::lock_guard lock(m_mutex);
    return m_wakeCount;
}

std::size_t HeadlessBackend::pendingEventCount() const {
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

void HeadlessBackend::startTextInput(const gfx::Rect& caretRect) {
    m_textInputActive = true;
    m_caretRect = caretRect;
}

void HeadlessBackend::setTextInputRect(const gfx::Rect& caretRect) {
    // A caret move while text input is stopped is ignored; startTextInput sets the rect instead.
    if (m_textInputActive) {
        m_caretRect = caretRect;
    }
}

void HeadlessBackend::quit() {
    m_quit = true;
    m_hasScreen = false;
}

void HeadlessBackend::inject(InputEvent event) {
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(event));
    }
    m_inputArrived.notify_all();
}

void HeadlessBackend::injectTouch(std::uint64_t finger, TouchPhase phase, gfx::Point location) {
    inject(TouchInput{finger, phase, location, base::Clock::currentTime()});
}

void HeadlessBackend::injectKey(const KeyEvent& event) {
    KeyInput input{event};
    // The caller's timestamp is always overwritten with base::Clock's current time.
    input.event.timestamp = base::Clock::currentTime();
    inject(input);
}

void HeadlessBackend::injectText(const std::string& text) {
    inject(TextInput{text});
}

void HeadlessBackend::injectComposition(const std::string& text, int cursor, int selectionLength) {
    inject(CompositionInput{text, cursor, selectionLength});
}

void HeadlessBackend::injectResize(gfx::Size size) {
    inject(ResizeInput{size});
}

void HeadlessBackend::injectLifecycle(LifecycleInput::Kind kind) {
    inject(LifecycleInput{kind});
}

void HeadlessBackend::injectQuit() {
    inject(QuitInput{});
}

} // namespace kit
