/*
 * Drives alert controllers through the overlay fixture. makeAlert builds an alert from a title and
 * a list of action titles and styles, and runFor advances time so that show and dismiss animations
 * finish. m_fingers taps window points, key() sends keys, and each chosen action leaves "<title>
 * handler" in m_log. The tests pin down that only one alert is on screen at a time while later
 * ones wait in a queue, and that a shown alert keeps itself alive until it has gone. They also
 * cover how buttons are laid out and which one is bold, which actions Escape and Return pick, and
 * that an alert stays above controllers presented after it.
 */
#include "OverlayTestSupport.h"

#include "platform/kit/Label.h"
#include "platform/kit/Window.h"

namespace {

using kit::AlertActionStyle;
using kit::AlertController;
using kittest::OverlayTest;

// Adds nothing of its own; window, root controller, fingers, log and clock all come from
// OverlayTest.
class AlertControllerTest : public OverlayTest {};

TEST_F(AlertControllerTest, ATapRunsTheHandlerOnceAfterTheAlertHasGone) {
    auto alert = makeAlert(
        "Save", {{"Cancel", AlertActionStyle::Cancel}, {"OK", AlertActionStyle::Default}});
    alert->show();
    // Half a second lets the show animation end before the test checks the current alert and reads
    // button positions.
    runFor(0.5);
    ASSERT_EQ(AlertController::currentAlert(), alert);
    // The last subview is the topmost one, so the alert sits above everything else in the window.
    ASSERT_EQ(m_window->subviews().back(), alert->view());
    EXPECT_TRUE(alert->view()->isFirstResponder());

    // buttons() follows the order in which actions were added, so index 1 is "OK" here, even
    // though the layout test shows Cancel placed first on screen.
    const gfx::Point ok = centerOf(*alert->buttons().at(1));
    m_fingers.tap(ok);
    m_fingers.tap(ok); // a second tap while it fades out changes nothing
    runFor(0.5);
    // Checked only after the fade. A single entry means the second tap, made while the alert was
    // leaving, ran no handler.
    EXPECT_EQ(*m_log, (kittest::Log{"OK handler"}));
    EXPECT_FALSE(alert->view()->window());
    EXPECT_FALSE(alert->isShown());
    EXPECT_EQ(AlertController::currentAlert(), nullptr);

    // The alert has left the window, so this point no longer hits any of its buttons and the log
    // stays at one entry.
    m_fingers.tap(ok); // nothing there any more
    runFor(0.5);
    EXPECT_EQ(m_log->size(), 1u);
}

TEST_F(AlertControllerTest, ButtonsSitSideBySideForTwoAndAreStackedOtherwise) {
    // Each case lists the actions in the order they are added and the expected screen order. bold
    // names the one button whose font should be bold; an empty string means no button is bold,
    // because no title equals it.
    struct Case {
        std::vector<std::pair<std::string, AlertActionStyle>> actions;
        bool sideBySide;
        /// Titles from left to right (side by side) or top to bottom (stacked).
        std::vector<std::string> placed;
        std::string bold;
    };
    // Two actions sit side by side with Cancel on the left, three are stacked with Cancel last,
    // and a lone OK is stacked and not bold.
    const std::vector<Case> cases{
        {{{"OK", AlertActionStyle::Default}, {"Cancel", AlertActionStyle::Cancel}},
         true,
         {"Cancel", "OK"},
         "Cancel"},
        {{{"Delete", AlertActionStyle::Destructive},
          {"Cancel", AlertActionStyle::Cancel},
          {"Keep", AlertActionStyle::Default}},
         false,
         {"Delete", "Keep", "Cancel"},
         "Cancel"},
        {{{"OK", AlertActionStyle::Default}}, false, {"OK"}, ""},
    };
    for (const auto& c : cases) {
        auto alert = makeAlert("Layout", c.actions);
        alert->show(false);
        runFor(0.5);
        ASSERT_EQ(AlertController::currentAlert(), alert);
        EXPECT_EQ(alert->buttonsSideBySide(), c.sideBySide);
        std::vector<std::shared_ptr<kit::Button>> buttons = alert->buttons();
        // Sorting by x or by y turns buttons() into screen order, so placed can be compared with
        // the case regardless of insertion order.
        std::sort(buttons.begin(), buttons.end(), [&](const auto& a, const auto& b) {
            return c.sideBySide ? a->frame().minX() < b->frame().minX()
                                : a->frame().minY() < b->frame().minY();
        });
        std::vector<std::string> placed;
        for (const auto& button : buttons) {
            placed.push_back(button->currentTitle().value_or(""));
            // Every button lies inside the box, below the message.
            EXPECT_TRUE(alert->boxView()->bounds().contains(button->frame()));
            EXPECT_GT(button->frame().minY(), 40);
            // Boldness is read from the font's PostScript name containing "Bold".
            const bool bold =
                button->titleLabel()->font().postScriptName().find("Bold") != std::string::npos;
            // Streaming the title names the offending button when the check fails.
            EXPECT_EQ(bold, placed.back() == c.bold) << placed.back();
        }
        EXPECT_EQ(placed, c.placed);
        // The box is centred in the window.
        EXPECT_NEAR(alert->boxView()->center().x, 200, 1);
        EXPECT_NEAR(alert->boxView()->center().y, 300, 1);
        // Without this dismissal and wait, the next case's show would find an alert still current
        // and queue behind it.
        alert->dismiss(false);
        runFor(0.5);
    }
}

TEST_F(AlertControllerTest, ASecondAlertWaitsUntilTheFirstHasGone) {
    auto first = makeAlert("First", {{"One", AlertActionStyle::Default}});
    auto second = makeAlert("Second", {{"Two", AlertActionStyle::Default}});
    first->show();
    second->show();
    // The queued count stays 1, so a repeated show does not enqueue the same alert twice.
    second->show(); // showing again while waiting changes nothing
    runFor(0.5);
    EXPECT_EQ(AlertController::currentAlert(), first);
    EXPECT_EQ(AlertController::queuedAlertCount(), 1u);
    EXPECT_TRUE(second->isQueued());
    // A waiting alert may not have loaded its view; the && short-circuits so viewIfLoaded() is
    // read only when a view exists.
    EXPECT_FALSE(second->isViewLoaded() && second->viewIfLoaded()->window());

    m_fingers.tap(centerOf(*first->buttons().at(0)));
    // A person reads the second alert before tapping it: a tap on the same spot within the
    // double-click time would be the dropped second click of a double click.
    runFor(1.0);
    EXPECT_EQ(*m_log, (kittest::Log{"One handler"}));
    // Dismissing the first alert promotes the queued one and empties the queue.
    EXPECT_EQ(AlertController::currentAlert(), second);
    EXPECT_EQ(AlertController::queuedAlertCount(), 0u);

    m_fingers.tap(centerOf(*second->buttons().at(0)));
    runFor(0.5);
    EXPECT_EQ(*m_log, (kittest::Log{"One handler", "Two handler"}));
    EXPECT_EQ(AlertController::currentAlert(), nullptr);
}

TEST_F(AlertControllerTest, AShownAlertKeepsItselfAliveUntilItHasGone) {
    std::weak_ptr<AlertController> weak;
    {
        // Only this local shared_ptr and the alert itself hold the alert; leaving the block drops
        // the local one.
        auto alert = makeAlert("Alone", {{"OK", AlertActionStyle::Default}});
        weak = alert;
        alert->show();
    }
    runFor(0.5);
    gfx::Point ok;
    {
        const auto alert = weak.lock();
        ASSERT_TRUE(alert) << "nothing but the alert itself holds it";
        ok = centerOf(*alert->buttons().at(0));
    }
    // The temporary strong pointer has been released again, yet the alert lives on, held by itself
    // while shown.
    EXPECT_FALSE(weak.expired());
    m_fingers.tap(ok);
    runFor(0.5);
    EXPECT_EQ(*m_log, (kittest::Log{"OK handler"}));
    // Once the tap's dismissal has finished, the alert lets go of itself and the last owner is
    // gone.
    EXPECT_TRUE(weak.expired());
}

TEST_F(AlertControllerTest, DismissedInTheTurnItWasShownItDoesNotStayOnScreen) {
    auto shownNow = makeAlert("Now", {{"OK", AlertActionStyle::Default}});
    auto waiting = makeAlert("Later", {{"OK", AlertActionStyle::Default}});
    int completions = 0;
    shownNow->show();
    waiting->show();
    // The second alert never reached the screen; dismissing it removes it from the queue and still
    // runs its completion.
    waiting->dismiss(true, [&] { ++completions; }); // still waiting: leaves the queue
    // Dismissed in the same turn as its show, before any run-loop pass; both completions must
    // still fire within the one second that follows.
    shownNow->dismiss(true, [&] { ++completions; });
    runFor(1);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(AlertController::currentAlert(), nullptr);
    EXPECT_EQ(AlertController::queuedAlertCount(), 0u);
    EXPECT_FALSE(shownNow->view()->window());
    EXPECT_FALSE(waiting->isViewLoaded() && waiting->viewIfLoaded()->window());
    EXPECT_TRUE(m_log->empty()) << "dismissing runs no handler";
}

// Escape picks the Cancel-style action. Return picks the first Default action unless a preferred
// action is set, and preference wins even for a Destructive action.
TEST_F(AlertControllerTest, EscapeChoosesCancelAndReturnThePreferredAction) {
    struct Case {
        kit::Key key;
        bool preferLater;
        std::string expected;
    };
    for (const Case& c : {Case{kit::Key::Escape, false, "Cancel handler"},
                          Case{kit::Key::Return, false, "Yes handler"},
                          Case{kit::Key::Return, true, "Maybe handler"}}) {
        m_log->clear();
        auto alert = makeAlert("Keys", {{"Yes", AlertActionStyle::Default},
                                        {"Maybe", AlertActionStyle::Destructive},
                                        {"Cancel", AlertActionStyle::Cancel}});
        if (c.preferLater) {
            // actions() keeps insertion order, so index 1 is "Maybe".
            alert->setPreferredAction(alert->actions().at(1));
        }
        alert->show();
        runFor(0.5);
        key(c.key);
        runFor(0.5);
        EXPECT_EQ(*m_log, (kittest::Log{c.expected}));
        EXPECT_EQ(AlertController::currentAlert(), nullptr);
    }
}

// An alert shown first stays on top even after a view controller is presented over the root.
TEST_F(AlertControllerTest, StaysAboveControllersPresentedAfterIt) {
    auto alert = makeAlert("Top", {{"OK", AlertActionStyle::Default}});
    alert->show(false);
    runFor(0.5);
    auto presented = kit::ViewController::make();
    m_root->presentViewController(presented, false);
    runFor(0.5);
    ASSERT_TRUE(presented->view()->window());
    EXPECT_EQ(m_window->subviews().back(), alert->view());
    // (200, 5) lies outside the alert's box, yet hit-testing returns the alert's own view, which
    // covers the whole window.
    EXPECT_EQ(m_window->hitTest({200, 5}, nullptr), alert->view())
        << "touches outside the box reach the dimming view, not the screen below";
}

// Presented as an ordinary child of the root, an alert clears presentedViewController and leaves
// the window once its button is tapped.
TEST_F(AlertControllerTest, PresentedAsAControllerItDismissesBeforeTheHandler) {
    auto alert = makeAlert(
        "Modal", {{"OK", AlertActionStyle::Default}, {"Cancel", AlertActionStyle::Cancel}});
    m_root->presentViewController(alert, true);
    runFor(0.5);
    ASSERT_EQ(m_root->presentedViewController(), alert);
    EXPECT_TRUE(m_root->view()->window()) << "the screen stays below the alert";
    m_fingers.tap(centerOf(*alert->buttons().at(0)));
    runFor(0.5);
    EXPECT_EQ(*m_log, (kittest::Log{"OK handler"}));
    EXPECT_EQ(m_root->presentedViewController(), nullptr);
    EXPECT_FALSE(alert->view()->window());
}

TEST_F(AlertControllerTest, AVeryLongMessageIsCutSoTheButtonsStayOnScreen) {
    auto alert = makeAlert("Long", {{"OK", AlertActionStyle::Default},
                                    {"Later", AlertActionStyle::Default},
                                    {"Cancel", AlertActionStyle::Cancel}});
    std::string message;
    // 200 copies of a 36-character sentence make a 7200-character message, far taller than the
    // window.
    for (int i = 0; i < 200; ++i) {
        message += "A line of the message that goes on. ";
    }
    alert->setMessage(message);
    alert->show(false);
    runFor(0.5);
    for (const auto& button : alert->buttons()) {
        // Each button's bounds are converted with a null target and then compared with the
        // window's bounds, so the check covers on-screen position rather than position in the box.
        const gfx::Rect frame = button->convertRectTo(button->bounds(), nullptr);
        EXPECT_TRUE(m_window->bounds().contains(frame)) << *button->currentTitle();
    }
}

// Both a new second Cancel-style action and re-adding the existing action are refused. Because the
// re-added action is itself Cancel-style, this test cannot tell the duplicate-object rule from the
// one-Cancel rule.
TEST_F(AlertControllerTest, RefusesASecondCancelAction) {
    auto alert = makeAlert("Two cancels", {{"Cancel", AlertActionStyle::Cancel}});
    alert->addAction(kit::AlertAction::make("Also cancel", AlertActionStyle::Cancel));
    alert->addAction(alert->actions().front());
    EXPECT_EQ(alert->actions().size(), 1u);
}

} // namespace
