// One-time hints over simulated launches, the bubble's life and placement, and the toast.

#include "app/TSNHintManager.h"
#include "app/TSNHintView.h"
#include "app/TSNToastView.h"
#include "app/TSNUserSessionManager.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The top edge of a view as drawn (its presentation values).
double shownTop(const kit::View& view) {
    const auto shown = view.layer()->presentation();
    return shown.position.y - shown.bounds.height() * shown.anchorPoint.y;
}

// Each test gets its own temporary defaults file, a session and hint manager built over it, and a
// key, visible window the size of the main screen.
class HintTest : public kittest::KitTest {
protected:
    HintTest() {
        // The defaults live in the temp directory, so flags written in one simulated launch are
        // read by the next within a test, but never leak into another test.
        m_defaults = std::make_shared<base::UserDefaults>(m_temp / "defaults.json");
        // This must come after m_defaults is set, because newLaunch hands those defaults to the
        // session singleton and the manager.
        newLaunch();
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_window->makeKeyAndVisible();
    }
    // Drops the session singleton so the next test's launch does not inherit its defaults or
    // flags.
    ~HintTest() override { TSNUserSessionManager::resetForTesting(); }

    /// A new process over the same defaults: the session flags and the hint gate are fixed anew.
    void newLaunch(const std::string& build = "1") {
        // Resetting the singleton over the same defaults stands for a restart; the build string
        // lets a test mimic an update.
        TSNUserSessionManager::resetForTesting(m_defaults, build);
        const bool firstSession = TSNUserSessionManager::sharedManager().isFirstSession();
        // The manager takes the first-session flag at construction, so only a manager made by a
        // later newLaunch sees a change in it.
        m_manager = std::make_shared<TSNHintManager>(*m_defaults, firstSession);
    }

    testsupport::TempDir m_temp;
    std::shared_ptr<base::UserDefaults> m_defaults;
    std::shared_ptr<TSNHintManager> m_manager;
    std::shared_ptr<kit::Window> m_window;
};

// The two text hints come in a fixed order, 0 then 1, and each success moves the manager to the
// next.
TEST_F(HintTest, TextHintsFollowEachOtherAndNeverComeBack) {
    ASSERT_TRUE(m_manager->needTextHint());
    EXPECT_EQ(m_manager->currentTextHintType(), 0u);
    EXPECT_EQ(m_manager->currentTextHintView()->text(), "Double tap to edit text");
    m_manager->setSuccessForHintType(0);
    EXPECT_EQ(m_manager->currentTextHintType(), 1u);
    EXPECT_EQ(m_manager->currentTextHintView()->text(), "Rotate & Resize with two fingers");
    m_manager->setSuccessForHintType(1);
    EXPECT_FALSE(m_manager->needTextHint());
    // With both text hints done there is no current text hint and no view for one.
    EXPECT_EQ(m_manager->currentTextHintView(), nullptr);
    // Completing the text hints leaves a flag in the defaults, which is what later launches read.
    EXPECT_TRUE(m_defaults->boolForKey("1_hint_key"));
}

TEST_F(HintTest, ALaterLaunchShowsNoTextHintButTheColourHintStillComes) {
    // The second launch over the same defaults is not a first session, so the text hints stay away
    // while the colour hint, which is not tied to the first session, is still due.
    newLaunch();
    EXPECT_FALSE(m_manager->needTextHint());
    EXPECT_TRUE(m_manager->needColorRemoveHint());
    const auto hint = m_manager->colorRemoveHint();
    ASSERT_TRUE(hint);
    // The colour hint is built with direction 1, the beside placement.
    EXPECT_EQ(hint->direction(), 1);
    m_manager->setSuccessForHintType(3);
    EXPECT_EQ(m_manager->colorRemoveHint(), nullptr);
    // An unknown type gives an empty text, not an error.
    EXPECT_TRUE(TSNHintManager::textForType(7).empty());
}

