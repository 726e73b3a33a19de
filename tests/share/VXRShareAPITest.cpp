// The share component: the dispatch by activity type, every road of the social network client
// (recorded), the failure table, and the desktop client's "not installed" answers.

#include "ShareTestSupport.h"

#include "analytics/TSNThirdParty.h"
#include "platform/base/AppFolders.h"
#include "platform/base/Files.h"
#include "platform/gfx/ImageCodec.h"
#include "share/VXRActivity.h"

#include <gtest/gtest.h>

namespace {

using sharetest::solid;

// Records each share completion: the number of calls, the success flag, the activity type reported
// and any error.
struct Report {
    int calls = 0;
    bool success = false;
    std::string type;
    std::optional<VXRShareError> error;
};

// The returned completion captures `report` by reference, so the report must outlive the share.
// `share` below ensures this by waiting for the first call before returning.
VXRShareCompletion recordInto(Report& report) {
    return [&report](bool success, const std::string& type,
                     const std::optional<VXRShareError>& error) {
        ++report.calls;
        report.success = success;
        report.type = type;
        report.error = error;
    };
}

// An 8×6 solid picture with a caption; width 8 is checked again after the Instagram round trip.
std::shared_ptr<VXRSharingContent> pictureContent() {
    auto content = std::make_shared<VXRSharingContent>();
    content->setImage(solid(8, 6, 200, 10, 10));
    content->setUserCaption("Made with #tessivane");
    return content;
}

class VXRShareAPITest : public sharetest::ShareTest {
protected:
    // Shares to `m_root` from a 10×10 rectangle and waits for the first completion. It then runs
    // another second so alerts and hand-offs settle, and returns a copy of the report.
    Report share(const std::shared_ptr<IVXRShareable>& content, const std::string& type) {
        Report report;
        VXRShareAPI::sharedAPI().shareContent(content, type, m_root, gfx::Rect(0, 0, 10, 10),
                                              nullptr, recordInto(report));
        waitFor([&] { return report.calls > 0; });
        runFor(1);
        return report;
    }
};

// Each case prepares the recording client, shares and expects exactly one failed report that
// carries the requested type. It also checks whether an error came and the alert title, where
// empty means no alert. Facebook failures with no error or code 2 say no account was found, other
// codes give "Warning", and cancels, missing pictures and unknown types show nothing.
TEST_F(VXRShareAPITest, FailureTable) {
    struct Case {
        const char* name;
        std::string type;
        bool withPicture;
        std::function<void(sharetest::RecordingSocialClient&)> setUp;
        std::string alertTitle;
        bool hasError;
    };
    const std::vector<Case> cases = {
        {"facebook fails without error", VXRSharingActivityTypeFacebook, true,
         [](auto& c) { c.dialogOutcome = VXRShareDialogOutcome::Failed; },
         "No Facebook Account Found", false},
        {"facebook fails with code 2", VXRSharingActivityTypeFacebook, true,
         [](auto& c) {
             c.dialogOutcome = VXRShareDialogOutcome::Failed;
             c.dialogError = VXRShareError{2, "no app"};
         },
         "No Facebook Account Found", true},
        {"facebook fails with another code", VXRSharingActivityTypeFacebook, true,
         [](auto& c) {
             c.dialogOutcome = VXRShareDialogOutcome::Failed;
             c.dialogError = VXRShareError{7, "network"};
         },
         "Warning", true},
        {"facebook cancelled", VXRSharingActivityTypeFacebook, true,
         [](auto& c) { c.dialogOutcome = VXRShareDialogOutcome::Cancelled; }, "", false},
        {"facebook without a picture", VXRSharingActivityTypeFacebook, false, [](auto&) {}, "",
         false},
        {"instagram not installed", VXRSharingActivityTypeInstagram, true,
         [](auto& c) { c.instagramInstalled = false; }, "", false},
        {"instagram without a picture", VXRSharingActivityTypeInstagram, false, [](auto&) {}, "",
         false},
        {"instagram menu cancelled", VXRSharingActivityTypeInstagram, true,
         [](auto& c) { c.instagramHandsOver = false; }, "", false},
        {"no sharer for the type", "Pinboard", true, [](auto&) {}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *m_client = sharetest::RecordingSocialClient();
        c.setUp(*m_client);
        VXRShareAPI::sharedAPI().registerCustomSharers({VXRInstagramSharingProvider::make()});
        // Cases without a picture share empty content, which both sharers refuse without an alert.
        auto content = c.withPicture ? pictureContent() : std::make_shared<VXRSharingContent>();
        const auto report = share(content, c.type);
        EXPECT_EQ(report.calls, 1);
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.type, c.type);
        EXPECT_EQ(report.error.has_value(), c.hasError);
        EXPECT_EQ(currentAlertTitle(), c.alertTitle);
        // Any alert is dismissed so the next case starts with no alert title.
        if (const auto alert = sharetest::shownAlert()) {
            alert->dismiss(false);
            runFor(1);
        }
    }
    // Only the road without Instagram opened its store page, in the browser.
    const auto calls = m_desktop->recorded();
    // Across all nine cases exactly one desktop call is recorded, and it opens the Instagram store
    // page.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front(), std::string("open ") + VXRInstagramSharingProvider::kStorePageURL);
}

// The Facebook post goes through the native dialog when the client offers one, else through the
// sheet. A non-empty hashtag is passed on, an empty one becomes absent, and a list of images
// becomes that many photos.
TEST_F(VXRShareAPITest, FacebookPostCarriesTheListOrThePictureAndANonEmptyHashtag) {
    auto content = pictureContent();
    content->setHashtag("#tessivane");
    auto report = share(content, VXRSharingActivityTypeFacebook);
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.type, "Facebook");
    EXPECT_EQ(m_client->calls, std::vector<std::string>{"dialog native"});
    ASSERT_EQ(m_client->lastPost.photos.size(), 1u);
    EXPECT_EQ(m_client->lastPost.hashtag, "#tessivane");

