/*
 * Tests the photo-access consent alert and the permissions screen in a visible 375 x 667 window,
 * with a manual clock for the kit's animations and synthetic fingers that tap real screen points.
 * The consent tests install the prompt, ask for authorization, answer or close the alert, then
 * check the stored status, the single completion and which thread each step ran on. The screen
 * tests drive its segmented controls, the camera answer and the library folder field, checking the
 * stored values, the labels and how many times the authorization-ended notification is posted.
 * PhotoPermissionsScreenTest builds on PhotoAccessTest, whose teardown first dismisses any alert
 * still up.
 */
#include "PhotosTestSupport.h"

#include "photos/TSNPhotoConsentPrompt.h"
#include "photos/TSNPhotoPermissionsViewController.h"
#include "platform/base/Clock.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/Application.h"
#include "platform/kit/Button.h"
#include "platform/kit/Fingers.h"
#include "platform/kit/Label.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/kit/Window.h"
#include "platform/sys/Camera.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace {

using photostest::AuthorizationRecorder;
using sys::AuthorizationStatus;

/// The photo library fixture with a visible window, a manual clock for the kit's animations and
/// synthetic fingers.
class PhotoAccessTest : public photostest::PhotoLibraryFixture {
protected:
    // The base fixture comes first; pending main-loop work is then discarded and the application
    // reset, so nothing queued by an earlier test reaches this window. runUntilIdle lets the
    // window finish appearing before any tap.
    void SetUp() override {
        PhotoLibraryFixture::SetUp();
        base::RunLoop::main().discardPendingWork();
        kit::Application::shared().resetForTesting();
        m_window = kit::Window::make(gfx::Rect(0, 0, 375, 667));
        m_window->makeKeyAndVisible();
        base::RunLoop::main().runUntilIdle();
    }

    void TearDown() override {
        // Alerts are dismissed one at a time, with half a second run after each so the dismissal
        // finishes before the next current alert is looked up. The loop ends once currentAlert
        // returns null.
        while (const auto alert = kit::AlertController::currentAlert()) {
            alert->dismiss(false);
            runFor(0.5);
        }
        // The window is dropped before the application reset and the base teardown, so the reset
        // does not find it still attached.
        m_window.reset();
        kit::Application::shared().resetForTesting();
        PhotoLibraryFixture::TearDown();
    }

    static void runFor(double seconds) { base::RunLoop::main().runFor(seconds); }

    static gfx::Point centerOf(const kit::View& view) {
        // Converting with a null target gives the point in window space, which is what
        // m_fingers.tap expects.
        return view.convertPointTo(view.bounds().center(), nullptr);
    }

    base::ManualClockScope m_clock;
    std::shared_ptr<kit::Window> m_window;
    kit::Fingers m_fingers;
};

TEST_F(PhotoAccessTest, TheConsentAlertAsksOnceAndStoresTheAnswer) {
    struct Case {
        const char* choice; // a button title, or nullptr: the alert is closed unanswered
        AuthorizationStatus stored;
    };
    // Every case begins from NotDetermined, so the order of the cases does not matter. The closed
    // case keeps NotDetermined, and its completion reports false.
    const Case cases[] = {{TSNPhotoConsentPrompt::kAllowTitle, AuthorizationStatus::Authorized},
                          {TSNPhotoConsentPrompt::kDenyTitle, AuthorizationStatus::Denied},
                          {nullptr, AuthorizationStatus::NotDetermined}};
    // The prompt is installed once and then serves all three requests.
    TSNInstallPhotoConsentPrompt(m_permissions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice ? c.choice : "closed");
        m_permissions->setStatus(AuthorizationStatus::NotDetermined);
        AuthorizationRecorder recorder;
        // Counted so the test can prove the completion runs exactly once, including during the
        // extra half second at the end.
        std::atomic<int> completions{0};
        std::optional<bool> granted;
        VXRPhotoLibrary::requestAuthorizationWithCompletion([&](bool answer) {
            ++completions;
            granted = answer;
            recorder.record("completion");
        });
        ASSERT_TRUE(waitFor([] { return kit::AlertController::currentAlert() != nullptr; }));
        // Half a second lets the alert settle on screen, so the button centres used for the taps
        // are final.
        runFor(0.5);
        {
            const auto alert = kit::AlertController::currentAlert();
            EXPECT_EQ(alert->title(),
                      "\u201Ctessivane\u201D Would Like to Access Your Photos");
            EXPECT_NE(alert->message().find(root().string()), std::string::npos);
            ASSERT_EQ(alert->actions().size(), 2u);
            if (c.choice) {
                for (const auto& button : alert->buttons()) {
                    if (button->currentTitle() == c.choice) {
                        // The tap goes through hit testing at the button's centre rather than
                        // calling its action directly.
                        m_fingers.tap(centerOf(*button));
                    }
                }
            } else {
                alert->dismiss();
            }
        }
        runFor(0.5);
        // The test waits for four recorded events. The first must be begin on the main thread, and
        // the end (on a worker) and completion (on main) must appear somewhere.
        ASSERT_TRUE(waitFor([&] { return recorder.snapshot().size() == 4; }));
        const auto events = recorder.snapshot();
        EXPECT_EQ(events.front(), "begin (main)");
        EXPECT_NE(std::find(events.begin(), events.end(), "end (worker)"), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "completion (main)"), events.end());
        EXPECT_EQ(m_permissions->storedStatus(), c.stored);
        // granted is true only when Authorized was stored, which makes it false for both Deny and
        // the closed alert.
        EXPECT_EQ(granted, c.stored == AuthorizationStatus::Authorized);
        // A further half second gives any second completion time to arrive before the count is
        // checked.
        runFor(0.5);
        EXPECT_EQ(completions.load(), 1);
        EXPECT_EQ(kit::AlertController::currentAlert(), nullptr);
    }
}

