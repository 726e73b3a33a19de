// The root container: its levels, transitions, replacement, size changes, and the child and
// top-controller helpers.

#include "app/TSNNavigationChildController.h"
#include "app/TSNLayoutViewController.h"
#include "app/UIApplication+TSNElements.h"
#include "app/UIViewController+QDLChild.h"
#include "app/UIViewController+TSNChild.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"
#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Controller = std::shared_ptr<kit::ViewController>;

/// A screen that counts the size changes it handles.
class ProbeScreen : public TSNLayoutViewController {
public:
    // Counts every willTransitionToSize call; the size-change test expects exactly 1 on each level
    // after one window resize, so a level that heard the change twice would show 2.
    int sizeChanges = 0;

protected:
    // Counts first and then calls the base class, so the layout screen's own handling still runs
    // and the frame checks after a resize see its result.
    void
    willTransitionToSize(gfx::Size size,
                         const std::shared_ptr<kit::TransitionCoordinator>& coordinator) override {
        ++sizeChanges;
        TSNLayoutViewController::willTransitionToSize(size, coordinator);
    }
};

// A 4 x 4 RGBA8 image with every byte 200: 4 * 4 * 4 = 64 bytes and a row stride of 16 (4 pixels
// of 4 bytes). Only a non-null picture matters for the zoom overlays.
gfx::Image smallImage() {
    std::vector<std::uint8_t> rgba(4 * 4 * 4, 200);
    return gfx::Image::fromRGBA8(rgba, 4, 4, 16, gfx::AlphaMode::Straight);
}

// Each call makes a distinct ProbeScreen, and the tests tell the levels apart by pointer identity.
std::shared_ptr<ProbeScreen> screen() {
    return std::make_shared<ProbeScreen>();
}

class NavigationTest : public kittest::KitTest {
protected:
    // The window is sized to the main screen, holds the container as its root and becomes key and
    // visible, so every level's view is in a live hierarchy. m_root then becomes the container's
    // root child, and the run loop is drained before any test body runs.
    NavigationTest() {
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_container = TSNNavigationChildController::make();
        m_window->setRootViewController(m_container);
        m_window->makeKeyAndVisible();
        m_root = screen();
        m_container->setChildViewController(m_root);
        runUntilIdle();
    }

    // Asked anew on each call rather than cached, since root replacements and transitions may
    // change what the container reports.
    Controller host() const { return m_container->currentRootController(); }

    /// `child` is the child controller of `parent` and its view fills `parent`'s view.
    void expectEmbedded(const Controller& child, const Controller& parent) {
        // Lays out first so the child's frame is compared with the parent's bounds after any
        // pending layout.
        m_window->layoutIfNeeded();
        EXPECT_EQ(child->parentViewController(), parent);
        EXPECT_EQ(child->view()->superview(), parent->view());
        EXPECT_EQ(child->view()->frame(), parent->view()->bounds());
    }

    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<TSNNavigationChildController> m_container;
    std::shared_ptr<ProbeScreen> m_root;
};

// Levels stack: each pushed screen sits inside the level below it, not inside the host. At most
// three levels can be pushed on top of the root.
TEST_F(NavigationTest, EachPushedLevelFillsTheLevelBelow) {
    expectEmbedded(m_root, host());
    EXPECT_EQ(m_root->navigationController(), m_container);
    const auto first = screen();
    m_container->pushChildViewController(first);
    expectEmbedded(first, m_root);
    EXPECT_EQ(m_container->currentPushController(), first);
    // With one level pushed, both queries answer the root, which is the level a pop would return
    // to.
    EXPECT_EQ(m_container->isPopChildViewController(), m_root);
    EXPECT_EQ(m_container->isChildRootViewController(), m_root);
    EXPECT_EQ(first->navigationController(), m_container);

    const auto second = screen();
    const auto third = screen();
    m_container->pushChildViewController(second);
    m_container->pushChildViewController(third);
    expectEmbedded(second, first);
    expectEmbedded(third, second);
    EXPECT_EQ(m_container->visibleChildViewController(), third);
    EXPECT_EQ(m_container->getControllerFromView(second->view()), second);
    // A view that belongs to no level maps to the host.
    EXPECT_EQ(m_container->getControllerFromView(kit::View::make()), host());

    // A fourth level is refused.
    const auto fourth = screen();
    // With three levels already pushed, this push is ignored: the screen gets no parent and the
    // top stays `third`.
    m_container->pushChildViewController(fourth);
    EXPECT_EQ(fourth->parentViewController(), nullptr);
    EXPECT_EQ(m_container->currentPushController(), third);
}

