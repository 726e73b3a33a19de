/*
 * Tests when the KGBadgeBulletin singleton marks the More page's badge active. The inputs are the
 * rules archived under the page's badges URL, the page's renewed flag, the server-detected country
 * and a fake clock. Each helper that changes an input waits for the bulletin's configuration
 * before reading it. setRenewed(false) stands for the user viewing the page. That view writes
 * KGLastBadgeShow and KGNextBadgeShow, which gate later shows by interval and by activation date.
 */
#include "promotion/wall/KGBadgeBulletin.h"
#include "promotion/wall/KGPageExpert.h"
#include "tests/promotion/wall/WallTestSupport.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// One day in seconds; kgBadgeTestDays(2.1) is the start plus 181440 s.
constexpr double kBadgeTestDay = 24 * 3600;
/// 2026-06-01, after every activation date below except the late one.
const base::Date kBadgeTestStart(1'780'272'000);

base::Date kgBadgeTestDays(double days) {
    return base::Date(kBadgeTestStart.secondsSince1970 + days * kBadgeTestDay);
}

class WallBadgeTest : public walltest::WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        // The clock returns m_now, which is atomic because the bulletin's callback may read it
        // while the test writes it.
        bulletin().setClock([this] { return m_now.load(); });
        // The bulletin is made (and evaluates once) before the case sets anything up.
        bulletin().waitForConfiguration();
    }
    void TearDown() override {
        // The clock callback captures this fixture, so it is cleared before the fixture goes; test
        // badges are switched off as well.
        bulletin().setClock(nullptr);
        bulletin().setTestBadges(false);
        WallFixture::TearDown();
    }

    static KGBadgeBulletin& bulletin() { return KGBadgeBulletin::instance(); }

    // Primes the More cache and stores the rules as the badges archive at that page's internal
    // URL.
    void setBadges(const json& rules) {
        const auto cache = KGCacheManager::instance().primeCacheForKey("More");
        ASSERT_FALSE(cache->addArchive(KGPageExpert::instance().internalURLForPage("More", "badges"),
                                      kKGBadgesInfoArchive, rules));
    }

    // Delay and interval are in days; the one badge includes every country ("WW") and is active
    // from its activation date.
    static json rules(double delay, double interval, json denied = json::array(),
                      std::string activation = "2026-01-01") {
        return {
            {"badgesDelay", delay},
            {"badgesInterval", interval},
            {"badgesDeniedCountries", std::move(denied)},
            {"allBadges",
             {{"spring",
               {{"activation_date", activation}, {"countries", {"WW"}}, {"type", "include"}}}}}};
    }

    /// The page's flag changes at the current test time (the bulletin re-evaluates).
    void setRenewed(bool renewed) {
        KGPageObserver::observerForPage("More")->setPageRenewed(renewed);
        bulletin().waitForConfiguration();
    }

    // Moves the clock, asks for a new configuration and waits for it, so the read sees the
    // evaluation made at that time.
    bool shownAt(double days) {
        m_now = kgBadgeTestDays(days);
        bulletin().configureBadge();
        bulletin().waitForConfiguration();
        return bulletin().isBadgeActive();
    }

    std::atomic<base::Date> m_now{kBadgeTestStart};
};

TEST_F(WallBadgeTest, TheFirstBadgeWaitsForTheDelay) {
    setBadges(rules(2, 1));
    setRenewed(true);
    // With a two-day delay the badge stays off at day 0 and at day 1.9, and shows at day 2.1.
    EXPECT_FALSE(shownAt(0));
    EXPECT_FALSE(shownAt(1.9));
    EXPECT_TRUE(shownAt(2.1));
}

TEST_F(WallBadgeTest, NoDelayShowsAtOnceAndDeniedCountriesNeverSeeIt) {
    setBadges(rules(0, 1));
    setRenewed(true);
    EXPECT_TRUE(shownAt(0));
    setBadges(rules(0, 1, json{"WW"}));
    EXPECT_FALSE(shownAt(0.1));
    setBadges(rules(0, 1, json::array(), "2026-07-01"));
    EXPECT_FALSE(shownAt(0.2)) << "a badge activated in the future";
}

