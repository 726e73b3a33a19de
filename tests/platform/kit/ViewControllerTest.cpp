// View controllers: loading, containment, appearance, presentation, size transitions and
// memory warnings.

#include "KitTestSupport.h"

#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

namespace {

using kit::ViewController;
using kit::Window;

/// Writes every callback to a shared log as "<name>.<callback>".
class LoggingController : public ViewController {
public:
    // Keeps a reference to the log, so the log has to outlive the controller. In the fixture the
    // log is a member of the test.
    LoggingController(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name)), m_log(log) {}

    void viewDidLoad() override { add("viewDidLoad"); }
    void viewWillAppear(bool animated) override { add("viewWillAppear", animated); }
    void viewDidAppear(bool animated) override { add("viewDidAppear", animated); }
    void viewWillDisappear(bool animated) override { add("viewWillDisappear", animated); }
    void viewDidDisappear(bool animated) override { add("viewDidDisappear", animated); }
    void viewWillLayoutSubviews() override { add("viewWillLayoutSubviews"); }
    void viewDidLayoutSubviews() override { add("viewDidLayoutSubviews"); }
    void willMoveToParentViewController(ViewController* p) override {
        add(std::string("willMoveToParent(") + (p ? "vc" : "null") + ")");
    }
    void didMoveToParentViewController(ViewController* p) override {
        add(std::string("didMoveToParent(") + (p ? "vc" : "null") + ")");
    }
    void didReceiveMemoryWarning() override { add("didReceiveMemoryWarning"); }

    // Adds "(animated)" only when the flag is present and true, and leaves out entries whose name
    // contains "Layout" while quietLayout is set.
    void add(const std::string& what, std::optional<bool> animated = std::nullopt) {
        if (!quietLayout || what.find("Layout") == std::string::npos) {
            m_log.push_back(m_name + "." + what +
                            (animated ? (*animated ? "(animated)" : "") : ""));
        }
    }
    bool quietLayout = true;

protected:
    std::string m_name;
    std::vector<std::string>& m_log;
};

class ViewControllerTest : public kittest::KitTest {
protected:
    std::vector<std::string> log;
    std::shared_ptr<Window> window = Window::make({0, 0, 320, 480});

    std::shared_ptr<LoggingController> controller(const std::string& name) {
        return std::make_shared<LoggingController>(name, log);
    }
    /// Makes `root` the root of the visible window and clears the log.
    void show(const std::shared_ptr<ViewController>& root) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        runUntilIdle();
        log.clear();
    }
    using Log = std::vector<std::string>;
};

TEST_F(ViewControllerTest, ViewLoadsLazilyOnce) {
    auto c = controller("c");
    EXPECT_FALSE(c->isViewLoaded());
    const auto& view = c->view();
    EXPECT_TRUE(c->isViewLoaded());
    // Outside a window the lazily created view takes the default profile's screen size rather than
    // the window's 320 by 480.
    EXPECT_EQ(view->bounds().size, gfx::Size(375, 667)); // the screen of the default profile
    EXPECT_EQ(view->viewController(), c);
    // A second call to view() must not load again, so the log keeps a single viewDidLoad.
    c->view();
    EXPECT_EQ(log, Log{"c.viewDidLoad"});
}

TEST_F(ViewControllerTest, ViewSetInTheConstructorIsLinkedOnFirstUse) {
    class Eager : public ViewController {
    public:
        // The view is set while the object is still being constructed. The test checks that view()
        // later links it to the controller and keeps its 10 by 10 size.
        Eager() { setView(kit::View::make({0, 0, 10, 10})); }
    };
    auto c = std::make_shared<Eager>();
    EXPECT_EQ(c->view()->viewController(), c);
    EXPECT_EQ(c->view()->bounds().size, gfx::Size(10, 10));
}