    m_client->calls.clear();
    // Turning off the native dialog makes the client fall back to the sheet.
    m_client->nativeDialog = false;
    content->setHashtag("");
    content->setImages({solid(2, 2, 0, 0, 0), solid(3, 3, 0, 0, 0)});
    report = share(content, VXRSharingActivityTypeFacebook);
    EXPECT_EQ(m_client->calls, std::vector<std::string>{"dialog sheet"});
    EXPECT_EQ(m_client->lastPost.photos.size(), 2u);
    EXPECT_FALSE(m_client->lastPost.hashtag.has_value());
}

/// Content of another maker with only the members every content must have.
class RequiredMembersOnlyContent : public IVXRShareable {
public:
    explicit RequiredMembersOnlyContent(gfx::Image image) : m_image(std::move(image)) {}
    gfx::Image image() const override { return m_image; }
    VXRCaptionsByActivity activitiesToUserCaptions() const override { return {}; }
    std::optional<std::string> userCaption() const override { return std::nullopt; }
    std::optional<std::string> subject() const override { return std::nullopt; }

private:
    gfx::Image m_image;
};

// Content with only the required members still shares its picture, here of width 4, and sends no
// hashtag.
TEST_F(VXRShareAPITest, ContentWithoutTheOptionalMembersSharesItsPictureAndNoHashtag) {
    auto report = share(std::make_shared<RequiredMembersOnlyContent>(solid(4, 4, 0, 0, 0)),
                        VXRSharingActivityTypeFacebook);
    EXPECT_TRUE(report.success);
    ASSERT_EQ(m_client->lastPost.photos.size(), 1u);
    EXPECT_EQ(m_client->lastPost.photos.front().pixelWidth(), 4);
    EXPECT_FALSE(m_client->lastPost.hashtag.has_value());
}