// The menu hint is gated on the build: the same build again hides it, a new build brings it back,
// and once it has succeeded no later build shows it.
TEST_F(HintTest, TheMenuHintReturnsWithANewBuildOnlyUntilItSucceeded) {
    ASSERT_TRUE(m_manager->needMenuHint());
    // The fixture's launch already ran with build "1", so this is a restart of the same build.
    newLaunch("1");
    EXPECT_FALSE(m_manager->needMenuHint());
    newLaunch("2");
    EXPECT_TRUE(m_manager->needMenuHint());
    m_manager->setSuccessForHintType(2);
    newLaunch("3");
    EXPECT_EQ(m_manager->menuHintView(), nullptr);
}

TEST_F(HintTest, ABubbleSucceedsOnceWhetherDoneByHandOrByItsTimer) {
    std::vector<TSNHintManager::HintType> successes;
    // The callback records each reported type, so a double report would show up as a repeated
    // entry.
    m_manager->setOnSuccessBlock([&](const std::shared_ptr<TSNHintView>&,
                                     TSNHintManager::HintType type) { successes.push_back(type); });
    const auto target = kit::View::make({100, 300, 80, 40});
    m_window->addSubview(target);

    // Left alone: gone after 5 s and counted as succeeded.
    auto lonely = m_manager->hintForType(3, 1);
    lonely->presentInView(target, 0);
    // The lifetime is 5 s: at 4.9 s the bubble is still up and at 5.1 s it is gone.
    runFor(4.9);
    EXPECT_TRUE(lonely->superview());
    runFor(0.2);
    EXPECT_EQ(lonely->superview(), nullptr);
    EXPECT_EQ(successes, std::vector<TSNHintManager::HintType>{3});
    // A bubble that times out counts as a success, so its hint is used up.
    EXPECT_FALSE(m_manager->isAvailibleForType(3));

    // Done early: the timer is withdrawn, the success is not reported again.
    auto done = m_manager->hintForType(0, 0);
    done->presentInView(target, 0);
    runFor(1);
    // A second success call must not report again.
    done->success();
    done->success();
    // Running past the 5 s lifetime proves the timer was withdrawn by the first success, since a
    // firing timer would add a second 0.
    runFor(6);
    EXPECT_EQ(successes, (std::vector<TSNHintManager::HintType>{3, 0}));
}

// The bubble goes on the parent of the outermost clipping ancestor, so neither the canvas nor the
// photo cuts it off.
TEST_F(HintTest, BubblesAreAddedWhereNoClippingAncestorCutsThem) {
    // A canvas that clips inside a photo view that clips too, near the photo's top edge.
    const auto outer = kit::View::make({0, 0, 375, 667});
    const auto photo = kit::View::make({20, 200, 300, 300});
    photo->setClipsToBounds(true);
    const auto canvas = kit::View::make(photo->bounds());
    canvas->setClipsToBounds(true);
    const auto target = kit::View::make({100, 10, 80, 40});
    outer->addSubview(photo);
    photo->addSubview(canvas);
    canvas->addSubview(target);
    m_window->addSubview(outer);

    const auto above = m_manager->hintForType(0, 0);
    above->presentInView(target, 0);
    EXPECT_EQ(above->superview(), outer);
    // Direction 0 stands above the target, centred on it, over the photo's top edge.
    const gfx::Rect frame = above->convertRectTo(above->bounds(), target.get());
    EXPECT_NEAR(frame.maxY(), 0, 0.01);
    EXPECT_NEAR(frame.midX(), 40, 0.01);
    // A negative minY in photo coordinates means the bubble reaches above the photo, where the
    // photo's clipping would have cut it had it been added inside.
    EXPECT_LT(above->convertRectTo(above->bounds(), photo.get()).minY(), 0);

    // Clipping views up to the top of their tree: the outermost takes the bubble.
    const auto lonelyClip = kit::View::make({0, 0, 200, 200});
    lonelyClip->setClipsToBounds(true);
    const auto innerClip = kit::View::make({0, 0, 200, 200});
    innerClip->setClipsToBounds(true);
    const auto inner = kit::View::make({10, 100, 50, 20});
    lonelyClip->addSubview(innerClip);
    innerClip->addSubview(inner);
    const auto right = m_manager->hintForType(3, 1);
    // When the outermost clipping view has no parent, the bubble is added to that view itself.
    right->presentInView(inner, 5);
    EXPECT_EQ(right->superview(), lonelyClip);

    // No clipping ancestor: the target itself.
    const auto free = kit::View::make({0, 0, 50, 50});
    m_window->addSubview(free);
    const auto onTarget = m_manager->hintForType(3, 1);
    onTarget->presentInView(free, 0);
    EXPECT_EQ(onTarget->superview(), free);
}