TEST_F(ViewControllerTest, ContainmentCallsFollowThePhoneRules) {
    auto parent = controller("parent");
    auto child = controller("child");
    // addChildViewController sends willMoveToParent itself, but leaves didMoveToParent to the
    // caller, as on the next lines.
    parent->addChildViewController(child);
    EXPECT_EQ(log, Log{"child.willMoveToParent(vc)"});
    EXPECT_EQ(child->parentViewController(), parent);
    EXPECT_EQ(parent->childViewControllers(), std::vector<std::shared_ptr<ViewController>>{child});
    child->didMoveToParentViewController(parent.get()); // the caller's part
    log.clear();

    // Moving to another parent leaves the old one first.
    auto other = controller("other");
    other->addChildViewController(child);
    // The move takes the child out of its old parent first, which logs didMoveToParent(null), and
    // then adds it to the new one.
    EXPECT_EQ(log, (Log{"child.didMoveToParent(null)", "child.willMoveToParent(vc)"}));
    EXPECT_TRUE(parent->childViewControllers().empty());
    log.clear();

    child->willMoveToParentViewController(nullptr); // the caller's part
    // removeFromParentViewController sends didMoveToParent(null) itself, and the caller sends
    // willMoveToParent(null) before it.
    child->removeFromParentViewController();
    EXPECT_EQ(log, (Log{"child.willMoveToParent(null)", "child.didMoveToParent(null)"}));
    EXPECT_EQ(child->parentViewController(), nullptr);

    // The navigation container is found through the parents.
    class Container : public LoggingController {
    public:
        using LoggingController::LoggingController;
        // Reports itself as the navigation controller. shared_from_this is const here, so the
        // pointer is cast back to a non-const ViewController.
        std::shared_ptr<ViewController> navigationController() const override {
            return std::const_pointer_cast<ViewController>(
                std::static_pointer_cast<const ViewController>(shared_from_this()));
        }
    };
    auto container = std::make_shared<Container>("nav", log);
    container->addChildViewController(parent);
    parent->addChildViewController(child);
    // child's parent is parent, whose parent is container, so the lookup walks two levels up.
    // other has no parent and gets null.
    EXPECT_EQ(child->navigationController(), container);
    EXPECT_EQ(other->navigationController(), nullptr);
}

TEST_F(ViewControllerTest, AppearanceFollowsTheViewIntoAndOutOfTheVisibleWindow) {
    auto root = controller("root");
    auto child = controller("child");
    root->addChildViewController(child);
    root->view()->addSubview(child->view()); // not in a window yet: nothing appears
    child->didMoveToParentViewController(root.get());
    window->setRootViewController(root);
    // Attaching the root to a window that is not yet visible loads the views but sends no
    // appearance callbacks.
    EXPECT_EQ(log, (Log{"child.willMoveToParent(vc)", "root.viewDidLoad", "child.viewDidLoad",
                        "child.didMoveToParent(vc)"}));
    log.clear();

    window->makeKeyAndVisible(); // parents before children, each will before did
    EXPECT_EQ(log, (Log{"root.viewWillAppear", "child.viewWillAppear", "root.viewDidAppear",
                        "child.viewDidAppear"}));
    log.clear();

    child->view()->removeFromSuperview();
    EXPECT_EQ(log, (Log{"child.viewWillDisappear", "child.viewDidDisappear"}));
    log.clear();
    root->view()->addSubview(child->view());
    root->view()->addSubview(child->view()); // already there: only the order changes
    // Re-adding a view that is already a subview sends no second pair of appearance callbacks.
    EXPECT_EQ(log, (Log{"child.viewWillAppear", "child.viewDidAppear"}));
    EXPECT_EQ(child->appearanceState(), kit::AppearanceState::Appeared);
    log.clear();

    window->setVisible(false);
    // Parents come before children for both the will-callbacks and the did-callbacks.
    EXPECT_EQ(log, (Log{"root.viewWillDisappear", "child.viewWillDisappear",
                        "root.viewDidDisappear", "child.viewDidDisappear"}));
}

