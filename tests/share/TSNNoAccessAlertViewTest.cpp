// The photo no-access alert: its message names the application, and its action runs after
// either button, once.

#include "share/TSNNoAccessAlertView.h"

#include "../platform/kit/OverlayTestSupport.h"
#include "platform/kit/AlertAction.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/Button.h"

#include <gtest/gtest.h>

namespace {

TEST(TSNNoAccessAlertView, NamesTheApplicationAndCallsBackAfterEitherButton) {
    // Each kind is paired with its exact expected message. The two texts differ in punctuation,
    // and the test checks both byte for byte.
    const struct {
        int type;
        const char* message;
    } kinds[] = {
        {TSNNoAccessAlertView::CameraAccess,
         "Please, allow access to Camera for tessivane in device settings."},
        {TSNNoAccessAlertView::PhotoAccess,
         "Please allow access to Photos for tessivane in device settings."},
    };
    for (const auto& kind : kinds) {
        for (const auto button :
             {TSNNoAccessAlertView::Button::Cancel, TSNNoAccessAlertView::Button::Settings}) {
            SCOPED_TRACE(kind.type);
            // Clears the list of shown alerts, so every kind-and-button pass starts with none.
            TSNNoAccessAlertView::resetForTesting();
            int actions = 0;
            {
                auto alert = TSNNoAccessAlertView::make(kind.type);
                EXPECT_EQ(alert->message(), kind.message);
                alert->setActionCallback([&] { ++actions; });
                alert->show();
                ASSERT_TRUE(alert->alertController());
                EXPECT_EQ(alert->alertController()->message(), kind.message);
            }
            // Shown, the alert keeps itself until it is answered.
            const auto shown = TSNNoAccessAlertView::shownAlerts();
            ASSERT_EQ(shown.size(), 1u);
            shown.front()->answer(button);
            // A second answer does not run the action again; the count stays at 1.
            shown.front()->answer(button);
            EXPECT_EQ(actions, 1);
            EXPECT_TRUE(TSNNoAccessAlertView::shownAlerts().empty());
        }
    }
    // Type 7 matches neither kind, so the message is empty.
    EXPECT_TRUE(TSNNoAccessAlertView(7).message().empty());
}

class TSNNoAccessAlertViewOnScreen : public kittest::OverlayTest {
protected:
    // Restores the settings opener to empty and clears shown alerts, so later tests inherit
    // neither.
    ~TSNNoAccessAlertViewOnScreen() override {
        TSNNoAccessAlertView::setSettingsOpener({});
        TSNNoAccessAlertView::resetForTesting();
    }
};

TEST_F(TSNNoAccessAlertViewOnScreen, SettingsOnTheAlertOpensTheSettingsThenCallsBack) {
    TSNNoAccessAlertView::resetForTesting();
    std::vector<std::string> steps;
    // The opener only records a step, so the order of opener and callback can be checked.
    TSNNoAccessAlertView::setSettingsOpener([&] { steps.push_back("settings"); });
    auto alert = TSNNoAccessAlertView::make(TSNNoAccessAlertView::PhotoAccess);
    alert->setActionCallback([&] { steps.push_back("callback"); });
    alert->show();
    // Lets the presentation finish before the current alert is read.
    runFor(0.5);

    const auto shownAlert = kit::AlertController::currentAlert();
    ASSERT_NE(shownAlert, nullptr);
    EXPECT_EQ(shownAlert->title(), "No Access");
    EXPECT_EQ(shownAlert->message(),
              "Please allow access to Photos for tessivane in device settings.");
    std::vector<std::string> titles;
    for (const auto& action : shownAlert->actions()) {
        titles.push_back(action->title());
    }
    // Actions come in the order Cancel, then Settings, so button index 1 below is Settings.
    EXPECT_EQ(titles, (std::vector<std::string>{"Cancel", "Settings"}));

    m_fingers.tap(centerOf(*shownAlert->buttons().at(1)));
    runFor(0.5);
    // The settings opener runs before the action callback.
    EXPECT_EQ(steps, (std::vector<std::string>{"settings", "callback"}));
    EXPECT_EQ(kit::AlertController::currentAlert(), nullptr);
    EXPECT_TRUE(TSNNoAccessAlertView::shownAlerts().empty());
}

TEST_F(TSNNoAccessAlertViewOnScreen, AnAnswerFromCodeTakesTheAlertAway) {
    TSNNoAccessAlertView::resetForTesting();
    auto alert = TSNNoAccessAlertView::make(TSNNoAccessAlertView::PhotoAccess);
    alert->show();
    runFor(0.5);
    ASSERT_NE(kit::AlertController::currentAlert(), nullptr);
    // Answering from code, without a tap, also takes the presented alert off the screen.
    alert->answer(TSNNoAccessAlertView::Button::Cancel);
    runFor(0.5);
    EXPECT_EQ(kit::AlertController::currentAlert(), nullptr);
}

} // namespace
