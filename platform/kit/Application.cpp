/*
 * Runs the application as a process-wide singleton: it keeps the windows and key window, the
 * backend that creates the screen and supplies input, the lifecycle state, and per-finger touch
 * state. The constructor hooks commitFrame into the main run loop's before-waiting point; each
 * commit flushes the implicit transaction, ticks animations, lays out and displays the windows,
 * and presents the changed screen area through the backend. run() alternates between draining due
 * run-loop work and polling the backend for input, with a wait bounded by the next timer, the next
 * animation frame and an idle cap. handleInput routes each input kind: touches through hit testing
 * and the touch dispatcher, keys and text to the key window's first responder, and lifecycle
 * events to the state transitions. Memory kept for reuse is released on backgrounding, on
 * warnings, and after a quiet spell.
 */
#include "platform/kit/Application.h"

#include "platform/base/ApplicationEvents.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PageBlock.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/imaging/PixelBuffer.h"
#include "platform/kit/AnimationEngine.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/FadeMemory.h"
#include "platform/kit/HookRegistry.h"
#include "platform/kit/Layer.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/Transaction.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr const char* kApplicationLog = "kit.application";
/// How far apart two taps of one multi-tap may be (the longest pause between them is the
/// backend's double-click interval).
constexpr double kMultiTapDistance = 20;
/// Longest real-time wait for input in run() when nothing is due (work posted from other
/// threads wakes the backend earlier); and the frame interval while animations run.
constexpr double kMaxIdleWait = 1.0;
constexpr double kFrameInterval = 1.0 / 60.0;
/// Seconds without input, animation or a changed frame before the memory kept for reuse is
/// given back: long beside the gaps inside one task, short beside a person looking at a screen.
constexpr double kQuietBeforeMemoryRelease = 2.0;
/// How far inside its view's edges a mirror finger stays, and in how many steps it is drawn
/// towards the first finger to find its view where another view lies over it.
constexpr double kMirrorInset = 0.5;
// Sampling steps along the line between the mirror position and the real finger, which gives 33
// points including both ends.
constexpr int kMirrorSteps = 32;

} // namespace

// Each changed touch goes alone to its own view, one call per touch, even when several change
// together. A touch without a view is skipped, and Stationary is reported as a move.
void DefaultTouchDispatcher::dispatch(Window& window, const TouchSet& changed, const Event& event) {
    static_cast<void>(window);
    for (const auto& touch : changed) {
        const auto view = touch->view();
        if (!view) {
            continue;
        }
        const TouchSet one{touch};
        switch (touch->phase()) {
        case TouchPhase::Began:
            view->touchesBegan(one, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            view->touchesMoved(one, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(one, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(one, event);
            break;
        }
    }
}

Application& Application::shared() {
    // Allocated once and never deleted, so the `this` captured by the run-loop observer and by
    // posted tasks stays valid for the life of the process.
    static Application* application = new Application();
    return *application;
}

Application::Application() : m_dispatcher(std::make_shared<DefaultTouchDispatcher>()) {
    // commitFrame runs every time the main run loop is about to wait, which is how frames and
    // animation ticks are produced.
    base::RunLoop::main().addBeforeWaitingObserver([this] { commitFrame(); });
}

void Application::post(std::string_view name) {
    base::NotificationCenter::defaultCenter().post(name, this);
}

// --- Windows -------------------------------------------------------------------------------

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    TSN_ASSERT_MAIN_THREAD();
    m_keyWindow = window;
    // A null key window is accepted. A window is added to the list only when it is visible and not
    // listed yet.
    if (window && std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end() &&
        window->isVisible()) {
        m_windows.push_back(window);
    }
}

void Application::addWindow(const std::shared_ptr<Window>& window) {
    TSN_ASSERT_MAIN_THREAD();
    // A window that is already listed is ignored, so the list holds each window at most once.
    if (window && std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end()) {
        m_windows.push_back(window);
        Layer::setNeedsRedraw();
    }
}

void Application::removeWindow(const Window& window) {
    TSN_ASSERT_MAIN_THREAD();
    // Windows are matched by address, because only a plain reference is given.
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [&](const auto& w) { return w.get() == &window; }),
                    m_windows.end());
    if (m_keyWindow.lock().get() == &window) {
        m_keyWindow.reset();
    }
    Layer::setNeedsRedraw();
}

