// The activity sheet and its desktop activities (recorded hand-offs): Copy puts a PNG on the
// clipboard, Mail attaches a private JPEG, Open With lists the applications and starts the
// chosen one, Save to Pictures writes a photo; failures give a short message and no completion.

#include "ShareTestSupport.h"

#include "platform/base/AppFolders.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/ProgressHUD.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "share/TSNNoAccessAlertView.h"
#include "share/VXRActivityViewController.h"
#include "share/VXRDesktopActivities.h"

#include <gtest/gtest.h>

namespace {

using sharetest::solid;

// Records each call of the sheet's completion handler: how many calls came, the activity type
// reported (empty after a cancel) and whether the activity completed. Tests wait for `calls > 0`
// before checking the other fields.
struct SheetResult {
    int calls = 0;
    std::optional<std::string> type;
    bool completed = false;
};

class VXRActivityViewControllerTest : public sharetest::ShareTest {
protected:
    // Builds a sheet from two items, a caption provider with no per-activity captions and a 20×10
    // solid picture, and gives it a subject. It installs a handler that writes into `result`,
    // presents the sheet without animation and runs the loop half a second so its rows are on
    // screen. The handler captures `result` by reference, so each test keeps its `SheetResult`
    // alive for the whole test.
    std::shared_ptr<VXRActivityViewController> present(SheetResult& result) {
        auto sheet = VXRActivityViewController::make(
            {std::make_shared<VXRActivityItemProvider>("Made with #tessivane", std::nullopt),
             solid(20, 10, 250, 0, 0)});
        sheet->setSubject("A picture");
        // The error argument is ignored; tests judge failures by the `completed` flag and the
        // alert shown.
        sheet->setCompletionWithItemsHandler([&result](const std::optional<std::string>& type,
                                                       bool completed,
                                                       const std::optional<VXRShareError>&) {
            ++result.calls;
            result.type = type;
            result.completed = completed;
        });
        m_root->presentViewController(sheet, false);
        runFor(0.5);
        return sheet;
    }
};

// Lists the sheet's choice titles in display order, then cancels. Cancelling must call the
// completion handler exactly once, with no activity type and not completed.
TEST_F(VXRActivityViewControllerTest, OffersTheDesktopActivitiesInOrder) {
    SheetResult result;
    const auto sheet = present(result);
    std::vector<std::string> titles;
    for (const auto& choice : sheet->choices()) {
        titles.push_back(choice.title);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Save to Pictures", "Copy", "Mail", "Open With\u2026"}));
    // Running a second after `cancel` lets the dismissal finish and the handler run before the
    // counts are read.
    sheet->cancel();
    runFor(1);
    EXPECT_EQ(result.calls, 1);
    EXPECT_FALSE(result.type.has_value());
    EXPECT_FALSE(result.completed);
}

// Width 20 is the width of the solid picture passed in `present`, so the PNG on the clipboard
// decodes back to that same picture.
TEST_F(VXRActivityViewControllerTest, CopyPutsThePictureOnTheClipboardAsPng) {
    SheetResult result;
    tapRow(present(result), "Copy");
    waitFor([&] { return result.calls > 0; });
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.type, std::string(UIActivityTypeCopyToPasteboard));
    auto decoded = gfx::decodeImage(m_desktop->clipboardPng);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 20);
    // The user is told.
    EXPECT_TRUE(kit::ProgressHUD::shared()->isVisible());
    EXPECT_EQ(kit::ProgressHUD::shared()->text(), "Picture copied");
}

// The recorded hand-off joins the subject set in `present` with the provider's caption. The
// attachment must be a `.jpg` that other users cannot read.
TEST_F(VXRActivityViewControllerTest, MailAttachesAPrivateJpegWithSubjectAndCaption) {
    SheetResult result;
    tapRow(present(result), "Mail");
    waitFor([&] { return result.calls > 0; });
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(m_desktop->recorded().back(), "mail [A picture] [Made with #tessivane]");
    EXPECT_EQ(m_desktop->lastFile.extension(), ".jpg");
    // Two `parent_path` calls: the file sits in a subfolder of the temporary folder, not directly
    // in it.
    EXPECT_EQ(m_desktop->lastFile.parent_path().parent_path(), base::AppFolders::temporary());
    // Masking the file's permissions with `others_read` and expecting `none` checks that no other
    // user may read the attachment.
    EXPECT_EQ(std::filesystem::status(m_desktop->lastFile).permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::none);
}

// Open With presents a second action sheet on `m_root` listing the fixture's applications. Tapping
// one records an open-with hand-off naming its desktop file, and the bytes handed over must decode
// as an image.
TEST_F(VXRActivityViewControllerTest, OpenWithStartsTheChosenApplication) {
    SheetResult result;
    tapRow(present(result), "Open With\u2026");
    waitFor([&] { return m_root->presentedViewController() != nullptr; });
    const auto chooser =
        std::dynamic_pointer_cast<VXRActionSheetController>(m_root->presentedViewController());
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->choices().size(), 2u);
    m_fingers.wait(1.0); // a person reads the new sheet before tapping it
    tapRow(chooser, "Painter");
    waitFor([&] { return result.calls > 0; });
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(m_desktop->recorded().back(), "open with painter.desktop");
    // The recorded bytes are viewed as unsigned bytes because `decodeImage` takes a span of
    // `std::uint8_t`.
    EXPECT_TRUE(gfx::decodeImage(
        std::span(reinterpret_cast<const std::uint8_t*>(m_desktop->lastFileBytes.data()),
                  m_desktop->lastFileBytes.size())));
}

