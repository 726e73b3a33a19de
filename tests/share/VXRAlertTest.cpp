// The alert presenter: buttons are checked once, handlers run, an alert keeps itself while up,
// and a show dismissed in the same turn never comes up.

#include "ShareTestSupport.h"

#include "platform/kit/Application.h"
#include "platform/kit/Screen.h"
#include "share/VXRMessageWindow.h"

#include <gtest/gtest.h>

namespace {

class VXRAlertTest : public kittest::OverlayTest {
protected:
    // Dismisses every alert still active, without animation, and runs a second, so an alert left
    // up by one test cannot appear in the next.
    ~VXRAlertTest() override {
        for (const auto& alert : VXRAlert::activeAlerts()) {
            alert->dismissAnimated(false);
        }
        runFor(1);
    }
};

// Setting the same cancel button twice keeps it. Adding it as an ordinary button, adding an
// untitled button or adding null is refused, so the button list stays empty.
TEST_F(VXRAlertTest, ButtonsAreRefusedWhenTakenOrUntitled) {
    auto alert = VXRAlert::make();
    auto cancel = VXRAlertButton::alertButtonWithTitle("Cancel");
    alert->setCancelButton(cancel);
    alert->setCancelButton(cancel); // already belongs to the alert
    alert->addButton(cancel);
    alert->addButton(VXRAlertButton::alertButtonWithTitle(""));
    alert->addButton(nullptr);
    EXPECT_EQ(alert->cancelButton(), cancel);
    EXPECT_TRUE(alert->buttons().empty());
    // `verifyAlertButton` refuses the cancel button because it already belongs to an alert.
    EXPECT_FALSE(VXRAlert::verifyAlertButton(cancel));
}

TEST_F(VXRAlertTest, ShowsInOrderAndRunsTheTappedHandlerThenGoesAway) {
    std::vector<std::string> log;
    {
        auto alert = VXRAlert::make();
        alert->setTitle("Title");
        alert->setMessage("Message");
        alert->addButton(VXRAlertButton::alertButtonWithTitle(
            "First", [&](VXRAlertButton& b) { log.push_back(b.title()); }));
        auto destructive = VXRAlertButton::alertButtonWithTitle(
            "Cancel", [&](VXRAlertButton& b) { log.push_back(b.title()); });
        destructive->setNeedsDestructiveStyle(true);
        alert->setCancelButton(destructive);
        alert->show();
    }
    runFor(0.5);
    const auto shown = sharetest::shownAlert();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), "Title");
    // Added buttons come first and the cancel button last, here in the destructive style it was
    // given.
    ASSERT_EQ(shown->actions().size(), 2u);
    EXPECT_EQ(shown->actions()[0]->title(), "First");
    EXPECT_EQ(shown->actions()[1]->style(), kit::AlertActionStyle::Destructive);
    ASSERT_EQ(VXRAlert::activeAlerts().size(), 1u);
    EXPECT_NE(VXRAlert::activeAlerts().front()->wrappingController(), nullptr);

    // Tapping the first button runs only that button's handler; afterwards no alert is shown and
    // the active list is empty.
    m_fingers.tap(centerOf(*shown->buttons().at(0)));
    runFor(1);
    EXPECT_EQ(log, std::vector<std::string>{"First"});
    EXPECT_EQ(sharetest::shownAlert(), nullptr);
    EXPECT_TRUE(VXRAlert::activeAlerts().empty());
}

TEST_F(VXRAlertTest, AShowDismissedInTheSameTurnNeverComesUp) {
    auto alert = VXRAlert::make();
    alert->setTitle("Never");
    alert->setCancelButton(VXRAlertButton::alertButtonWithTitle("Ok"));
    alert->show();
    runUntilIdle(); // the show is queued
    // Dismissing before the queued show has put the alert up cancels the show: nothing appears and
    // the alert leaves the active list.
    alert->dismissAnimated(false);
    runFor(1);
    EXPECT_EQ(sharetest::shownAlert(), nullptr);
    EXPECT_TRUE(VXRAlert::activeAlerts().empty());

    // Dismissed once it is up, it goes away without running a handler.
    int handled = 0;
    auto second = VXRAlert::make();
    second->setCancelButton(VXRAlertButton::alertButtonWithTitle("Ok", [&](auto&) { ++handled; }));
    second->show();
    runFor(0.5);
    ASSERT_NE(sharetest::shownAlert(), nullptr);
    // An animated dismissal of a shown alert runs no button handler; the second of running covers
    // the animation.
    second->dismissAnimated(true);
    runFor(1);
    EXPECT_EQ(sharetest::shownAlert(), nullptr);
    EXPECT_EQ(handled, 0);
}

