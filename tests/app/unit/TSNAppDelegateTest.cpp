// The application delegate over simulated launches: the first screen and notification
// registration by photo access, the launch URL, opened URLs, foreground and activation, remote
// notifications, and the order in which the outside services start.

#include "app/TSNAppDelegate.h"
#include "adjustments/TSNCropViewController.h"
#include "analytics/ACPCoordinator.h"
#include "analytics/ALAffiliateManager.h"
#include "analytics/Adjust.h"
#include "analytics/AdjustAnalyticsTracker.h"
#include "analytics/AnalyticsService.h"
#include "analytics/AnalyticsServices.h"
#include "analytics/CrashReporter.h"
#include "analytics/NetworkReachability.h"
#include "analytics/RecordingAnalyticsService.h"
#include "analytics/ScopedRecordingAnalytics.h"
#include "analytics/ServicesConfiguration.h"
#include "analytics/TSNThirdParty.h"
#include "analytics/UserNotifications.h"
#include "app/LaunchArguments.h"
#include "app/PlaceholderView.h"
#include "app/TSNUserSessionManager.h"
#include "content/TSNResourcesProvider.h"
#include "photos/TSNAccessLibraryViewController.h"
#include "photos/TSNSelectImageViewController.h"
#include "platform/base/Base64.h"
#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Application.h"
#include "platform/kit/Button.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Fingers.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/Window.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "promotion/wall/TSNKiteGridManager.h"
#include "tests/photos/PhotosTestSupport.h"
#include "tests/support/Settle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using analytics::AnalyticsCall;
using sys::AuthorizationStatus;

/// A small JPEG whose header claims `side` x `side` pixels (a decompression bomb).
base::Bytes appDelegateJpegClaimingSide(int side) {
    // Encodes a real 16 by 16 JPEG first, so every other segment stays valid and only the frame
    // size is false; value() presumes the encoder succeeded.
    auto bytes = gfx::encodeJpeg(photostest::solid(16, 16, 200, 40, 40), 0.9).value();
    // Scans past the two-byte start of the image for the baseline start-of-frame marker 0xFF 0xC0.
    // The bound i + 9 < size keeps bytes[i + 8], the last byte written, inside the buffer.
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            // In that segment the marker is followed by two length bytes and one precision byte,
            // so the height sits at i + 5 and the width at i + 7, each big-endian; both get the
            // same side.
            for (const std::size_t at : {i + 5, i + 7}) {
                // High byte, then low byte. For 60000, 60000 >> 8 is 234 and 60000 & 0xFF is 96,
                // and 234 * 256 + 96 gives 60000 again.
                bytes[at] = static_cast<std::uint8_t>(side >> 8);
                bytes[at + 1] = static_cast<std::uint8_t>(side & 0xFF);
            }
            // Only the first such marker is rewritten. If none is found, the bytes come back
            // unchanged and still claim 16 by 16.
            break;
        }
    }
    return bytes;
}

/// A prompt that answers at once.
class AnsweringPrompt : public sys::ConsentPrompt {
public:
    // The answer is fixed at construction, so every question this prompt receives gets the same
    // answer.
    explicit AnsweringPrompt(bool grant) : m_grant(grant) {}
    // Answers synchronously, inside the request itself, rather than later from the run loop; the
    // path asked about is ignored.
    void askForPhotoAccess(const std::filesystem::path&, Answer answer) override {
        answer(m_grant);
    }

private:
    bool m_grant;
};

// Each case runs the real application delegate over a temporary photo library. The shared
// singletons are reset around it, and it uses a manual clock and recorded analytics.
class AppDelegateTest : public photostest::PhotoLibraryFixture {
protected:
    void SetUp() override {
        // The base fixture runs first, because the session defaults below are stored under its
        // m_temp folder.
        PhotoLibraryFixture::SetUp();
        // Work that an earlier case queued on the main loop is dropped, so it cannot act on this
        // case's fresh state.
        base::RunLoop::main().discardPendingWork();
        kit::Application::shared().resetForTesting();
        // The session defaults live in this case's own temporary folder, so the first-session flag
        // starts unset unless a case sets it.
        m_sessionDefaults = std::make_shared<base::UserDefaults>(m_temp / "session.json");
        TSNUserSessionManager::resetForTesting(m_sessionDefaults);
        TSNThirdParty::resetForTesting();
        // The default is an empty services configuration; cases that need keys load their own
        // before they launch.
        TSNThirdParty::setServicesConfiguration(analytics::ServicesConfiguration());
        // These singletons outlive each case, so state from earlier launches is cleared here
        // before anything starts.
        TSNNotecastManager::instance().resetForTesting();
        TSNKiteGridManager::instance().resetForTesting();
        analytics::UserNotifications::shared().resetForTesting();
        analytics::NetworkReachability::shared().resetForTesting();
    }

    void TearDown() override {
        // The fixture's own singletons are reset first and the base fixture is torn down last, the
        // reverse of SetUp.
        kit::Application::shared().resetForTesting();
        TSNUserSessionManager::resetForTesting();
        TSNThirdParty::resetForTesting();
        analytics::UserNotifications::shared().resetForTesting();
        PhotoLibraryFixture::TearDown();
    }

    // Launches the application as the platform would. The photo status is set before the delegate
    // exists, so the first screen is chosen from it.
    std::shared_ptr<TSNAppDelegate> launch(AuthorizationStatus status,
                                           const kit::LaunchOptions& options = {}) {
        m_permissions->setStatus(status);
        // A fresh delegate for each launch, kept in m_delegate for the helpers below.
        m_delegate = std::make_shared<TSNAppDelegate>();
        auto& application = kit::Application::shared();
        application.setDelegate(m_delegate);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(application.launch(options));
        // Runs all the work the launch posted to the main loop, so callers see the settled first
        // screen.
        base::RunLoop::main().runUntilIdle();
        return m_delegate;
    }

    // The root screen of the navigation's active child. launch must have run first, because this
    // reads m_delegate.
    std::shared_ptr<kit::ViewController> rootChild() const {
        return m_delegate->navigationController()->activeChildRootViewController();
    }