// Each pop answers the level that becomes the top. Popping `third` answers `second`, and so on
// down to the root. Once nothing is pushed it answers nullptr and the root stays active.
TEST_F(NavigationTest, EachPopReturnsTheLevelBelowUntilNothingIsPushed) {
    const auto first = screen();
    const auto second = screen();
    const auto third = screen();
    for (const auto& level : {first, second, third}) {
        m_container->pushChildViewController(level);
    }
    EXPECT_EQ(m_container->popChildViewController(), second);
    // A popped level is detached both as a controller and as a view.
    EXPECT_EQ(third->parentViewController(), nullptr);
    EXPECT_EQ(third->view()->superview(), nullptr);
    EXPECT_EQ(m_container->popChildViewController(), first);
    EXPECT_EQ(m_container->popChildViewController(), m_root);
    EXPECT_EQ(m_container->popChildViewController(), nullptr);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    EXPECT_EQ(m_container->activeChildRootViewController(), m_root);
}

// Setting the controller that is already the root clears the pushed levels and keeps that root
// embedded.
TEST_F(NavigationTest, SettingTheCurrentRootDropsOnlyThePushedLevels) {
    const auto first = screen();
    const auto second = screen();
    m_container->pushChildViewController(first);
    m_container->pushChildViewController(second);
    m_container->setChildViewController(m_root);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    EXPECT_EQ(first->parentViewController(), nullptr);
    EXPECT_EQ(second->parentViewController(), nullptr);
    expectEmbedded(m_root, host());
}

// The new root joins the host at once, next to the old one. The switch happens only when the fade
// ends, which falls between 0.29 s and 0.31 s.
TEST_F(NavigationTest, DefaultTransitionKeepsTheOldRootUntilTheFadeEnds) {
    const auto first = screen();
    m_container->pushChildViewController(first);
    const auto next = screen();
    m_container->setChildViewControllerDefaultTransition(next);
    runUntilIdle();
    EXPECT_EQ(next->parentViewController(), host());
    EXPECT_EQ(m_root->parentViewController(), host());
    EXPECT_EQ(m_container->activeChildRootViewController(), m_root);
    EXPECT_DOUBLE_EQ(next->view()->alpha(), 1); // the model value; the fade is on screen

    runFor(0.29);
    EXPECT_EQ(m_root->parentViewController(), host());
    // 0.29 + 0.02 = 0.31 s is past the end of the fade. The old root and every pushed level are
    // gone, and `next` is the active root.
    runFor(0.02);
    EXPECT_EQ(m_container->activeChildRootViewController(), next);
    EXPECT_EQ(m_root->parentViewController(), nullptr);
    EXPECT_EQ(first->parentViewController(), nullptr);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
}

// A plain set during a fade wins. The fade's completion, well inside 0.5 s, must not bring
// `fading` back or remove `opened`.
TEST_F(NavigationTest, AFadeThatIsOvertakenLeavesTheNewerRootInPlace) {
    const auto fading = screen();
    m_container->setChildViewControllerDefaultTransition(fading);
    const auto opened = screen();
    m_container->setChildViewController(opened);
    runFor(0.5);
    EXPECT_EQ(m_container->activeChildRootViewController(), opened);
    EXPECT_EQ(opened->parentViewController(), host());
    EXPECT_EQ(fading->parentViewController(), nullptr);
}

// Offset animation to the current root: the lower pushed level goes transparent at once, while the
// upper one stays attached until the animation ends at 0.3 s.
TEST_F(NavigationTest, OffsetAnimationBackToTheRootHidesTheLowerLevelAtOnce) {
    const auto picker = screen();
    const auto creator = screen();
    m_container->pushChildViewController(picker);
    m_container->pushChildViewController(creator);
    m_container->setChildViewControllerOffsetAnimation(m_root);
    EXPECT_DOUBLE_EQ(picker->view()->alpha(), 0);
    EXPECT_EQ(creator->parentViewController(), picker);

    runFor(0.3);
    EXPECT_EQ(picker->parentViewController(), nullptr);
    EXPECT_EQ(creator->parentViewController(), nullptr);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    EXPECT_EQ(m_container->activeChildRootViewController(), m_root);
    EXPECT_DOUBLE_EQ(m_root->view()->alpha(), 1);
}

