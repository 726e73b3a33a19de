#pragma once

// Manages one screen's view (the stand-in for a UIViewController): lazy view loading,
// appearance callbacks, child containment, modal presentation, size transitions, status bar and
// orientation preferences (kept as state) and memory warnings. Main thread only. Controllers are
// made with std::make_shared (ViewController::make for a plain one) and subclassed.
//
// Appearance: viewWillAppear / viewDidAppear are called when the controller's view enters a
// visible window (added to it through containment, made the window's root, or the window made
// visible); viewWillDisappear / viewDidDisappear when it leaves. The calls happen while the
// view moves (will before, did after) and go to every controller whose root view is in the
// moving subtree, parents before children; each controller sees a will/did pair once per
// change. Presentation and dismissal drive them explicitly (beginAppearanceTransition /
// endAppearanceTransition): the did-callbacks come when the transition completes.
//
// Containment follows the phone's rule: addChildViewController calls
// willMoveToParentViewController(this) by itself, and the caller calls
// didMoveToParentViewController(this) after adding the view; the caller calls
// willMoveToParentViewController(nullptr) before removeFromParentViewController, which calls
// didMoveToParentViewController(nullptr) by itself.
//
// Presentation: presentViewController adds the presented controller's view to the window over
// everything (filling it, flexible size); the completion runs asynchronously, on a later
// run-loop pass, after viewDidAppear. A full-screen presentation removes the presenting view
// from the window once the presentation completed and puts it back when dismissing. The
// presenting controller is the outermost parent of the receiver. Animated presentations go
// through the animator installed with setPresentationAnimator (the default completes on the
// next run-loop pass, like an unanimated one).
//
// Size transitions: the window calls viewWillTransitionToSize on its root controller (and the
// presented ones). That public entry point ignores a repeated delivery of the same coordinator
// and otherwise calls the virtual willTransitionToSize, whose default forwards the message to
// the child controllers. A container that forwards the message to its children again (after
// calling the base) therefore does no harm: each controller handles each size change once.
// Override willTransitionToSize, not the entry point.

#include "platform/gfx/Geometry.h"
#include "platform/kit/Responder.h"
#include "platform/kit/TransitionCoordinator.h"
#include "platform/kit/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

enum class StatusBarStyle { Default, LightContent };

/// Interface orientations a controller supports (bit mask).
enum class InterfaceOrientationMask : unsigned {
    Portrait = 1u << 1,
    PortraitUpsideDown = 1u << 2,
    LandscapeRight = 1u << 3,
    LandscapeLeft = 1u << 4,
    Landscape = (1u << 3) | (1u << 4),
    All = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
    AllButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

enum class ModalPresentationStyle {
    /// The presented view covers the screen; the presenting view leaves the window meanwhile.
    FullScreen,
    /// The presented view covers the screen; the presenting view stays under it.
    OverFullScreen,
};

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

class ViewController : public Responder {
public:
    static std::shared_ptr<ViewController> make();

    ViewController();
    ~ViewController() override;

    std::shared_ptr<ViewController> sharedController() {
        return std::static_pointer_cast<ViewController>(shared_from_this());
    }

