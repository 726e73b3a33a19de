#include "platform/kit/HeadlessBackend.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"

namespace kit {

bool HeadlessBackend::createScreen(const ScreenSurfaceConfig& config) {
    if (!(config.size.width > 0 && config.size.height > 0) || !(config.scale > 0)) {
        base::Log::warning("kit.headless", "refused a screen without a size or scale");
        return false;
    }
    m_config = config;
    m_hasScreen = true;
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
    static_cast<void>(maxWaitSeconds);
    std::vector<InputEvent> events;
    if (m_quit) {
        m_pending.clear();
        return events;
    }
    events.assign(m_pending.begin(), m_pending.end());
    m_pending.clear();
    return events;
}

void HeadlessBackend::startTextInput(const gfx::Rect& caretRect) {
    m_textInputActive = true;
    m_caretRect = caretRect;
}

void HeadlessBackend::quit() {
    m_quit = true;
    m_hasScreen = false;
}

void HeadlessBackend::inject(InputEvent event) {
    m_pending.push_back(std::move(event));
}

void HeadlessBackend::injectTouch(std::uint64_t finger, TouchPhase phase, gfx::Point location) {
    inject(TouchInput{finger, phase, location, base::Clock::currentTime()});
}

void HeadlessBackend::injectKey(const KeyEvent& event) {
    KeyInput input{event};
    input.event.timestamp = base::Clock::currentTime();
    inject(input);
}

void HeadlessBackend::injectText(const std::string& text) {
    inject(TextInput{text});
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
