/*
 * Keeps a registry of live controllers for memory warnings, and implements lazy view loading,
 * appearance state, containment, modal presentation and size-change forwarding. Appearance is a
 * two-step state machine (beginAppearance, then endAppearance). Both the automatic path, driven by
 * View, and the explicit begin/endAppearanceTransition path reach it through forEachControllerIn;
 * m_explicitAppearance makes the automatic path leave a controller alone. Presentation and
 * dismissal set the presenting/presented links and begin appearance at once, then hand a
 * completion to runTransition, which finishes them through the installed animator or on a later
 * main run-loop pass. Many methods hold a shared_ptr to a controller while calling out, so a
 * callback that drops the last owner does not destroy it mid-call.
 */
#include "platform/kit/ViewController.h"

#include "platform/base/ApplicationEvents.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace kit {

namespace {

constexpr const char* kViewControllerLog = "kit.controller";

/// Every live controller, for memory warnings.
struct Registry {
    std::mutex mutex;
    std::unordered_set<ViewController*> controllers;
    bool observing = false;
};

Registry& registry() {
    // Allocated once and never deleted, so the registry outlives static destruction and
    // controllers destroyed late still find it.
    static Registry* instance = new Registry();
    return *instance;
}

void deliverMemoryWarning() {
    auto& r = registry();
    std::vector<ViewController*> snapshot;
    {
        std::lock_guard lock(r.mutex);
        // The callbacks run without the lock. A controller can then be built or destroyed inside
        // didReceiveMemoryWarning without deadlocking on this non-recursive mutex.
        snapshot.assign(r.controllers.begin(), r.controllers.end());
    }
    for (ViewController* controller : snapshot) {
        bool alive = false;
        {
            std::lock_guard lock(r.mutex);
            // Rechecks membership, because the destructor erases a controller from the set. A
            // controller destroyed by an earlier callback in this loop is skipped, not called.
            alive = r.controllers.count(controller) != 0;
        }
        if (alive) {
            controller->didReceiveMemoryWarning();
        }
    }
}

/// Main thread only, as every change of appearance.
std::uint64_t& appearanceChangeCount() {
    // A plain counter, not atomic; it relies on every appearance change happening on the main
    // thread.
    static std::uint64_t count = 0;
    return count;
}

ViewController::PresentationAnimator& animatorSlot() {
    // Empty until setPresentationAnimator installs one; runTransition then takes the unanimated
    // path.
    static ViewController::PresentationAnimator animator;
    return animator;
}

/// Calls `f` for the controller of every view in the subtree whose root view it is, preorder.
template <class F> void forEachControllerIn(View& root, const F& f) {
    // Holds the root alive while callbacks run, in case one of them detaches it from its last
    // owner.
    const auto keep = root.sharedView();
    if (auto controller = root.viewController()) {
        f(*controller);
    }
    // Iterates a copy, so callbacks that add or remove subviews do not invalidate the loop.
    const auto children = root.subviews();
    for (const auto& child : children) {
        forEachControllerIn(*child, f);
    }
}

void runTransition(View& view, bool presenting, bool animated, std::function<void()> done) {
    const auto& animator = animatorSlot();
    if (animated && animator) {
        animator(view, presenting, std::move(done));
        return;
    }
    // Even unanimated transitions finish on a later run-loop pass, so the present/dismiss
    // completion never runs before the call returns.
    base::RunLoop::main().post(std::move(done));
}

} // namespace

std::shared_ptr<ViewController> ViewController::make() {
    return std::make_shared<ViewController>();
}

ViewController::ViewController() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.controllers.insert(this);
    // Only the first controller ever made installs the observer; later ones just join the set it
    // walks.
    if (!r.observing) {
        r.observing = true;
        base::NotificationCenter::defaultCenter().addObserver(
            base::kApplicationDidReceiveMemoryWarningNotification, nullptr,
            [](const base::Notification&) { deliverMemoryWarning(); });
    }
}

ViewController::~ViewController() {
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.controllers.erase(this);
    }
    // While this destructor runs, a back-link that pointed to this controller has already expired.
    // Only such a link is cleared; a view linked to another live controller keeps its link.
    if (m_view && m_view->m_viewController.expired()) {
        m_view->m_viewController.reset();
    }
}

// --- View ----------------------------------------------------------------------------------