    // --- View ------------------------------------------------------------------------------
    /// The view, loaded on first use (loadView, then viewDidLoad).
    const std::shared_ptr<View>& view();
    std::shared_ptr<View> viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }
    void loadViewIfNeeded() { static_cast<void>(view()); }
    /// Replaces the view (without viewDidLoad).
    void setView(std::shared_ptr<View> view);
    /// Makes the view; the default is a plain view of the screen's bounds.
    virtual void loadView();
    virtual void viewDidLoad() {}

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }

    // --- Appearance ------------------------------------------------------------------------
    virtual void viewWillAppear(bool animated) { static_cast<void>(animated); }
    virtual void viewDidAppear(bool animated) { static_cast<void>(animated); }
    virtual void viewWillDisappear(bool animated) { static_cast<void>(animated); }
    virtual void viewDidDisappear(bool animated) { static_cast<void>(animated); }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    AppearanceState appearanceState() const { return m_appearance; }
    /// Drives appearance by hand (containers with custom transitions, presentation): the
    /// controller and every controller whose view is inside its view get the will-callbacks
    /// now and the did-callbacks at endAppearanceTransition; automatic appearance leaves them
    /// alone meanwhile.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }

    // --- Containment -----------------------------------------------------------------------
    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return m_children;
    }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) {
        static_cast<void>(parent);
    }
    virtual void didMoveToParentViewController(ViewController* parent) {
        static_cast<void>(parent);
    }

    // --- Presentation ----------------------------------------------------------------------
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    /// Dismisses the controller this one presents (with everything it presents), or, when it
    /// presents nothing, asks its presenting controller to dismiss it.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    std::shared_ptr<ViewController> presentingViewController() const { return m_presenting.lock(); }
    ModalPresentationStyle modalPresentationStyle() const { return m_modalStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalStyle = style; }

    /// Animates a presentation (presenting = true) or dismissal of `view`, then calls `done`.
    using PresentationAnimator =
        std::function<void(View& view, bool presenting, std::function<void()> done)>;
    static void setPresentationAnimator(PresentationAnimator animator);

    /// The navigation container this controller is inside: the default asks the parent. A
    /// navigation container answers itself.
    virtual std::shared_ptr<ViewController> navigationController() const;

    /// Follows presented controllers from `root` to the top-most one.
    static std::shared_ptr<ViewController>
    topViewController(const std::shared_ptr<ViewController>& root);

    // --- Size transitions ------------------------------------------------------------------
    /// The public entry point: handles each coordinator once (see the header comment).
    void viewWillTransitionToSize(gfx::Size size,
                                  const std::shared_ptr<TransitionCoordinator>& coordinator);

    // --- Preferences (state) ---------------------------------------------------------------
    virtual StatusBarStyle preferredStatusBarStyle() const { return m_statusBarStyle; }
    void setPreferredStatusBarStyle(StatusBarStyle style) { m_statusBarStyle = style; }
    virtual bool prefersStatusBarHidden() const { return m_statusBarHidden; }
    void setPrefersStatusBarHidden(bool hidden) { m_statusBarHidden = hidden; }
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const {
        return m_orientations;
    }
    void setSupportedInterfaceOrientations(InterfaceOrientationMask mask) { m_orientations = mask; }
    virtual bool shouldAutorotate() const { return true; }
    void setNeedsStatusBarAppearanceUpdate() {}

    /// Called on every live controller when the application receives a memory warning.
    virtual void didReceiveMemoryWarning() {}

    // --- Responder -------------------------------------------------------------------------
    std::shared_ptr<Responder> nextResponder() const override;

    // --- Automatic appearance (used by View when a subtree changes windows) -----------------
    static void beginAutomaticAppearance(View& root, bool appearing);
    static void endAutomaticAppearance(View& root);
    /// Counts the times a controller began to appear or disappear (any screen coming or going):
    /// input compares two readings to tell whether the screens changed between two taps.
    static std::uint64_t appearanceChanges();

protected:
    /// Handles a size change; the default forwards it to every child controller.
    virtual void willTransitionToSize(gfx::Size size,
                                      const std::shared_ptr<TransitionCoordinator>& coordinator);
    std::shared_ptr<Window> responderWindow() const override;

private:
    void beginAppearance(bool appearing, bool animated);
    void endAppearance();
    void finishPresentation(const std::shared_ptr<ViewController>& presented, bool fullScreen,
                            const std::function<void()>& completion);
    void finishDismissal(const std::vector<std::shared_ptr<ViewController>>& chain, bool fullScreen,
                         const std::function<void()>& completion);
    std::shared_ptr<ViewController> outermostParent();

    std::shared_ptr<View> m_view;
    std::string m_title;
    std::weak_ptr<ViewController> m_parent;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    ModalPresentationStyle m_modalStyle = ModalPresentationStyle::FullScreen;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;

    AppearanceState m_appearance = AppearanceState::Disappeared;
    bool m_appearanceAnimated = false;
    bool m_explicitAppearance = false;

    std::uint64_t m_lastTransitionId = 0;
    StatusBarStyle m_statusBarStyle = StatusBarStyle::Default;
    bool m_statusBarHidden = false;
    InterfaceOrientationMask m_orientations = InterfaceOrientationMask::AllButUpsideDown;
};

} // namespace kit