    /// The "Start From Deeplink" sources reported so far.
    std::vector<std::string> deepLinkSources() const {
        std::vector<std::string> sources;
        // Looks at every call recorded since the last clear(), in the order the calls were made.
        for (const auto& call : m_analytics.calls()) {
            if (call.name == "Start From Deeplink") {
                // Every such report must come from the facebook service. A report from another
                // service fails the case, but its source is still collected.
                EXPECT_EQ(call.service, "facebook");
                // at() throws if a report lacks the Source parameter, and gtest records that as a
                // failure of the case.
                sources.push_back(call.parameters.at("Source"));
            }
        }
        return sources;
    }

    /// The "Permissions on Start" answers reported so far (per service, in order).
    std::vector<std::string> notificationReports() const {
        std::vector<std::string> reports;
        for (const auto& call : m_analytics.calls()) {
            if (call.name == "Permissions on Start") {
                // Each entry joins the service and its answer, as in flurry:No, so comparing the
                // lists also checks which services reported and in what order.
                reports.push_back(call.service + ":" + call.parameters.at("Notifications"));
            }
        }
        return reports;
    }

    static bool waitFor(const std::function<bool()>& done) {
        // Runs the main loop until done holds or the work limit passes; returns true only if done
        // held.
        return base::RunLoop::main().runUntil(done, testsupport::kWorkLimitSeconds);
    }

    /// The refusal's strip is on screen, in front of the screens (also of one still fading
    /// in), for its stay: its colour at its left end, below the window's top, half a second and
    /// two seconds on.
    void expectMessageShown() {
        // The second wait adds 1.5 s to the first 0.5 s, so the strip is checked at 0.5 s and
        // again at 2 s.
        for (const double wait : {0.5, 1.5}) {
            base::RunLoop::main().runFor(wait);
            const auto window = m_delegate->window();
            // Layout is forced so that the rendered layer shows the current frame.
            window->layoutIfNeeded();
            const gfx::Image shot =
                kit::Renderer::renderToImage(*window->layer(), gfx::Rect(0, 0, 8, 50), 1);
            // Straight alpha, so the colour channels are compared without being multiplied by
            // coverage.
            const auto rgba = shot.toRGBA8(gfx::AlphaMode::Straight);
            // Byte offset of the pixel at row 25, column 4, at four bytes per pixel. With a width
            // of 8 that is (25 * 8 + 4) * 4 = 816.
            const std::size_t middle = (25 * static_cast<std::size_t>(shot.pixelWidth()) + 4) * 4;
            // Each channel must lie within 3 of the strip's colour, which allows for rounding in
            // the renderer.
            EXPECT_NEAR(rgba[middle], 0xCA, 3) << "after " << wait << " s more";
            EXPECT_NEAR(rgba[middle + 1], 0x45, 3) << "after " << wait << " s more";
            EXPECT_NEAR(rgba[middle + 2], 0x6F, 3) << "after " << wait << " s more";
        }
    }

    /// Lets clock time pass in small steps (animations run on it) while worker answers come
    /// back, until `done` holds; gives up after a limit of real time, however many steps that
    /// took (a loaded machine holds the workers back).
    static bool settle(const std::function<bool()>& done) {
        // The limit uses steady_clock, so it counts real time regardless of how the loop's own
        // clock is stepped.
        const auto giveUp = std::chrono::steady_clock::now() +
                            std::chrono::duration<double>(testsupport::kWorkLimitSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            // Advances the loop by 0.05 s so animations progress, then gives worker answers up to
            // 0.02 s more to arrive.
            base::RunLoop::main().runFor(0.05);
            // The result is dropped because done is tested again at the top of the loop.
            static_cast<void>(base::RunLoop::main().runUntil(done, 0.02));
        }
        return true;
    }

    // Held for the whole case, so the clock scope stays in force through launch and every helper.
    base::ManualClockScope m_clock;
    // The default device profile for every case; a case needing another profile puts a nested
    // ScopedDeviceProfile over this one.
    kit::ScopedDeviceProfile m_profile{kit::DeviceProfile::defaultProfile()};
    // Records every analytics call; clear() lets a case look only at the calls made after a given
    // point.
    analytics::ScopedRecordingAnalytics m_analytics;
    std::shared_ptr<base::UserDefaults> m_sessionDefaults;
    std::shared_ptr<TSNAppDelegate> m_delegate;
};

// --- First screen and notification registration ------------------------------------------------

struct AccessCase {
    // Appended to the test name by the instantiation's naming lambda.
    const char* name;
    AuthorizationStatus status;
    // Whether the first screen is the access screen rather than the photo roll.
    bool accessScreen;
    // Whether the launch activates Firebase and registers for remote notifications.
    bool registersNotifications;
    // Whether the messages manager has started once the launch settles.
    bool startsMessages;
};

// Each AccessCase runs the same launch checks with its own photo status.
class FirstScreen : public AppDelegateTest, public testing::WithParamInterface<AccessCase> {};

TEST_P(FirstScreen, FollowsThePhotoAccess) {
    const auto& param = GetParam();
    // The launch has already drained the main loop, so the first screen is in place.
    const auto delegate = launch(param.status);
    const auto root = rootChild();
    ASSERT_TRUE(root);
    // The cast succeeds only for the access screen, so the comparison checks both directions of
    // the case.
    EXPECT_EQ(std::dynamic_pointer_cast<TSNAccessLibraryViewController>(root) != nullptr,
              param.accessScreen);
    if (!param.accessScreen) {
        const auto roll = std::dynamic_pointer_cast<TSNSelectImageViewController>(root);
        ASSERT_TRUE(roll);
        // The roll opens on the album at index 0.
        EXPECT_EQ(roll->albumIndex(), 0);
    }
    EXPECT_EQ(delegate->window()->rootViewController(), delegate->navigationController());
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    EXPECT_TRUE(delegate->hasResourceProvider());
    // The launch loaded the resources over the network exactly once; the foreground case expects a
    // second load.
    EXPECT_EQ(delegate->resourceProvider().networkLoadCount(), 1u);

    // Firebase is active exactly when the case registers for notifications.
    EXPECT_EQ(delegate->isFirebaseActive(), param.registersNotifications);
    EXPECT_EQ(TSNNotecastManager::instance().isStarted(), param.startsMessages);
    auto& notifications = analytics::UserNotifications::shared();
    if (param.registersNotifications) {
        // The desktop answers "not granted"; registration still follows, then the first-session
        // report, on the main thread.
        ASSERT_TRUE(waitFor([&] { return notifications.remoteRegistrationCount() == 1; }));
        // Flurry reports before facebook, and both report No because the desktop does not grant
        // notifications.
        EXPECT_EQ(notificationReports(), (std::vector<std::string>{"flurry:No", "facebook:No"}));
        // On this path the delegate becomes the messaging delegate; the older-system case expects
        // none.
        EXPECT_EQ(notifications.messagingDelegate(), delegate);
    } else {
        // Waits a full second, so a registration that was going to come would have come before the
        // counts are read.
        base::RunLoop::main().runFor(1);
        EXPECT_EQ(notifications.remoteRegistrationCount(), 0u);
        EXPECT_TRUE(notificationReports().empty());
    }
}

