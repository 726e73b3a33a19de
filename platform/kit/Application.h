#pragma once

// The application object (the stand-in for UIApplication): its windows and key window, its
// delegate and life cycle, the backend that shows frames and delivers input, and the frame
// pump.
//
// Each time the main run loop is about to wait (a before-waiting observer installed when the
// application object is first used), the application commits a frame: it ends the implicit
// transaction, ticks layer animations, runs the layout and display passes of every visible
// window and, when a backend has a screen and something changed, brings the screen picture up
// to date and presents it: the picture is kept from frame to frame and only the area that
// changed (Renderer::collectDamage of each visible window) is drawn again, the visible windows
// in order; the whole picture is drawn after a resize, a new backend or a change in the set of
// visible windows. Tests drive this with base::RunLoop::main().runUntilIdle()
// or runFor() under a manual clock.
//
// Life-cycle events go to the delegate and are posted on the default NotificationCenter under
// the names of platform/base/ApplicationEvents.h, with the application as object.
//
// Input from the backend: touches are hit-tested in the key window at touch-down and handed to the
// touch dispatcher (replaceable: the gesture code installs one that feeds recognizers); the default
// dispatcher calls the touched views' touches* handlers. Taps close together (20 points) within the
// backend's double-click interval (the desktop's double-click time, 500 ms where it cannot be read)
// count as one multi-tap. A touch that would be the second tap of a double tap is dropped (with its
// moves and end) when the first tap changed the screens (a controller began to appear or disappear,
// or the tapped view left the window or can no longer be touched: hidden, faded out or fading out)
// and it now lands on another view: it was aimed at what the first tap took away, and would
// otherwise act on a screen the user has not seen yet. Keys and text go to the key window's first
// responder, and so does an input method's composition (setMarkedText, and unmarkText when it
// ends). A wheel or touchpad scroll goes to the innermost scroll view under the pointer in the key
// window that can move that way. A resize is a size transition of every window.
//
// The application's URL road: every link the application opens outside itself (a web page, the
// store, the settings page) goes through openExternalURL(url), never straight to the desktop.
// openExternalURL is the hookable operation kOpenURLOperation of the hookable class
// kHookClassName (HookRegistry): services put wrappers around it at launch (the cross-promotion
// hook runs first, then the affiliate hook) and the last implementation, the application's own,
// hands the link to the URL hand-off the program installed (the desktop's default handler).
// An empty URL answers false at the end of the road. Main thread.
//
// run() waits in the backend for input until the next main run loop timer or animation frame
// is due; the application installs the run loop's wake-up handler so that work posted from
// other threads ends the wait (Backend::wake).

#include "platform/gfx/Image.h"
#include "platform/kit/ApplicationDelegate.h"
#include "platform/kit/Backend.h"
#include "platform/kit/Responder.h"
#include "platform/kit/Touch.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace gfx {
class BitmapContext;
}
#include <vector>

namespace kit {

class ViewController;
class Window;

enum class ApplicationState { Inactive, Active, Background };

/// Delivers touches that changed (one call per change) to views and recognizers.
class TouchDispatcher {
public:
    virtual ~TouchDispatcher() = default;
    virtual void dispatch(Window& window, const TouchSet& changed, const Event& event) = 0;
};

/// Calls touchesBegan/Moved/Ended/Cancelled on each changed touch's view.
class DefaultTouchDispatcher : public TouchDispatcher {
public:
    void dispatch(Window& window, const TouchSet& changed, const Event& event) override;
};

class Application {
public:
    static Application& shared();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // --- Windows ---------------------------------------------------------------------------
    std::shared_ptr<Window> keyWindow() const { return m_keyWindow.lock(); }
    void setKeyWindow(const std::shared_ptr<Window>& window);
    /// Visible windows, bottom to top.
    const std::vector<std::shared_ptr<Window>>& windows() const { return m_windows; }
    /// Keeps a visible window (Window::setVisible calls these).
    void addWindow(const std::shared_ptr<Window>& window);
    void removeWindow(const Window& window);
    /// The top-most controller: the key window's root followed through presented controllers.
    std::shared_ptr<ViewController> topViewController() const;

    // --- Delegate and backend --------------------------------------------------------------
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return m_delegate; }
    void setBackend(std::shared_ptr<Backend> backend);
    const std::shared_ptr<Backend>& backend() const { return m_backend; }
    /// Whether the backend made a screen to draw on (false before the launch or when it failed).
    bool screenCreated() const { return m_screenCreated; }
    void setTouchDispatcher(std::shared_ptr<TouchDispatcher> dispatcher);
    const std::shared_ptr<TouchDispatcher>& touchDispatcher() const { return m_dispatcher; }

    // --- Life cycle ------------------------------------------------------------------------
    ApplicationState state() const { return m_state; }
    bool isLaunched() const { return m_launched; }
    /// Creates the backend's screen from the device profile, tells the delegate
    /// didFinishLaunching (then openURL for a launch URL) and becomes active. Once.
    bool launch(const LaunchOptions& options = {});
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    /// Tells the delegate willTerminate (once) and stops run().
    void terminate();
    /// Asks the delegate to open a URL.
    bool openURL(const std::string& url, const std::string& sourceApplication = {});