const std::shared_ptr<View>& ViewController::view() {
    TSN_ASSERT_MAIN_THREAD();
    if (!m_view) {
        loadView();
        // An overridden loadView may leave the view unset; a default view of the screen's bounds
        // is used then.
        if (!m_view) {
            setView(View::make(Screen::main().bounds()));
        }
        viewDidLoad();
    } else if (m_view->m_viewController.expired()) {
        // A view set while no shared owner existed (for example in a constructor) got an empty
        // link. It is linked here, once sharedController can work.
        m_view->m_viewController = sharedController();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view) {
    TSN_ASSERT_MAIN_THREAD();
    if (m_view == view) {
        return;
    }
    // The old view is unlinked only if it still points to this controller, not if another
    // controller has since taken it.
    if (m_view && m_view->m_viewController.lock().get() == this) {
        m_view->m_viewController.reset();
    }
    m_view = std::move(view);
    if (m_view) {
        // Inside a constructor there is no shared owner yet: view() links the view later.
        m_view->m_viewController =
            std::static_pointer_cast<ViewController>(weak_from_this().lock());
    }
}

void ViewController::loadView() {
    setView(View::make(Screen::main().bounds()));
}

std::shared_ptr<Window> ViewController::responderWindow() const {
    return m_view ? m_view->window() : nullptr;
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (m_view) {
        if (auto super = m_view->superview()) {
            return super;
        }
    }
    // With no superview, responder events go from a presented controller to the one presenting it.
    if (auto presenting = m_presenting.lock()) {
        return presenting;
    }
    return nullptr;
}

// --- Appearance ----------------------------------------------------------------------------

std::uint64_t ViewController::appearanceChanges() {
    return appearanceChangeCount();
}

void ViewController::beginAppearance(bool appearing, bool animated) {
    if (appearing) {
        // Repeated requests in the same direction are ignored, so the callbacks and the counter
        // change only once per real change.
        if (m_appearance == AppearanceState::Appearing ||
            m_appearance == AppearanceState::Appeared) {
            return;
        }
        m_appearance = AppearanceState::Appearing;
        ++appearanceChangeCount();
        m_appearanceAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == AppearanceState::Disappearing ||
            m_appearance == AppearanceState::Disappeared) {
            return;
        }
        m_appearance = AppearanceState::Disappearing;
        ++appearanceChangeCount();
        m_appearanceAnimated = animated;
        viewWillDisappear(animated);
    }
}

void ViewController::endAppearance() {
    // Only the transitional states move on; ending from Appeared or Disappeared does nothing.
    if (m_appearance == AppearanceState::Appearing) {
        m_appearance = AppearanceState::Appeared;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == AppearanceState::Disappearing) {
        m_appearance = AppearanceState::Disappeared;
        viewDidDisappear(m_appearanceAnimated);
    }
}

void ViewController::beginAutomaticAppearance(View& root, bool appearing) {
    forEachControllerIn(root, [&](ViewController& controller) {
        // Controllers in an explicit transition are skipped until endAppearanceTransition clears
        // their flag.
        if (!controller.m_explicitAppearance) {
            const auto keep = controller.sharedController();
            controller.beginAppearance(appearing, false);
        }
    });
}

void ViewController::endAutomaticAppearance(View& root) {
    forEachControllerIn(root, [&](ViewController& controller) {
        if (!controller.m_explicitAppearance) {
            const auto keep = controller.sharedController();
            controller.endAppearance();
        }
    });
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    TSN_ASSERT_MAIN_THREAD();
    const auto keep = sharedController();
    // view() loads the view if needed, so viewDidLoad can run here; endAppearanceTransition only
    // uses an already loaded view.
    const auto root = view();
    forEachControllerIn(*root, [&](ViewController& controller) {
        // Flags every controller in the subtree, so views moved during the transition (presenting
        // view removed or reinserted) do not trigger automatic callbacks for them.
        controller.m_explicitAppearance = true;
        const auto hold = controller.sharedController();
        controller.beginAppearance(appearing, animated);
    });
}

void ViewController::endAppearanceTransition() {
    TSN_ASSERT_MAIN_THREAD();
    const auto keep = sharedController();
    if (!m_view) {
        return;
    }
    const auto root = m_view;
    forEachControllerIn(*root, [&](ViewController& controller) {
        controller.m_explicitAppearance = false;
        const auto hold = controller.sharedController();
        controller.endAppearance();
    });
}

