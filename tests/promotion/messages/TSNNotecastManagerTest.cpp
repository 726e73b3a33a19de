/*
 * Drives the TSNNotecastManager singleton against the fixture's fake messages service. SetUp
 * resets the manager and injects a client, the service's configuration and a callback that answers
 * whether the banner wall is visible. Each case starts the manager or sends it events, then
 * settles and drains the client so the update and any offered spot run, and reads the recorded
 * shows. The cases cover which spot is offered and when the wall or a switched-off state blocks
 * it. They also cover how configurationFrom turns the services file's host and key pairs into a
 * configuration or refuses it.
 */
#include "promotion/messages/TSNNotecastManager.h"
#include "analytics/ServicesConfiguration.h"
#include "platform/base/Files.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/net/Url.h"
#include "tests/analytics/LogCapture.h"
#include "tests/promotion/messages/MessagesTestSupport.h"

#include <tuple>

namespace {

class TSNNotecastManagerTest : public messagestest::MessagesFixture {
protected:
    // The manager is one shared instance, so it is reset before the client, configuration and wall
    // callback are injected; each case then starts from the same state whatever ran before.
    void SetUp() override {
        MessagesFixture::SetUp();
        manager().resetForTesting();
        manager().setClientForTesting(&makeClient());
        manager().setConfigurationForTesting(m_service.config());
        // Each question the manager asks about the wall is counted, so a case can check how many
        // offers consulted it, not only whether anything showed.
        manager().setWallVisibleForTesting([this] {
            ++m_wallQuestions;
            return m_wallVisible;
        });
    }
    // Resets before the fixture's own teardown, so the singleton does not carry this case's
    // settings, including the callback that captures this fixture, into the next case.
    void TearDown() override {
        manager().resetForTesting();
        MessagesFixture::TearDown();
    }
    static TSNNotecastManager& manager() { return TSNNotecastManager::instance(); }
    // Valid only after SetUp has made the client with makeClient.
    NQ3Notecast& client() { return *m_clients.front(); }
    /// Starts and waits until the update and the spot it offers have run.
    void startAndSettle() {
        manager().start();
        settle(client());
        drain(client());
    }
    // Keeps the order and repeats of the recorded shows, so one spot shown twice gives two equal
    // entries.
    std::vector<std::string> shownSpots() const {
        std::vector<std::string> names;
        for (const auto& show : m_shows) {
            names.push_back(show.content.spotName);
        }
        return names;
    }

    bool m_wallVisible = false;
    int m_wallQuestions = 0;
};

TEST(TSNNotecastManagerNamesTest, EachEventHasItsSpotName) {
    // Events 0 to 4 each have a name; 5 and -1 fall outside that range and give an empty name.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {{0, "OnStart"},
                                                                     {1, "AdsAfterHideMenu"},
                                                                     {2, "AdsAfterSave"},
                                                                     {3, "AdsAfterMenuBack"},
                                                                     {4, "AdsAfterUpdateImage"},
                                                                     {5, ""},
                                                                     {-1, ""}};
    for (const auto& [event, name] : cases) {
        EXPECT_EQ(TSNNotecastManager::nameForEvent(event), name) << event;
    }
}

TEST_F(TSNNotecastManagerTest, EveryStartOffersTheStartingSpotOnceReady) {
    startAndSettle();
    ASSERT_EQ(shownSpots(), std::vector<std::string>{"StartingAds"});
    // std::exchange takes the finished callback out of the show and calls it with Closed, leaving
    // null so it cannot run a second time; closing the spot is what lets the next foreground offer
    // it again.
    std::exchange(m_shows[0].finished, nullptr)(NQ3ShowOutcome::Closed);
    settle(client());

    manager().foreground();
    settle(client());
    drain(client());
    EXPECT_EQ(shownSpots(), (std::vector<std::string>{"StartingAds", "StartingAds"}));
}

// Starting twice must add one state observer and run one update; nq3DidFinishUpdateBlock counts
// those updates.
TEST_F(TSNNotecastManagerTest, TwoStartsKeepOneRegistrationAndTheFirstBlock) {
    int marks = 0;
    manager().nq3DidFinishUpdateBlock = [&marks] { ++marks; };
    const auto before = client().stateObserverCount();
    manager().start();
    manager().start();
    settle(client());
    // Compared with the count taken before the first start, so observers the fixture added do not
    // matter.
    EXPECT_EQ(client().stateObserverCount(), before + 1);
    EXPECT_EQ(marks, 1) << "one update for the two starts";
    EXPECT_TRUE(m_shows.empty()) << "the block set before the first start stays";
}