std::shared_ptr<ViewController> Application::topViewController() const {
    const auto window = keyWindow();
    return window ? ViewController::topViewController(window->rootViewController()) : nullptr;
}

// --- Delegate and backend ------------------------------------------------------------------

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    m_delegate = std::move(delegate);
}

void Application::setBackend(std::shared_ptr<Backend> backend) {
    // The old backend is held until the end of this method, so the wake-up handler that points to
    // it is replaced first. The cached screen frame is dropped so the next present draws the whole
    // screen.
    const std::shared_ptr<Backend> previous = std::move(m_backend);
    m_backend = std::move(backend);
    installWakeUpHandler();
    m_screenCreated = false;
    m_screenFrame.reset();
    // Before launch, the screen is created by launch() itself.
    if (m_backend && m_launched) {
        const DeviceProfile profile = DeviceProfile::active();
        m_screenCreated =
            m_backend->createScreen({Screen::main().bounds().size, profile.scale, profile.name});
    }
    Layer::setNeedsRedraw();
}

void Application::installWakeUpHandler() {
    // The run loop waits for running calls of the old handler before this returns, and the
    // handler is replaced before a backend is let go, so the plain pointer stays valid.
    Backend* backend = m_backend.get();
    base::RunLoop::main().setWakeUpHandler(
        backend ? base::RunLoop::Task([backend] { backend->wake(); }) : base::RunLoop::Task());
}

void Application::setTouchDispatcher(std::shared_ptr<TouchDispatcher> dispatcher) {
    m_dispatcher = dispatcher ? std::move(dispatcher) : std::make_shared<DefaultTouchDispatcher>();
}

// --- Life cycle ----------------------------------------------------------------------------

bool Application::launch(const LaunchOptions& options) {
    TSN_ASSERT_MAIN_THREAD();
    // Launch happens only once; a second call returns false and changes nothing. Steps run in
    // order: screen, delegate, launch notification, launch URL, then activation.
    if (m_launched) {
        return false;
    }
    m_launched = true;
    m_terminated = false;
    m_state = ApplicationState::Inactive;
    m_screenFrame.reset();
    if (m_backend) {
        const DeviceProfile profile = DeviceProfile::active();
        m_screenCreated =
            m_backend->createScreen({Screen::main().bounds().size, profile.scale, profile.name});
        if (!m_screenCreated) {
            base::Log::error(kApplicationLog, "the backend could not create the screen");
        }
    }
    bool openLaunchURL = true;
    if (m_delegate) {
        // The delegate's answer decides whether the launch URL is opened.
        openLaunchURL = m_delegate->didFinishLaunching(*this, options);
    }
    post(base::kApplicationDidFinishLaunchingNotification);
    if (options.url && openLaunchURL) {
        openURL(*options.url, options.sourceApplication.value_or(""));
    }
    becomeActive();
    return true;
}