// The new root goes in at index 0 of the host's subviews, behind the old root, whose alpha is 0 at
// once. After 0.3 s only `next` remains, filling the host.
TEST_F(NavigationTest, OffsetAnimationToANewRootPutsItUnderTheFadingOne) {
    const auto first = screen();
    m_container->pushChildViewController(first);
    const auto next = screen();
    m_container->setChildViewControllerOffsetAnimation(next);
    ASSERT_EQ(next->parentViewController(), host());
    EXPECT_EQ(host()->view()->subviews().front(), next->view());
    EXPECT_DOUBLE_EQ(m_root->view()->alpha(), 0);

    runFor(0.3);
    EXPECT_EQ(m_container->activeChildRootViewController(), next);
    EXPECT_EQ(m_root->parentViewController(), nullptr);
    EXPECT_EQ(first->parentViewController(), nullptr);
    expectEmbedded(next, host());
}

// Replacement keeps the level: a pushed level's replacement sits inside the root, and the root's
// replacement sits inside the host.
TEST_F(NavigationTest, ReplacingPutsTheNewControllerInTheSameLevel) {
    const auto first = screen();
    m_container->pushChildViewController(first);
    const auto replacement = screen();
    m_container->replaceChildViewController(first, replacement);
    EXPECT_EQ(m_container->activeChildFirstPushViewController(), replacement);
    EXPECT_EQ(first->parentViewController(), nullptr);
    expectEmbedded(replacement, m_root);

    const auto newRoot = screen();
    m_container->replaceChildViewController(m_root, newRoot);
    EXPECT_EQ(m_container->activeChildRootViewController(), newRoot);
    expectEmbedded(newRoot, host());

    const auto stranger = screen();
    // Replacing a controller that is in no level does nothing, so `stranger` stays detached.
    m_container->replaceChildViewController(screen(), stranger);
    EXPECT_EQ(stranger->parentViewController(), nullptr);
}

// The animated push is complete by 0.3 s, with the pushed view at full alpha.
TEST_F(NavigationTest, AnimatedPopAnswersAtOnceAndRemovesTheLevelAfterTheFade) {
    const auto first = screen();
    m_container->pushChildViewControllerDefaultTransition(first);
    runFor(0.3);
    EXPECT_DOUBLE_EQ(first->view()->alpha(), 1);

    int completions = 0;
    EXPECT_EQ(
        m_container->popChildViewControllerDefaultTransitionWithCompletion([&] { ++completions; }),
        m_root);
    // The pop answers the root at once, but the level stays attached while it fades out.
    EXPECT_EQ(first->parentViewController(), m_root);
    runFor(0.31);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(first->parentViewController(), nullptr);
    EXPECT_EQ(m_container->currentPushController(), nullptr);

    // Nothing pushed: no pop, but the caller still hears the completion.
    EXPECT_EQ(
        m_container->popChildViewControllerDefaultTransitionWithCompletion([&] { ++completions; }),
        nullptr);
    // With nothing to pop, the answer is nullptr and the completion still runs, by the time the
    // run loop is idle.
    runUntilIdle();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(m_container->activeChildRootViewController(), m_root);
}

// An animated pop removes only the level that was on top when it started. It must not pop again
// when it finishes after a direct pop.
TEST_F(NavigationTest, AnimatedPopRemovesTheLevelItStartedWith) {
    const auto first = screen();
    const auto second = screen();
    m_container->pushChildViewController(first);
    m_container->pushChildViewController(second);
    m_container->popChildViewControllerOffsetAnimation();
    // A quicker pop in the meantime: the animated one must not take the level below too.
    EXPECT_EQ(m_container->popChildViewController(), first);
    runFor(0.3);
    EXPECT_EQ(m_container->currentPushController(), first);
    EXPECT_EQ(first->parentViewController(), m_root);
}