TEST_F(TSNNotecastManagerTest, WithTheWallVisibleNothingShowsAndOnStartIsNotTried) {
    m_wallVisible = true;
    startAndSettle();
    EXPECT_TRUE(m_shows.empty());
    // With the starting spot refused over the wall, OnStart is never tried, so the wall is asked
    // only once.
    EXPECT_EQ(m_wallQuestions, 1) << "only StartingAds asked the wall";
}

TEST_F(TSNNotecastManagerTest, WithoutAStartingSpotOnStartIsOfferedUnderTheSameRules) {
    // The service offers no StartingAds spot, so OnStart is offered in its place.
    m_service.setSpots({messageservice::spot("OnStart", "custom", "pictures/onstart.png")});
    startAndSettle();
    EXPECT_EQ(shownSpots(), std::vector<std::string>{"OnStart"});
}

// The spot a successful update shows by itself ("auto") used to show with no callback: over the
// banner wall and while the messages were switched off.
TEST_F(TSNNotecastManagerTest, TheAutomaticSpotFollowsTheRulesOfEveryOther) {
    // Three sessions, each two hours apart on the fake clock: blocked by the wall, then blocked by
    // a switch-off, then shown.
    m_service.setSpots({messageservice::spot("Welcome", "auto", "pictures/save.png")});
    m_wallVisible = true;
    startAndSettle();
    EXPECT_TRUE(m_shows.empty()) << "not over the wall";

    m_wallVisible = false;
    m_now = m_now + 7200; // a new session, a new automatic spot
    manager().start();
    manager().setEnabled(false); // an alert came up before the update's answer
    settle(client());
    drain(client());
    EXPECT_TRUE(m_shows.empty()) << "not while switched off";

    // Here the wall is hidden and start switches the messages on again, so the same automatic spot
    // finally shows.
    m_now = m_now + 7200;
    startAndSettle();
    EXPECT_EQ(shownSpots(), std::vector<std::string>{"Welcome"});
}

TEST_F(TSNNotecastManagerTest, OnStartIsNotShownOverTheWallEither) {
    m_service.setSpots({messageservice::spot("OnStart", "custom", "pictures/onstart.png")});
    m_wallVisible = true;
    startAndSettle();
    EXPECT_TRUE(m_shows.empty());
    // Two questions, one more than with a starting spot: the starting spot's attempt and the
    // OnStart fallback both consult the wall, and both are refused.
    EXPECT_EQ(m_wallQuestions, 2);
}

TEST_F(TSNNotecastManagerTest, EventsShowOnlyWhileEnabledAndReady) {
    m_service.setSpots({messageservice::spot("AdsAfterSave", "custom", "pictures/save.png")});
    // Before start the client has no update, so an event offers nothing.
    manager().showRateReviewEvent(2);
    drain(client());
    EXPECT_TRUE(m_shows.empty()) << "not started";

    startAndSettle();
    manager().setEnabled(false);
    manager().showRateReviewEvent(2);
    drain(client());
    EXPECT_TRUE(m_shows.empty()) << "switched off by an alert";

    // An alert's button (or a return to the foreground) switches the messages on again.
    manager().start();
    drain(client());
    manager().showRateReviewEvent(2);
    drain(client());
    EXPECT_EQ(shownSpots(), std::vector<std::string>{"AdsAfterSave"});
}

// Switched off (an alert came up) before the update's answer: the update's arrival at ready
// offers nothing, and the starting spot asked for directly shows nothing either.
TEST_F(TSNNotecastManagerTest, TheStartingSpotIsNotOfferedWhileSwitchedOff) {
    manager().start();
    manager().setEnabled(false);
    settle(client());
    drain(client());
    // The update still reaches Ready while switched off; only the offering is held back, and a
    // direct showCrossPromo request is held back too.
    EXPECT_EQ(client().state(), NQ3Notecast::Ready);
    EXPECT_TRUE(m_shows.empty());
    manager().showCrossPromo();
    drain(client());
    EXPECT_TRUE(m_shows.empty());
}

