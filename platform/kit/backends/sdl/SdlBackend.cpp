#include "platform/kit/backends/sdl/SdlBackend.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Strings.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/kit/backends/sdl/DesktopDoubleClick.h"
#include "platform/kit/backends/sdl/SessionBus.h"
#include "platform/kit/backends/sdl/WindowSystemStamp.h"
#include "platform/typeset/Utf8.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <time.h>

namespace kit {

namespace {

/// "file://" and the percent-encoded path of a dropped file.
std::string fileURL(const char* path) {
    return "file://" + base::percentEncode(path, base::CharacterSet::urlPathAllowed());
}

constexpr const char* kSdlBackendLog = "kit.sdl";
/// The colour of the bars around the screen.
constexpr std::uint8_t kBarGrey = 24;
/// The first window may take this share of the desktop's usable area at most.
constexpr double kMaxDesktopShare = 0.9;
/// Longest single wait in pollEvents, whatever the caller asks.
constexpr double kMaxWaitSeconds = 1.0;

std::atomic<bool> g_backendAlive{false};

std::string sdlError() {
    const char* message = SDL_GetError();
    return message && *message ? message : "unknown SDL error";
}

KeyModifiers modifiersFrom(std::uint16_t mod) {
    KeyModifiers modifiers;
    modifiers.shift = (mod & KMOD_SHIFT) != 0;
    modifiers.control = (mod & KMOD_CTRL) != 0;
    modifiers.alt = (mod & KMOD_ALT) != 0;
    modifiers.super = (mod & KMOD_GUI) != 0;
    return modifiers;
}

/// The kit key for an SDL key code; Character keys get their text.
Key keyFrom(SDL_Keycode code, std::string& characters) {
    switch (code) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
        return Key::Return;
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_DELETE:
        return Key::Delete;
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_LEFT:
        return Key::Left;
    case SDLK_RIGHT:
        return Key::Right;
    case SDLK_UP:
        return Key::Up;
    case SDLK_DOWN:
        return Key::Down;
    case SDLK_HOME:
        return Key::Home;
    case SDLK_END:
        return Key::End;
    case SDLK_PAGEUP:
        return Key::PageUp;
    case SDLK_PAGEDOWN:
        return Key::PageDown;
    default:
        break;
    }
    // Key codes without the scan-code bit are the Unicode character the key types unshifted.
    if (code >= 0x20 && code != 0x7f && (code & SDLK_SCANCODE_MASK) == 0) {
        characters.clear();
        typeset::Utf8::append(characters, static_cast<char32_t>(code));
        return Key::Character;
    }
    return Key::Unknown;
}

/// CLOCK_MONOTONIC in milliseconds: the same clock in every process of the machine.
double monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// CPU time of `clock` (the process's or the calling thread's) in milliseconds.
double cpuMilliseconds(clockid_t clock) {
    timespec used{};
    clock_gettime(clock, &used);
    return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
}

bool envIsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

std::shared_ptr<SdlBackend> SdlBackend::create(std::string* error) {
    const auto fail = [&](std::string message) -> std::shared_ptr<SdlBackend> {
        base::Log::error(kSdlBackendLog, message);
        if (error) {
            *error = std::move(message);
        }
        return nullptr;
    };
    // Without a display SDL falls back to its off-screen driver and the application would run on
    // invisibly. Only a driver asked for by name may run without one.
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER); // the hint or SDL_VIDEODRIVER
    const bool driverRequested = requested != nullptr && *requested != '\0';
    if (!driverRequested && !envIsSet("DISPLAY") && !envIsSet("WAYLAND_DISPLAY")) {
        return fail("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    if (g_backendAlive.exchange(true)) {
        return fail("only one window backend can run at a time");
    }
    // A click that focuses the window is also a touch; the desktop compositor stays on.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    const bool started = withoutBusAutolaunch(
        [] { return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0; });
    if (!started) {
        g_backendAlive = false;
        return fail("cannot start the window system: " + sdlError());
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string_view driverName = driver ? driver : "";
    if (!driverRequested && (driverName == "offscreen" || driverName == "dummy")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        SDL_Quit();
        g_backendAlive = false;
        return fail("no display: the window system offers only the \"" + std::string(driverName) +
                    "\" driver");
    }
    std::shared_ptr<SdlBackend> backend(new SdlBackend());
    backend->m_sdlStarted = true;
    backend->m_reportFirstPresent = envIsSet("TSN_REPORT_FIRST_PRESENT");
    const std::uint32_t wakeType = SDL_RegisterEvents(1);
    if (wakeType != static_cast<std::uint32_t>(-1)) {
        backend->m_wakeEventType = wakeType;
    }
    // After the window system started, which may set the environment for a moment: reading the
    // desktop's settings starts threads.
    if (const auto interval = readDesktopDoubleClickInterval()) {
        backend->m_doubleClickInterval = *interval;
        base::Log::info(kSdlBackendLog,
                        "the desktop's double-click time is " +
                            std::to_string(static_cast<int>(std::lround(*interval * 1000))) +
                            " ms");
    }
    // SDL starts with text input on; kit turns it on for editors only.
    SDL_StopTextInput();
    // X11's raw events carry the time each input happened (see WindowSystemStamp.h).
    if (driverName == "x11") {
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        // Every frame is drawn on the CPU; the window only shows it. SDL's default, OpenGL (also
        // behind its "software" renderer's window surface), makes a GL context first: without a
        // GPU, as under Xvfb or in a virtual machine, that is Mesa's llvmpipe, which loads LLVM
        // and compiles shaders at start (0.5-2 s to the first frame, ~90 MB resident). A shared-
        // memory image put is as fast for one 2D picture a frame. Hints of default priority:
        // SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION in the environment still choose.
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    }
    return backend;
}

SdlBackend::~SdlBackend() {
    shutDown();
}

void SdlBackend::shutDown() {
    destroyWindow();
    if (m_sdlStarted) {
        m_wakeEventType = 0;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        SDL_Quit();
        m_sdlStarted = false;
        g_backendAlive = false;
    }
}

void SdlBackend::destroyWindow() {
    if (m_texture) {
        SDL_DestroyTexture(m_texture);
        m_texture = nullptr;
    }
    m_textureWidth = m_textureHeight = 0;
    if (m_renderer) {
        SDL_DestroyRenderer(m_renderer);
        m_renderer = nullptr;
    }
    if (m_window) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
    m_frame = {};
    m_frameUploaded = false;
    m_uploadArea = gfx::Rect::null();
}

bool SdlBackend::createScreen(const ScreenSurfaceConfig& config) {
    if (!m_sdlStarted) {
        base::Log::error(kSdlBackendLog, "the window system is not running");
        return false;
    }
    if (config.size.isEmpty() || !config.size.isFinite() || !(config.scale > 0)) {
        base::Log::warning(kSdlBackendLog, "refused a screen without a size or scale");
        return false;
    }
    m_config = config;
    m_screenSize = config.size;

    // The window shows the screen at one window point per screen point, made smaller when the
    // desktop is too small for it.
    double width = config.size.width;
    double height = config.size.height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const double fit = std::min(
            {1.0, kMaxDesktopShare * usable.w / width, kMaxDesktopShare * usable.h / height});
        width *= fit;
        height *= fit;
    }
    const int windowWidth = std::max(1, static_cast<int>(std::lround(width)));
    const int windowHeight = std::max(1, static_cast<int>(std::lround(height)));