// --- Containment ---------------------------------------------------------------------------

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    TSN_ASSERT_MAIN_THREAD();
    if (!child || child.get() == this) {
        return;
    }
    // Adding an ancestor would create a parent cycle, and the parent walks used by outermostParent
    // and navigationController would never end.
    for (auto p = parentViewController(); p; p = p->parentViewController()) {
        if (p == child) {
            base::Log::warning(kViewControllerLog, "refused to add an ancestor as a child controller");
            return;
        }
    }
    // Holds the child across removal from its old parent, whose list may hold the only other
    // owner.
    const std::shared_ptr<ViewController> keep = child;
    if (child->parentViewController().get() == this) {
        return;
    }
    if (child->parentViewController()) {
        child->removeFromParentViewController();
    }
    // Called before the child is listed or linked; didMoveToParentViewController(this) is left to
    // the caller.
    child->willMoveToParentViewController(this);
    m_children.push_back(child);
    child->m_parent = sharedController();
}

void ViewController::removeFromParentViewController() {
    TSN_ASSERT_MAIN_THREAD();
    const auto parent = parentViewController();
    if (!parent) {
        return;
    }
    // Erasing from the parent's list may drop the last owner; self keeps the controller alive
    // until didMoveToParentViewController returns.
    const auto self = sharedController();
    auto& list = parent->m_children;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    m_parent.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<ViewController> ViewController::navigationController() const {
    const auto parent = parentViewController();
    // The walk ends at a controller with no parent, which answers null unless it is a navigation
    // container overriding this.
    return parent ? parent->navigationController() : nullptr;
}

std::shared_ptr<ViewController> ViewController::outermostParent() {
    std::shared_ptr<ViewController> top = sharedController();
    while (auto parent = top->parentViewController()) {
        top = parent;
    }
    return top;
}

std::shared_ptr<ViewController>
ViewController::topViewController(const std::shared_ptr<ViewController>& root) {
    std::shared_ptr<ViewController> top = root;
    // A null root gives null; for A presenting B presenting C, the result from A is C.
    while (top && top->presentedViewController()) {
        top = top->presentedViewController();
    }
    return top;
}

// --- Presentation --------------------------------------------------------------------------

void ViewController::setPresentationAnimator(PresentationAnimator animator) {
    animatorSlot() = std::move(animator);
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller,
                                           bool animated, std::function<void()> completion) {
    TSN_ASSERT_MAIN_THREAD();
    if (!controller || controller.get() == this) {
        return;
    }
    if (controller->presentingViewController() || controller->parentViewController()) {
        base::Log::warning(kViewControllerLog,
                           "refused to present a controller that is already presented or a child");
        return;
    }
    // A child asking to present routes the request to its outermost container, which owns
    // m_presented.
    const auto presenter = outermostParent();
    // Only one presented controller per presenter; a second one must go through the presented
    // controller.
    if (presenter->m_presented) {
        base::Log::warning(kViewControllerLog, "refused to present: already presenting a controller");
        return;
    }
    const auto window = presenter->isViewLoaded() ? presenter->m_view->window() : nullptr;
    if (!window) {
        base::Log::warning(kViewControllerLog,
                           "refused to present from a controller whose view is not in a window");
        return;
    }
    presenter->m_presented = controller;
    controller->m_presenting = presenter;
    // Set before view() below, so a viewDidLoad run by that call already sees isBeingPresented.
    controller->m_beingPresented = true;

    const auto& presentedView = controller->view();
    presentedView->setFrame(window->bounds());
    presentedView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    const bool fullScreen = controller->m_modalStyle == ModalPresentationStyle::FullScreen;
    // The will-callbacks run before the view is added to the window, so they precede the move as
    // in automatic appearance.
    controller->beginAppearanceTransition(true, animated);
    if (fullScreen) {
        presenter->beginAppearanceTransition(false, animated);
    }
    window->addSubview(presentedView);
    std::weak_ptr<ViewController> weakPresenter = presenter;
    std::weak_ptr<ViewController> weakPresented = controller;
    // Weak captures mean that if either controller is destroyed before the transition ends,
    // neither finishPresentation nor the completion runs.
    runTransition(*presentedView, true, animated,
                  [weakPresenter, weakPresented, fullScreen, completion = std::move(completion)] {
                      const auto p = weakPresenter.lock();
                      const auto c = weakPresented.lock();
                      if (p && c) {
                          p->finishPresentation(c, fullScreen, completion);
                      }
                  });
}

void ViewController::finishPresentation(const std::shared_ptr<ViewController>& presented,
                                        bool fullScreen, const std::function<void()>& completion) {
    const auto self = sharedController();
    presented->m_beingPresented = false;
    presented->endAppearanceTransition();
    // If the presentation was dismissed or replaced meanwhile, the presenting view stays in the
    // window.
    if (fullScreen && m_presented == presented && m_view) {
        // The presenter's subtree is still flagged explicit here, so this removal does not trigger
        // automatic disappearance; its did-callback comes from the next step.
        m_view->removeFromSuperview();
    }
    if (fullScreen) {
        endAppearanceTransition();
    }
    if (completion) {
        completion();
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    TSN_ASSERT_MAIN_THREAD();
    const auto self = sharedController();
    if (!m_presented) {
        // A presented controller, or a child inside one, dismisses itself by asking whoever
        // presented its outermost container.
        std::shared_ptr<ViewController> presenting = outermostParent()->presentingViewController();
        if (presenting) {
            presenting->dismissViewController(animated, std::move(completion));
        }
        return;
    }
    // A second dismissal of the same controller while one is running is ignored.
    if (m_presented->m_beingDismissed) {
        return;
    }
    std::vector<std::shared_ptr<ViewController>> chain;
    // The chain lists the presented controller first, then everything it presents in turn. With A
    // presenting B presenting C, called on A, the chain is [B, C].
    for (auto c = m_presented; c; c = c->m_presented) {
        chain.push_back(c);
    }
    const auto bottom = chain.front();
    // Only the bottom controller's style decides whether the presenter comes back; styles further
    // up the chain are not consulted.
    const bool fullScreen = bottom->m_modalStyle == ModalPresentationStyle::FullScreen;
    const auto window = bottom->isViewLoaded() ? bottom->m_view->window() : nullptr;
    // Top-most first: C gets viewWillDisappear before B.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->m_beingDismissed = true;
        if ((*it)->isViewLoaded()) {
            (*it)->beginAppearanceTransition(false, animated);
        }
    }
    if (fullScreen) {
        beginAppearanceTransition(true, animated);
        if (window && m_view && !m_view->superview()) {
            m_view->setFrame(window->bounds());
            // Reinserted below the bottom presented view, so the presenter reappears under the
            // animating view rather than over it.
            window->insertSubviewBelow(m_view, bottom->m_view);
        }
    }
    std::weak_ptr<ViewController> weakSelf = self;
    // If the bottom view was never loaded, the presenter's own view (loaded if needed) is handed
    // to the animator.
    View& animatedView = bottom->isViewLoaded() ? *bottom->m_view : *view();
    runTransition(animatedView, false, animated,
                  [weakSelf, chain, fullScreen, completion = std::move(completion)] {
                      if (const auto presenter = weakSelf.lock()) {
                          presenter->finishDismissal(chain, fullScreen, completion);
                      }
                  });
}

void ViewController::finishDismissal(const std::vector<std::shared_ptr<ViewController>>& chain,
                                     bool fullScreen, const std::function<void()>& completion) {
    const auto self = sharedController();
    // Tears down top-most first: views removed, did-callbacks sent, then links cleared, so no
    // controller points to one already released.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& c = *it;
        if (c->m_view) {
            c->m_view->removeFromSuperview();
        }
        c->endAppearanceTransition();
        c->m_beingDismissed = false;
        c->m_presented.reset();
        c->m_presenting.reset();
    }
    m_presented.reset();
    // The presenter's viewDidAppear comes after every dismissed controller's viewDidDisappear, and
    // the completion comes last.
    if (fullScreen) {
        endAppearanceTransition();
    }
    if (completion) {
        completion();
    }
}

// --- Size transitions ----------------------------------------------------------------------

void ViewController::viewWillTransitionToSize(
    gfx::Size size, const std::shared_ptr<TransitionCoordinator>& coordinator) {
    TSN_ASSERT_MAIN_THREAD();
    // A null coordinator is always delivered and records nothing.
    if (coordinator) {
        // If a container forwards again after the default already reached its children, the second
        // call with the same coordinator stops here.
        if (coordinator->id() == m_lastTransitionId) {
            return;
        }
        m_lastTransitionId = coordinator->id();
    }
    const auto keep = sharedController();
    willTransitionToSize(size, coordinator);
}

void ViewController::willTransitionToSize(
    gfx::Size size, const std::shared_ptr<TransitionCoordinator>& coordinator) {
    // Iterates a copy, so a child added or removed while handling the change does not invalidate
    // the loop.
    const auto children = m_children;
    for (const auto& child : children) {
        child->viewWillTransitionToSize(size, coordinator);
    }
}

} // namespace kit