// A loopback service speaks plain http: without --allow-loopback-http the client used to try
// https and log "SSL connect error" at every update. The cause is named once; the client stays
// idle.
TEST_F(TSNNotecastManagerTest, APlainHttpServiceWithoutTheOptionIsNamedOnce) {
    // Forgets refusals logged earlier so this case sees the first one; then loopback http is
    // switched off so the plain http host is refused.
    net::Url::forgetNamedRefusalsForTesting();
    net::Url::setLoopbackHttpAllowed(false);
    analyticstest::LogCapture log;
    const auto file = home() / "services.json";
    base::Files::writeAtomically(
        file, std::string_view(R"({"messages": {"host": "127.0.0.45:8766",
            "sdk_key_phone": "p", "secret_key_phone": "ps", "sdk_key_pad": "t",
            "secret_key_pad": "ts"}})"));
    const auto services = analytics::ServicesConfiguration::loadFiles(file, home() / "none.json");
    // Two loads of the same file: both refuse, and the refusal must be logged only once.
    EXPECT_FALSE(TSNNotecastManager::configurationFrom(services));
    EXPECT_FALSE(TSNNotecastManager::configurationFrom(services));
    // Loopback http is allowed again before the checks, which cannot return early, so later cases
    // keep it allowed.
    net::Url::setLoopbackHttpAllowed(true);
    EXPECT_EQ(log.linesContaining("plain http is refused for 127.0.0.45; it is allowed only for "
                                  "loopback with --allow-loopback-http")
                  .size(),
              1u);
    // No https attempt was made, so no SSL error was logged.
    EXPECT_TRUE(log.linesContaining("SSL").empty());
}

// On a tablet the configuration takes the tablet key pair, on a phone the phone pair.
TEST_F(TSNNotecastManagerTest, EachDeviceFamilyHasItsKeyPair) {
    const auto file = home() / "services.json";
    base::Files::writeAtomically(
        file, std::string_view(R"({"messages": {"host": "messages.example.org",
            "sdk_key_phone": "phone-sdk", "secret_key_phone": "phone-secret",
            "sdk_key_pad": "pad-sdk", "secret_key_pad": "pad-secret"}})"));
    const auto services = analytics::ServicesConfiguration::loadFiles(file, home() / "none.json");
    for (const auto& [profile, key, secret] :
         {std::tuple{"pad", "pad-sdk", "pad-secret"},
          std::tuple{"phone-667", "phone-sdk", "phone-secret"}}) {
        // The profile lasts one iteration, so each configuration is read under its own device
        // family.
        const kit::ScopedDeviceProfile device(profile);
        const auto config = TSNNotecastManager::configurationFrom(services);
        ASSERT_TRUE(config) << profile;
        EXPECT_EQ(config->sdkKey(), key);
        EXPECT_EQ(config->secretKey(), secret);
    }
}

TEST_F(TSNNotecastManagerTest, AFailedUpdateOffersNothingUntilTheNextStart) {
    // The session request answers 500, so the update fails, the client goes back to Idle and
    // events offer nothing.
    m_service.setFault("/frontend/session", wallservice::Fault::withStatus(500));
    startAndSettle();
    EXPECT_EQ(client().state(), NQ3Notecast::Idle);
    manager().showRateReviewEvent(2);
    drain(client());
    EXPECT_TRUE(m_shows.empty());
}

TEST_F(TSNNotecastManagerTest, WithoutAHostTheClientStaysIdle) {
    // With no configuration, start leaves the manager enabled but the client never contacts the
    // session endpoint.
    manager().setConfigurationForTesting(std::nullopt);
    manager().start();
    drain(client());
    EXPECT_TRUE(manager().isEnabled());
    EXPECT_EQ(client().state(), NQ3Notecast::Idle);
    EXPECT_EQ(m_service.count("/frontend/session"), 0u);
}

TEST_F(TSNNotecastManagerTest, TheConfigurationComesFromTheServicesFile) {
    struct Case {
        std::string host;
        std::string servicesRoot; ///< empty: idle
    };
    net::Url::setLoopbackHttpAllowed(true);
    const std::vector<Case> cases = {
        {"", ""},
        {"bad host/../x", ""},
        {"msg.example:23:3", ""},
        {"msg.example:", ""},
        {"msg.example:99999", ""},
        {":8766", ""},
        {"messages.example.org", "https://messages.example.org/frontend"},
        {"127.0.0.1:8766", "http://127.0.0.1:8766/frontend"},
    };
    for (const auto& c : cases) {
        const auto file = home() / "services.json";
        base::Files::writeAtomically(
            file, std::string_view("{\"messages\": {\"host\": \"" + c.host +
                                   "\", \"sdk_key_phone\": \"p\", \"secret_key_phone\": \"ps\","
                                   " \"sdk_key_pad\": \"t\", \"secret_key_pad\": \"ts\"}}"));
        const auto config = TSNNotecastManager::configurationFrom(
            analytics::ServicesConfiguration::loadFiles(file, home() / "none.json"));
        if (c.servicesRoot.empty()) {
            EXPECT_FALSE(config) << c.host;
            continue;
        }
        ASSERT_TRUE(config) << c.host;
        EXPECT_EQ(config->baseServicesURL(), c.servicesRoot);
        // No device profile is set in this case, so the phone pair is expected.
        EXPECT_EQ(config->sdkKey(), "p") << "a phone";
        EXPECT_EQ(config->secretKey(), "ps");
    }
}

} // namespace