    if (m_window) {
        SDL_SetWindowSize(m_window, windowWidth, windowHeight);
        m_needsRepaint = true;
        return true;
    }
    const std::string title = "tessivane";
    m_window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                         windowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!m_window) {
        base::Log::error(kSdlBackendLog, "cannot open the window: " + sdlError());
        return false;
    }
    m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    if (!m_renderer) {
        base::Log::warning(kSdlBackendLog,
                           "no accelerated renderer (" + sdlError() + "); drawing in software");
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!m_renderer) {
        base::Log::error(kSdlBackendLog, "cannot draw into the window: " + sdlError());
        destroyWindow();
        return false;
    }
    m_hidden = false;
    m_needsRepaint = true;
    repaint();
    return true;
}

void SdlBackend::present(const gfx::Image& frame) {
    if (!m_window || frame.isNull()) {
        return;
    }
    m_frame = frame.normalizedUp();
    m_frameUploaded = false;
    m_uploadArea = gfx::Rect::null();
    m_needsRepaint = true;
    repaint();
}

void SdlBackend::presentChanged(const gfx::Image& frame, const gfx::Rect& changed) {
    if (!m_window || frame.isNull()) {
        return;
    }
    if (frame.orientation() != gfx::Orientation::Up || changed.isNull() ||
        (!m_frameUploaded && m_uploadArea.isNull())) {
        present(frame); // the whole frame goes up
        return;
    }
    // Only the changed rows and columns go to the texture (added to what is still pending).
    m_uploadArea =
        m_frameUploaded ? changed.integral() : m_uploadArea.unionWith(changed.integral());
    m_frame = frame;
    m_frameUploaded = false;
    m_needsRepaint = true;
    repaint();
}