// With no presenting controller, the alert gets a full-screen window placed last among the
// application's windows, and the window becomes key. Its root is the wrapping controller, which
// presents the alert controller. After a tap the window is hidden and released, and key returns to
// the fixture's window.
TEST_F(VXRAlertTest, WithoutAPresenterItShowsInItsOwnWindowAboveTheApplication) {
    auto& application = kit::Application::shared();
    // This precondition gives a baseline for the later check that key goes back to `m_window`.
    ASSERT_EQ(application.keyWindow(), m_window);
    int handled = 0;
    auto alert = VXRAlert::make();
    alert->setTitle("Own window");
    alert->setCancelButton(VXRAlertButton::alertButtonWithTitle("Ok", [&](auto&) { ++handled; }));
    alert->show();
    runFor(0.5);
    const auto window = alert->alertWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(application.keyWindow(), window); // it takes the touches: the alert is modal
    EXPECT_EQ(application.windows().back(), window);
    EXPECT_EQ(window->frame(), kit::Screen::main().bounds());
    EXPECT_EQ(window->rootViewController(), alert->wrappingController());
    EXPECT_EQ(alert->wrappingController()->presentedViewController(), alert->alertController());
    EXPECT_EQ(alert->alertController()->viewIfLoaded()->window().get(), window.get());

    m_fingers.tap(centerOf(*alert->alertController()->buttons().at(0)));
    runFor(1);
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(alert->alertWindow(), nullptr);
    EXPECT_EQ(application.keyWindow(), m_window); // the key goes back
    EXPECT_TRUE(VXRAlert::activeAlerts().empty());
}

TEST_F(VXRAlertTest, ItsOwnWindowKeepsTheOrientationOfTheMomentItWasShown) {
    struct Case {
        const char* name;
        gfx::Size screen;
        int masterOrientation;
        unsigned mask;
    };
    // Each case pairs a screen size with the orientation value and mask the wrapping controller
    // must take from the screen shape at the moment of showing.
    const Case cases[] = {{"portrait", {375, 667}, 1, 6}, {"landscape", {667, 375}, 3, 24}};
    // The destructor restores the screen size even when an `ASSERT` leaves the loop early, so
    // later tests see the default screen.
    struct PortraitAgain {
        ~PortraitAgain() { kit::Screen::main().resetBoundsSize(); }
    } portraitAgain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Screen::main().setBoundsSize(c.screen);
        auto alert = VXRAlert::make();
        alert->setTitle("Own window");
        alert->setCancelButton(VXRAlertButton::alertButtonWithTitle("Ok"));
        alert->show();
        runFor(0.5);
        const auto wrapper = alert->wrappingController();
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->masterOrientation(), c.masterOrientation);
        EXPECT_EQ(static_cast<unsigned>(wrapper->supportedInterfaceOrientations()), c.mask);
        // It turns only within that shape.
        EXPECT_EQ(wrapper->shouldAutorotateToInterfaceOrientation(1), c.masterOrientation == 1);
        EXPECT_EQ(wrapper->shouldAutorotateToInterfaceOrientation(4), c.masterOrientation == 3);
        // The alert's window is sized to the screen of this case, not to a fixed shape.
        EXPECT_EQ(alert->alertWindow()->frame().size, c.screen);
        // Each case dismisses its alert and waits, so the next case starts with no active alert.
        alert->dismissAnimated(false);
        runFor(1);
    }
}

// Given a presenting controller, the alert controller is presented on it directly, no window is
// made, and dismissing clears the presentation.
TEST_F(VXRAlertTest, APresenterPresentsItAndNoWindowIsMade) {
    auto alert = VXRAlert::make();
    alert->setTitle("Presented");
    alert->setCancelButton(VXRAlertButton::alertButtonWithTitle("Ok"));
    alert->setPresentingController(m_root);
    alert->show();
    runFor(0.5);
    EXPECT_EQ(alert->alertWindow(), nullptr);
    EXPECT_EQ(m_root->presentedViewController(), alert->alertController());
    alert->dismissAnimated(false);
    runFor(1);
    EXPECT_EQ(m_root->presentedViewController(), nullptr);
    EXPECT_TRUE(VXRAlert::activeAlerts().empty());
}

// Builds the controller directly from an orientation value; the masks match those expected of the
// wrapping controller for the same values in the cases above.
TEST(VXRModestViewController, OrientationMasks) {
    EXPECT_EQ(static_cast<unsigned>(VXRModestViewController(3).supportedInterfaceOrientations()),
              24u);
    EXPECT_EQ(static_cast<unsigned>(VXRModestViewController(1).supportedInterfaceOrientations()),
              6u);
    EXPECT_TRUE(VXRModestViewController(4).shouldAutorotateToInterfaceOrientation(3));
    EXPECT_FALSE(VXRModestViewController(2).shouldAutorotateToInterfaceOrientation(4));
}

} // namespace