// Messenger calls the completion synchronously inside `shareContent`, before any loop runs, and
// reports success.
TEST_F(VXRShareAPITest, MessengerReportsAtOnceAndFollowsTheLastHandOver) {
    Report report;
    VXRShareAPI::sharedAPI().shareContent(pictureContent(), VXRSharingActivityTypeMessenger, m_root,
                                          {}, nullptr, recordInto(report));
    // Reported before anything else ran.
    EXPECT_EQ(report.calls, 1);
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.type, "Messenger");
    EXPECT_EQ(m_client->calls, std::vector<std::string>{"messenger"});

    auto& api = VXRShareAPI::sharedAPI();
    // A second share opens a new broadcast context with a token different from the first one.
    api.shareContentToFBMessenger(pictureContent());
    ASSERT_EQ(m_client->messengerContexts.size(), 2u);
    EXPECT_EQ(m_client->messengerContexts[0].kind, VXRMessengerContext::Kind::Broadcast);
    EXPECT_NE(m_client->messengerContexts[0].token, m_client->messengerContexts[1].token);

    // A hand-over before launch cannot be handled; after launch a reply is kept.
    m_client->nextHandover = {VXRMessengerHandover::Kind::Reply,
                              {VXRMessengerContext::Kind::Reply, "r1"}};
    // This first URL arrives before launch finishes and is not handled. After launch the same URL
    // stores the reply context. The Cancel hand-over that follows leaves it in place, since the
    // next share still goes out as the reply with token `r1`.
    api.applicationOpenURL("fb-messenger://reply", "messenger");
    EXPECT_TRUE(api.applicationDidFinishLaunching());
    api.applicationOpenURL("fb-messenger://reply", "messenger");
    m_client->nextHandover = {VXRMessengerHandover::Kind::Cancel, {}};
    api.applicationOpenURL("fb-messenger://cancel", "messenger");
    api.shareContentToFBMessenger(pictureContent());
    EXPECT_EQ(m_client->messengerContexts.back().kind, VXRMessengerContext::Kind::Reply);
    EXPECT_EQ(m_client->messengerContexts.back().token, "r1");
    EXPECT_EQ(VXRFacebookSharingProvider::sharedProvider().shareMode(), 2u);
}

// The application's launch and the URLs its delegate does not take reach the share component
// through the outside-service start-up (they used to stop there).
TEST_F(VXRShareAPITest, TheLaunchAndOpenedURLsReachTheShareComponent) {
    // After installing the forwarding, launching without options returns true, while a launch
    // carrying a file URL returns false so the delegate can open it. The opened Messenger URL
    // reaches the client too, which records two launches, the Messenger URL and the plain open-URL
    // call.
    VXRShareAPI::installApplicationForwarding();
    auto& application = kit::Application::shared();
    EXPECT_TRUE(TSNThirdParty::applicationDidFinishLaunchingWithOptions(application, {}));
    kit::LaunchOptions withFile;
    withFile.url = "file:///tmp/photo.png";
    EXPECT_FALSE(TSNThirdParty::applicationDidFinishLaunchingWithOptions(application, withFile))
        << "the delegate opens a launch URL itself";
    m_client->nextHandover = {VXRMessengerHandover::Kind::Reply,
                              {VXRMessengerContext::Kind::Reply, "r2"}};
    EXPECT_TRUE(TSNThirdParty::applicationOpenURL(application, "fb-messenger://reply",
                                                  "messenger", {}));
    EXPECT_EQ(m_client->calls,
              (std::vector<std::string>{"launch", "launch", "messenger url", "open url"}));
    EXPECT_EQ(VXRFacebookSharingProvider::sharedProvider().shareMode(), 2u);
    // Clears the share component from `TSNThirdParty`, so later tests' application calls do not
    // reach it.
    TSNThirdParty::setShareComponent({});
}

// Each Instagram share writes a new file, so the second path differs from the first. The file has
// the `.igo` extension, sits in a subfolder of the temporary folder, and decodes back to the
// 8-wide picture with the caption handed over.
TEST_F(VXRShareAPITest, InstagramGetsAFreshPrivateJpegWithTheCaption) {
    VXRShareAPI::sharedAPI().registerCustomSharers({VXRInstagramSharingProvider::make()});
    const auto first = share(pictureContent(), VXRSharingActivityTypeInstagram);
    EXPECT_TRUE(first.success);
    const auto firstFile = m_client->instagramFile;
    EXPECT_EQ(m_client->instagramCaption, "Made with #tessivane");
    share(pictureContent(), VXRSharingActivityTypeInstagram);
    EXPECT_NE(m_client->instagramFile, firstFile);
    EXPECT_EQ(firstFile.extension(), ".igo");
    EXPECT_EQ(firstFile.parent_path().parent_path(), base::AppFolders::temporary());
    auto bytes = base::Files::readFile(firstFile);
    ASSERT_TRUE(bytes);
    auto decoded = gfx::decodeImage(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 8);
}