void SdlBackend::presentDrawn(gfx::BitmapContext& frame, const gfx::Rect& changed) {
    if (!m_window || !frame.isValid()) {
        return;
    }
    // Straight from the application's bitmap into the texture, before it draws again: no
    // snapshot of the whole frame for every frame. Parts still pending from an earlier frame go
    // up with it (this frame holds them too); with a whole frame pending, all of it goes.
    gfx::Rect area = changed.isNull() ? gfx::Rect::null() : changed.integral();
    if (!m_frameUploaded) {
        area = m_uploadArea.isNull() || area.isNull() ? gfx::Rect::null()
                                                      : area.unionWith(m_uploadArea);
    }
    m_frame = {};
    m_uploadArea = gfx::Rect::null();
    m_frameUploaded = uploadPixels(frame.drawnPixels(), area);
    m_needsRepaint = true;
    repaint();
}

void SdlBackend::uploadFrame() {
    if (m_frameUploaded || m_frame.isNull() || !m_renderer) {
        return;
    }
    const gfx::PixelBuffer* pixels = m_frame.pixels();
    if (!pixels || pixels->isEmpty()) {
        return;
    }
    const gfx::Rect area = m_uploadArea;
    m_uploadArea = gfx::Rect::null();
    m_frameUploaded = uploadPixels(*pixels, area);
}

bool SdlBackend::uploadPixels(const gfx::PixelBuffer& pixels, gfx::Rect area) {
    if (!m_renderer || pixels.isEmpty()) {
        return false;
    }
    const int width = pixels.width();
    const int height = pixels.height();
    area = area.intersection({0, 0, static_cast<double>(width), static_cast<double>(height)});
    if (!m_texture || width != m_textureWidth || height != m_textureHeight) {
        area = gfx::Rect::null(); // a new texture takes the whole frame
        if (m_texture) {
            SDL_DestroyTexture(m_texture);
        }
        // gfx pixels are native-endian 32-bit words A R G B, as this format.
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!m_texture) {
            base::Log::error(kSdlBackendLog, "cannot make the screen texture: " + sdlError());
            m_textureWidth = m_textureHeight = 0;
            return false;
        }
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(m_texture, SDL_ScaleModeLinear);
        m_textureWidth = width;
        m_textureHeight = height;
    }
    SDL_Rect rect{0, 0, width, height};
    if (!area.isNull()) {
        if (area.isEmpty()) {
            return true;
        }
        rect = {static_cast<int>(area.minX()), static_cast<int>(area.minY()),
                static_cast<int>(area.width()), static_cast<int>(area.height())};
    }
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(m_texture, &rect, &target, &pitch) != 0) {
        base::Log::error(kSdlBackendLog, "cannot fill the screen texture: " + sdlError());
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(rect.w) * 4;
    auto* bytes = static_cast<std::uint8_t*>(target);
    for (int y = 0; y < rect.h; ++y) {
        std::memcpy(bytes + static_cast<std::ptrdiff_t>(y) * pitch, pixels.row(rect.y + y) + rect.x,
                    rowBytes);
    }
    SDL_UnlockTexture(m_texture);
    return true;
}