    // --- The application's URL road (see the header) ----------------------------------------
    static constexpr const char* kHookClassName = "kit::Application";
    static constexpr const char* kOpenURLOperation = "openURL";
    /// The implementation type of kOpenURLOperation: receiver, link; true when it was handed on.
    using OpenURLImplementation = bool(Application&, const std::string&);
    /// What hands a link to the desktop; true when it accepted it (its own failures it logs).
    using URLHandOff = std::function<bool(const std::string& url)>;

    /// Opens `url` outside the application through the hooks of kOpenURLOperation.
    bool openExternalURL(const std::string& url);
    /// Hands `url` to the desktop directly, past every hook. Only the end of the road and the
    /// store product sheet (which stands for the store itself) use it.
    bool handOffURL(const std::string& url);
    void setURLHandOff(URLHandOff handOff);
    /// Declares kHookClassName and its operation in HookRegistry::shared() (idempotent).
    static void declareHookableOperations();
    /// Gives back the pixel pages kept for reuse, tells the delegate, then posts the
    /// memory-warning notification (controllers hear it).
    void receiveMemoryWarning();

    // --- Frames and input ------------------------------------------------------------------
    /// The per-pass commit described in the header comment.
    void commitFrame();
    /// After a few quiet seconds: gives back what freed pictures and the heap keep for reuse.
    void releaseMemoryWhenQuiet();
    /// Renders the visible windows into one screen picture (points x scale, opaque black).
    gfx::Image renderScreen(double scale = 0);
    int presentedFrameCount() const { return m_presentedFrames; }
    /// Polls the backend without waiting, handles the input, then runs the run loop until idle.
    void pumpEvents();
    void handleInput(const InputEvent& input);
    /// Polls the backend without waiting and handles what it has, unless input is being
    /// handled already (then the input in hand goes first and the rest follows in order).
    /// Gesture deadlines call it before they are judged.
    void deliverWaitingInput();
    /// A size transition of the screen and every window.
    void transitionToSize(gfx::Size size, double duration = 0);
    /// Launches if needed and runs until terminate() or a quit input (real clock). Returns 0.
    int run();
    void requestQuit();

    /// The touches currently down, by finger.
    const std::map<std::uint64_t, std::shared_ptr<Touch>>& activeTouches() const {
        return m_touches;
    }

    // --- Clipboard and text input ------------------------------------------------------------
    std::string clipboardText() const;
    void setClipboardText(const std::string& text);
    void startTextInput(const gfx::Rect& caretRect);
    /// The caret of the running text input moved (window points).
    void setTextInputRect(const gfx::Rect& caretRect);
    void stopTextInput();

    /// Forgets windows, delegate, backend, touches and state (between tests).
    void resetForTesting();

private:
    Application();

    void handleTouch(const TouchInput& input);
    /// A made-up mirror finger (TouchInput::mirrorOf) placed and handled as a real one.
    void handleMirroredTouch(const TouchInput& input);
    /// Hands a wheel move to the innermost scroll view under the pointer that can move that way.
    void handleScroll(const ScrollInput& input);
    /// Draws what changed into the kept screen picture and presents it (commitFrame).
    void presentChanges();
    /// Points the main run loop's wake-up handler at the current backend.
    void installWakeUpHandler();
    void cancelAllTouches();
    /// For a touch-down that continues a multi-tap and hits `hit`: whether the last tap changed
    /// the screens and this one lands elsewhere (see the header comment).
    bool tapLandsOnAChangedScreen(const std::shared_ptr<View>& hit, double now) const;
    void post(std::string_view name);

    std::vector<std::shared_ptr<Window>> m_windows;
    std::weak_ptr<Window> m_keyWindow;
    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::shared_ptr<Backend> m_backend;
    std::shared_ptr<TouchDispatcher> m_dispatcher;
    bool m_screenCreated = false;
    ApplicationState m_state = ApplicationState::Inactive;
    bool m_launched = false;
    bool m_terminated = false;
    bool m_running = false;
    bool m_committing = false;
    /// A batch of backend input is being handled (no other batch may start inside it).
    bool m_handlingInput = false;
    bool m_animating = false;
    /// Clock time of the last animation tick (commitFrame).
    double m_lastTickTime = 0;
    /// Clock time of the last input, animation or changed frame, and whether the memory kept
    /// for reuse was given back since (releaseMemoryWhenQuiet).
    double m_lastBusyTime = 0;
    bool m_quietMemoryReleased = false;
    int m_presentedFrames = 0;
    /// The picture of the screen presented last (null: draw the next one whole) and the
    /// windows drawn in it.
    std::shared_ptr<gfx::BitmapContext> m_screenFrame;
    std::vector<const Window*> m_framedWindows;
    std::string m_localClipboard;
    URLHandOff m_urlHandOff;

    std::map<std::uint64_t, std::shared_ptr<Touch>> m_touches;
    /// For each mirror finger down: the view it keeps to and that view's part of the window,
    /// which it mirrors about and stays in.
    struct MirrorFinger {
        std::weak_ptr<View> view;
        gfx::Rect region;
    };
    std::map<std::uint64_t, MirrorFinger> m_mirrors;
    double m_lastTapTime = -1;
    gfx::Point m_lastTapLocation;
    int m_lastTapCount = 0;
    /// The view the last tap ended on, and the appearance count when it ended.
    std::weak_ptr<View> m_lastTapView;
    std::uint64_t m_lastTapAppearances = 0;
};

} // namespace kit