TEST_F(HintTest, BubblesStayInsideTheWindowNextToTargetsAtItsEdges) {
    struct Case {
        const char* name;
        TSNHintManager::HintType type;
        long direction;
        gfx::Rect target;
    };
    // Targets are laid out against the window's width so the edge cases sit exactly at its right
    // side.
    const double width = m_window->bounds().width();
    const std::vector<Case> cases{
        {"above a target at the right edge", 0, 0, {width - 30, 300, 30, 30}},
        {"above a target at the left edge", 0, 0, {0, 300, 30, 30}},
        {"beside a target at the right edge", 3, 1, {width - 60, 300, 40, 40}},
        {"beside a wide target", 3, 1, {100, 300, width - 100, 40}},
        {"the menu hint beside the panel column", 2, 1, {0, 300, 50, 50}},
    };
    // The panel column shows its hint when it comes on screen, before it has a window.
    {
        SCOPED_TRACE("a target outside any window yet");
        // Zero-sized views stand for a column presented before layout; the bubble must fit itself
        // once real frames arrive.
        const auto screen = kit::View::make({0, 0, 0, 0});
        const auto column = kit::View::make({0, 0, 0, 0});
        column->setClipsToBounds(true); // the bubble goes on the screen's view, beside it
        screen->addSubview(column);
        const auto hint = m_manager->hintForType(2, 1);
        ASSERT_NE(hint, nullptr);
        hint->presentInView(column, 5);
        m_window->addSubview(screen);
        screen->setFrame(m_window->bounds());
        column->setFrame({0, 0, 50, m_window->bounds().height()});
        // Only this layout pass, after the frames are set, can size the bubble and its label.
        m_window->layoutIfNeeded();
        const gfx::Rect label = hint->label()->frame();
        // The 0.5 allows for rounding of the label height against the height its text needs.
        EXPECT_GE(label.height() + 0.5,
                  hint->label()->sizeThatFits(gfx::Size(label.width(), 0)).height);
        EXPECT_LE(hint->convertRectTo(hint->bounds(), m_window.get()).maxX(), width + 0.01);
        hint->removeFromSuperview();
        screen->removeFromSuperview();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = kit::View::make(c.target);
        m_window->addSubview(target);
        const auto hint = m_manager->hintForType(c.type, c.direction);
        ASSERT_NE(hint, nullptr);
        // Beside placements are presented with 5 as the second argument, above placements with 0.
        hint->presentInView(target, c.direction == 1 ? 5 : 0);
        m_window->layoutIfNeeded();

        const gfx::Rect bubble = hint->convertRectTo(hint->bounds(), m_window.get());
        EXPECT_GT(bubble.width(), 0);
        // A bubble pushed in from either edge must still have its whole width inside the window,
        // within 0.01.
        EXPECT_GE(bubble.minX(), -0.01);
        EXPECT_LE(bubble.maxX(), width + 0.01);
        // The whole text shows: a text too long for one line breaks into more, never cut short.
        const gfx::Rect label = hint->label()->frame();
        const gfx::Size needed =
            hint->label()->sizeThatFits(gfx::Size(label.width(), 0));
        EXPECT_GE(label.height() + 0.5, needed.height);
        if (c.direction == 0) {
            // Still above the target, its arrow inside the bubble and turned towards it.
            EXPECT_NEAR(bubble.maxY(), c.target.minY(), 0.01);
            const gfx::Rect arrow =
                hint->arrow()->convertRectTo(hint->arrow()->bounds(), m_window.get());
            EXPECT_GE(arrow.minX(), bubble.minX() - 0.01);
            EXPECT_LE(arrow.maxX(), bubble.maxX() + 0.01);
            // The arrow must lie nearer the target's centre than the bubble's centre does: for a
            // 30-wide target at the right edge the bubble is shifted left to stay inside, while
            // its arrow still points at the target.
            EXPECT_LT(std::abs(arrow.midX() - c.target.midX()),
                      std::abs(bubble.midX() - c.target.midX()) + 0.01);
        }
        // Both views are removed so the next case starts with an empty window apart from the
        // fixture's views.
        hint->removeFromSuperview();
        target->removeFromSuperview();
    }
}

