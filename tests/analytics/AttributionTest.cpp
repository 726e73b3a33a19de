/*
 * Tests the attribution layer. The Adjust singleton sends into a recording sink, and
 * AdjustAnalyticsTracker turns launches, ad clicks, purchases and subscriptions into token-tagged
 * events. VXRAdjustConfig keeps a track ID in user defaults that goes with the session report, and
 * VXRMopubNetworkNameMapper maps ad adapter class names to network keys. The fixture resets both
 * singletons before and after each test and points the service defaults at a temporary file.
 */
#include "analytics/Adjust.h"
#include "analytics/AdjustAnalyticsTracker.h"
#include "analytics/RecordingAnalyticsService.h"
#include "analytics/ServiceDefaults.h"
#include "analytics/VXRMopubAds.h"
#include "analytics/VXRMopubNetworkNameMapper.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/TempDir.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using analytics::AnalyticsCall;
using Parameters = analytics::AnalyticsService::Parameters;

// Thirty days in seconds, 2592000, used to build a month-long subscription.
constexpr double kAttributionMonth = 30 * 24 * 3600.0;

/// A started attribution service recording into a sink, with the application's tokens.
class AttributionTest : public ::testing::Test {
protected:
    // Adjust is reset before the sink is set, so the fresh instance sends into this test's
    // recorder.
    AttributionTest() {
        Adjust::shared().resetForTesting();
        AdjustAnalyticsTracker::resetForTesting();
        Adjust::shared().setSink(m_sink);
        analytics::setServiceDefaultsForTesting(m_defaults);
    }
    ~AttributionTest() override {
        analytics::setServiceDefaultsForTesting(nullptr);
        Adjust::shared().resetForTesting();
        AdjustAnalyticsTracker::resetForTesting();
    }

    // Launches Adjust, then the tracker with the click token click, the optional in-app token and
    // the launch token launch.
    void start(std::optional<std::string> inApp = std::nullopt) {
        Adjust::shared().appDidLaunch({"app", "production", 3, {}});
        AdjustAnalyticsTracker::appDidLaunch(
            AdjustAnalyticsConfig::configWithClickEventToken("click", inApp, "launch"));
    }

    /// The events sent since the start, without the session report.
    std::vector<Parameters> events() const {
        std::vector<Parameters> found;
        for (const auto& call : m_sink->recorder()->calls()) {
            if (call.name == "event") {
                found.push_back(call.parameters);
            }
        }
        return found;
    }

    // Click events with their token removed, so each compares against just the network and ad
    // type.
    std::vector<Parameters> clicks() const {
        std::vector<Parameters> found;
        for (auto& event : events()) {
            if (event["token"] == "click") {
                event.erase("token");
                found.push_back(event);
            }
        }
        return found;
    }

    testsupport::TempDir m_temp;
    std::shared_ptr<base::UserDefaults> m_defaults =
        std::make_shared<base::UserDefaults>(m_temp.path() / "defaults.json");
    std::shared_ptr<analytics::RecordingAnalyticsService> m_sink =
        std::make_shared<analytics::RecordingAnalyticsService>("attribution");
};

TEST_F(AttributionTest, LaunchAndEachReturnToTheForegroundSendTheLaunchEvent) {
    analyticstest::LogCapture log;
    start();
    AdjustAnalyticsTracker::appWillEnterForeground();
    AdjustAnalyticsTracker::appWillEnterForeground();
    // One launch event for the start and one for each of the two returns to the foreground.
    EXPECT_EQ(events(), (std::vector<Parameters>(3, Parameters{{"token", "launch"}})));
    EXPECT_EQ(log.linesContaining("AdjustAnalytics [Launch]").size(), 3u);
}