void SdlBackend::repaint() {
    if (!m_renderer || !m_needsRepaint) {
        return;
    }
    m_needsRepaint = false;
    uploadFrame();
    SDL_SetRenderDrawColor(m_renderer, kBarGrey, kBarGrey, kBarGrey, 255);
    SDL_RenderClear(m_renderer);
    int outputWidth = 0;
    int outputHeight = 0;
    if (m_texture && SDL_GetRendererOutputSize(m_renderer, &outputWidth, &outputHeight) == 0) {
        const Letterbox box(gfx::Size(m_textureWidth, m_textureHeight),
                            gfx::Size(outputWidth, outputHeight));
        if (!box.isEmpty()) {
            const gfx::Rect& frame = box.frame();
            const int left = static_cast<int>(std::lround(frame.minX()));
            const int top = static_cast<int>(std::lround(frame.minY()));
            const SDL_Rect destination{left, top,
                                       static_cast<int>(std::lround(frame.maxX())) - left,
                                       static_cast<int>(std::lround(frame.maxY())) - top};
            SDL_RenderCopy(m_renderer, m_texture, nullptr, &destination);
        }
    }
    SDL_RenderPresent(m_renderer);
    if (m_reportFirstPresent && m_texture) {
        // For start-up measurements: the system-wide monotonic time of the first frame shown,
        // which the measuring program compares with the time it started this one.
        // The CPU time spent so far (the whole process, and this thread alone) tells the work
        // from the waiting on a loaded machine.
        m_reportFirstPresent = false;
        std::printf("first present: %.3f ms monotonic, %.3f ms process CPU, %.3f ms main CPU\n",
                    monotonicMilliseconds(), cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID),
                    cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID));
        std::fflush(stdout);
    }
}

gfx::Size SdlBackend::windowSize() const {
    int width = 0;
    int height = 0;
    if (m_window) {
        SDL_GetWindowSize(m_window, &width, &height);
    }
    return {static_cast<double>(width), static_cast<double>(height)};
}

Letterbox SdlBackend::letterbox() const {
    return Letterbox(m_screenSize, windowSize());
}

std::vector<InputEvent> SdlBackend::pollEvents(double maxWaitSeconds) {
    std::vector<InputEvent> events;
    if (!m_window) {
        return events;
    }
    events.swap(m_queued);
    SDL_Event event;
    int got = 0;
    if (maxWaitSeconds > 0 && events.empty()) {
        const double wait = std::min(maxWaitSeconds, kMaxWaitSeconds);
        got = SDL_WaitEventTimeout(&event, std::max(1, static_cast<int>(std::ceil(wait * 1000))));
    } else {
        got = SDL_PollEvent(&event);
    }
    while (got && m_window) {
        handleEvent(event, events);
        got = SDL_PollEvent(&event);
    }
    repaint();
    return events;
}

void SdlBackend::wake() {
    const std::uint32_t type = m_wakeEventType;
    if (type == 0) {
        return;
    }
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    SDL_PushEvent(&event);
}