// A screen with a target for a bubble: the target in a clipping list on the screen's view, so the
// bubble goes on the screen's view beside the list.
struct HintScene {
    // HintScene: the list clips, so the bubble lands on the screen's view, beside the list, where
    // covering and scrolling can be watched.
    std::shared_ptr<kit::ViewController> screen = kit::ViewController::make();
    std::shared_ptr<kit::View> list = kit::View::make({0, 200, 375, 200});
    std::shared_ptr<kit::View> target = kit::View::make({100, 100, 80, 40});

    explicit HintScene(kit::Window& window) {
        list->setClipsToBounds(true);
        list->addSubview(target);
        // Each new scene replaces the window's root, so a scene from an earlier case leaves the
        // window.
        window.setRootViewController(screen);
        screen->view()->addSubview(list);
    }
    /// A view over the whole screen, taking touches or not.
    std::shared_ptr<kit::View> cover(bool takesTouches, gfx::Rect frame = {0, 0, 375, 667}) {
        auto panel = kit::View::make(frame);
        panel->setUserInteractionEnabled(takesTouches);
        screen->view()->addSubview(panel);
        return panel;
    }
};

TEST_F(HintTest, ABubbleGoesWithoutSucceedingWhenItsTargetIsCoveredOrOutOfSight) {
    struct Case {
        const char* name;
        std::function<void(HintScene&)> change;
        bool stays;
    };
    // Only views that take touches and lie over the target, presented screens, hiding, zero alpha,
    // removal and scrolling fully out of sight end a bubble.
    const std::vector<Case> cases{
        {"nothing changes", [](HintScene&) {}, true},
        {"a panel taking touches opens over the screen",
         [](HintScene& s) { s.cover(true); }, false},
        {"a view taking no touches lies over it (a grid, a glow)",
         [](HintScene& s) { s.cover(false); }, true},
        {"a panel opens over another part of the screen",
         [](HintScene& s) { s.cover(true, {0, 500, 375, 167}); }, true},
        {"a view taking touches goes in under the list",
         [](HintScene& s) {
             // Inserted below the list, this view is behind the target and must not count as
             // covering it.
             s.screen->view()->insertSubviewBelow(kit::View::make({0, 0, 375, 667}), s.list);
         },
         true},
        {"a screen is presented over it",
         [](HintScene& s) { s.screen->presentViewController(kit::ViewController::make(), false); },
         false},
        {"the target is hidden", [](HintScene& s) { s.target->setHidden(true); }, false},
        {"the list fades out", [](HintScene& s) { s.list->setAlpha(0); }, false},
        {"the target is removed", [](HintScene& s) { s.target->removeFromSuperview(); }, false},
        {"the screen leaves the window",
         [](HintScene& s) { s.screen->view()->removeFromSuperview(); }, false},
        {"the list scrolls the target out of sight",
         [](HintScene& s) { s.list->setBounds({0, 300, 375, 200}); }, false},
        {"the list scrolls it partly out of sight",
         [](HintScene& s) { s.list->setBounds({0, 120, 375, 200}); }, true},
        {"the list moves off the window",
         [](HintScene& s) { s.list->setFrame({0, 700, 375, 200}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TSNHintManager::HintType> successes;
        m_manager->setOnSuccessBlock(
            [&](const std::shared_ptr<TSNHintView>&, TSNHintManager::HintType type) {
                successes.push_back(type);
            });
        HintScene scene(*m_window);
        const auto hint = m_manager->hintForType(1, 0);
        hint->presentInView(scene.target, 0);
        ASSERT_EQ(hint->superview(), scene.screen->view());
        // A second of lifetime passes before the change, so a dismissal must also withdraw a timer
        // already running.
        runFor(1);
        ASSERT_TRUE(hint->superview());

        c.change(scene);
        // Lets the bubble react to the change before the checks.
        runUntilIdle();
        EXPECT_EQ(hint->superview() != nullptr, c.stays);
        EXPECT_EQ(hint->isDismissed(), !c.stays);
        // A dismissed bubble never succeeds: its timer is gone and the hint stays due.
        runFor(TSNHintView::kLifetime);
        EXPECT_EQ(successes, c.stays ? std::vector<TSNHintManager::HintType>{1}
                                     : std::vector<TSNHintManager::HintType>{});
        // A success uses up the hint, while a dismissal leaves it due.
        EXPECT_EQ(m_manager->isAvailibleForType(1), !c.stays);
        EXPECT_EQ(hint->superview(), nullptr);

        // Each case starts with the hint due.
        m_defaults->removeObjectForKey(TSNHintManager::hintKey(1));
        // Undoes a presented screen, if a case made one, before the next scene is built.
        scene.screen->dismissViewController(false);
        runUntilIdle();
    }
    // The last callback holds a reference to a vector from the loop body that no longer exists, so
    // it is cleared.
    m_manager->setOnSuccessBlock(nullptr);
}

// A target covered at presentation time gets no bubble, is marked dismissed, and never counts as a
// success.
TEST_F(HintTest, ATargetAlreadyCoveredGetsNoBubble) {
    HintScene scene(*m_window);
    scene.cover(true);
    const auto hint = m_manager->hintForType(0, 0);
    hint->presentInView(scene.target, 0);
    EXPECT_EQ(hint->superview(), nullptr);
    EXPECT_TRUE(hint->isDismissed());
    // Presenting it again shows nothing either.
    hint->presentInView(scene.target, 0);
    EXPECT_EQ(hint->superview(), nullptr);
    // Even past the lifetime the hint stays due, so no timer was started.
    runFor(TSNHintView::kLifetime + 1);
    EXPECT_TRUE(m_manager->isAvailibleForType(0));
}

// A bubble added by addSubview rather than presentInView is still watched: its screen leaving the
// window dismisses it without success.
TEST_F(HintTest, ABubblePlacedByHandStaysUntilItsScreenLeavesTheWindow) {
    HintScene scene(*m_window);
    const auto hint = m_manager->hintForType(3, 1);
    scene.list->addSubview(hint);
    hint->setFrame({10, 10, 150, 40});
    runFor(1);
    EXPECT_EQ(hint->superview(), scene.list);
    scene.screen->view()->removeFromSuperview();
    runUntilIdle();
    EXPECT_TRUE(hint->isDismissed());
    EXPECT_TRUE(m_manager->isAvailibleForType(3));

    // Left alone in its window, it succeeds after its time.
    HintScene again(*m_window);
    const auto shown = m_manager->hintForType(3, 1);
    again.list->addSubview(shown);
    runFor(TSNHintView::kLifetime + 0.1);
    // A hand-placed bubble also runs its lifetime timer and succeeds at its end.
    EXPECT_TRUE(shown->hasSucceeded());
}

TEST_F(HintTest, TheToastSlidesInStaysAndSlidesOut) {
    const auto host = kit::View::make(kit::Screen::main().bounds());
    m_window->addSubview(host);
    const auto toast = TSNToastView::make();
    toast->setTitle("Image was saved successfully");
    toast->addToView(host);
    m_window->layoutIfNeeded();
    // Before showing, the toast sits just above the host: 50 high, as wide as the 375-wide host,
    // with its top at -50.
    EXPECT_EQ(toast->frame(), gfx::Rect(0, -50, 375, 50));

    // The frame jumps between model values at once while the animations carry the drawn position,
    // so the drawn top is read through shownTop.
    toast->showToast();
    runUntilIdle();
    EXPECT_EQ(toast->frame().origin.y, 0); // the model value; the slide is on screen
    runFor(0.25);
    // By 0.25 s the model has gone back to -50 while the drawn toast still stands at the top.
    EXPECT_EQ(toast->frame().origin.y, -50);
    // The way back waits 2 s before it shows on screen.
    EXPECT_NEAR(shownTop(*toast), 0, 0.5);
    runFor(1.5);
    EXPECT_NEAR(shownTop(*toast), 0, 0.5);
    runFor(0.8);
    // The drawn toast is still at 0 at 1.75 s and back at -50 by 2.55 s.
    EXPECT_NEAR(shownTop(*toast), -50, 0.5);
    EXPECT_EQ(toast->title(), "Image was saved successfully");
    // The title stays on one line.
    EXPECT_EQ(toast->label()->numberOfLines(), 1);
}

} // namespace