TEST_F(VXRActivityViewControllerTest, AFailingProgramGivesAShortMessageAndNoCompletion) {
    // Making every hand-off fail: the Mail activity reports not completed and shows the failure's
    // text verbatim as the alert message.
    m_desktop->result = sys::HandoffResult::failure("No mail program could be opened.");
    SheetResult result;
    tapRow(present(result), "Mail");
    waitFor([&] { return result.calls > 0; });
    // The extra half second lets the alert come up after the handler has run.
    runFor(0.5);
    EXPECT_FALSE(result.completed);
    const auto alert = sharetest::shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "No mail program could be opened.");

    // No application for pictures: a message, and Open With does not complete.
    alert->dismiss(false);
    // The first alert is dismissed and given time to leave, so `shownAlert` afterwards can only
    // find the alert from the second share.
    runFor(1);
    // With no applications listed, Open With has nothing to offer and gives its own message
    // instead of a chooser.
    m_desktop->applications.clear();
    SheetResult second;
    tapRow(present(second), "Open With\u2026");
    waitFor([&] { return second.calls > 0; });
    runFor(0.5);
    EXPECT_FALSE(second.completed);
    ASSERT_NE(sharetest::shownAlert(), nullptr);
    EXPECT_EQ(sharetest::shownAlert()->message(), "No application for pictures is installed.");
}

TEST_F(VXRActivityViewControllerTest, SaveToPicturesWritesAPhotoOrSaysWhyNot) {
    SheetResult result;
    tapRow(present(result), "Save to Pictures");
    waitFor([&] { return result.calls > 0; });
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(savedPhotos().size(), 1u);
    runFor(3); // the "Saved" notice goes away

    // Removes the app's folder under the library and puts a plain file at that path, so the next
    // save cannot write into a folder there. It must then fail with a "Picture not saved" alert.
    std::filesystem::remove_all(library() / "tessivane");
    {
        // The inner scope closes the stream, so the blocking file is written out before the save
        // is tried.
        std::ofstream blocker(library() / "tessivane");
        blocker << "not a folder";
    }
    SheetResult failed;
    tapRow(present(failed), "Save to Pictures");
    waitFor([&] { return failed.calls > 0; });
    runFor(0.5);
    EXPECT_FALSE(failed.completed);
    EXPECT_EQ(currentAlertTitle(), "Picture not saved");
}

// A second save of the same picture leaves the photo count at one and reports completed, with a
// notice in the progress HUD.
TEST_F(VXRActivityViewControllerTest, SaveToPicturesDoesNotWriteThePictureSavedLastAgain) {
    SheetResult result;
    tapRow(present(result), "Save to Pictures");
    waitFor([&] { return result.calls > 0; });
    ASSERT_EQ(savedPhotos().size(), 1u);
    runFor(3);

    // The same picture again (as right after Send saved it): no second file, a notice instead.
    SheetResult again;
    tapRow(present(again), "Save to Pictures");
    waitFor([&] { return again.calls > 0; });
    EXPECT_TRUE(again.completed);
    EXPECT_EQ(savedPhotos().size(), 1u);
    EXPECT_EQ(kit::ProgressHUD::shared()->text(), "Already saved to Pictures");
    runFor(3);

    // Once that file is gone the picture is saved again.
    std::filesystem::remove(savedPhotos().front());
    SheetResult afterDelete;
    tapRow(present(afterDelete), "Save to Pictures");
    waitFor([&] { return afterDelete.calls > 0; });
    EXPECT_TRUE(afterDelete.completed);
    // The count is back to one only because a new file was written after the old one was removed.
    EXPECT_EQ(savedPhotos().size(), 1u);
}

TEST_F(VXRActivityViewControllerTest, SaveToPicturesWithoutAccessPausesTheInAppMessages) {
    // With access denied, no photo is written and the sheet does not complete. The in-app messages
    // stay paused while the no-access alert is up and resume once it is answered with Cancel.
    m_permissions->setStatus(sys::AuthorizationStatus::Denied);
    // The manager is started first so that both the pause and the resume show up through
    // `isEnabled`.
    TSNNotecastManager::instance().start();
    SheetResult result;
    tapRow(present(result), "Save to Pictures");
    waitFor([&] { return result.calls > 0; });
    EXPECT_FALSE(result.completed);
    EXPECT_TRUE(savedPhotos().empty());
    EXPECT_FALSE(TSNNotecastManager::instance().isEnabled());
    const auto alerts = TSNNoAccessAlertView::shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    alerts.front()->answer(TSNNoAccessAlertView::Button::Cancel);
    EXPECT_TRUE(TSNNotecastManager::instance().isEnabled());
    // Both singletons keep their state between tests, so they are reset here.
    TSNNoAccessAlertView::resetForTesting();
    TSNNotecastManager::instance().resetForTesting();
}

// `isAllowedURL` accepts an https URL with a host and the settings page, and rejects other
// schemes, https with an empty host, a space or a newline, and the empty string. Streaming the URL
// names the failing case.
TEST(DesktopServices, OnlyHttpsAndTheSettingsPageAreOpened) {
    for (const char* url : {"https://example.com/a?b=c", "app-settings:"}) {
        EXPECT_TRUE(sys::DesktopServices::isAllowedURL(url)) << url;
    }
    for (const char* url :
         {"http://example.com", "file:///etc/passwd", "instagram://location?id=1", "https://",
          "https:///x", "https://exa mple.com", "javascript:alert(1)", "https://a\nb", ""}) {
        EXPECT_FALSE(sys::DesktopServices::isAllowedURL(url)) << url;
    }
}

} // namespace
