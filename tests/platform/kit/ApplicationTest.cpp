// The application object with the headless backend: launch and life cycle, the frame pump,
// input dispatch and size changes.

#include "KitTestSupport.h"

#include "platform/base/ApplicationEvents.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/imaging/PixelBuffer.h"
#include "platform/kit/FadeMemory.h"
#include "platform/kit/HeadlessBackend.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Screenshot.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <latch>
#include <thread>

namespace {

using kit::Application;
using kit::HeadlessBackend;
using kit::TouchPhase;
using kit::View;
using kit::Window;

class RecordingDelegate : public kit::ApplicationDelegate {
public:
    bool didFinishLaunching(Application&, const kit::LaunchOptions& options) override {
        // With no URL, value_or gives an empty argument, so the log reads "didFinishLaunching()".
        log.push_back("didFinishLaunching(" + options.url.value_or("") + ")");
        return true;
    }
    bool openURL(Application&, const std::string& url, const std::string& source) override {
        log.push_back("openURL(" + url + "," + source + ")");
        return true;
    }
    void didBecomeActive(Application&) override { log.push_back("didBecomeActive"); }
    void willResignActive(Application&) override { log.push_back("willResignActive"); }
    void didEnterBackground(Application&) override { log.push_back("didEnterBackground"); }
    void willEnterForeground(Application&) override { log.push_back("willEnterForeground"); }
    void willTerminate(Application&) override { log.push_back("willTerminate"); }
    std::vector<std::string> log;
};

/// Records touches with their location in the view.
class TouchView : public View {
public:
    using View::View;
    void touchesBegan(const kit::TouchSet& t, const kit::Event&) override { record("began", t); }
    void touchesMoved(const kit::TouchSet& t, const kit::Event&) override { record("moved", t); }
    void touchesEnded(const kit::TouchSet& t, const kit::Event&) override {
        record("ended", t);
        if (onEnded) {
            onEnded();
        }
    }
    void touchesCancelled(const kit::TouchSet& t, const kit::Event&) override {
        record("cancelled", t);
    }
    void record(const std::string& what, const kit::TouchSet& touches) {
        for (const auto& touch : touches) {
            const gfx::Point p = touch->locationInView(this);
            log.push_back(what + " " + std::to_string(static_cast<int>(p.x)) + "," +
                          std::to_string(static_cast<int>(p.y)) + " x" +
                          std::to_string(touch->tapCount()));
        }
    }
    bool canBecomeFirstResponder() const override { return true; }
    void keyDown(const kit::KeyEvent& e) override { log.push_back("key " + e.characters); }
    void insertText(const std::string& text) override { log.push_back("text " + text); }
    void setMarkedText(const std::string& text, int cursor) override {
        log.push_back("marked " + text + "@" + std::to_string(cursor));
    }
    void unmarkText() override { log.push_back("unmark"); }
    std::vector<std::string> log;
    /// Runs after each recorded end, as a button's action would.
    std::function<void()> onEnded;
};

class ApplicationTest : public kittest::KitTest {
protected:
    ApplicationTest() {
        app.setBackend(backend);
        app.setDelegate(delegate);
    }
    // The application is shared by the whole process, so each test installs its own backend and
    // delegate in the constructor.
    Application& app = Application::shared();
    std::shared_ptr<HeadlessBackend> backend = std::make_shared<HeadlessBackend>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(ApplicationTest, LaunchTellsTheDelegateAndPostsNotificationsInOrder) {
    std::vector<std::string> posted;
    base::DisposeBag bag;
    for (const auto name : {base::kApplicationDidFinishLaunchingNotification,
                            base::kApplicationDidBecomeActiveNotification,
                            base::kApplicationWillResignActiveNotification,
                            base::kApplicationDidEnterBackgroundNotification,
                            base::kApplicationWillEnterForegroundNotification,
                            base::kApplicationWillTerminateNotification}) {
        base::NotificationCenter::defaultCenter()
            .observe(name, &app, [&](const base::Notification& n) { posted.push_back(n.name); })
            .disposedBy(bag);
    }
    kit::LaunchOptions options;
    options.url = "tessivane://open";
    options.sourceApplication = "files";
    // A launch with a URL calls didFinishLaunching, then openURL with the URL and the source, then
    // didBecomeActive. A second launch returns false and calls nothing.
    EXPECT_TRUE(app.launch(options));
    EXPECT_FALSE(app.launch()); // once
    EXPECT_EQ(delegate->log,
              (std::vector<std::string>{"didFinishLaunching(tessivane://open)",
                                        "openURL(tessivane://open,files)", "didBecomeActive"}));
    EXPECT_EQ(app.state(), kit::ApplicationState::Active);
    EXPECT_TRUE(backend->hasScreen());
    // Without a device profile, the headless screen is 375×667 points at scale 2.
    EXPECT_EQ(backend->screenConfig().size, gfx::Size(375, 667));
    EXPECT_EQ(backend->screenConfig().scale, 2);
    delegate->log.clear();

    backend->injectLifecycle(kit::LifecycleInput::Kind::Hidden);
    backend->injectLifecycle(kit::LifecycleInput::Kind::Shown);
    backend->injectQuit();
    // Injected input is queued and handled in order by pumpEvents. Hidden gives willResignActive
    // then didEnterBackground. Shown gives willEnterForeground then didBecomeActive. Quit gives
    // willTerminate.
    app.pumpEvents();
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"willResignActive", "didEnterBackground",
                                                       "willEnterForeground", "didBecomeActive",
                                                       "willTerminate"}));
    EXPECT_TRUE(backend->didQuit());
    // The notifications follow the delegate calls one for one, so didBecomeActive appears twice.
    EXPECT_EQ(posted, (std::vector<std::string>{
                          std::string(base::kApplicationDidFinishLaunchingNotification),
                          std::string(base::kApplicationDidBecomeActiveNotification),
                          std::string(base::kApplicationWillResignActiveNotification),
                          std::string(base::kApplicationDidEnterBackgroundNotification),
                          std::string(base::kApplicationWillEnterForegroundNotification),
                          std::string(base::kApplicationDidBecomeActiveNotification),
                          std::string(base::kApplicationWillTerminateNotification)}));
}