// Undetermined shows the access screen and starts nothing. Denied registers but starts no
// messages. Authorized does both. The lambda names each case from its name field.
INSTANTIATE_TEST_SUITE_P(
    Launch, FirstScreen,
    testing::Values(AccessCase{"Undetermined", AuthorizationStatus::NotDetermined, true, false,
                               false},
                    AccessCase{"Denied", AuthorizationStatus::Denied, false, true, false},
                    AccessCase{"Authorized", AuthorizationStatus::Authorized, false, true, true}),
    [](const testing::TestParamInfo<AccessCase>& param) { return std::string(param.param.name); });

TEST_F(AppDelegateTest, TheAccessScreenHandsOverOnceTheUserHasAnswered) {
    launch(AuthorizationStatus::NotDetermined);
    const auto access = std::dynamic_pointer_cast<TSNAccessLibraryViewController>(rootChild());
    ASSERT_TRUE(access);
    // The prompt is installed after launch and before the press, so the question it receives gets
    // a grant.
    m_permissions->setConsentPrompt(std::make_shared<AnsweringPrompt>(true));

    // The press starts the parts sliding apart before the question is asked.
    access->allowAccessPressed();
    // The parts slide apart (0.25 s), the user answers, the parts slide back (0.25 s).
    EXPECT_DOUBLE_EQ(access->sureGap(), TSNAccessLibraryViewController::slideDistance());
    // Firebase becomes active only after the answer, and by then the parts have slid back.
    ASSERT_TRUE(settle([&] { return m_delegate->isFirebaseActive(); }));
    // Both gaps are back to 0 once the answer has been handled.
    EXPECT_DOUBLE_EQ(access->sureGap(), 0);
    EXPECT_DOUBLE_EQ(access->descriptionGap(), 0);
    EXPECT_TRUE(TSNNotecastManager::instance().isStarted());
    // Looks for one Permissions In Use report whose parameters are exactly Photo Library set to
    // Yes.
    const bool reported = [&] {
        for (const auto& call : m_analytics.calls()) {
            if (call.name == "Permissions In Use" &&
                call.parameters ==
                    analytics::AnalyticsService::Parameters{{"Photo Library", "Yes"}}) {
                return true;
            }
        }
        return false;
    }();
    EXPECT_TRUE(reported);
    // The photo roll fades in over the access screen, which leaves afterwards.
    base::RunLoop::main().runFor(0.31);
    // 0.31 s later the roll is the root and the access screen no longer has a parent.
    EXPECT_TRUE(std::dynamic_pointer_cast<TSNSelectImageViewController>(rootChild()));
    EXPECT_EQ(access->parentViewController(), nullptr);
}

TEST_F(AppDelegateTest, TappingTheAccessButtonAsksAndADenialStillLeadsToThePhotoRoll) {
    launch(AuthorizationStatus::NotDetermined);
    const auto access = std::dynamic_pointer_cast<TSNAccessLibraryViewController>(rootChild());
    ASSERT_TRUE(access);
    // This prompt denies, which still has to end the question and move to the roll.
    m_permissions->setConsentPrompt(std::make_shared<AnsweringPrompt>(false));
    m_delegate->window()->layoutIfNeeded();
    const auto sure = access->sureButton();
    ASSERT_TRUE(sure);
    // The button's centre is converted into window coordinates, because the fingers act on the
    // window.
    const gfx::Point button =
        sure->convertPointTo(sure->bounds().center(), m_delegate->window().get());

    kit::Fingers fingers;
    // Putting the finger down highlights the button; lifting it ends the tap, which starts the
    // question.
    fingers.down(kit::Fingers::kFirstFinger, button);
    EXPECT_TRUE(sure->isHighlighted());
    fingers.up(kit::Fingers::kFirstFinger);
    EXPECT_FALSE(sure->isHighlighted());
    // A second tap during the slide asks nothing more.
    access->onSure();
    // A denial also ends the question, so Firebase becomes active here too.
    ASSERT_TRUE(settle([&] { return m_delegate->isFirebaseActive(); }));
    base::RunLoop::main().runFor(0.31);
    EXPECT_TRUE(std::dynamic_pointer_cast<TSNSelectImageViewController>(rootChild()));
    // Messages start only when photo access is granted.
    EXPECT_FALSE(TSNNotecastManager::instance().isStarted());
}

TEST_F(AppDelegateTest, OlderSystemsRegisterSettingsAndHearTheAnswerOnTheDelegate) {
    auto profile = kit::DeviceProfile::defaultProfile();
    // System version 9.3 takes the older registration path, which registers settings instead.
    profile.systemVersion = "9.3";
    kit::ScopedDeviceProfile older(profile);
    launch(AuthorizationStatus::Denied);
    // Registration is counted right after launch with no waiting, and no messaging delegate is
    // set.
    EXPECT_EQ(analytics::UserNotifications::shared().remoteRegistrationCount(), 1u);
    EXPECT_EQ(analytics::UserNotifications::shared().messagingDelegate(), nullptr);
    EXPECT_EQ(notificationReports(), (std::vector<std::string>{"flurry:No", "facebook:No"}));
}