void SdlBackend::handleEvent(const SDL_Event& event, std::vector<InputEvent>& out) {
    switch (event.type) {
    case SDL_SYSWMEVENT:
        // Comes just before the events SDL translates from it.
        m_stamp = windowSystemStamp(event.syswm.msg);
        break;
    case SDL_QUIT:
        out.emplace_back(QuitInput{});
        break;
    case SDL_APP_LOWMEMORY:
        out.emplace_back(LifecycleInput{LifecycleInput::Kind::LowMemory});
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(event, out);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
        handleMouse(event, out);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        handleFinger(event, out);
        break;
    case SDL_MOUSEWHEEL:
        handleWheel(event, out);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handleKey(event, out);
        break;
    case SDL_TEXTINPUT:
        endComposition(out);
        if (m_textInputActive && event.text.text[0] != '\0') {
            out.emplace_back(TextInput{event.text.text});
        }
        break;
    case SDL_TEXTEDITING:
        handleComposition(event, out);
        break;
    case SDL_DROPFILE:
        // A file dropped on the window is handed over like a file another application opens.
        if (event.drop.file) {
            out.emplace_back(OpenURLInput{fileURL(event.drop.file), "Other"});
            SDL_free(event.drop.file);
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        m_frameUploaded = false;
        m_uploadArea = gfx::Rect::null();
        m_needsRepaint = true;
        break;
    default:
        break; // wake-ups and everything else: nothing to hand on
    }
}

void SdlBackend::handleWindowEvent(const SDL_Event& event, std::vector<InputEvent>& out) {
    if (event.window.windowID != SDL_GetWindowID(m_window)) {
        return;
    }
    using Kind = LifecycleInput::Kind;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
        m_needsRepaint = true;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        m_needsRepaint = true;
        checkOrientation(out);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        out.emplace_back(LifecycleInput{Kind::FocusGained});
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out.emplace_back(LifecycleInput{Kind::FocusLost});
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        // X11 unmaps and maps a new window again while it first appears (shown, hidden,
        // shown), which would send the application to the background and back at start.
        // Minimising, the desktop's way of leaving an application, always reports
        // MINIMIZED, so a bare "hidden" is not taken as leaving.
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (!m_hidden) {
            m_hidden = true;
            out.emplace_back(LifecycleInput{Kind::Hidden});
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
        m_needsRepaint = true;
        if (m_hidden) {
            m_hidden = false;
            out.emplace_back(LifecycleInput{Kind::Shown});
        }
        break;
    default:
        break;
    }
}

void SdlBackend::checkOrientation(std::vector<InputEvent>& out) {
    const gfx::Size window = windowSize();
    if (window.isEmpty() || m_screenSize.width == m_screenSize.height) {
        return;
    }
    const bool windowLandscape = window.width > window.height;
    const bool screenLandscape = m_screenSize.width > m_screenSize.height;
    if (windowLandscape == screenLandscape || window.width == window.height) {
        return;
    }
    m_screenSize = {m_screenSize.height, m_screenSize.width};
    out.emplace_back(ResizeInput{m_screenSize});
}

double SdlBackend::eventTime(StampedInput input) {
    const double now = base::Clock::currentTime();
    if (input != StampedInput::None && m_stamp.input == input) {
        return m_eventTimes.map(m_stamp.ms, now);
    }
    return m_eventTimes.unstamped(now);
}

void SdlBackend::updateMirror(bool altHeld, gfx::Point location, double now,
                              std::vector<InputEvent>& out) {
    // The application places the mirror finger (it knows the views under the mouse).
    if (altHeld && !m_mirrorDown) {
        m_mirrorDown = true;
        out.emplace_back(TouchInput{kMirrorFinger, TouchPhase::Began, location, now, kMouseFinger});
    } else if (!altHeld && m_mirrorDown) {
        m_mirrorDown = false;
        out.emplace_back(TouchInput{kMirrorFinger, TouchPhase::Ended, location, now, kMouseFinger});
    } else if (m_mirrorDown) {
        out.emplace_back(TouchInput{kMirrorFinger, TouchPhase::Moved, location, now, kMouseFinger});
    }
}

void SdlBackend::handleMouse(const SDL_Event& event, std::vector<InputEvent>& out) {
    const double now = eventTime(StampedInput::Pointer);
    const Letterbox box = letterbox();
    const bool altHeld = (SDL_GetModState() & KMOD_ALT) != 0;
    if (event.type == SDL_MOUSEMOTION) {
        if (event.motion.which == SDL_TOUCH_MOUSEID || !m_mouseDown ||
            event.motion.windowID != SDL_GetWindowID(m_window)) {
            return;
        }
        const gfx::Point location = box.toContent(gfx::Point(event.motion.x, event.motion.y));
        out.emplace_back(TouchInput{kMouseFinger, TouchPhase::Moved, location, now});
        updateMirror(altHeld, location, now, out);
        return;
    }
    const SDL_MouseButtonEvent& button = event.button;
    if (button.which == SDL_TOUCH_MOUSEID || button.button != SDL_BUTTON_LEFT ||
        button.windowID != SDL_GetWindowID(m_window)) {
        return;
    }
    const gfx::Point inWindow(button.x, button.y);
    const gfx::Point location = box.toContent(inWindow);
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        if (m_mouseDown || !box.contains(inWindow)) {
            return;
        }
        m_mouseDown = true;
        SDL_CaptureMouse(SDL_TRUE);
        out.emplace_back(TouchInput{kMouseFinger, TouchPhase::Began, location, now});
        updateMirror(altHeld, location, now, out);
        return;
    }
    if (!m_mouseDown) {
        return;
    }
    m_mouseDown = false;
    SDL_CaptureMouse(SDL_FALSE);
    updateMirror(false, location, now, out);
    out.emplace_back(TouchInput{kMouseFinger, TouchPhase::Ended, location, now});
}