TEST_F(ViewControllerTest, LayoutCallbacksWrapTheViewsLayout) {
    auto root = controller("root");
    // Turns the layout entries on for this test.
    root->quietLayout = false;
    show(root);
    root->view()->setNeedsLayout();
    runUntilIdle();
    EXPECT_EQ(log, (Log{"root.viewWillLayoutSubviews", "root.viewDidLayoutSubviews"}));
}

TEST_F(ViewControllerTest, PresentationCompletesAsynchronouslyAfterDidAppear) {
    auto root = controller("root");
    show(root);
    auto modal = controller("modal");
    bool completed = false;
    root->presentViewController(modal, false, [&] {
        log.push_back("completion");
        completed = true;
    });
    EXPECT_FALSE(completed);
    // Only the will-callbacks happen synchronously. The did-callbacks and the completion come once
    // the loop runs.
    EXPECT_EQ(log, (Log{"modal.viewDidLoad", "modal.viewWillAppear", "root.viewWillDisappear"}));
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root);
    EXPECT_TRUE(modal->isBeingPresented());
    EXPECT_EQ(modal->view()->frame(), window->bounds());
    log.clear();

    runUntilIdle();
    EXPECT_EQ(log, (Log{"modal.viewDidAppear", "root.viewDidDisappear", "completion"}));
    EXPECT_FALSE(modal->isBeingPresented());
    // In full-screen presentation the presenter's view leaves the window once the presentation
    // finishes.
    EXPECT_EQ(root->view()->window(), nullptr); // full screen: the presenter left the window
    EXPECT_EQ(kit::Application::shared().topViewController(), modal);
    log.clear();

    // The presented controller asks its presenter to dismiss it.
    modal->dismissViewController(true, [&] { log.push_back("dismissed"); });
    EXPECT_EQ(log, (Log{"modal.viewWillDisappear(animated)", "root.viewWillAppear(animated)"}));
    // Dismissal puts the presenter's view back first among the window's subviews, beneath the
    // modal view. The animated flag shows in each entry.
    EXPECT_EQ(window->subviews().front(), root->view()); // back under the modal view
    log.clear();
    runUntilIdle();
    EXPECT_EQ(log, (Log{"modal.viewDidDisappear(animated)", "root.viewDidAppear(animated)",
                        "dismissed"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    EXPECT_EQ(modal->view()->window(), nullptr);
    EXPECT_EQ(kit::Application::shared().topViewController(), root);
}

TEST_F(ViewControllerTest, PresentingFromAChildUsesTheOutermostParentAndRefusesASecond) {
    auto root = controller("root");
    auto child = controller("child");
    root->addChildViewController(child);
    root->view()->addSubview(child->view());
    show(root);

    auto overlay = controller("overlay");
    overlay->setModalPresentationStyle(kit::ModalPresentationStyle::OverFullScreen);
    child->presentViewController(overlay, false);
    runUntilIdle();
    // A presentation asked of a child is made by its outermost parent, so root becomes the
    // presenter.
    EXPECT_EQ(overlay->presentingViewController(), root);
    // With OverFullScreen the presenter's view stays in the window, and root gets no disappear
    // callbacks.
    EXPECT_EQ(root->view()->window(), window); // over full screen: still there
    EXPECT_EQ(log, (Log{"overlay.viewDidLoad", "overlay.viewWillAppear", "overlay.viewDidAppear"}));

    // The sink discards log output while the second presentation is refused.
    base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    bool called = false;
    root->presentViewController(controller("second"), false, [&] { called = true; });
    runUntilIdle();
    EXPECT_FALSE(called);
    // A controller that already presents refuses a second presentation. The completion never runs
    // and the overlay stays presented.
    EXPECT_EQ(root->presentedViewController(), overlay);
}

/// Re-sends size transitions to its children after the base did, as the app's container does.
class ForwardingContainer : public LoggingController {
public:
    using LoggingController::LoggingController;

protected:
    void willTransitionToSize(gfx::Size size,
                              const std::shared_ptr<kit::TransitionCoordinator>& c) override {
        add("willTransitionToSize");
        // The base call runs before the loop that forwards to each child again, yet each child's
        // count in the test below stays at 1 per transition.
        ViewController::willTransitionToSize(size, c);
        for (const auto& child : childViewControllers()) {
            child->viewWillTransitionToSize(size, c);
        }
    }
};

class SizeRecorder : public LoggingController {
public:
    using LoggingController::LoggingController;
    int count = 0;

protected:
    void willTransitionToSize(gfx::Size size,
                              const std::shared_ptr<kit::TransitionCoordinator>& c) override {
        ++count;
        add("willTransitionToSize");
        // The alongside block runs during the size change and the completion block runs after it.
        // Both append to the shared log.
        c->animateAlongsideTransition(
            [this, size](const kit::TransitionContext&) {
                // Runs with the change: the view already has the new size.
                const auto v = viewIfLoaded();
                // Logs "alongside(resized)" only when the view is loaded and already has the
                // target size.
                add(v && v->bounds().size == size ? "alongside(resized)" : "alongside");
            },
            [this](const kit::TransitionContext&) { add("transitionCompleted"); });
        ViewController::willTransitionToSize(size, c);
    }
};

TEST_F(ViewControllerTest, SizeTransitionReachesEachControllerOnceThoughTheContainerForwards) {
    auto root = std::make_shared<ForwardingContainer>("root", log);
    auto level = std::make_shared<SizeRecorder>("level", log);
    auto nested = std::make_shared<SizeRecorder>("nested", log);
    root->addChildViewController(level);
    root->view()->addSubview(level->view());
    // level's view resizes with root's view, so it already has the new size in its alongside
    // block. nested's view is never loaded, so nested logs plain "alongside".
    level->view()->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                       kit::Autoresizing::FlexibleHeight);
    level->addChildViewController(nested);
    show(root);

    window->transitionToSize({480, 320});
    EXPECT_EQ(level->count, 1);
    EXPECT_EQ(nested->count, 1);
    EXPECT_EQ(window->bounds().size, gfx::Size(480, 320));
    EXPECT_EQ(root->view()->bounds().size, gfx::Size(480, 320));
    // The will-calls run parent first, then the alongside blocks. The completion blocks appear
    // only after the loop runs.
    EXPECT_EQ(log,
              (Log{"root.willTransitionToSize", "level.willTransitionToSize",
                   "nested.willTransitionToSize", "level.alongside(resized)", "nested.alongside"}));
    log.clear();
    runUntilIdle();
    EXPECT_EQ(log, (Log{"level.transitionCompleted", "nested.transitionCompleted"}));

    // The next transition is a new one.
    window->transitionToSize({320, 480});
    // A second transition reaches each controller exactly once more.
    EXPECT_EQ(level->count, 2);
    EXPECT_EQ(nested->count, 2);
}

TEST_F(ViewControllerTest, MemoryWarningsReachLiveControllers) {
    auto a = controller("a");
    { auto gone = controller("gone"); }
    auto b = controller("b");
    kit::Application::shared().receiveMemoryWarning();
    // Sorting makes the check independent of the order in which live controllers are reached.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Log{"a.didReceiveMemoryWarning", "b.didReceiveMemoryWarning"}));
}

TEST_F(ViewControllerTest, PreferencesAreState) {
    auto c = controller("c");
    EXPECT_EQ(c->preferredStatusBarStyle(), kit::StatusBarStyle::Default);
    c->setPreferredStatusBarStyle(kit::StatusBarStyle::LightContent);
    c->setPrefersStatusBarHidden(true);
    c->setSupportedInterfaceOrientations(kit::InterfaceOrientationMask::Portrait);
    // Each setter's value is returned unchanged by its getter.
    EXPECT_EQ(c->preferredStatusBarStyle(), kit::StatusBarStyle::LightContent);
    EXPECT_TRUE(c->prefersStatusBarHidden());
    EXPECT_EQ(c->supportedInterfaceOrientations(), kit::InterfaceOrientationMask::Portrait);
}

} // namespace