TEST_F(AppDelegateTest, OnlyTheFirstSessionReportsTheNotificationAnswer) {
    // Marks the first session as already past, so this launch must not report the notification
    // answer.
    m_sessionDefaults->setBool(true, TSNUserSessionManager::kFirstSessionKey);
    // Permission is granted here, so the missing report is not caused by a refusal.
    analytics::UserNotifications::shared().setGrantsPermission(true);
    launch(AuthorizationStatus::Authorized);
    // Waits for the registration, so an empty report list means no report at all, not just a late
    // one.
    ASSERT_TRUE(waitFor(
        [] { return analytics::UserNotifications::shared().remoteRegistrationCount() == 1; }));
    EXPECT_TRUE(notificationReports().empty());
}

// --- URLs --------------------------------------------------------------------------------------

class OpenURLTest : public AppDelegateTest {
protected:
    std::string photoURL(const std::string& name) {
        // Creates the named photo in the library folder and returns a file URL for its path.
        return LaunchArguments::fileURL(photo(name, 1000).string());
    }
};

TEST_F(OpenURLTest, ALaunchFileIsReportedOnceAndOpenedALittleLater) {
    kit::LaunchOptions options;
    options.url = photoURL("Holiday Photo.JPG");
    launch(AuthorizationStatus::Authorized, options);
    const auto firstScreen = rootChild();
    // The launch URL is reported once as a deep link from Other, as soon as the launch settles.
    EXPECT_EQ(deepLinkSources(), std::vector<std::string>{"Other"});

    // At 0.09 s the first screen is still there, because the open is held back for a short while.
    base::RunLoop::main().runFor(0.09);
    EXPECT_EQ(rootChild(), firstScreen);
    // Another 0.02 s passes that wait; after that the roll waits only for the worker's decode.
    base::RunLoop::main().runFor(0.02);
    // The file is decoded on a worker; the roll comes when it is ready.
    ASSERT_TRUE(settle([&] { return rootChild() != firstScreen; }));
    const auto roll = std::dynamic_pointer_cast<TSNSelectImageViewController>(rootChild());
    ASSERT_TRUE(roll);
    EXPECT_NE(roll, firstScreen);
    EXPECT_FALSE(roll->openedImage().isNull());
    // The platform does not hand the launch URL over a second time.
    EXPECT_EQ(deepLinkSources(), std::vector<std::string>{"Other"});
}

struct URLCase {
    const char* name;
    /// A photo of this name in the library folder, or a URL as it is.
    std::string photo;
    // Used only when photo is empty.
    std::string url;
    // Source passed to openURL; left empty in the cases that are reported as Other.
    std::string source;
    // What openURL must return; true means the application took the URL.
    bool taken;
    // Source expected in the single deep-link report.
    std::string reportedSource;
};

class OpenedURLs : public OpenURLTest, public testing::WithParamInterface<URLCase> {};

TEST_P(OpenedURLs, AreTakenByThePhotoRollOrForwarded) {
    const auto& param = GetParam();
    launch(AuthorizationStatus::Authorized);
    // An editor with a pushed screen is dropped when a photo arrives.
    m_delegate->navigationController()->pushChildViewController(kit::ViewController::make());
    // Kept so the case can tell whether a new roll replaced the first one.
    const auto before = rootChild();
    // Clears the launch's calls, so only the open's report is compared.
    m_analytics.clear();

    // A named photo is created in the library; otherwise the URL is used as it is.
    const std::string url = param.photo.empty() ? param.url : photoURL(param.photo);
    EXPECT_EQ(kit::Application::shared().openURL(url, param.source), param.taken);
    // Every URL, taken or not, is reported exactly once.
    EXPECT_EQ(deepLinkSources(), std::vector<std::string>{param.reportedSource});
    if (param.taken) {
        // Only a taken URL replaces the root, so the wait would time out in the other cases.
        ASSERT_TRUE(settle([&] { return rootChild() != before; }));
    }
    const auto roll = std::dynamic_pointer_cast<TSNSelectImageViewController>(rootChild());
    ASSERT_TRUE(roll);
    if (param.taken) {
        EXPECT_NE(roll, before);
        EXPECT_FALSE(roll->openedImage().isNull());
        // The earlier pushed screen went with the editor; the crop screen lies on the roll (it
        // is pushed once readied, a few frames after the picture landed).
        EXPECT_TRUE(settle([&] {
            // The crop screen appears a few frames after the picture arrives, so the case waits
            // for it rather than reading it at once.
            return std::dynamic_pointer_cast<TSNCropViewController>(
                       m_delegate->navigationController()->currentPushController()) != nullptr;
        }));
        const auto crop = std::dynamic_pointer_cast<TSNCropViewController>(
            m_delegate->navigationController()->currentPushController());
        ASSERT_TRUE(crop);
        // The crop screen's parent is the new roll, not the screen that was pushed earlier.
        EXPECT_EQ(crop->parentViewController(), roll);
        EXPECT_FALSE(crop->imageToCrop().isNull());
    } else {
        // A URL that is not taken leaves the same roll in place.
        EXPECT_EQ(roll, before);
    }
}

// Photo files with an upper-case JPG or a png extension are taken, under their given source or
// Other. A web page, a text file and a file URL with a remote host are not taken, but each is
// still reported.
INSTANTIATE_TEST_SUITE_P(
    Urls, OpenedURLs,
    testing::Values(URLCase{"CapitalExtension", "photo.JPG", "", "", true, "Other"},
                    URLCase{"Png", "shot.png", "", "com.example.files", true, "com.example.files"},
                    URLCase{"WebPage", "", "https://example.com/photo.jpg", "Safari", false,
                            "Safari"},
                    URLCase{"OtherFile", "", "file:///tmp/notes.txt", "", false, "Other"},
                    URLCase{"RemoteHostFile", "", "file://server/photo.jpg", "", false, "Other"}),
    [](const testing::TestParamInfo<URLCase>& param) { return std::string(param.param.name); });

TEST_F(OpenURLTest, ADroppedFileReachesTheOpenURLRoad) {
    launch(AuthorizationStatus::Authorized);
    m_analytics.clear();
    const auto before = rootChild();
    // A dropped file arrives as an OpenURLInput and follows the same path as openURL, including
    // the deep-link report.
    kit::Application::shared().handleInput(kit::OpenURLInput{photoURL("dropped.jpeg"), "Other"});
    ASSERT_TRUE(settle([&] { return rootChild() != before; }));
    const auto roll = std::dynamic_pointer_cast<TSNSelectImageViewController>(rootChild());
    ASSERT_TRUE(roll);
    EXPECT_FALSE(roll->openedImage().isNull());
    EXPECT_EQ(deepLinkSources(), std::vector<std::string>{"Other"});
}