void SdlBackend::handleFinger(const SDL_Event& event, std::vector<InputEvent>& out) {
    const SDL_TouchFingerEvent& finger = event.tfinger;
    const auto key = std::make_pair(static_cast<std::int64_t>(finger.touchId),
                                    static_cast<std::int64_t>(finger.fingerId));
    const gfx::Size window = windowSize();
    const gfx::Point inWindow(finger.x * window.width, finger.y * window.height);
    const Letterbox box(m_screenSize, window);
    const gfx::Point location = box.toContent(inWindow);
    const double now = eventTime(StampedInput::None);
    const auto found = m_fingers.find(key);
    if (event.type == SDL_FINGERDOWN) {
        if (found != m_fingers.end() || !box.contains(inWindow)) {
            return;
        }
        const std::uint64_t id = m_nextTouchId++;
        m_fingers.emplace(key, id);
        out.emplace_back(TouchInput{id, TouchPhase::Began, location, now});
        return;
    }
    if (found == m_fingers.end()) {
        return;
    }
    const std::uint64_t id = found->second;
    if (event.type == SDL_FINGERUP) {
        m_fingers.erase(found);
        out.emplace_back(TouchInput{id, TouchPhase::Ended, location, now});
    } else {
        out.emplace_back(TouchInput{id, TouchPhase::Moved, location, now});
    }
}

void SdlBackend::handleWheel(const SDL_Event& event, std::vector<InputEvent>& out) {
    // Points the content moves per wheel notch (touchpads report fractions of a notch).
    constexpr double kPointsPerNotch = 40;
    const SDL_MouseWheelEvent& wheel = event.wheel;
    if (wheel.which == SDL_TOUCH_MOUSEID || wheel.windowID != SDL_GetWindowID(m_window)) {
        return;
    }
    const gfx::Point inWindow(wheel.mouseX, wheel.mouseY);
    const Letterbox box = letterbox();
    if (!box.contains(inWindow)) {
        return;
    }
    const double flip = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    // SDL: positive y scrolls up (shows what lies above), positive x to the right.
    const gfx::Point delta(flip * wheel.preciseX * kPointsPerNotch,
                           -flip * wheel.preciseY * kPointsPerNotch);
    if (delta.x == 0 && delta.y == 0) {
        return;
    }
    out.emplace_back(ScrollInput{box.toContent(inWindow), delta, eventTime(StampedInput::Pointer)});
}