void Application::becomeActive() {
    TSN_ASSERT_MAIN_THREAD();
    // Activation is ignored while already active or after termination.
    if (m_state == ApplicationState::Active || m_terminated) {
        return;
    }
    m_state = ApplicationState::Active;
    if (m_delegate) {
        m_delegate->didBecomeActive(*this);
    }
    post(base::kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    TSN_ASSERT_MAIN_THREAD();
    // Only an active application resigns, so the delegate hears willResignActive at most once per
    // activation.
    if (m_state != ApplicationState::Active) {
        return;
    }
    if (m_delegate) {
        m_delegate->willResignActive(*this);
    }
    post(base::kApplicationWillResignActiveNotification);
    m_state = ApplicationState::Inactive;
    // An interruption (a call, the app switcher) ends every touch in progress.
    cancelAllTouches();
}

void Application::enterBackground() {
    TSN_ASSERT_MAIN_THREAD();
    if (m_state == ApplicationState::Background || m_terminated) {
        return;
    }
    // Going through resignActive first means the delegate sees willResignActive before
    // didEnterBackground. When the state was only Inactive, resignActive returns early, so the
    // touches are cancelled again below.
    resignActive();
    m_state = ApplicationState::Background;
    cancelAllTouches();
    // Out of sight the kept pages of freed pictures only hold memory the system may want.
    gfx::PixelBuffer::releaseKeptPages();
    imaging::PixelBuffer::releaseKeptBlocks();
    FadeMemory::clear();
    if (m_delegate) {
        m_delegate->didEnterBackground(*this);
    }
    post(base::kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    TSN_ASSERT_MAIN_THREAD();
    // Returns only to Inactive. Activation is a separate step, which is why the Shown input calls
    // becomeActive afterwards.
    if (m_state != ApplicationState::Background) {
        return;
    }
    m_state = ApplicationState::Inactive;
    if (m_delegate) {
        m_delegate->willEnterForeground(*this);
    }
    post(base::kApplicationWillEnterForegroundNotification);
}

void Application::terminate() {
    TSN_ASSERT_MAIN_THREAD();
    // Cleared before the guard, so run() stops even when nothing was launched or termination
    // already happened.
    m_running = false;
    if (m_terminated || !m_launched) {
        return;
    }
    m_terminated = true;
    if (m_delegate) {
        m_delegate->willTerminate(*this);
    }
    post(base::kApplicationWillTerminateNotification);
    if (m_backend) {
        m_backend->quit();
    }
}

bool Application::openURL(const std::string& url, const std::string& sourceApplication) {
    TSN_ASSERT_MAIN_THREAD();
    return m_delegate && m_delegate->openURL(*this, url, sourceApplication);
}

void Application::declareHookableOperations() {
    auto& registry = HookRegistry::shared();
    registry.declareClass(kHookClassName, "");
    // Declares the operation with a default that refuses empty URLs and otherwise hands the URL to
    // m_urlHandOff.
    registry.declareOperation<OpenURLImplementation>(
        kHookClassName, kOpenURLOperation, [](Application& application, const std::string& url) {
            return !url.empty() && application.handOffURL(url);
        });
}

bool Application::openExternalURL(const std::string& url) {
    TSN_ASSERT_MAIN_THREAD();
    // Declared on each call, then the current implementation is looked up in the registry and
    // called. With no implementation, the result is false.
    declareHookableOperations();
    const auto implementation = HookRegistry::shared().implementation<OpenURLImplementation>(
        kHookClassName, kOpenURLOperation);
    return implementation && (*implementation)(*this, url);
}

bool Application::handOffURL(const std::string& url) {
    // Without a hand-off function, every link fails with a warning.
    if (!m_urlHandOff) {
        base::Log::warning(kApplicationLog, "no program opens links here");
        return false;
    }
    return m_urlHandOff(url);
}

void Application::setURLHandOff(URLHandOff handOff) {
    m_urlHandOff = std::move(handOff);
}

void Application::receiveMemoryWarning() {
    TSN_ASSERT_MAIN_THREAD();
    gfx::PixelBuffer::releaseKeptPages();
    imaging::PixelBuffer::releaseKeptBlocks();
    FadeMemory::clear(); // before the heap's free pages go back: the blocks are among them
    base::returnFreeHeapPages();
    if (m_delegate) {
        m_delegate->didReceiveMemoryWarning(*this);
    }
    post(base::kApplicationDidReceiveMemoryWarningNotification);
}

// --- Frames --------------------------------------------------------------------------------

void Application::commitFrame() {
    // Runs only on the main thread, and never inside itself: a nested call, for example from
    // layout that spins the run loop, returns at once.
    if (m_committing || !base::isMainThread()) {
        return;
    }
    m_committing = true;
    // Flushes the implicit transaction before the tick, so this frame's animations see the changes
    // made since the last frame. All animations tick at one clock reading.
    Transaction::flushImplicit();
    m_lastTickTime = base::Clock::currentTime();
    m_animating = AnimationEngine::tick(m_lastTickTime);
    // The window list is copied, because layout and display may add or remove windows.
    const auto windows = m_windows;
    for (const auto& window : windows) {
        window->layoutAndDisplayIfNeeded();
    }
    const bool changed = Layer::needsRedraw();
    // The redraw flag is cleared only after presenting, so changes made without a backend, screen
    // or window stay pending for a later frame.
    if (m_backend && m_screenCreated && changed && !windows.empty()) {
        presentChanges();
        Layer::clearNeedsRedraw();
    }
    if (m_animating || changed) {
        m_lastBusyTime = m_lastTickTime;
        m_quietMemoryReleased = false;
    }
    m_committing = false;
}

void Application::releaseMemoryWhenQuiet() {
    // Acts once per quiet spell. For example, if the last busy moment was at 10.0, a call at 11.5
    // returns early, while one at 12.0 releases. The next busy frame or input clears the flag.
    if (m_quietMemoryReleased ||
        base::Clock::currentTime() - m_lastBusyTime < kQuietBeforeMemoryRelease) {
        return;
    }
    m_quietMemoryReleased = true;
    // A task's pictures, freed, stay as kept pages, as kept float blocks (a full-size photo's
    // copy made for the final picture) and as free heap in the threads' arenas that made them;
    // with nothing going on they would stay there for good.
    gfx::PixelBuffer::releaseKeptPages();
    imaging::PixelBuffer::releaseKeptBlocks();
    base::returnFreeHeapPages();
}

void Application::presentChanges() {
    const double scale = gfx::mainScreenScale();
    const gfx::Rect screen = Screen::main().bounds();
    // The small subtraction absorbs floating-point noise: 375 × 2 gives 750 rather than 751, while
    // 100.4 × 3 = 301.2 still rounds up to 302.
    const int width = static_cast<int>(std::ceil(screen.width() * scale - 1e-9));
    const int height = static_cast<int>(std::ceil(screen.height() * scale - 1e-9));
    bool whole = false;
    // A change of pixel size or scale replaces the frame, and a replaced frame is drawn whole.
    if (!m_screenFrame || m_screenFrame->pixelWidth() != width ||
        m_screenFrame->pixelHeight() != height || m_screenFrame->userScale() != scale) {
        // Not cleared: a new frame is drawn whole (background first), so clearing it to black
        // before would fill the screen twice.
        auto pixels = gfx::PixelBuffer::create(width, height, gfx::Opacity::Opaque,
                                               gfx::PixelBuffer::Fill::Uninitialized);
        m_screenFrame = std::make_shared<gfx::BitmapContext>(
            pixels ? std::move(*pixels) : gfx::PixelBuffer(), scale);
        whole = true;
    }
    // A frame whose pixels could not be allocated is dropped, so the next present tries again.
    if (!m_screenFrame->isValid()) {
        m_screenFrame.reset();
        return;
    }
    std::vector<const Window*> shown;
    for (const auto& window : m_windows) {
        if (window->isVisible()) {
            shown.push_back(window.get());
        }
    }
    // Showing, hiding, adding or reordering a visible window redraws everything, since the damage
    // of individual layers would not cover it.
    whole = whole || shown != m_framedWindows;
    m_framedWindows = shown;
    gfx::Canvas& canvas = m_screenFrame->canvas();
    const gfx::Rect all{0, 0, static_cast<double>(width), static_cast<double>(height)};
    gfx::Rect area = gfx::Rect::null();
    const auto windows = m_windows;
    for (const auto& window : windows) {
        if (window->isVisible()) {
            // Damage is gathered from every visible window and united into one area.
            area = area.unionWith(Renderer::collectDamage(*window->layer(), canvas));
        }
    }
    // The area is clipped to the screen, because damage can extend past its edges.
    area = whole ? all : area.intersection(all);
    if (area.isNull() || area.isEmpty()) {
        return;
    }
    std::vector<Layer*> layers;
    for (const auto& window : windows) {
        if (window->isVisible()) {
            layers.push_back(window->layer().get());
        }
    }
    // When area rendering fails, the whole screen is filled black and each visible window is
    // rendered in full, and that whole area is presented.
    if (!Renderer::renderArea(layers, canvas, area, gfx::Color::black())) {
        area = all;
        Renderer::fillDeviceArea(canvas, area, gfx::Color::black());
        for (const auto& window : windows) {
            if (window->isVisible()) {
                Renderer::renderLayer(*window->layer(), canvas);
            }
        }
    }
    m_backend->presentDrawn(*m_screenFrame, area);
    ++m_presentedFrames;
}

gfx::Image Application::renderScreen(double scale) {
    // A non-positive or NaN scale falls back to the main screen's scale.
    if (!(scale > 0)) {
        scale = gfx::mainScreenScale();
    }
    const gfx::Rect screen = Screen::main().bounds();
    const int width = static_cast<int>(std::ceil(screen.width() * scale - 1e-9));
    const int height = static_cast<int>(std::ceil(screen.height() * scale - 1e-9));
    // Draws into its own bitmap, so the presented screen frame and its damage tracking are not
    // touched.
    gfx::BitmapContext bitmap(width, height, gfx::Opacity::Opaque, scale);
    if (!bitmap.isValid()) {
        return {};
    }
    const auto windows = m_windows;
    for (const auto& window : windows) {
        if (window->isVisible()) {
            window->layoutAndDisplayIfNeeded();
            Renderer::renderLayer(*window->layer(), bitmap.canvas());
        }
    }
    return bitmap.takeImage(scale);
}

// --- Input ---------------------------------------------------------------------------------

void Application::pumpEvents() {
    TSN_ASSERT_MAIN_THREAD();
    deliverWaitingInput();
    base::RunLoop::main().runUntilIdle();
}

void Application::deliverWaitingInput() {
    TSN_ASSERT_MAIN_THREAD();
    // The flag prevents nested polling while run() or an earlier call is still handling input, so
    // input is never handled out of order.
    if (!m_backend || m_handlingInput) {
        return;
    }
    m_handlingInput = true;
    const auto inputs = m_backend->pollEvents(0);
    for (const auto& input : inputs) {
        handleInput(input);
    }
    m_handlingInput = false;
}

void Application::handleInput(const InputEvent& input) {
    TSN_ASSERT_MAIN_THREAD();
    // Key, text and composition input go to the key window's first responder and are dropped when
    // there is none.
    if (const auto* touch = std::get_if<TouchInput>(&input)) {
        handleTouch(*touch);
    } else if (const auto* key = std::get_if<KeyInput>(&input)) {
        const auto window = keyWindow();
        const auto responder = window ? window->firstResponder() : nullptr;
        if (responder) {
            if (key->event.down) {
                responder->keyDown(key->event);
            } else {
                responder->keyUp(key->event);
            }
        }
    } else if (const auto* text = std::get_if<TextInput>(&input)) {
        const auto window = keyWindow();
        const auto responder = window ? window->firstResponder() : nullptr;
        if (responder) {
            responder->insertText(text->text);
        }
    } else if (const auto* composition = std::get_if<CompositionInput>(&input)) {
        const auto window = keyWindow();
        const auto responder = window ? window->firstResponder() : nullptr;
        if (responder) {
            // Empty composition text ends the marked text rather than setting empty marked text.
            if (composition->text.empty()) {
                responder->unmarkText();
            } else {
                responder->setMarkedText(composition->text, composition->cursor);
            }
        }
    } else if (const auto* resize = std::get_if<ResizeInput>(&input)) {
        transitionToSize(resize->size);
    } else if (const auto* lifecycle = std::get_if<LifecycleInput>(&input)) {
        switch (lifecycle->kind) {
        case LifecycleInput::Kind::FocusGained:
            becomeActive();
            break;
        case LifecycleInput::Kind::FocusLost:
            resignActive();
            break;
        case LifecycleInput::Kind::Hidden:
            enterBackground();
            break;
        case LifecycleInput::Kind::Shown:
            enterForeground();
            becomeActive();
            break;
        case LifecycleInput::Kind::LowMemory:
            receiveMemoryWarning();
            break;
        }
    } else if (std::holds_alternative<QuitInput>(input)) {
        terminate();
    } else if (const auto* scroll = std::get_if<ScrollInput>(&input)) {
        handleScroll(*scroll);
    } else if (const auto* open = std::get_if<OpenURLInput>(&input)) {
        openURL(open->url, open->sourceApplication);
    }
}

void Application::handleScroll(const ScrollInput& input) {
    const auto window = keyWindow();
    // Input with a non-finite location or delta is dropped before hit testing.
    if (!window || !input.location.isFinite() || !input.delta.isFinite()) {
        return;
    }
    Event probe(Event::Type::Touches, input.timestamp);
    auto view = window->hitTest(window->convertPointFrom(input.location, nullptr), &probe);
    // Walks from the deepest hit view up the superview chain. The first view that takes the wheel
    // or can scroll by the delta consumes it, and nothing above it sees the input.
    for (; view; view = view->superview()) {
        // A view's own answer first (sliders; lists that glide), then plain scrolling.
        if (view->scrollWheel(input.delta)) {
            return;
        }
        if (auto* scrollView = dynamic_cast<ScrollView*>(view.get());
            scrollView && scrollView->canScrollBy(input.delta)) {
            scrollView->scrollByWheel(input.delta);
            return;
        }
    }
}

void Application::handleMirroredTouch(const TouchInput& input) {
    const auto window = keyWindow();
    if (!window || !input.location.isFinite()) {
        return;
    }
    // (Everything here in the input's space: window points.)
    const auto viewAt = [&](gfx::Point point) {
        Event probe(Event::Type::Touches, input.timestamp);
        return window->hitTest(window->convertPointFrom(point, nullptr), &probe);
    };
    // The region is fixed when the finger goes down, or when it is first seen, and kept until it
    // ends. It is the hit view's bounds in window points clipped to the window, or the whole
    // window when nothing usable is hit.
    if (input.phase == TouchPhase::Began || !m_mirrors.contains(input.finger)) {
        // Mirrored about the window's centre, a pinch begun near an edge would land its second
        // finger on whatever lies at the other side (the panel column beside the photo).
        const gfx::Rect all = window->convertRectTo(window->bounds(), nullptr);
        MirrorFinger mirror{{}, all};
        if (const auto view = viewAt(input.location)) {
            const gfx::Rect own = view->convertRectTo(view->bounds(), nullptr).intersection(all);
            if (!own.isEmpty()) {
                mirror = {view, own};
            }
        }
        m_mirrors[input.finger] = mirror;
    }
    const MirrorFinger mirror = m_mirrors[input.finger];
    const gfx::Rect& region = mirror.region;
    // Clamps into the region shrunk by the inset on both sides. For 0 to 100, a value of 120 gives
    // 99.5. A region narrower than twice the inset gives its centre.
    const auto keepInside = [](double value, double low, double high) {
        return low + kMirrorInset <= high - kMirrorInset
                   ? std::clamp(value, low + kMirrorInset, high - kMirrorInset)
                   : (low + high) / 2;
    };
    // Each coordinate is reflected about the region's centre: with the region from 0 to 100, a
    // finger at 30 is mirrored to 70.
    gfx::Point placed{
        keepInside(2 * region.midX() - input.location.x, region.minX(), region.maxX()),
        keepInside(2 * region.midY() - input.location.y, region.minY(), region.maxY())};
    // Where another view lies over that part of the view (the column over the photo), the
    // finger is drawn towards the first along the line between them, which keeps the turn of
    // a rotation and most of a pinch, until it is on the view again.
    if (const auto view = mirror.view.lock()) {
        const gfx::Point from = placed;
        // The last sample, s = 1, is the real finger's own location. If no sample hits the view or
        // its descendants, the reflected position is kept.
        for (int step = 0; step <= kMirrorSteps; ++step) {
            const double s = static_cast<double>(step) / kMirrorSteps;
            const gfx::Point point{from.x + (input.location.x - from.x) * s,
                                   from.y + (input.location.y - from.y) * s};
            const auto hit = viewAt(point);
            if (hit && (hit == view || hit->isDescendantOf(*view))) {
                placed = point;
                break;
            }
        }
    }
    TouchInput moved = input;
    // Clearing mirrorOf makes handleTouch treat the moved input as an ordinary finger, so there is
    // no recursion back into this method.
    moved.mirrorOf = 0;
    moved.location = placed;
    // The entry is erased before the touch is handled, so the next Began for this finger chooses a
    // fresh region.
    if (input.phase == TouchPhase::Ended || input.phase == TouchPhase::Cancelled) {
        m_mirrors.erase(input.finger);
    }
    handleTouch(moved);
}

void Application::handleTouch(const TouchInput& input) {
    if (input.mirrorOf != 0) {
        handleMirroredTouch(input);
        return;
    }
    const auto window = keyWindow();
    if (!window || !input.location.isFinite()) {
        return;
    }
    // A missing or zero timestamp uses the current clock.
    const double now = input.timestamp > 0 ? input.timestamp : base::Clock::currentTime();
    std::shared_ptr<Touch> touch;
    const auto found = m_touches.find(input.finger);
    if (input.phase == TouchPhase::Began) {
        if (found != m_touches.end()) {
            // A finger that went down twice: end the stale sequence first.
            TouchInput cancel = input;
            cancel.phase = TouchPhase::Cancelled;
            // The recursive cancel removes the old entry from m_touches before the new touch is
            // created.
            handleTouch(cancel);
        }
        Event probe(Event::Type::Touches, now);
        const auto hit = window->hitTest(window->convertPointFrom(input.location, nullptr), &probe);
        const double interval =
            m_backend ? m_backend->doubleClickInterval() : kDefaultDoubleClickInterval;
        // A tap counts as the next of a multi-tap when it comes within the interval and within 20
        // points of the last ended tap. For example, with an interval of 0.5, a tap at 1.4 after
        // one ended at 1.0 counts; one at 1.6 does not.
        const bool multiTap = m_lastTapTime >= 0 && now - m_lastTapTime <= interval &&
                              gfx::distance(input.location, m_lastTapLocation) <= kMultiTapDistance;
        if (multiTap && tapLandsOnAChangedScreen(hit, now)) {
            // A repeat tap that lands on a changed screen is swallowed: no touch is created, so
            // its later moves and end are ignored, and the tap memory is cleared so the next tap
            // counts as a first tap.
            m_lastTapTime = -1;
            return;
        }
        touch = std::make_shared<Touch>(input.finger, input.location, now);
        touch->setWindow(window);
        touch->setView(hit);
        touch->setTapCount(multiTap ? m_lastTapCount + 1 : 1);
        m_touches[input.finger] = touch;
    } else {
        if (found == m_touches.end()) {
            return; // moves and ends of a finger we never saw go nowhere
        }
        touch = found->second;
        touch->moveTo(input.location, now);
        touch->setPhase(input.phase);
    }
    // The set of all touches is taken before a finished finger is erased, so an ending touch still
    // appears in its own event.
    Event event(Event::Type::Touches, now);
    TouchSet all;
    for (const auto& entry : m_touches) {
        all.push_back(entry.second);
    }
    event.setAllTouches(std::move(all));
    const bool finished = input.phase == TouchPhase::Ended || input.phase == TouchPhase::Cancelled;
    if (finished) {
        m_touches.erase(input.finger);
        // Only Ended records the last tap; a cancelled touch leaves the multi-tap state as it was.
        if (input.phase == TouchPhase::Ended) {
            m_lastTapTime = now;
            m_lastTapLocation = input.location;
            m_lastTapCount = touch->tapCount();
            m_lastTapView = touch->view();
            m_lastTapAppearances = ViewController::appearanceChanges();
        }
    }
    // The dispatcher is copied, so replacing it during dispatch does not destroy the one that is
    // running.
    const auto dispatcher = m_dispatcher;
    dispatcher->dispatch(*window, TouchSet{touch}, event);
}

bool Application::tapLandsOnAChangedScreen(const std::shared_ptr<View>& hit, double now) const {
    const auto last = m_lastTapView.lock();
    // Hitting the same view again is never a changed screen, even after appearance changes.
    if (hit == last) {
        return false;
    }
    // Other cases count as a changed screen when the last view is gone or out of its window, or
    // when any view controller appearance changed since that tap.
    if (!last || !last->window() || ViewController::appearanceChanges() != m_lastTapAppearances) {
        return true;
    }
    // Still in the window, but it or a view it is in is hidden, faded out or fading out.
    for (auto view = last; view; view = view->superview()) {
        if (!view->takesTouches(now)) {
            return true;
        }
    }
    return false;
}

void Application::cancelAllTouches() {
    m_mirrors.clear();
    // Iterates a copy, because each cancel erases its entry from m_touches.
    const auto touches = m_touches;
    for (const auto& entry : touches) {
        TouchInput cancel;
        cancel.finger = entry.first;
        cancel.phase = TouchPhase::Cancelled;
        cancel.location = entry.second->locationInWindow();
        handleTouch(cancel);
    }
}

void Application::transitionToSize(gfx::Size size, double duration) {
    TSN_ASSERT_MAIN_THREAD();
    // Non-positive and non-finite sizes (NaN fails the first test) are rejected before the screen
    // changes.
    if (!(size.width > 0 && size.height > 0) || !size.isFinite()) {
        base::Log::warning(kApplicationLog, "ignored a screen size that is not positive");
        return;
    }
    Screen::main().setBoundsSize(size);
    const auto windows = m_windows;
    for (const auto& window : windows) {
        window->transitionToSize(size, duration);
    }
    Layer::setNeedsRedraw();
}

int Application::run() {
    TSN_ASSERT_MAIN_THREAD();
    // Without a backend there is no input source, so run() returns 1 at once.
    if (!m_backend) {
        base::Log::error(kApplicationLog, "run() without a backend");
        return 1;
    }
    if (!m_launched) {
        launch();
    }
    // A launch that ended in termination leaves m_running false, so the loop is skipped.
    m_running = !m_terminated;
    auto& loop = base::RunLoop::main();
    while (m_running) {
        // Work that is due runs first, and the frame it changed is presented before the loop
        // waits (the run loop's before-waiting observer): the launch's first frame does not wait
        // for the first input or the idle timeout.
        loop.runUntilIdle();
        if (!m_running) {
            break;
        }
        // Wait for input until the next timer or animation frame is due; work posted from other
        // threads wakes the backend through the run loop's wake-up handler.
        const double now = base::Clock::currentTime();
        double wait = kMaxIdleWait;
        if (m_animating) {
            // For example, with the last tick at 10.000 and now at 10.010, the wait shrinks to
            // about 0.0067 seconds.
            wait = std::min(wait, m_lastTickTime + kFrameInterval - now);
        }
        if (const auto due = loop.nextDueTime()) {
            wait = std::min(wait, *due - now);
        }
        // Pending tasks, or a due time already passed, make the poll return without blocking. A
        // NaN wait also fails the test and becomes 0.
        if (loop.pendingTaskCount() > 0 || !(wait > 0)) {
            wait = 0;
        }
        m_handlingInput = true;
        const auto inputs = m_backend->pollEvents(wait);
        if (!inputs.empty()) {
            // Any input counts as activity, which postpones the quiet memory release.
            m_lastBusyTime = base::Clock::currentTime();
            m_quietMemoryReleased = false;
        }
        for (const auto& input : inputs) {
            handleInput(input);
            if (!m_running) {
                break;
            }
        }
        m_handlingInput = false;
        releaseMemoryWhenQuiet();
    }
    return 0;
}

void Application::requestQuit() {
    // terminate runs later from the main run loop, not inside the caller. The captured `this`
    // stays valid because the singleton is never deleted.
    base::RunLoop::main().post([this] { terminate(); });
}

// --- Clipboard and text input --------------------------------------------------------------

std::string Application::clipboardText() const {
    // Without a backend, the clipboard lives only inside this object.
    return m_backend ? m_backend->clipboardText() : m_localClipboard;
}

void Application::setClipboardText(const std::string& text) {
    if (m_backend) {
        m_backend->setClipboardText(text);
    } else {
        m_localClipboard = text;
    }
}

void Application::startTextInput(const gfx::Rect& caretRect) {
    if (m_backend) {
        m_backend->startTextInput(caretRect);
    }
}

void Application::setTextInputRect(const gfx::Rect& caretRect) {
    if (m_backend) {
        m_backend->setTextInputRect(caretRect);
    }
}

void Application::stopTextInput() {
    if (m_backend) {
        m_backend->stopTextInput();
    }
}

void Application::resetForTesting() {
    m_windows.clear();
    m_keyWindow.reset();
    m_delegate.reset();
    // The wake-up handler is cleared before the backend is released, which installWakeUpHandler
    // requires so that no handler points to a freed backend.
    base::RunLoop::main().setWakeUpHandler({});
    m_backend.reset();
    m_dispatcher = std::make_shared<DefaultTouchDispatcher>();
    m_screenCreated = false;
    m_state = ApplicationState::Inactive;
    m_launched = false;
    m_terminated = false;
    m_running = false;
    m_animating = false;
    m_lastTickTime = 0;
    m_presentedFrames = 0;
    m_screenFrame.reset();
    m_framedWindows.clear();
    m_localClipboard.clear();
    m_urlHandOff = nullptr;
    m_touches.clear();
    m_mirrors.clear();
    m_lastTapTime = -1;
    m_lastTapCount = 0;
    m_lastTapView.reset();
    m_lastTapAppearances = 0;
    Screen::main().resetBoundsSize();
    Layer::setNeedsRedraw();
}

} // namespace kit