TEST_F(OpenURLTest, ALargeOpenedPhotoReachesTheCropScreenReadiedOffTheMainThread) {
    // Larger than the crop screen's cap and than the screen: the worker that decodes it also
    // makes the crop screen's copy, which the screen shows as it is (made again on the main
    // thread, it held a large photo's pick there for as long as the scaling took).
    launch(AuthorizationStatus::Authorized);
    const auto before = rootChild();
    // A photo larger than both the crop screen's cap and the screen.
    const auto path = photo("large.jpg", 1000, 2400, 1800);
    EXPECT_TRUE(kit::Application::shared().openURL(LaunchArguments::fileURL(path.string())));
    ASSERT_TRUE(settle([&] { return rootChild() != before; }));
    const auto roll = std::dynamic_pointer_cast<TSNSelectImageViewController>(rootChild());
    ASSERT_TRUE(roll);
    const TSNCropPicture& opened = roll->openedPicture();
    ASSERT_FALSE(opened.image.isNull());
    ASSERT_FALSE(opened.screenCopy.isNull());
    // The opened image is scaled down until its width equals the crop screen's pixel cap.
    EXPECT_EQ(opened.image.pixelWidth(), TSNCropViewController::kMaxImagePixels);
    // The screen copy is as wide as the smaller of the crop view's screen-copy limit and that cap.
    EXPECT_EQ(opened.screenCopy.pixelWidth(),
              std::min(TSNCropView::screenCopyLimit(), TSNCropViewController::kMaxImagePixels));

    EXPECT_TRUE(settle([&] {
        return std::dynamic_pointer_cast<TSNCropViewController>(
                   m_delegate->navigationController()->currentPushController()) != nullptr;
    }));
    const auto crop = std::dynamic_pointer_cast<TSNCropViewController>(
        m_delegate->navigationController()->currentPushController());
    ASSERT_TRUE(crop);
    // Runs pending main-loop work so the crop view exists before it is read.
    base::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(crop->cropView());
    // The crop screen shows the same pixels the worker produced, so neither the image nor the copy
    // was made again.
    EXPECT_EQ(crop->imageToCrop().pixels(), opened.image.pixels());
    EXPECT_EQ(crop->cropView()->screenCopy().pixels(), opened.screenCopy.pixels());
}

TEST_F(OpenURLTest, AnUnreadableImageFileIsRefusedWithAMessageAndChangesNothing) {
    launch(AuthorizationStatus::Authorized);
    const auto before = rootChild();
    struct BadFile {
        const char* name;
        base::Bytes bytes;
    };
    // Four files: bytes that are not an image, an empty png, a valid JPEG that claims 60000 by
    // 60000 pixels, and a text file.
    const std::vector<BadFile> files{{"broken.jpg", base::Bytes{'n', 'o', 't'}},
                                     {"empty.png", base::Bytes{}},
                                     {"huge.jpg", appDelegateJpegClaimingSide(60000)},
                                     {"notes.txt", base::Bytes{'h', 'i'}}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        // Each file is written straight into the library root.
        const auto path = root() / file.name;
        // A false result from writeAtomically means the write succeeded.
        ASSERT_FALSE(base::Files::writeAtomically(path, file.bytes));
        // A photo is handled (nobody else should try it), but refused with a message; another
        // type is left to others, and said so as well.
        EXPECT_EQ(kit::Application::shared().openURL(LaunchArguments::fileURL(path.string())),
                  path.extension() != ".txt");
        // Waits until the failure text names this file, since each failure replaces the one before
        // it.
        ASSERT_TRUE(settle(
            [&] { return m_delegate->lastOpenFailure().find(file.name) != std::string::npos; }));
        // A refused file leaves the first screen in place and pushes nothing.
        EXPECT_EQ(rootChild(), before);
        EXPECT_EQ(m_delegate->navigationController()->currentPushController(), nullptr);
        EXPECT_NE(m_delegate->lastOpenFailure().find(file.name), std::string::npos);
        // Each refusal shows its strip, checked at 0.5 s and at 2 s.
        expectMessageShown();
        // Lets another second pass before the next file is tried.
        base::RunLoop::main().runFor(1);
    }
}

class UnreadableLaunchFiles : public OpenURLTest,
                              public testing::WithParamInterface<const char*> {};

TEST_P(UnreadableLaunchFiles, SayTheyCannotBeOpenedAndKeepTheFirstScreen) {
    // Another type is refused at once; a photo that is missing, broken or over the pixel cap
    // only once the worker that reads it answers, so the case waits for that answer rather than
    // for a fixed time.
    const std::string name = GetParam();
    // missing.jpg matches none of the branches below, so nothing is written at its path.
    const auto path = root() / name;
    if (name == "notes.txt") {
        ASSERT_FALSE(base::Files::writeAtomically(path, base::Bytes{'h', 'i'}));
    } else if (name == "broken.jpg") {
        // Starts like a JPEG but ends after three bytes.
        ASSERT_FALSE(base::Files::writeAtomically(path, base::Bytes{0xFF, 0xD8, 0xFF}));
    } else if (name == "huge.jpg") {
        ASSERT_FALSE(base::Files::writeAtomically(path, appDelegateJpegClaimingSide(60000)));
    }
    kit::LaunchOptions options;
    options.url = LaunchArguments::fileURL(path.string());
    launch(AuthorizationStatus::Authorized, options);
    const auto firstScreen = rootChild();
    // Waits for any failure at all, because a photo's failure arrives only when its worker
    // answers.
    ASSERT_TRUE(settle([&] { return !m_delegate->lastOpenFailure().empty(); }));
    EXPECT_EQ(rootChild(), firstScreen);
    EXPECT_EQ(m_delegate->navigationController()->currentPushController(), nullptr);
    EXPECT_NE(m_delegate->lastOpenFailure().find(name), std::string::npos);
    // The message carries both the file name and this fixed sentence.
    EXPECT_NE(m_delegate->lastOpenFailure().find("This photo cannot be opened."),
              std::string::npos);
    expectMessageShown();
}