// The alert names the folder a save then writes to: the application's album in the library
// folder, whatever the saving library calls that album.
TEST_F(PhotoAccessTest, TheConsentAlertNamesTheFolderNewPicturesAreSavedTo) {
    sys::PhotoStore::Options renamed;
    renamed.permissions = m_permissions;
    renamed.observeChanges = false;
    renamed.applicationAlbumName = "Saved Pictures";
    // A null store means the save below goes through the shared store. The other case uses a store
    // whose application album is named "Saved Pictures".
    const struct {
        const char* name;
        std::shared_ptr<sys::PhotoStore> store; // null: the application's
    } cases[] = {{"the application's library", nullptr},
                 {"a library with another album name", sys::PhotoStore::make(renamed)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSNPhotoConsentPrompt prompt(c.store);
        // Only the alert's message is needed here, so it is copied and the alert is dismissed
        // without animation.
        prompt.askForPhotoAccess(m_permissions->libraryFolder(), [](bool) {});
        const auto alert = prompt.currentAlert();
        ASSERT_TRUE(alert);
        const std::string message = alert->message();
        alert->dismiss(false);
        runFor(0.5);

        // A real save through the same store shows which folder new pictures actually land in.
        std::optional<base::Expected<sys::PhotoAsset>> saved;
        sys::AssetCreationRequest creation;
        creation.image = photostest::solid(8, 8, 40, 200, 40);
        (c.store ? c.store : sys::PhotoStore::shared())
            ->createAsset(creation, [&](base::Expected<sys::PhotoAsset> result) {
                saved = std::move(result);
            });
        ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
        ASSERT_TRUE(saved->hasValue()) << saved->error().describe();
        // The message must quote both the library root and the saved picture's parent folder, each
        // inside curly quotes.
        for (const auto& folder : {root(), (*saved)->path.parent_path()}) {
            EXPECT_NE(message.find("\u201C" + folder.string() + "\u201D"), std::string::npos)
                << message << " does not name " << folder;
        }
    }
}

class PhotoPermissionsScreenTest : public PhotoAccessTest {
protected:
    void SetUp() override {
        PhotoAccessTest::SetUp();
        // The status is reset to NotDetermined, so the access control starts with no segment
        // selected.
        m_permissions->setStatus(AuthorizationStatus::NotDetermined);
        m_screen = TSNPhotoPermissionsViewController::make(m_permissions);
        m_window->setRootViewController(m_screen);
        base::RunLoop::main().runUntilIdle();
        // Each posted authorization-ended notification increments m_announcements. The token is
        // removed in TearDown before the screen is released.
        m_token = base::NotificationCenter::defaultCenter().addObserver(
            VXRPhotosDidEndAuthorizationNotification, nullptr,
            [this](const base::Notification&) { ++m_announcements; });
    }
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(m_token);
        m_screen.reset();
        PhotoAccessTest::TearDown();
    }

    std::shared_ptr<TSNPhotoPermissionsViewController> m_screen;
    base::NotificationCenter::ObserverToken m_token{};
    int m_announcements = 0;
};

TEST_F(PhotoPermissionsScreenTest, TheSegmentsChangeTheStoredAnswer) {
    const auto control = m_screen->accessControl();
    EXPECT_EQ(m_screen->folderField()->text(), root().string());
    EXPECT_EQ(control->selectedSegmentIndex(), kit::SegmentedControl::kNoSegment);

    const auto rects = control->segmentRects();
    ASSERT_EQ(rects.size(), 2u);
    // The segment rects are in the control's own coordinates, so they are converted to window
    // space before the tap.
    m_fingers.tap(control->convertPointTo(rects[0].center(), nullptr));
    EXPECT_EQ(m_permissions->storedStatus(), AuthorizationStatus::Authorized);
    EXPECT_TRUE(VXRPhotoLibrary::hasPhotosPermission());
    const std::string allowedText = m_screen->statusLabel()->text();

    m_fingers.tap(control->convertPointTo(rects[1].center(), nullptr));
    EXPECT_EQ(m_permissions->storedStatus(), AuthorizationStatus::Denied);
    EXPECT_EQ(control->selectedSegmentIndex(), TSNPhotoPermissionsViewController::kDenySegment);
    EXPECT_NE(m_screen->statusLabel()->text(), allowedText);
    // One announcement for Allow and one for Deny.
    EXPECT_EQ(m_announcements, 2);
}