void SdlBackend::handleKey(const SDL_Event& event, std::vector<InputEvent>& out) {
    const SDL_KeyboardEvent& keyboard = event.key;
    KeyInput input;
    input.event.key = keyFrom(keyboard.keysym.sym, input.event.characters);
    if (input.event.key == Key::Unknown) {
        return;
    }
    input.event.modifiers = modifiersFrom(keyboard.keysym.mod);
    input.event.down = event.type == SDL_KEYDOWN;
    input.event.repeat = keyboard.repeat != 0;
    input.event.timestamp = eventTime(StampedInput::Key);
    out.emplace_back(std::move(input));
}

void SdlBackend::handleComposition(const SDL_Event& event, std::vector<InputEvent>& out) {
    if (!m_textInputActive) {
        return;
    }
    const SDL_TextEditingEvent& edit = event.edit;
    // The text ends at the buffer's end at the latest. SDL cuts long compositions to the buffer,
    // possibly inside a character: re-encoding turns a broken sequence into U+FFFD so that the
    // responder always gets valid UTF-8.
    const std::u32string characters = typeset::Utf8::decode(std::string_view(
        edit.text,
        static_cast<std::size_t>(std::find(std::begin(edit.text), std::end(edit.text), '\0') -
                                 std::begin(edit.text))));
    if (characters.empty()) {
        endComposition(out);
        return;
    }
    const std::string text = typeset::Utf8::encode(characters);
    const int length = static_cast<int>(characters.size());
    CompositionInput input;
    input.text = text;
    input.cursor = std::clamp(static_cast<int>(edit.start), 0, length);
    input.selectionLength = std::clamp(static_cast<int>(edit.length), 0, length - input.cursor);
    m_composition = text;
    out.emplace_back(std::move(input));
}

void SdlBackend::endComposition(std::vector<InputEvent>& out) {
    if (!m_composition.empty()) {
        m_composition.clear();
        out.emplace_back(CompositionInput{});
    }
}

std::string SdlBackend::clipboardText() const {
    if (!m_sdlStarted) {
        return {};
    }
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    SDL_free(text);
    return result;
}

void SdlBackend::setClipboardText(const std::string& text) {
    if (m_sdlStarted && SDL_SetClipboardText(text.c_str()) != 0) {
        base::Log::warning(kSdlBackendLog, "cannot set the clipboard: " + sdlError());
    }
}

void SdlBackend::startTextInput(const gfx::Rect& caretRect) {
    if (!m_sdlStarted) {
        return;
    }
    m_textInputActive = true;
    endComposition(m_queued);
    placeTextInput(caretRect);
    SDL_StartTextInput();
}

void SdlBackend::setTextInputRect(const gfx::Rect& caretRect) {
    if (m_sdlStarted && m_textInputActive) {
        placeTextInput(caretRect);
    }
}

void SdlBackend::placeTextInput(const gfx::Rect& caretRect) {
    if (caretRect.isFinite() && !caretRect.isNull()) {
        // The input method places its candidate window next to the caret (window points).
        const gfx::Rect inWindow = letterbox().toArea(caretRect);
        SDL_Rect rect{static_cast<int>(std::lround(inWindow.minX())),
                      static_cast<int>(std::lround(inWindow.minY())),
                      std::max(1, static_cast<int>(std::lround(inWindow.width()))),
                      std::max(1, static_cast<int>(std::lround(inWindow.height())))};
        SDL_SetTextInputRect(&rect);
    }
}

void SdlBackend::stopTextInput() {
    if (!m_sdlStarted) {
        return;
    }
    m_textInputActive = false;
    endComposition(m_queued);
    SDL_StopTextInput();
}

void SdlBackend::quit() {
    m_textInputActive = false;
    m_mouseDown = false;
    m_mirrorDown = false;
    m_fingers.clear();
    m_composition.clear();
    m_queued.clear();
    shutDown();
}

} // namespace kit
