// The activity share chain: its activities, exclusions, the mail subject, and the sheet that
// comes back when a chosen activity did not complete.

#include "ShareTestSupport.h"

#include "share/QDLShareActivities.h"
#include "share/QDLSharingHandler.h"

#include <gtest/gtest.h>

namespace {

using sharetest::solid;

// Helpers read the action sheet the root presents.
class QDLSharingHandlerTest : public sharetest::ShareTest {
protected:
    // The sheet's row titles, in row order.
    static std::vector<std::string> titles(const std::shared_ptr<VXRActionSheetController>& sheet) {
        std::vector<std::string> result;
        for (const auto& choice : sheet->choices()) {
            result.push_back(choice.title);
        }
        return result;
    }
    // What the root presents, or null when it is not an action sheet.
    std::shared_ptr<VXRActionSheetController> presented() {
        return std::dynamic_pointer_cast<VXRActionSheetController>(
            m_root->presentedViewController());
    }
};

TEST_F(QDLSharingHandlerTest, OffersItsActivitiesWithoutSaveUnlessToldAndExcludesOnRequest) {
    auto handler = QDLSharingHandler::make();
    // The default exclusions leave "Save to Pictures" out and give the default subject
    // "tessivane".
    handler->showSharingForImages({solid(8, 8, 1, 2, 3)}, "one", m_root, {});
    runFor(0.5);
    ASSERT_NE(presented(), nullptr);
    EXPECT_EQ(titles(presented()), (std::vector<std::string>{"Instagram", "Open In", "Copy", "Mail",
                                                             "Open With\u2026"}));
    EXPECT_EQ(handler->currentSheet()->context().subject, "tessivane");
    handler->removeSharing();
    runFor(0.5);
    EXPECT_EQ(m_root->presentedViewController(), nullptr);

    handler->excludedExpandedActivityTypes = {"UIActivityTypePostToInstagram"};
    // An explicitly empty exclusion list, not an absent one, lets "Save to Pictures" in, second
    // after "Open In" now that Instagram is excluded.
    handler->excludedActivityTypes = std::vector<std::string>{};
    handler->mailSubject = "Subject";
    handler->showSharingForImages({solid(8, 8, 1, 2, 3)}, std::nullopt, m_root, {});
    runFor(0.5);
    ASSERT_NE(presented(), nullptr);
    EXPECT_EQ(titles(presented()).front(), "Open In");
    EXPECT_EQ(titles(presented())[1], "Save to Pictures");
    EXPECT_EQ(handler->currentSheet()->context().subject, "Subject");
    presented()->cancel();
    runFor(0.5);
}

TEST_F(QDLSharingHandlerTest, ACancelledOpenInBringsTheSheetBackAndDismissingEndsIt) {
    auto handler = QDLSharingHandler::make();
    int completions = 0;
    handler->showSharingForImages({solid(8, 8, 1, 2, 3)}, "one", m_root,
                                  [&](const auto&, bool, const auto&) { ++completions; });
    runFor(0.5);
    const auto first = presented();
    ASSERT_NE(first, nullptr);
    first->choose(1); // Open In
    // Waits for a different sheet: the chooser that lists the recording desktop's applications.
    waitFor([&] { return presented() != nullptr && presented() != first; });
    const auto chooser = presented();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(titles(chooser), (std::vector<std::string>{"Viewer", "Painter"}));
    chooser->cancel();
    waitFor([&] { return presented() != nullptr && presented() != chooser; });
    ASSERT_NE(presented(), nullptr); // the chain's sheet again
    EXPECT_EQ(titles(presented()).front(), "Instagram");
    // The completion is not called while the chain's sheet comes back; it runs exactly once, when
    // that sheet is cancelled.
    EXPECT_EQ(completions, 0);
    presented()->cancel();
    runFor(0.5);
    EXPECT_EQ(completions, 1);
}

TEST(QDLBaseShareActivity, JoinsTextsWithSingleSpaces) {
    QDLActivityOpenIn activity;
    VXRActivityContext context;
    context.items = {std::string("a"), solid(2, 2, 0, 0, 0), std::string("b c")};
    // The texts are joined with single spaces; the picture item stays out of the string but
    // becomes shareImage.
    activity.prepareWithActivityItems(context);
    EXPECT_EQ(activity.shareString(), "a b c");
    EXPECT_FALSE(activity.shareImage().isNull());
}

} // namespace