TEST_F(AttributionTest, TheAdHooksReportEachKindOfClickOnceAndThenRunTheLibrary) {
    start();
    // Each hook runs once per process whatever the number of launches.
    AdjustAnalyticsTracker::configureAdsTracker();

    MPClickTracker tracker;
    struct ClickCase {
        int adType;
        const char* className;
        std::vector<Parameters> reported;
    };
    const std::vector<ClickCase> cases{
        {1,
         "MPLifeStreetInterstitialCustomEvent",
         {{{"adNetwork", "lifestreet"}, {"adType", "interstitial"}}}},
        {0, "MPFacebookBannerCustomEvent", {{{"adNetwork", "facebook"}, {"adType", "banner"}}}},
        {7, "SomeoneElsesAdapter", {{{"adNetwork", "unknown"}, {"adType", "unknown"}}}},
        // Other rewarded ads are reported by their reward, the Millennial one by its click.
        {1, "MPInMobiRewardedVideoCustomEvent", {}},
        {1, "MPMoPubRewardedPlayableCustomEvent", {}},
        {1,
         "MPMillennialRewardedVideoCustomEvent",
         {{{"adNetwork", "millennial"}, {"adType", "reward_video"}}}},
        {0, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        // Only the clicks added by this call are compared, so earlier cases don't count.
        const auto before = clicks().size();
        const int library = tracker.reportedClicks;
        // Every class name, known, unknown or empty, still reaches the library's tracker once;
        // only the report to the sink depends on the name and type.
        EXPECT_TRUE(tracker.trackClickForConfiguration({c.adType, c.className}));
        EXPECT_EQ(tracker.reportedClicks, library + 1); // the library's own report still runs
        const auto after = clicks();
        EXPECT_EQ(std::vector<Parameters>(after.begin() + static_cast<long>(before), after.end()),
                  c.reported);
    }

    // A reward reports a click for InMobi but not for the Millennial video, which already reported
    // at its click above. The library still counts both rewards.
    MPRewardedVideoAdapter rewarded;
    auto before = clicks().size();
    rewarded.shouldRewardUser("MPInMobiRewardedVideoCustomEvent", "coins");
    rewarded.shouldRewardUser("MPMillennialRewardedVideoCustomEvent", "coins");
    EXPECT_EQ(rewarded.rewards, 2);
    EXPECT_EQ(clicks().size(), before + 1);
    EXPECT_EQ(clicks().back(), (Parameters{{"adNetwork", "inmobi"}, {"adType", "reward_video"}}));

    MPNativeAd native;
    native.adapterClassName = "MPGoogleAdMobNativeAdAdapter";
    before = clicks().size();
    // A second click on the same native ad reports nothing more.
    native.trackClick();
    native.trackClick();
    EXPECT_EQ(clicks().size(), before + 1);
    EXPECT_EQ(clicks().back(), (Parameters{{"adNetwork", "admob"}, {"adType", "native"}}));

    // A banner whose two notices both fire reports one click, after the library's notice.
    MPHTMLBannerCustomEvent banner;
    before = clicks().size();
    banner.willBeginAction("view");
    EXPECT_EQ(banner.notices, 1);
    EXPECT_TRUE(banner.isTrackedClick());
    banner.willLeaveApplication("view");
    EXPECT_EQ(banner.notices, 2);
    EXPECT_EQ(clicks().size(), before + 1);
    EXPECT_EQ(clicks().back(), (Parameters{{"adNetwork", "mopub_html"}, {"adType", "banner"}}));
}

TEST_F(AttributionTest, SubscriptionDatesAreCheckedAndMovedByTheFreeTrial) {
    analyticstest::LogCapture log;
    start("inapp");
    // start is 1700000000, and month adds 2592000 to give 1702592000.
    const base::Date start(1'700'000'000);
    const base::Date month(1'700'000'000 + kAttributionMonth);
    struct DateCase {
        const char* what;
        std::optional<base::Date> start;
        std::optional<base::Date> expiration;
        bool trial;
        const char* sentStart; // nullptr: nothing sent
        const char* sentExpiration;
        const char* logLine;
    };
    // With a trial, both dates move forward by 2592000 seconds, the month between them here:
    // 1700000000 becomes 1702592000, and 1702592000 becomes 1705184000. An end before the start or
    // a missing date is logged and sends nothing; equal dates are accepted.
    const std::vector<DateCase> cases{
        {"trial", start, month, true, "1702592000", "1705184000", "[Subscription Start]"},
        {"no trial", start, month, false, "1700000000", "1702592000", "[Subscription Start]"},
        {"zero length", start, start, false, "1700000000", "1700000000", "[Subscription Start]"},
        {"negative", month, start, false, nullptr, nullptr, "invalid subscriptionDuration."},
        {"no start", std::nullopt, month, false, nullptr, nullptr, "could not find startDate."},
        {"no end", start, std::nullopt, false, nullptr, nullptr, "could not find expirationDate."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = events().size();
        const auto lines = log.linesContaining(c.logLine).size();
        AdjustAnalyticsTracker::trackSubscriptionStartWithProductId("pro", 4.99, "EUR", c.start,
                                                                    c.expiration, "t1", c.trial);
        // Every case writes its log line once, whether or not an event is sent.
        EXPECT_EQ(log.linesContaining(c.logLine).size(), lines + 1);
        if (!c.sentStart) {
            EXPECT_EQ(events().size(), before);
            continue;
        }
        ASSERT_EQ(events().size(), before + 1);
        EXPECT_EQ(events().back(), (Parameters{{"token", "inapp"},
                                               {"revenue", "4.99"},
                                               {"currency", "EUR"},
                                               {"assetName", "pro"},
                                               {"store_currency", "EUR"},
                                               {"amount", "4.99"},
                                               {"subscription_state", "active"},
                                               {"original_transaction_id", "t1"},
                                               {"subscription_start_date", c.sentStart},
                                               {"subscription_expiration_date", c.sentExpiration},
                                               {"purchase_type", "subscription"}}));
    }
    const auto before = events().size();
    // An end without a date sends nothing. With one, the date goes out as last_active_date and the
    // state as expired.
    AdjustAnalyticsTracker::trackSubscriptionEndWithProductId("pro", std::nullopt, "t1");
    EXPECT_EQ(events().size(), before);
    AdjustAnalyticsTracker::trackSubscriptionEndWithProductId("pro", start, "t1");
    EXPECT_EQ(events().back().at("last_active_date"), "1700000000");
    EXPECT_EQ(events().back().at("subscription_state"), "expired");
}

TEST_F(AttributionTest, APurchaseSendsItsRevenueAndIsLogged) {
    analyticstest::LogCapture log;
    start("inapp");
    // The price goes out as the text 2.5 for both revenue and amount, while the log line prints it
    // with six decimals.
    AdjustAnalyticsTracker::trackInAppWithProductId("pro", 2.5, "USD", "tx9");
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back(), (Parameters{{"token", "inapp"},
                                           {"revenue", "2.5"},
                                           {"currency", "USD"},
                                           {"transaction_id", "tx9"},
                                           {"assetName", "pro"},
                                           {"store_currency", "USD"},
                                           {"amount", "2.5"}}));
    EXPECT_EQ(log.linesContaining("AdjustAnalytics [InApp] amount:2.500000 currency:USD "
                                  "productId:pro transactionId:tx9")
                  .size(),
              1u);
}

TEST_F(AttributionTest, AClickIsLoggedWithItsTypeAndNetwork) {
    analyticstest::LogCapture log;
    start();
    AdjustAnalyticsTracker::trackAdEventForCustomEventClass("MPGoogleAdMobBannerCustomEvent", 1);
    EXPECT_EQ(
        log.linesContaining("AdjustAnalytics [Click] adType:banner networkKey:admob").size(), 1u);
}

// A track-ID value is kept only when it is a text of at least one character; anything else is
// logged and changes nothing.
TEST_F(AttributionTest, AnInvalidTrackIdIsLoggedAndNotKept) {
    analyticstest::LogCapture log;
    VXRAdjustConfig::setupAndSaveTrackIDValue("abc");
    EXPECT_EQ(VXRAdjustConfig::getCurrentTrackIDValue(), std::optional<std::string>("abc"));
    // The empty text and the absent value are both rejected, with one log line each.
    for (const auto& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
        VXRAdjustConfig::setupAndSaveTrackIDValue(value);
    }
    EXPECT_EQ(log.linesContaining("Invalid TrackIDValue").size(), 2u);
    EXPECT_EQ(VXRAdjustConfig::getCurrentTrackIDValue(), std::optional<std::string>("abc"));
}

TEST_F(AttributionTest, TheStoredTrackIdGoesWithEverySessionReport) {
    struct TrackCase {
        const char* what;
        std::optional<std::string> stored;
        bool attached;
    };
    // Each case resets Adjust and the recorder, so the session report checked is the first call of
    // a fresh launch.
    for (const auto& c : std::vector<TrackCase>{
             {"value", "abc", true}, {"empty", "", false}, {"none", std::nullopt, false}}) {
        SCOPED_TRACE(c.what);
        Adjust::shared().resetForTesting();
        m_sink->recorder()->clear();
        Adjust::shared().setSink(m_sink);
        auto& defaults = *m_defaults;
        if (c.stored) {
            defaults.setString(*c.stored, VXRAdjustConfig::kStorageKey);
        } else {
            defaults.removeObject(VXRAdjustConfig::kStorageKey);
        }
        // load reads the stored value from the defaults the fixture installed. The session report
        // carries session.ldtrackid only for a non-empty value.
        VXRAdjustConfig::load();
        Adjust::shared().appDidLaunch({"app", "production", 3, {}});
        const auto calls = m_sink->recorder()->calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().name, "session");
        EXPECT_EQ(calls.front().parameters.count("session.ldtrackid"), c.attached ? 1u : 0u);
    }
}

TEST(VXRMopubNetworkNameMapperTest, BothTablesAreWholeAndAnythingElseIsUnknown) {
    // Table sizes: 28 keys, 73 distinct classes and 21 optimizer classes. Adding or dropping an
    // entry changes one of them.
    EXPECT_EQ(VXRMopubNetworkNameMapper::adjustKeyCount(), 28u);
    // 73 distinct adapter classes: a name listed under two keys would count once.
    EXPECT_EQ(VXRMopubNetworkNameMapper::adjustClassCount(), 73u);
    EXPECT_EQ(VXRMopubNetworkNameMapper::optimizerClassCount(), 21u);
    // The two tables are looked up independently: a name can be known to one and unknown to the
    // other, and unlisted or empty names give unknown in both.
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"MPYahooRewardedVideoCustomEvent", "flurry", "unknown"},
        {"MPUnityAdsRewardedVideoCustomEvent", "applifier", "unknown"},
        {"MPHTMLBannerCustomEvent", "mopub_html", "marketplace"},
        {"MPMRAIDBannerCustomEvent", "mopub_mraid", "marketplace"},
        {"MPMillennialBannerCustomEvent", "millennial", "mmedia"},
        {"MPAdMarvelBannerCustomEvent", "unknown", "admarvel"},
        {"MPVungleVideoCustomEvent", "vungle", "unknown"},
        {"NotAnAdapter", "unknown", "unknown"},
        {"", "unknown", "unknown"},
    };
    for (const auto& [name, adjust, optimizer] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(VXRMopubNetworkNameMapper::networkKeyForAdjustWithClassName(name), adjust);
        EXPECT_EQ(VXRMopubNetworkNameMapper::networkKeyForOptimizerWithClassName(name), optimizer);
    }
}

TEST(AdjustAnalyticsTrackerTest, NumbersAreTheirShortestDecimalText) {
    // Shortest decimal text: 5 has no trailing zeros, 4.99 has no rounding noise, and every digit
    // of 1700000000.5 is kept.
    EXPECT_EQ(AdjustAnalyticsTracker::numberText(5), "5");
    EXPECT_EQ(AdjustAnalyticsTracker::numberText(4.99), "4.99");
    EXPECT_EQ(AdjustAnalyticsTracker::numberText(1700000000.5), "1700000000.5");
    // Type 4 is reward_video, and an unmapped number gives unknown.
    EXPECT_EQ(AdjustAnalyticsTracker::adTypeWord(4), "reward_video");
    EXPECT_EQ(AdjustAnalyticsTracker::adTypeWord(9), "unknown");
}

} // namespace