// Each case is named after the part before its first dot, as notes for notes.txt.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableLaunchFiles,
                         testing::Values("notes.txt", "missing.jpg", "broken.jpg", "huge.jpg"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             return name.substr(0, name.find('.'));
                         });

TEST_F(AppDelegateTest, AnAccessDecidedElsewhereStillHandsOver) {
    launch(AuthorizationStatus::NotDetermined);
    const auto access = std::dynamic_pointer_cast<TSNAccessLibraryViewController>(rootChild());
    ASSERT_TRUE(access);
    // The permissions screen answered meanwhile: no question, so no end notification.
    m_permissions->setStatus(AuthorizationStatus::Authorized);
    // With the status already Authorized, the press asks no question.
    access->allowAccessPressed();
    // The hand-over still happens, and Firebase becomes active.
    ASSERT_TRUE(settle([&] { return m_delegate->isFirebaseActive(); }));
    base::RunLoop::main().runFor(0.31);
    EXPECT_TRUE(std::dynamic_pointer_cast<TSNSelectImageViewController>(rootChild()));
}

TEST_F(OpenURLTest, AFileOpenedBeforeAccessIsDecidedWaitsForTheAnswer) {
    kit::LaunchOptions options;
    options.url = photoURL("first.jpg");
    launch(AuthorizationStatus::NotDetermined, options);
    // Two tenths of a second pass, yet the access screen stays the root while the file waits.
    base::RunLoop::main().runFor(0.2);
    // The access question comes first; the file waits.
    const auto access = std::dynamic_pointer_cast<TSNAccessLibraryViewController>(rootChild());
    ASSERT_TRUE(access);
    // The launch URL is held while access is undecided.
    EXPECT_TRUE(m_delegate->pendingOpenURL().has_value());

    m_permissions->setConsentPrompt(std::make_shared<AnsweringPrompt>(true));
    // The grant ends the question; after that the held file opens on the roll.
    access->allowAccessPressed();
    ASSERT_TRUE(settle([&] {
        const auto roll = std::dynamic_pointer_cast<TSNSelectImageViewController>(rootChild());
        return roll && !roll->openedImage().isNull();
    }));
    // The held URL is cleared once it has been opened.
    EXPECT_FALSE(m_delegate->pendingOpenURL().has_value());
    EXPECT_TRUE(settle([&] {
        return std::dynamic_pointer_cast<TSNCropViewController>(
                   m_delegate->navigationController()->currentPushController()) != nullptr;
    }));
}

// --- Life cycle --------------------------------------------------------------------------------

TEST_F(AppDelegateTest, ForegroundAndActivationReachTheServices) {
    launch(AuthorizationStatus::Denied);
    auto& application = kit::Application::shared();
    EXPECT_FALSE(TSNNotecastManager::instance().isStarted());
    // Kept so the case can check that the foreground adds exactly one wall update.
    const auto updates = TSNKiteGridManager::instance().updateCount();

    application.enterBackground();
    // The badge is set while in the background, so activation must be the step that clears it.
    analytics::UserNotifications::shared().setApplicationIconBadgeNumber(3);
    // Clears earlier calls, so only the activation's call is counted.
    m_analytics.clear();
    application.enterForeground();
    // The messages start whatever the photo access.
    EXPECT_TRUE(TSNNotecastManager::instance().isStarted());
    // A second network load of the resources; the first came at launch.
    EXPECT_EQ(m_delegate->resourceProvider().networkLoadCount(), 2u);
    EXPECT_EQ(TSNKiteGridManager::instance().updateCount(), updates + 1);

    // Becoming active sets the badge back to 0.
    application.becomeActive();
    EXPECT_EQ(analytics::UserNotifications::shared().applicationIconBadgeNumber(), 0);
    const auto calls = m_analytics.calls();
    // Exactly one call follows: a facebook activation.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].service, "facebook");
    EXPECT_EQ(calls[0].kind, AnalyticsCall::Kind::Activation);
}

// The version history is kept from the first launch, before anything else, also when the
// messages never start (photo access denied, no messages service configured): it used to be
// recorded only by a started messages client, so everyone who updated was a new user.
TEST_F(AppDelegateTest, TheVersionHistoryIsRecordedAtEveryLaunchWhateverTheMessages) {
    int recorded = 0;
    // Replaces the recorder, so every version recording increments the count.
    TSNNotecastManager::instance().setVersionRecorderForTesting([&recorded] { ++recorded; });
    launch(AuthorizationStatus::Denied);
    // Recorded once at launch even though the messages never start.
    EXPECT_EQ(recorded, 1);
    EXPECT_FALSE(TSNNotecastManager::instance().isStarted());
}

// A save killed before it named its photo left its hidden file in the application's album; the
// launch right after clears it (on a worker), however new the file, and leaves the album's
// photos alone.
TEST_F(AppDelegateTest, TheLaunchRemovesWhatAnUnfinishedSaveLeftInTheApplicationAlbum) {
    // A finished photo in the application's album that must survive the launch.
    const auto saved = photo("tessivane/tessivane_20200913_141320_1.jpg", 1000);
    // The hidden temporary file that an unfinished save left behind.
    const auto leftover = root() / "tessivane" / ".tessivane-a1B2c3.locked.tmp";
    ASSERT_FALSE(base::Files::writeAtomically(leftover, base::Bytes{'h', 'a', 'l', 'f'}));
    launch(AuthorizationStatus::Authorized);
    // Removal happens on a worker, so the case waits for it rather than reading at once.
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(leftover); }));
    EXPECT_TRUE(std::filesystem::exists(saved));
}