TEST(PhotoPermissionsScreenCamera, ShowsAndChangesTheStoredCameraAnswer) {
    // The camera's no-access alert leads here too: a refusal can be taken back.
    testsupport::TempDir temp;
    // Both permission objects share one temporary defaults file, so they are separate from the
    // fixture's stored answers.
    const auto defaults = std::make_shared<base::UserDefaults>(temp / "defaults.json");
    const auto photosAnswer = sys::PhotoPermissions::make(defaults);
    const auto camera = sys::CameraPermissions::make(defaults);
    const struct {
        AuthorizationStatus stored;
        int shown;
    } cases[] = {
        {AuthorizationStatus::NotDetermined, kit::SegmentedControl::kNoSegment},
        {AuthorizationStatus::Denied, TSNPhotoPermissionsViewController::kDenySegment},
        {AuthorizationStatus::Authorized, TSNPhotoPermissionsViewController::kAllowSegment},
    };
    for (const auto& c : cases) {
        camera->setStatus(c.stored);
        const auto screen = TSNPhotoPermissionsViewController::make(photosAnswer, camera);
        screen->loadViewIfNeeded();
        EXPECT_EQ(screen->cameraControl()->selectedSegmentIndex(), c.shown);
        // Each case flips the stored answer: Authorized becomes Denied, while NotDetermined and
        // Denied both become Authorized. The control must then show the new answer.
        screen->setCameraAllowed(c.stored != AuthorizationStatus::Authorized);
        EXPECT_EQ(camera->status(), c.stored == AuthorizationStatus::Authorized
                                        ? AuthorizationStatus::Denied
                                        : AuthorizationStatus::Authorized);
        EXPECT_EQ(screen->cameraControl()->selectedSegmentIndex(),
                  c.stored == AuthorizationStatus::Authorized
                      ? TSNPhotoPermissionsViewController::kDenySegment
                      : TSNPhotoPermissionsViewController::kAllowSegment);
    }
}

TEST_F(PhotoPermissionsScreenTest, OnlyAnExistingReadableFolderIsAccepted) {
    const auto file = root() / "photo.jpg";
    // A regular file, which must be rejected because it is not a folder.
    std::ofstream(file) << "x";
    // The locked folder exists but gets mode 0 just below. Its mode is set back to 0755 after the
    // cases.
    const auto locked = m_temp / "locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0);

    struct Case {
        std::string text;
        bool accepted;
        std::filesystem::path stored; // when accepted
    };
    std::filesystem::create_directories(m_temp / "home" / "Pics");
    std::filesystem::create_directories(m_temp / "Other");
    // The empty text, a relative path, a missing path and a file are all rejected. Surrounding
    // spaces and a trailing slash are trimmed, and "~/Pics" resolves to m_temp/home/Pics in this
    // fixture.
    std::vector<Case> cases{
        {"", false, {}},
        {"Pictures/relative", false, {}},
        {(m_temp / "missing").string(), false, {}},
        {file.string(), false, {}},
        {"  " + (m_temp / "Other").string() + "/  ", true, m_temp / "Other"},
        {"~/Pics", true, m_temp / "home" / "Pics"},
    };
    // The superuser can read a folder with mode 0, so the locked case is added only when the
    // process is not running as root.
    if (::geteuid() != 0) { // the superuser reads any folder
        cases.push_back({locked.string(), false, {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A rejected text must leave the stored folder unchanged, and the error label must name
        // the folder that remains.
        const auto before = m_permissions->libraryFolder();
        EXPECT_EQ(m_screen->applyLibraryFolder(c.text), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(m_permissions->libraryFolder(), c.stored);
            EXPECT_TRUE(m_screen->errorLabel()->text().empty());
        } else {
            EXPECT_EQ(m_permissions->libraryFolder(), before);
            EXPECT_NE(m_screen->errorLabel()->text().find(before.string()), std::string::npos)
                << "the error names the folder that stays";
        }
    }
    ::chmod(locked.c_str(), 0755);

    // Typed into the field, Return applies it and the field stays one line.
    m_permissions->setLibraryFolder(root());
    const auto field = m_screen->folderField();
    ASSERT_TRUE(field->becomeFirstResponder());
    field->setText((m_temp / "Other").string());
    kit::KeyEvent enter;
    enter.key = kit::Key::Return;
    // The Return key goes through the application's input handling and reaches the field because
    // it is first responder.
    kit::Application::shared().handleInput(kit::KeyInput{enter});
    EXPECT_EQ(m_permissions->libraryFolder(), m_temp / "Other");
    // The field text must equal the path exactly, with no line break added by Return.
    EXPECT_EQ(field->text(), (m_temp / "Other").string());
}

} // namespace