TEST_F(WallBadgeTest, ViewingThePageStartsTheIntervalAndOnlyNewerBadgesShowAgain) {
    setBadges(rules(0, 3));
    setRenewed(true);
    ASSERT_TRUE(shownAt(0));
    // The clock is set before the view, so the show is recorded at day 1 and the next allowed one
    // at day 1 + 3 = day 4.
    m_now = kgBadgeTestDays(1);
    setRenewed(false);
    EXPECT_FALSE(shownAt(1)) << "the user opened the page";
    EXPECT_EQ(KGConfig::instance().objectForKey("KGLastBadgeShow").asDate(), kgBadgeTestDays(1));
    EXPECT_EQ(KGConfig::instance().objectForKey("KGNextBadgeShow").asDate(), kgBadgeTestDays(4));

    setRenewed(true);
    EXPECT_FALSE(shownAt(2)) << "inside the interval";
    // Past day 4 the interval is over, but the badge is no newer than the last show.
    EXPECT_FALSE(shownAt(5)) << "the only badge was activated before the last show";
    setBadges(rules(0, 3, json::array(), "2026-06-03"));
    EXPECT_TRUE(shownAt(5.5));

    // With test badges on, the badge stays active even after the page is viewed, and it reports
    // itself hidden.
    bulletin().setTestBadges(true);
    setRenewed(false);
    EXPECT_TRUE(shownAt(6)) << "test badges are always active";
    EXPECT_TRUE(bulletin().badgeHidden());
}

TEST_F(WallBadgeTest, IncludeAndExcludeRulesLookAtTheServersCountry) {
    struct Case {
        std::string type;
        std::string country;
        bool shown;
    };
    setRenewed(true);
    double day = 0;
    // Exclude DE shows only for FR and include DE shows only for DE; the clock moves 0.1 day per
    // case so each one is a fresh evaluation.
    for (const auto& item : std::vector<Case>{{"exclude", "DE", false},
                                              {"exclude", "FR", true},
                                              {"include", "DE", true},
                                              {"include", "FR", false}}) {
        SCOPED_TRACE(item.type + " " + item.country);
        auto badges = rules(0, 0);
        badges["allBadges"]["spring"]["type"] = item.type;
        badges["allBadges"]["spring"]["countries"] = json{"DE"};
        setBadges(badges);
        KGConfig::instance().setServerDetectedCountryCode(item.country);
        EXPECT_EQ(shownAt(day += 0.1), item.shown);
    }
}

TEST_F(WallBadgeTest, DownloadedDaysAreClampedSoTheConfigurationStaysWritable) {
    auto& config = KGConfig::instance();
    const double year = 365;
    const auto next = [&config] { return config.objectForKey("KGNextBadgeShow").asDate(); };
    // A 20000-day delay and a 1e300-day interval are clamped to one year, so the next show is the
    // start plus 365 days.
    setBadges(rules(20000, 1e300));
    setRenewed(true);
    EXPECT_FALSE(shownAt(0));
    EXPECT_EQ(next(), kgBadgeTestDays(year));

    setBadges(rules(0, 1e300));
    // Brings the next show back to day 0 so the badge can show at day 1.
    config.setObject("KGNextBadgeShow", base::Value(kgBadgeTestDays(0)));
    ASSERT_TRUE(shownAt(1));
    m_now = kgBadgeTestDays(2);
    setRenewed(false);
    EXPECT_EQ(next(), kgBadgeTestDays(2 + year));
    // Rereads the stored configuration, so the clamped date must have been written out.
    config.reload();
    EXPECT_EQ(next(), kgBadgeTestDays(2 + year)) << "what was stored reached the file";

    // A later activation lets the badge qualify again after the day 2 view, and a negative
    // interval puts the next show at the view itself, day 4.
    setBadges(rules(0, -5, json::array(), "2026-06-04"));
    setRenewed(true);
    config.setObject("KGNextBadgeShow", base::Value(kgBadgeTestDays(0)));
    ASSERT_TRUE(shownAt(3));
    m_now = kgBadgeTestDays(4);
    setRenewed(false);
    EXPECT_EQ(next(), kgBadgeTestDays(4)) << "a negative interval is none";
}

TEST_F(WallBadgeTest, AnObserverWithoutPageFollowsEveryPage) {
    // The empty key follows every page, and observerForPage returns the same observer for the same
    // key.
    const auto every = KGPageObserver::observerForPage("");
    const auto more = KGPageObserver::observerForPage("More");
    EXPECT_EQ(KGPageObserver::observerForPage(""), every) << "one observer per key";
    more->setPageRenewed(false);
    const auto post = [](std::string_view name, const std::string& page) {
        kgKitegridCenter().post(name, nullptr, {{std::string(KGKitegridPageKey), page}});
    };
    post(KGKitegridPageWasUpdatedNotification, "Help");
    EXPECT_TRUE(every->isPageRenewed());
    EXPECT_FALSE(more->isPageRenewed()) << "another page";
    post(KGKitegridPageWasViewedNotification, "Help");
    EXPECT_FALSE(every->isPageRenewed());
    post(KGKitegridPageWasUpdatedNotification, "More");
    EXPECT_TRUE(every->isPageRenewed());
    EXPECT_TRUE(more->isPageRenewed());
    // Waits for any evaluation the flag changes started, so none is still running at teardown.
    bulletin().waitForConfiguration();
}

} // namespace