// The image overlay is added to the host on top of its subviews, starting at the third rect
// argument and ending at the fourth.
TEST_F(NavigationTest, ImageZoomsCoverThePushAndThePopAndThenLeave) {
    const gfx::Image image = smallImage();
    const auto hostView = host()->view();
    const std::size_t before = hostView->subviews().size();
    const auto first = screen();
    m_container->pushChildViewController(first, image, {10, 10, 40, 40}, {0, 100, 375, 300},
                                         {0, 120, 375, 280});
    EXPECT_EQ(m_container->currentPushController(), first);
    ASSERT_EQ(hostView->subviews().size(), before + 1);
    const auto overlay = hostView->subviews().back();
    EXPECT_EQ(overlay->frame(), gfx::Rect(0, 100, 375, 300));
    runFor(0.26);
    // At 0.26 s the overlay is centred on the end rect (187.5, 260), inset 2.5 on each side: 375 −
    // 5 = 370 wide and 280 − 5 = 275 high.
    EXPECT_EQ(overlay->frame(), gfx::Rect(2.5, 122.5, 370, 275));
    runFor(0.2);
    EXPECT_EQ(overlay->frame(), gfx::Rect(0, 120, 375, 280));
    runFor(0.2);
    // By 0.66 s the overlay has left and the pushed screen is fully shown.
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_DOUBLE_EQ(first->view()->alpha(), 1);

    // The pop adds its own overlay at once. After 0.3 s that overlay has left and the level is
    // popped.
    m_container->popChildViewControllerImage(image, {0, 120, 375, 280}, {10, 10, 40, 40});
    EXPECT_EQ(hostView->subviews().size(), before + 1);
    runFor(0.3);
    EXPECT_EQ(hostView->subviews().size(), before);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    EXPECT_EQ(first->parentViewController(), nullptr);
}

// One window resize must reach each of the three levels exactly once, and the top level then fills
// the new 667 x 375 size.
TEST_F(NavigationTest, ASizeChangeReachesEveryLevelOnce) {
    const auto first = screen();
    const auto second = screen();
    m_container->pushChildViewController(first);
    m_container->pushChildViewController(second);
    m_window->transitionToSize({667, 375});
    runUntilIdle();
    for (const auto& level : {m_root, first, second}) {
        EXPECT_EQ(level->sizeChanges, 1);
    }
    m_window->layoutIfNeeded();
    EXPECT_EQ(second->view()->frame(), gfx::Rect(0, 0, 667, 375));
}

// A layout screen keeps two horizontal and two vertical edge constraints. With offsets set, its
// frame is the parent's bounds moved by (-10, 40), here (-10, 40, width, height), at unchanged
// size.
TEST_F(NavigationTest, LayoutScreensKeepTheirEdgeConstraintsAndMoveByOffsets) {
    const auto first = screen();
    m_container->pushChildViewController(first);
    ASSERT_EQ(first->hConstraintsArr().size(), 2u);
    ASSERT_EQ(first->vConstraintsArr().size(), 2u);
    first->setVOffset(40);
    first->setHOffset(-10);
    m_window->layoutIfNeeded();
    const gfx::Rect bounds = m_root->view()->bounds();
    EXPECT_EQ(first->view()->frame(), gfx::Rect(-10, 40, bounds.width(), bounds.height()));
}

// With nothing presented, the top controller is the host. A modal shown from the root replaces it
// once the run loop is idle.
TEST_F(NavigationTest, TopViewControllerIsTheHostUnlessSomethingIsPresented) {
    auto& application = kit::Application::shared();
    EXPECT_EQ(tsn_topViewController(application), host());
    const auto modal = screen();
    m_root->presentViewController(modal, false);
    runUntilIdle();
    EXPECT_EQ(tsn_topViewController(application), modal);
}

TEST_F(NavigationTest, ChildHelpersIgnoreNothingAndRemoveFromAnyParent) {
    // A null child is ignored by both add and remove.
    qdl_addChildController(*m_root, nullptr, nullptr);
    qdl_removeChildController(*m_root, nullptr);
    const auto child = screen();
    qdl_addChildController(*m_root, child, nullptr);
    EXPECT_EQ(child->view()->superview(), m_root->view());
    // The receiver plays no part in removal.
    qdl_removeChildController(*host(), child);
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_EQ(child->view()->superview(), nullptr);
}

} // namespace