// Registering replaces the whole set of custom sharers, so an empty list removes Instagram.
TEST_F(VXRShareAPITest, ASecondRegistrationDropsTheEarlierSharers) {
    auto& api = VXRShareAPI::sharedAPI();
    api.registerCustomSharers({VXRInstagramSharingProvider::make()});
    EXPECT_NE(api.customSharerWithType("Instagram"), nullptr);
    api.registerCustomSharers({});
    EXPECT_EQ(api.customSharerWithType("Instagram"), nullptr);
}

// Mail, copy and camera-roll types map to short names; Open With and a missing type both become
// "Other".
TEST(VXRActivitiesTypesAdapter, ShortNames) {
    EXPECT_EQ(VXRActivitiesTypesAdapter::adaptUIActivity(std::string(UIActivityTypeMail)), "Mail");
    EXPECT_EQ(
        VXRActivitiesTypesAdapter::adaptUIActivity(std::string(UIActivityTypeCopyToPasteboard)),
        "Copy");
    EXPECT_EQ(
        VXRActivitiesTypesAdapter::adaptUIActivity(std::string(UIActivityTypeSaveToCameraRoll)),
        "Camera Roll");
    EXPECT_EQ(VXRActivitiesTypesAdapter::adaptUIActivity(std::string(VXRActivityTypeOpenWith)),
              "Other");
    EXPECT_EQ(VXRActivitiesTypesAdapter::adaptUIActivity(std::nullopt), "Other");
}

// `item` returns the caption given for that activity type when there is one, else the general
// caption. A provider with no caption gives an empty placeholder.
TEST(VXRActivityItemProvider, CaptionPerActivityElseThePlaceholder) {
    VXRActivityItemProvider provider("caption",
                                     VXRCaptionsByActivity{{UIActivityTypeMail, "mail"}});
    EXPECT_EQ(provider.item(UIActivityTypeMail), "mail");
    EXPECT_EQ(provider.item(UIActivityTypeCopyToPasteboard), "caption");
    EXPECT_EQ(VXRActivityItemProvider(std::nullopt, std::nullopt).placeholderItem(), "");
}

class DesktopClientTest : public sharetest::ShareTest {
protected:
    // Swaps the shared social client for the desktop one before each test, so the answers below
    // come from it rather than from the recording client.
    DesktopClientTest() {
        VXRSocialNetworkClient::setShared(std::make_shared<VXRDesktopSocialClient>());
    }
};

// The desktop client fails Facebook sharing with a no-account alert holding a single Ok action.
TEST_F(DesktopClientTest, FacebookSaysNoAccountAndFails) {
    Report report;
    VXRShareAPI::sharedAPI().shareContentToFacebook(pictureContent(), m_root, recordInto(report));
    waitFor([&] { return report.calls > 0; });
    runFor(1);
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.type, "Facebook");
    EXPECT_EQ(currentAlertTitle(), "No Facebook Account Found");
    const auto alert = sharetest::shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "You need to install Facebook's app to share.");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions().front()->title(), "Ok");
}

TEST_F(DesktopClientTest, MessengerSaysItIsNotAvailable) {
    VXRShareAPI::sharedAPI().shareContentToFBMessenger(pictureContent());
    runFor(1);
    EXPECT_EQ(currentAlertTitle(), "No Messenger Found");
    const auto alert = sharetest::shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "You need to install Messenger to share.");
}

TEST_F(DesktopClientTest, InstagramIsUnavailableSoItsStorePageOpens) {
    VXRShareAPI::sharedAPI().registerCustomSharers({VXRInstagramSharingProvider::make()});
    Report report;
    VXRShareAPI::sharedAPI().shareContent(pictureContent(), "Instagram", m_root, {}, nullptr,
                                          recordInto(report));
    // Waits for both the report and the desktop call, since the store page may open after the
    // completion has run.
    waitFor([&] { return report.calls > 0 && !m_desktop->recorded().empty(); });
    EXPECT_FALSE(report.success);
    EXPECT_EQ(m_desktop->recorded().front(),
              std::string("open ") + VXRInstagramSharingProvider::kStorePageURL);
}

} // namespace
