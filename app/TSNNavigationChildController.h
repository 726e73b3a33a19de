#pragma once

// The root container of the application's screens. A plain host controller fills the container;
// the root child (the access screen, a photo roll or an editor) fills the host, and up to three
// pushed levels are stacked on it, each a child controller of the level below whose view fills
// that level's view. Hiding or fading a level therefore hides every level above it.
//
// The slots do not own their controllers: each is kept alive by its parent through the
// child-controller relation, so a controller that leaves its parent and is held nowhere else
// empties its slot by itself.
//
// Animated operations capture the controllers they work on when they start; a completion that
// finds its work superseded by a later change of the root child leaves that change alone.
// Main thread only.

#include "platform/gfx/Image.h"
#include "platform/kit/ViewController.h"

#include <functional>
#include <memory>

class TSNNavigationChildController : public kit::ViewController {
public:
    using Controller = std::shared_ptr<kit::ViewController>;
    using Completion = std::function<void()>;

    /// Fade of the default transitions.
    static constexpr double kDefaultTransitionDuration = 0.3;
    /// Fade of the offset animations.
    static constexpr double kOffsetAnimationDuration = 0.25;

    /// The container with its host controller.
    static std::shared_ptr<TSNNavigationChildController> make();

    TSNNavigationChildController();

    /// The container answers itself: every screen inside it finds it this way.
    std::shared_ptr<kit::ViewController> navigationController() const override;

    // --- Root child ----------------------------------------------------------------------------
    /// Makes `controller` the root child at once and removes every pushed level. Giving the
    /// current root child only drops the pushed levels.
    void setChildViewController(const Controller& controller);
    /// The new root child fades in over 0.3 s on top of the old one; then the old root child and
    /// every pushed level are removed.
    void setChildViewControllerDefaultTransition(const Controller& controller);
    /// The level that covers the screen fades out over 0.25 s, then setChildViewController.
    void setChildViewControllerOffsetAnimation(const Controller& controller);

    // --- Pushed levels -------------------------------------------------------------------------
    /// Embeds `controller` as the next pushed level (first, second, third), no animation. Refused
    /// (with a log line) without a root child or when three levels are pushed.
    void pushChildViewController(const Controller& controller);
    /// Push, then its view fades in from alpha 0 over 0.3 s (from the current state).
    void pushChildViewControllerDefaultTransition(const Controller& controller);
    /// Push, its view at alpha 0 framed to the host's bounds at vertical origin 0, then fading in
    /// over 0.25 s (from the current state).
    void pushChildViewControllerOffsetAnimation(const Controller& controller);
    /// Push, and over the host an image (aspect fill, clipped, on a plate of the screen
    /// background colour) moves from `beginRect` to `bouncedRect` in 0.25 s (ease-out) while the
    /// pushed view fades in, then to `endRect` inset by 2.5 points in 0.125 s, then to `endRect`
    /// in 0.0625 s (ease-in); then the image fades out in 0.13 s and leaves.
    void pushChildViewController(const Controller& controller, const gfx::Image& image,
                                 const gfx::Rect& beginRect, const gfx::Rect& bouncedRect,
                                 const gfx::Rect& endRect);
    /// Such an image moves from `beginRect` to `endRect` in 0.25 s while the top pushed level
    /// fades out; then the image leaves and that level is popped. Nothing when nothing is pushed.
    void popChildViewControllerImage(const gfx::Image& image, const gfx::Rect& beginRect,
                                     const gfx::Rect& endRect);
    /// Removes the topmost pushed level; returns the level now on top (nullptr when nothing was
    /// pushed, and then nothing is done).
    Controller popChildViewController();
    /// When something is pushed: the top level fades out over 0.3 s, then that level is popped,
    /// then `completion`. With nothing pushed the completion still runs (on the main queue).
    /// Returns the level that will be on top, computed now.
    Controller popChildViewControllerDefaultTransitionWithCompletion(Completion completion);
    Controller popChildViewControllerDefaultTransition();
    /// As above with the 0.25 s fade of animateionOffsetController.
    Controller popChildViewControllerOffsetAnimation();
    /// Over 0.25 s, a layout pass of the controller's view and its alpha to 0, then `completion`.
    /// Nothing (and no completion) for a null controller.
    void animateionOffsetController(const Controller& controller, Completion completion);

    /// Puts `newController` into the slot that holds `oldController`, embedded in the same level.
    /// Nothing when no slot holds `oldController`.
    void replaceChildViewController(const Controller& oldController,
                                    const Controller& newController);

    // --- Questions -----------------------------------------------------------------------------
    /// The host controller.
    Controller currentRootController() const { return m_rootController; }
    /// The top pushed level, or nullptr.
    Controller currentPushController() const;
    /// The level popChildViewController would leave on top, or nullptr.
    Controller isPopChildViewController() const;
    /// The root child when something is pushed, else nullptr.
    Controller isChildRootViewController() const;
    /// The top pushed level, else the root child, else the host.
    Controller visibleChildViewController() const;
    /// The level whose view is `view` (third, second, first, root child), else the host.
    Controller getControllerFromView(const std::shared_ptr<kit::View>& view) const;

    Controller activeChildRootViewController() const { return m_root.lock(); }
    Controller activeChildFirstPushViewController() const { return m_first.lock(); }
    Controller activeChildSecondPushViewController() const { return m_second.lock(); }
    Controller activeChildThirdPushViewController() const { return m_third.lock(); }

    void viewDidLoad() override;

protected:
    /// The base forwards the change down the child chain; the levels are then told again in the
    /// container's order (first, second, third pushed level, root child). The platform hands
    /// each controller one coordinator once, so every level handles one size change once.
    void
    willTransitionToSize(gfx::Size size,
                         const std::shared_ptr<kit::TransitionCoordinator>& coordinator) override;

private:
    using Slot = std::weak_ptr<kit::ViewController>;

    /// The four levels as they stand now (empty where a slot holds nothing).
    struct Levels {
        Controller root;
        Controller first;
        Controller second;
        Controller third;
    };
    Levels levels() const;
    /// Logs and answers true when `controller` is nothing (it cannot become the root child).
    static bool refusesAsRoot(const Controller& controller);

    /// Embeds `child` to fill `parent`'s view.
    void embed(const Controller& parent, const Controller& child);
    void removeChild(const Controller& child);
    std::shared_ptr<TSNNavigationChildController> self();
    /// Drops the given pushed levels (top first), empties the slots still holding them and
    /// every slot whose controller is no longer a child of the level below.
    void removePushedLevels(const Controller& first, const Controller& second,
                            const Controller& third);
    void pruneDetachedSlots();
    bool push(const Controller& controller);
    /// Pops `top` (and what was pushed on it since), if it is still pushed.
    void popCaptured(const Controller& top);
    /// The default fade, or the offset animation's fade.
    Controller popAnimated(bool offset, Completion completion);
    static void fadeIn(const Controller& controller, double duration);
    /// The image view of the zoom transitions, added over the host view.
    std::shared_ptr<kit::View> zoomOverlay(const gfx::Image& image, const gfx::Rect& frame);

    Controller m_rootController;
    Slot m_root;
    Slot m_first;
    Slot m_second;
    Slot m_third;
};