// The start gives each service its settings: Firebase its key (an empty one switched its sink
// off for the process), the affiliate links the settings' token. The cross-promotion hook,
// installed after the affiliate one, sees a store link first: the link still carries its data
// when the click is counted, and the affiliate hook then rewrites it.
TEST_F(AppDelegateTest, TheServicesGetTheirSettingsAndAStoreLinkPassesBothHooksInOrder) {
    const auto folder = m_temp / "services";
    std::filesystem::create_directories(folder);
    ASSERT_FALSE(base::Files::writeAtomically(
        folder / "services.json",
        std::string(R"({"firebase": {"api_key": "fire-key"},
                        "affiliate": {"token": "aff-tok", "store_host": "apps.apple.com"},
                        "attribution": {"environment": "production",
                                        "click_event_token": "click"}})")));
    // The second file does not exist, so only services.json supplies settings.
    TSNThirdParty::setServicesConfiguration(analytics::ServicesConfiguration::loadFiles(
        folder / "services.json", folder / "none.json"));
    // The attribution service's calls go to this recorder instead.
    auto attribution = std::make_shared<analytics::RecordingAnalyticsService>("attribution");
    Adjust::shared().setSink(attribution);
    launch(AuthorizationStatus::Authorized);

    std::vector<std::string> firebaseKeys;
    for (const auto& call : m_analytics.calls()) {
        // Firebase's session start carries its key as the call's name.
        if (call.service == "firebase" && call.kind == AnalyticsCall::Kind::SessionStart) {
            firebaseKeys.push_back(call.name);
        }
    }
    EXPECT_EQ(firebaseKeys, std::vector<std::string>{"fire-key"});
    EXPECT_EQ(ALAffiliateManager::sharedManager().affiliateToken(), "aff-tok");

    std::vector<std::string> handedOff;
    // Captures every URL the application hands off instead of opening it.
    kit::Application::shared().setURLHandOff([&handedOff](const std::string& url) {
        handedOff.push_back(url);
        return true;
    });
    // The link's data is a base64 JSON object holding the tracker URL and a click event token.
    const std::string data = base::base64Encode(
        R"({"adjust_url":"https://tracker.test/t?campaign=C","adjust_click_event_token":"tok"})");
    std::string encoded;
    // Percent-encodes +, / and =, which base64 may produce and which a query string would
    // otherwise read as its own syntax.
    for (const char c : data) {
        encoded += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
    }
    // Opening the store link runs it through both hooks before the hand-off.
    kit::Application::shared().openExternalURL("https://apps.apple.com/app/name/id77?datatag=" +
                                               encoded);
    std::vector<std::string> clicks;
    for (const auto& call : attribution->recorder()->calls()) {
        // Keeps only the events that carry a campaign name, which are the counted clicks.
        if (call.name == "event" && call.parameters.count("campaign_name")) {
            clicks.push_back(call.parameters.at("token") + " " + call.parameters.at("campaign_name"));
        }
    }
    // The campaign C from the tracker URL appears inside the campaign name; the click was counted
    // with the link's data still present.
    EXPECT_EQ(clicks, std::vector<std::string>{"tok Crosspromo__C_unknown"})
        << "the cross-promotion hook saw the link first";
    ASSERT_EQ(handedOff.size(), 1u);
    // The handed-off link carries the affiliate token, so the affiliate hook ran after the
    // cross-promotion hook.
    EXPECT_NE(handedOff[0].find("at=aff-tok"), std::string::npos)
        << "then the affiliate hook: " << handedOff[0];
}

TEST_F(AppDelegateTest, RemoteNotificationsClearTheBadgeAndCallTheFetchHandler) {
    launch(AuthorizationStatus::Denied);
    auto& notifications = analytics::UserNotifications::shared();
    // The badge is set first, so the notification must be what clears it.
    notifications.setApplicationIconBadgeNumber(2);
    m_analytics.clear();
    std::vector<TSNAppDelegate::FetchResult> results;
    // Handles a notification whose aps entry is empty.
    m_delegate->applicationDidReceiveRemoteNotificationFetchCompletionHandler(
        kit::Application::shared(), {{"aps", "{}"}},
        [&](TSNAppDelegate::FetchResult result) { results.push_back(result); });
    // The fetch handler is called exactly once, with NoData.
    EXPECT_EQ(results,
              std::vector<TSNAppDelegate::FetchResult>{TSNAppDelegate::FetchResult::NoData});
    EXPECT_EQ(notifications.applicationIconBadgeNumber(), 0);
    // The notification is reported as a deep link from Push.
    EXPECT_EQ(deepLinkSources(), std::vector<std::string>{"Push"});
}

// --- Outside services --------------------------------------------------------------------------

struct SessionKeyCase {
    const char* name;
    const char* profile;
    const char* key;
    // Step expected between reachability activation and firebase in the configure steps.
    const char* step;
};

class ServiceStart : public AppDelegateTest, public testing::WithParamInterface<SessionKeyCase> {};

TEST_P(ServiceStart, RunsInItsOrderWithTheKeyOfTheDevice) {
    // The device profile is chosen by name, which selects the phone or the tablet key.
    kit::ScopedDeviceProfile device(GetParam().profile);
    const auto folder = m_temp / "services";
    std::filesystem::create_directories(folder);
    ASSERT_FALSE(base::Files::writeAtomically(
        folder / "services.json",
        std::string(
            R"({"flurry": {"api_key_phone": "phone-key", "api_key_tablet": "tablet-key"}})")));
    TSNThirdParty::setServicesConfiguration(analytics::ServicesConfiguration::loadFiles(
        folder / "services.json", folder / "none.json"));

    launch(AuthorizationStatus::Authorized);
    // The exact order of the start-up steps; only the Flurry step varies with the device.
    EXPECT_EQ(TSNThirdParty::configureSteps(),
              (std::vector<std::string>{"network reachability", "crash reporting",
                                        "reachability activate", GetParam().step, "firebase",
                                        "affiliate links", "cross promotion none",
                                        "cross promotion verbose off", "attribution  3",
                                        "attribution tracker", "banner wall"}));
    // The banner wall is the last step, so its manager exists once the launch settles.
    EXPECT_TRUE(TSNKiteGridManager::exists());
    // The monitor reads the network's state on its own thread and posts it.
    EXPECT_TRUE(waitFor([] {
        // The status leaves Unknown only once the monitor's thread has posted its reading.
        return analytics::NetworkReachability::shared().status() !=
               analytics::NetworkReachability::Status::Unknown;
    }));
    EXPECT_EQ(analytics::NetworkReachability::shared().status(),
              analytics::NetworkReachability::Status::ReachableViaWiFi);
    std::vector<std::string> sessions;
    for (const auto& call : m_analytics.calls()) {
        if (call.kind == AnalyticsCall::Kind::SessionStart) {
            sessions.push_back(call.service + ":" + call.name);
        }
    }
    // Flurry starts with the device's key; Firebase starts with an empty name because no key is
    // configured.
    EXPECT_EQ(sessions,
              (std::vector<std::string>{std::string("flurry:") + GetParam().key, "firebase:"}));
}

/// Stands in for an outside service's sink and notes, each time the start-up reaches it, which
/// of the other services had been started by then (read from the services themselves).
class StartOrderProbe final : public analytics::AnalyticsService {
public:
    using Trail = std::vector<std::string>;

    StartOrderProbe(std::string name, std::shared_ptr<Trail> trail)
        : m_name(std::move(name)), m_trail(std::move(trail)) {}

    std::string_view serviceName() const override { return m_name; }
    // Each session start records a line that lists the services already started at that moment.
    void startSession(std::string_view) override { note(m_trail, m_name + " session"); }
    void activateApp() override {}
    void logEvent(std::string_view name, const Parameters& parameters) override {
        // Only the attribution sink records events, so the screens' own events stay out of the
        // trail.
        if (m_name != "attribution") {
            return; // the screens' own events, not the start-up's
        }
        const auto token = parameters.find("token");
        // A token parameter, when present, is added after the event name, as in event launch.
        note(m_trail, m_name + " " + std::string(name) +
                          (token == parameters.end() ? "" : " " + token->second));
    }

    /// `what`, then the services already started.
    static void note(const std::shared_ptr<Trail>& trail, const std::string& what) {
        // Starts the line with what happened followed by a colon; the started services are added
        // after it.
        std::string line = what + ":";
        const auto add = [&line](bool started, const char* service) {
            if (started) {
                line += std::string(" ") + service;
            }
        };
        // The checks run in a fixed order, so lines compare as plain strings.
        add(analytics::NetworkReachability::shared().isMonitoring(), "reachability");
        add(analytics::CrashReporter::isInstalled(), "crashes");
        add(Adjust::shared().isStarted(), "attribution");
        add(AdjustAnalyticsTracker::trackerConfig().launchEventToken.has_value(), "tracker");
        add(TSNKiteGridManager::exists(), "wall");
        // The wall's update count is added only when the wall exists.
        if (TSNKiteGridManager::exists()) {
            line += " (wall updates " +
                    std::to_string(TSNKiteGridManager::instance().updateCount()) + ")";
        }
        trail->push_back(line);
    }

private:
    std::string m_name;
    std::shared_ptr<Trail> m_trail;
};

TEST_F(AppDelegateTest, TheServicesStartInTheirOrderAndTheWallHearsOfTheForegroundFirst) {
    const auto folder = m_temp / "services";
    std::filesystem::create_directories(folder);
    ASSERT_FALSE(base::Files::writeAtomically(
        folder / "services.json", std::string(R"({"flurry": {"api_key_phone": "phone-key"},
                        "attribution": {"environment": "production",
                                        "launch_event_token": "launch"},
                        "cross_promotion": {"settings_host": "settings.test",
                                            "settings_path": "/cross.json"}})")));
    TSNThirdParty::setServicesConfiguration(analytics::ServicesConfiguration::loadFiles(
        folder / "services.json", folder / "none.json"));
    auto trail = std::make_shared<StartOrderProbe::Trail>();
    // The reachability activation hook adds a line to the trail instead of its usual work.
    TSNThirdParty::setReachabilityActivation(
        [trail] { StartOrderProbe::note(trail, "reachability helper"); });
    // The cross-promotion settings load adds a line and answers at once with no settings.
    ACPCoordinator::setSettingsLoad(
        [trail](const std::string&, std::function<void(std::optional<nlohmann::json>)> done) {
            StartOrderProbe::note(trail, "cross-promotion settings");
            done(std::nullopt);
        });
    // Probes replace the Flurry and Firebase sinks, so each session start is noted.
    analytics::AnalyticsServices::install(analytics::AnalyticsServiceId::Flurry,
                                          std::make_shared<StartOrderProbe>("flurry", trail));
    analytics::AnalyticsServices::install(analytics::AnalyticsServiceId::Firebase,
                                          std::make_shared<StartOrderProbe>("firebase", trail));
    Adjust::shared().setSink(std::make_shared<StartOrderProbe>("attribution", trail));
    // The wall's manager lives as long as the process: made by an earlier case, it is there
    // from the start.
    const std::string wall = TSNKiteGridManager::exists() ? " wall (wall updates 0)" : "";

    launch(AuthorizationStatus::Authorized);
    // The settings load is unhooked so later cases do not write into this trail.
    ACPCoordinator::setSettingsLoad(nullptr);
    const std::string started = ": reachability crashes";
    // The reachability monitor and crash reporting come before everything else; attribution is
    // started before its session and the tracker before the launch event; the wall comes after all
    // of them.
    EXPECT_EQ(*trail, (StartOrderProbe::Trail{
                          "reachability helper" + started + wall,
                          "flurry session" + started + wall,
                          "firebase session" + started + wall,
                          "cross-promotion settings" + started + wall,
                          "attribution session" + started + " attribution" + wall,
                          "attribution event launch" + started + " attribution tracker" + wall,
                      }));
    // The wall exists once the launch has finished.
    ASSERT_TRUE(TSNKiteGridManager::exists()) << "the wall comes last";
    const auto updates = TSNKiteGridManager::instance().updateCount();

    // Clears the trail, so only what the foreground causes is compared.
    trail->clear();
    auto& application = kit::Application::shared();
    application.enterBackground();
    application.enterForeground();
    // On foreground the wall has already had its update by the time the launch event is recorded.
    EXPECT_EQ(*trail, StartOrderProbe::Trail{"attribution event launch" + started +
                                             " attribution tracker wall (wall updates " +
                                             std::to_string(updates + 1) + ")"});
}

// The phone profile must pick the phone key and the pad profile the tablet key; the lambda names
// each case.
INSTANTIATE_TEST_SUITE_P(
    Devices, ServiceStart,
    testing::Values(SessionKeyCase{"Phone", "phone-667", "phone-key", "flurry session phone key"},
                    SessionKeyCase{"Pad", "pad", "tablet-key", "flurry session tablet key"}),
    [](const testing::TestParamInfo<SessionKeyCase>& param) {
        return std::string(param.param.name);
    });

} // namespace