TEST_F(ApplicationTest, AMemoryWarningOrTheBackgroundGivesTheKeptPixelPagesBack) {
    struct Case {
        const char* name;
        std::function<void()> event;
    };
    const std::vector<Case> cases{
        {"a memory warning", [this] { app.receiveMemoryWarning(); }},
        {"going to the background",
         [this] {
             app.launch();
             app.enterBackground();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A picture large enough to have pages of its own, freed: its pages are kept.
        static_cast<void>(gfx::PixelBuffer::create(1600, 1200, gfx::Opacity::Translucent));
        ASSERT_GT(gfx::PixelBuffer::keptPageBytes(), 0u);
        // So are the blocks of a large float image.
        static_cast<void>(imaging::PixelBuffer(1024, 1024));
        ASSERT_GT(imaging::PixelBuffer::keptBlockBytes(), 0u);
        // And the memory of a fade's picture.
        kit::FadeMemory::Pixels fadePicture(750 * 1000);
        kit::FadeMemory::keep(fadePicture);
        ASSERT_EQ(kit::FadeMemory::keptFor(750 * 1000), 1u);
        // A single event must give back all three kinds of kept memory.
        c.event();
        EXPECT_EQ(gfx::PixelBuffer::keptPageBytes(), 0u);
        EXPECT_EQ(imaging::PixelBuffer::keptBlockBytes(), 0u);
        EXPECT_EQ(kit::FadeMemory::keptFor(750 * 1000), 0u);
    }
}

TEST_F(ApplicationTest, KeptPixelPagesGoBackAfterTwoQuietSecondsOnceUntilSomethingChanges) {
    app.launch();
    auto window = Window::make();
    auto square = View::make({10, 10, 20, 20});
    square->setBackgroundColor(gfx::Color(1, 0, 0));
    window->addSubview(square);
    window->makeKeyAndVisible();
    runUntilIdle(); // a changed frame: busy now
    const auto keepFreedPicture = [] {
        static_cast<void>(gfx::PixelBuffer::create(1600, 1200, gfx::Opacity::Translucent));
        ASSERT_GT(gfx::PixelBuffer::keptPageBytes(), 0u);
    };
    keepFreedPicture();
    // One second after the last changed frame is not long enough.
    runFor(1.0);
    app.releaseMemoryWhenQuiet();
    EXPECT_GT(gfx::PixelBuffer::keptPageBytes(), 0u) << "one second is not quiet enough";
    static_cast<void>(imaging::PixelBuffer(1024, 1024));
    ASSERT_GT(imaging::PixelBuffer::keptBlockBytes(), 0u);
    // This brings the quiet time to 1.0 + 1.5 = 2.5 s, past the two seconds needed.
    runFor(1.5);
    app.releaseMemoryWhenQuiet();
    EXPECT_EQ(gfx::PixelBuffer::keptPageBytes(), 0u);
    EXPECT_EQ(imaging::PixelBuffer::keptBlockBytes(), 0u);

    // Released once: pages kept later stay until the screen changes and goes quiet again.
    keepFreedPicture();
    runFor(3.0);
    app.releaseMemoryWhenQuiet();
    // Three quiet seconds pass, but the memory was already released once since the last change, so
    // the new pages stay.
    EXPECT_GT(gfx::PixelBuffer::keptPageBytes(), 0u);
    square->setBackgroundColor(gfx::Color(0, 1, 0));
    runUntilIdle();
    app.releaseMemoryWhenQuiet();
    // A changed frame makes the screen busy again, so an immediate call releases nothing.
    EXPECT_GT(gfx::PixelBuffer::keptPageBytes(), 0u);
    runFor(2.5);
    app.releaseMemoryWhenQuiet();
    // After 2.5 s of quiet following that change, the pages are released again.
    EXPECT_EQ(gfx::PixelBuffer::keptPageBytes(), 0u);
}

TEST_F(ApplicationTest, FramesArePresentedOnlyWhenSomethingChanged) {
    // This profile gives a 320×480 point screen at scale 2, that is 640×960 pixels.
    kit::ScopedDeviceProfile small("phone-480");
    app.launch();
    auto window = Window::make();
    window->setBackgroundColor(gfx::Color(0, 0, 1));
    auto square = View::make({10, 10, 20, 20});
    square->setBackgroundColor(gfx::Color(1, 0, 0));
    window->addSubview(square);
    window->makeKeyAndVisible();
    runUntilIdle();
    ASSERT_EQ(backend->presentedFrameCount(), 1);
    const gfx::Image& frame = backend->lastFrame();
    EXPECT_EQ(frame.pixelWidth(), 640);
    EXPECT_EQ(frame.pixelHeight(), 960);
    // Pixel (40, 40) is point (20, 20), inside the square that covers points 10 to 30. Pixel (100,
    // 100) is point (50, 50), outside the square, where the window's blue shows.
    EXPECT_TRUE(kittest::near(kittest::pixel(frame, 40, 40), kittest::kRed));
    EXPECT_TRUE(kittest::near(kittest::pixel(frame, 100, 100), kittest::kBlue));

    runFor(1.0);
    // A quiet second presents no frame.
    EXPECT_EQ(backend->presentedFrameCount(), 1);
    square->setBackgroundColor(gfx::Color(0, 1, 0));
    runUntilIdle();
    // One change presents exactly one more frame.
    EXPECT_EQ(backend->presentedFrameCount(), 2);
    EXPECT_TRUE(kittest::near(kittest::pixel(backend->lastFrame(), 40, 40), kittest::kGreen));
}

TEST_F(ApplicationTest, TouchesGoToTheViewHitAtTouchDown) {
    app.launch();
    auto window = Window::make();
    auto target = std::make_shared<TouchView>(gfx::Rect(100, 100, 50, 50));
    // The 2× scale about the centre (125, 125) turns 50×50 into 100×100. Locations in the view are
    // window points minus 75, halved.
    target->setTransform(gfx::AffineTransform::makeScale(2, 2)); // covers 75...175
    window->addSubview(target);
    window->makeKeyAndVisible();

    backend->injectTouch(1, TouchPhase::Began, {80, 80});
    backend->injectTouch(1, TouchPhase::Moved, {200, 90}); // outside: still the same view
    backend->injectTouch(1, TouchPhase::Ended, {170, 90});
    app.pumpEvents();
    EXPECT_EQ(target->log,
              (std::vector<std::string>{"began 2,2 x1", "moved 62,7 x1", "ended 47,7 x1"}));
    EXPECT_TRUE(app.activeTouches().empty());
    target->log.clear();

    // A second tap soon after, close by, counts as a double tap; one far away does not.
    m_clock.advance(0.2);
    backend->injectTouch(2, TouchPhase::Began, {165, 95});
    backend->injectTouch(2, TouchPhase::Ended, {165, 95});
    app.pumpEvents();
    m_clock.advance(0.2);
    backend->injectTouch(3, TouchPhase::Began, {100, 150});
    backend->injectTouch(3, TouchPhase::Cancelled, {100, 150});
    app.pumpEvents();
    // The second tap, 0.2 s later and near the first, shows tap count 2, with (165,95) becoming
    // (45, 10). The third tap, at (100,150), becomes (12, 37). It is about 86 points away and
    // counts 1. A cancelled touch is still delivered.
    EXPECT_EQ(target->log, (std::vector<std::string>{"began 45,10 x2", "ended 45,10 x2",
                                                     "began 12,37 x1", "cancelled 12,37 x1"}));

    // Touches outside every view of the window reach the window only.
    target->log.clear();
    // The window point (10, 10) lies outside the scaled view.
    backend->injectTouch(4, TouchPhase::Began, {10, 10});
    backend->injectTouch(4, TouchPhase::Ended, {10, 10});
    app.pumpEvents();
    EXPECT_TRUE(target->log.empty());
}

// The second click of a double click on a button that changes the screens (Done closing a
// screen, a button that presents one) must not act on what the first click brought up under
// the pointer; a double click that changes nothing, or whose second click lands on the same
// view, is a double tap as before, and so is any tap after the multi-tap pause. A desktop double
// click takes up to about half a second: the pause is the backend's double-click interval,
// 0.5 s unless the desktop's own is known. A dropped tap starts no multi-tap: a tap after it
// acts even while the first tap's pause lasts.
TEST_F(ApplicationTest, TheSecondTapOfADoubleTapIsDroppedWhenTheFirstChangedTheScreens) {
    enum class FirstTap {
        ChangesNothing,
        RemovesItsLevel,
        FreesItself,
        FadesItsLevelOut,
        PresentsAScreen,
        ChangesAScreenElsewhere,
    };
    struct Case {
        const char* name;
        FirstTap first;
        double pause;
        // These are the expected logs, with each touch as phase, location in the view and tap
        // count.
        std::vector<std::string> under;  // what the view under the button saw
        std::vector<std::string> button; // what the button saw
        double desktopInterval = 0;      // the desktop's double-click time (0: not known)
        int taps = 2;                    // each the pause after the one before
    };
    // A pause shorter than the interval in force (0.5 s, or the desktop's time) makes a dropped
    // second tap. With 0.6 s and the default interval, the second tap acts: it lands on under at
    // (105, 105), because the button has gone. With a desktop time of 0.7 s, the same 0.6 s is
    // still within the pause. With 0.3 s, a 0.4 s pause is past it.
    const std::vector<Case> cases = {
        {"nothing changes", FirstTap::ChangesNothing, 0.1, {},
         {"began 5,5 x1", "ended 5,5 x1", "began 5,5 x2", "ended 5,5 x2"}},
        {"the tapped view goes", FirstTap::RemovesItsLevel, 0.1, {},
         {"began 5,5 x1", "ended 5,5 x1"}},
        {"the tapped view goes and is freed", FirstTap::FreesItself, 0.1, {},
         {"began 5,5 x1", "ended 5,5 x1"}},
        {"the tapped view goes, a third tap after the dropped one", FirstTap::RemovesItsLevel, 0.1,
         {"began 105,105 x1", "ended 105,105 x1"}, {"began 5,5 x1", "ended 5,5 x1"}, 0, 3},
        {"the tapped view's level fades out", FirstTap::FadesItsLevelOut, 0.1, {},
         {"began 5,5 x1", "ended 5,5 x1"}},
        {"a screen comes over it", FirstTap::PresentsAScreen, 0.1, {},
         {"began 5,5 x1", "ended 5,5 x1"}},
        {"another screen changes, the same view is tapped", FirstTap::ChangesAScreenElsewhere, 0.1,
         {}, {"began 5,5 x1", "ended 5,5 x1", "began 5,5 x2", "ended 5,5 x2"}},
        {"nothing changes, a slow double click", FirstTap::ChangesNothing, 0.45, {},
         {"began 5,5 x1", "ended 5,5 x1", "began 5,5 x2", "ended 5,5 x2"}},
        {"the tapped view goes, 0.4 s", FirstTap::RemovesItsLevel, 0.4, {},
         {"began 5,5 x1", "ended 5,5 x1"}},
        {"the tapped view goes, 0.45 s", FirstTap::RemovesItsLevel, 0.45, {},
         {"began 5,5 x1", "ended 5,5 x1"}},
        {"a screen comes over it, 0.45 s", FirstTap::PresentsAScreen, 0.45, {},
         {"began 5,5 x1", "ended 5,5 x1"}},
        {"the tapped view goes, a pause", FirstTap::RemovesItsLevel, 0.6, {"began 105,105 x1",
         "ended 105,105 x1"}, {"began 5,5 x1", "ended 5,5 x1"}},
        // The desktop's own time, longer or shorter than the default, decides.
        {"the tapped view goes, 0.6 s, the desktop's time 0.7 s", FirstTap::RemovesItsLevel, 0.6,
         {}, {"began 5,5 x1", "ended 5,5 x1"}, 0.7},
        {"the tapped view goes, 0.4 s, the desktop's time 0.3 s", FirstTap::RemovesItsLevel, 0.4,
         {"began 105,105 x1", "ended 105,105 x1"}, {"began 5,5 x1", "ended 5,5 x1"}, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After the reset, each case reinstalls the backend, launches again and builds its own
        // window, so nothing from the previous case is reused.
        app.resetForTesting();
        backend->setDoubleClickInterval(c.desktopInterval > 0 ? c.desktopInterval
                                                              : kit::kDefaultDoubleClickInterval);
        app.setBackend(backend);
        app.launch();
        auto window = Window::make();
        auto root = kit::ViewController::make();
        root->view()->setFrame(window->bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // under sits at the window origin, level at (100,100) inside it, and button at level's
        // origin. The tap point (105, 105) is (5, 5) in button and (105, 105) in under.
        auto under = std::make_shared<TouchView>(gfx::Rect(0, 0, 300, 300));
        root->view()->addSubview(under);
        auto level = std::make_shared<View>(gfx::Rect(100, 100, 50, 50));
        under->addSubview(level);
        auto button = std::make_shared<TouchView>(gfx::Rect(0, 0, 50, 50));
        level->addSubview(button);
        // The weak pointer tells whether the FreesItself case really destroyed the button.
        const std::weak_ptr<TouchView> weakButton = button;
        std::vector<std::string> freedButtonLog;
        auto elsewhere = kit::ViewController::make();
        auto presented = kit::ViewController::make();
        // The button stays in the window under the presented screen.
        presented->setModalPresentationStyle(kit::ModalPresentationStyle::OverFullScreen);
        auto cover = std::make_shared<TouchView>(gfx::Rect(0, 0, 400, 400));
        presented->view()->addSubview(cover);
        // This runs inside the first tap's touchesEnded, so the screen changes while that tap is
        // being handled.
        button->onEnded = [&] {
            switch (c.first) {
            case FirstTap::ChangesNothing:
                break;
            case FirstTap::RemovesItsLevel:
                level->removeFromSuperview();
                break;
            case FirstTap::FreesItself:
                // Only the tap being handled keeps it now.
                freedButtonLog = button->log;
                button->removeFromSuperview();
                button.reset();
                break;
            case FirstTap::FadesItsLevelOut:
                // The level stays in the hierarchy during the fade, yet the second tap is dropped.
                kit::ViewAnimation::animate(0.3, 0, {}, [&] { level->setAlpha(0); });
                break;
            case FirstTap::PresentsAScreen:
                // The screen is presented without animation, over the whole window. The cover must
                // receive nothing, and the button remains under it.
                root->presentViewController(presented, false);
                break;
            case FirstTap::ChangesAScreenElsewhere:
                root->addChildViewController(elsewhere);
                // The new child's view goes below under, so the button is still the view hit, and
                // the second tap is a double tap.
                root->view()->insertSubviewBelow(elsewhere->view(), under);
                elsewhere->didMoveToParentViewController(root.get());
                break;
            }
        };
        // Each tap uses a new finger id. The clock moves on by the case's pause after each tap.
        for (std::uint64_t finger = 1; finger <= static_cast<std::uint64_t>(c.taps); ++finger) {
            backend->injectTouch(finger, TouchPhase::Began, {105, 105});
            backend->injectTouch(finger, TouchPhase::Ended, {105, 105});
            app.pumpEvents();
            runUntilIdle();
            m_clock.advance(c.pause);
        }
        EXPECT_EQ(under->log, c.under);
        // Once the button has been freed, its saved log stands in for it.
        EXPECT_EQ(button ? button->log : freedButtonLog, c.button);
        EXPECT_EQ(weakButton.expired(), c.first == FirstTap::FreesItself);
        EXPECT_TRUE(cover->log.empty());
        EXPECT_TRUE(app.activeTouches().empty());
        // The case ends with nothing presented on root.
        if (root->presentedViewController()) {
            root->dismissViewController(false);
            runUntilIdle();
        }
    }
}

TEST_F(ApplicationTest, AMirrorFingerMirrorsAboutTheViewUnderTheFirstAndStaysOnIt) {
    app.launch();
    auto window = Window::make(gfx::Rect(0, 0, 375, 667));
    // A photo the width of the screen with an element on it, and a column of buttons over the
    // photo's left edge.
    auto photo = std::make_shared<TouchView>(gfx::Rect(0, 0, 375, 667));
    auto element = std::make_shared<TouchView>(gfx::Rect(300, 280, 40, 40));
    photo->addSubview(element);
    auto column = std::make_shared<TouchView>(gfx::Rect(0, 0, 50, 667));
    window->addSubview(photo);
    window->addSubview(column);
    window->makeKeyAndVisible();

    const auto mirror = [&](TouchPhase phase, gfx::Point first) {
        // Touch 2 is built from the first finger's point; the application places it as the mirror
        // finger.
        backend->inject(kit::TouchInput{2, phase, first, 0, 1});
    };
    const auto viewAt = [&](gfx::Point point) { return window->hitTest(point, nullptr); };
    // This is the centre of the 375×667 photo.
    const gfx::Point photoCentre(187.5, 333.5);
    const struct {
        const char* where;
        gfx::Point first;
        std::shared_ptr<View> view;
    } cases[] = {
        // Mirrored about the photo's centre the finger would land on the column: it is drawn
        // in along the same line until it is on the photo.
        {"on the photo, opposite the column", {340, 200}, photo},
        {"on an element", {330, 310}, element},
        {"on the column", {25, 300}, column},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        backend->injectTouch(1, TouchPhase::Began, c.first);
        // The mirror finger is injected in the same pass as the first finger, so both are handled
        // together.
        mirror(TouchPhase::Began, c.first);
        app.pumpEvents();
        ASSERT_EQ(app.activeTouches().size(), 2u);
        // The second finger's window location must hit the same view it was assigned to, so the
        // point itself was moved and not just the target.
        const gfx::Point second = app.activeTouches().at(2)->locationInWindow();
        EXPECT_EQ(app.activeTouches().at(2)->view(), c.view);
        EXPECT_EQ(viewAt(second), c.view);
        backend->injectTouch(1, TouchPhase::Ended, c.first);
        mirror(TouchPhase::Ended, c.first);
        app.pumpEvents();
        EXPECT_TRUE(app.activeTouches().empty());
        m_clock.advance(1);
    }

    // About the element's own centre (320, 300).
    backend->injectTouch(1, TouchPhase::Began, {330, 310});
    mirror(TouchPhase::Began, {330, 310});
    app.pumpEvents();
    // Mirrored about the element's centre (320, 300), (330, 310) becomes (2·320 − 330, 2·300 −
    // 310) = (310, 290), inside the element.
    EXPECT_EQ(app.activeTouches().at(2)->locationInWindow(), gfx::Point(310, 290));
    backend->injectTouch(1, TouchPhase::Ended, {330, 310});
    mirror(TouchPhase::Ended, {330, 310});
    app.pumpEvents();

    // While the first finger moves, the second keeps to the photo on the line through its
    // centre: the turn between the two fingers is the same as mirrored.
    column->log.clear();
    backend->injectTouch(1, TouchPhase::Began, {250, 400});
    mirror(TouchPhase::Began, {250, 400});
    // The first finger's move to (365, 330) would mirror about the photo's centre to (10, 337),
    // which is on the column.
    backend->injectTouch(1, TouchPhase::Moved, {365, 330});
    mirror(TouchPhase::Moved, {365, 330});
    app.pumpEvents();
    const gfx::Point second = app.activeTouches().at(2)->locationInWindow();
    EXPECT_EQ(viewAt(second), photo);
    EXPECT_GE(second.x, 50);
    const gfx::Point toFirst(365 - photoCentre.x, 330 - photoCentre.y);
    const gfx::Point toSecond(second.x - photoCentre.x, second.y - photoCentre.y);
    // A zero cross product puts the centre and both fingers on one line. The negative product of
    // the x offsets puts the two fingers on opposite sides of the centre.
    EXPECT_NEAR(toFirst.x * toSecond.y - toFirst.y * toSecond.x, 0, 1e-6);
    EXPECT_LT(toFirst.x * toSecond.x, 0); // on the other side of the centre
    EXPECT_TRUE(column->log.empty());
}

TEST_F(ApplicationTest, KeysAndTextGoToTheFirstResponder) {
    app.launch();
    auto window = Window::make();
    auto field = std::make_shared<TouchView>(gfx::Rect(0, 0, 10, 10));
    window->addSubview(field);
    window->makeKeyAndVisible();
    kit::KeyEvent key;
    key.key = kit::Key::Character;
    key.characters = "a";
    // A key with no first responder is dropped, and not queued for later.
    backend->injectKey(key); // nobody is first responder yet
    app.pumpEvents();
    EXPECT_TRUE(field->log.empty());
    // TouchView accepts first responder status, so this succeeds once the view is in a visible
    // window.
    ASSERT_TRUE(field->becomeFirstResponder());
    backend->injectKey(key);
    // Multi-byte UTF-8 text arrives as one insertText call, unchanged.
    backend->injectText("héllo");
    app.pumpEvents();
    EXPECT_EQ(field->log, (std::vector<std::string>{"key a", "text héllo"}));

    app.setClipboardText("copied");
    EXPECT_EQ(backend->clipboardText(), "copied");
    // The caret rect is passed through to the backend as given.
    app.startTextInput({1, 2, 3, 4});
    EXPECT_TRUE(backend->isTextInputActive());
    EXPECT_EQ(backend->textInputCaretRect(), gfx::Rect(1, 2, 3, 4));
}

TEST_F(ApplicationTest, CompositionGoesToTheFirstResponderInOrder) {
    app.launch();
    auto window = Window::make();
    auto field = std::make_shared<TouchView>(gfx::Rect(0, 0, 10, 10));
    window->addSubview(field);
    window->makeKeyAndVisible();
    // Marked text with no first responder is dropped, like keys.
    backend->injectComposition("k", 1); // nobody is first responder yet
    app.pumpEvents();
    EXPECT_TRUE(field->log.empty());

    ASSERT_TRUE(field->becomeFirstResponder());
    backend->injectComposition("k", 1);
    backend->injectComposition("か", 1);
    backend->injectComposition("かn", 2, 0);
    // A non-empty composition reaches setMarkedText with its cursor, and an empty one reaches
    // unmarkText. The committed text then arrives separately through insertText.
    backend->injectComposition("", 0); // committed
    backend->injectText("かな");
    backend->injectComposition("x", 0);
    // A composition cleared without text following it ends in unmark alone.
    backend->injectComposition("", 0); // cancelled: nothing committed
    app.pumpEvents();
    EXPECT_EQ(field->log,
              (std::vector<std::string>{"marked k@1", "marked か@1", "marked かn@2", "unmark",
                                        "text かな", "marked x@0", "unmark"}));
}

TEST_F(ApplicationTest, HeadlessPollWaitsUntilInputArrivesOrItIsWoken) {
    EXPECT_TRUE(backend->pollEvents(0).empty()); // never waits
    // The waits below are far longer than the test may take: only a wake ends them in time.
    constexpr double kLongWait = 120;
    const auto start = std::chrono::steady_clock::now();
    std::thread injector([&] { backend->injectText("from afar"); });
    // The wait ends when the other thread's input arrives, and that input is returned.
    auto got = backend->pollEvents(kLongWait);
    injector.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<kit::TextInput>(got[0]).text, "from afar");

    std::thread waker([&] { backend->wake(); });
    // A wake with no input pending ends the wait with nothing.
    got = backend->pollEvents(kLongWait);
    waker.join();
    EXPECT_TRUE(got.empty());
    // The count is 1 after one wake and one injection, so the injected input did not add a wake.
    EXPECT_EQ(backend->wakeCount(), 1);
    // Both waits together took under 60 s, so neither ran its 120 s out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

/// Lets a worker go once the application became active inside run().
class LatchDelegate : public kit::ApplicationDelegate {
public:
    void didBecomeActive(Application&) override { active.count_down(); }
    // This counts down once, on the first didBecomeActive.
    std::latch active{1};
};

TEST_F(ApplicationTest, WorkPostedFromAnotherThreadWakesAWaitingRun) {
    auto latchDelegate = std::make_shared<LatchDelegate>();
    app.setDelegate(latchDelegate);
    bool ranOnMain = false;
    std::thread worker([&] {
        // The worker posts only after run has launched the application and made it active.
        latchDelegate->active.wait();
        base::RunLoop::main().post([&] {
            // The posted work must run on the main thread; it then ends run by terminating.
            ranOnMain = base::isMainThread();
            app.terminate();
        });
    });
    // run returns 0 after the posted terminate.
    EXPECT_EQ(app.run(), 0);
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_GE(backend->wakeCount(), 1); // through the run loop's wake-up handler

    // A replaced backend no longer hears posts; the new one does.
    auto second = std::make_shared<HeadlessBackend>();
    app.setBackend(second);
    const int before = backend->wakeCount();
    std::thread poster([] { base::RunLoop::main().post([] {}); });
    poster.join();
    // The old backend's wake count stays put, so the wake-up handler follows setBackend.
    EXPECT_EQ(backend->wakeCount(), before);
    // At least once: work an earlier test left on a worker may post to the main thread too.
    EXPECT_GE(second->wakeCount(), 1);
}

TEST_F(ApplicationTest, ResizeIsASizeTransitionOfScreenAndWindows) {
    app.launch();
    auto window = Window::make();
    auto root = kit::ViewController::make();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // The screen turns to landscape, 667×375 points.
    backend->injectResize({667, 375});
    app.pumpEvents();
    EXPECT_EQ(kit::Screen::main().bounds().size, gfx::Size(667, 375));
    EXPECT_EQ(window->bounds().size, gfx::Size(667, 375));
    // Within the same pumpEvents, the screen, the window and the root view's frame all take the
    // new size.
    EXPECT_EQ(root->view()->frame(), gfx::Rect(0, 0, 667, 375));
    runUntilIdle();
    // The next frame is 667·2 = 1334 pixels wide at scale 2.
    EXPECT_EQ(backend->lastFrame().pixelWidth(), 1334);
}

TEST_F(ApplicationTest, RunLaunchesAndReturnsOnQuit) {
    backend->injectQuit();
    // With a quit already queued, run launches, makes the application active, terminates and
    // returns 0.
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"didFinishLaunching()", "didBecomeActive",
                                                       "willTerminate"}));
}

TEST_F(ApplicationTest, GoldenHeadlessFrame) {
    kit::ScopedDeviceProfile small("phone-480");
    app.launch();
    auto window = Window::make();
    window->setBackgroundColor(gfx::Color(0.95, 0.95, 0.92));
    auto root = kit::ViewController::make();
    window->setRootViewController(root);
    root->view()->setBackgroundColor(gfx::Color(0.12, 0.14, 0.2));
    auto bar = View::make({0, 0, 320, 64});
    bar->setBackgroundColor(gfx::Color(0.9, 0.3, 0.2));
    auto panel = View::make({20, 100, 280, 180});
    panel->setBackgroundColor(gfx::Color(1, 1, 1));
    panel->layer()->setCornerRadius(16);
    panel->setClipsToBounds(true);
    // Starting at x = −20 and rotated, the stripe reaches past the panel, so its clipping and
    // corner rounding are part of the picture.
    auto stripe = View::make({-20, 60, 320, 40});
    stripe->setBackgroundColor(gfx::Color(0.2, 0.7, 0.9));
    stripe->setTransform(gfx::AffineTransform::makeRotation(-0.25));
    panel->addSubview(stripe);
    auto faded = View::make({40, 320, 240, 100});
    // The faded group holds two overlapping children, so the picture records how the 0.6 alpha is
    // applied where they overlap.
    faded->setAlpha(0.6);
    auto left = View::make({0, 0, 150, 100});
    left->setBackgroundColor(gfx::Color(0.3, 0.9, 0.4));
    auto right = View::make({90, 0, 150, 100});
    right->setBackgroundColor(gfx::Color(0.95, 0.8, 0.1));
    right->layer()->setCornerRadius(50);
    faded->addSubview(left);
    faded->addSubview(right);
    root->view()->addSubview(bar);
    root->view()->addSubview(panel);
    root->view()->addSubview(faded);
    window->makeKeyAndVisible();
    runUntilIdle();
    ASSERT_FALSE(backend->lastFrame().isNull());
    // The frame is compared with the stored image of that name.
    kittest::expectMatchesGolden(backend->lastFrame(), "headless_frame");
    // The screenshot helper draws the same picture.
    EXPECT_EQ(
        kit::compareImages(kit::screenshot(*window), backend->lastFrame(), 0).mismatchedPixels, 0);
}

} // namespace
