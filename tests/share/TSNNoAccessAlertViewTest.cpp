// The photo no-access alert: its message names the application, and its action runs after
// either button, once.

#include "share/TSNNoAccessAlertView.h"

#include <gtest/gtest.h>

namespace {

TEST(TSNNoAccessAlertView, NamesTheApplicationAndCallsBackAfterEitherButton) {
    for (const auto button :
         {TSNNoAccessAlertView::Button::Cancel, TSNNoAccessAlertView::Button::Settings}) {
        TSNNoAccessAlertView::resetForTesting();
        int actions = 0;
        {
            auto alert = TSNNoAccessAlertView::make(TSNNoAccessAlertView::PhotoAccess);
            EXPECT_EQ(alert->message(),
                      "Please allow access to Photos for tessivane in device settings.");
            alert->setActionCallback([&] { ++actions; });
            alert->show();
        }
        // Shown, the alert keeps itself until it is answered.
        const auto shown = TSNNoAccessAlertView::shownAlerts();
        ASSERT_EQ(shown.size(), 1u);
        shown.front()->answer(button);
        shown.front()->answer(button);
        EXPECT_EQ(actions, 1);
        EXPECT_TRUE(TSNNoAccessAlertView::shownAlerts().empty());
    }
    EXPECT_TRUE(TSNNoAccessAlertView(7).message().empty());
}

} // namespace
