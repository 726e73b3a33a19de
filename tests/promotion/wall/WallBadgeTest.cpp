#include "promotion/wall/KGBadgeBulletin.h"
#include "promotion/wall/KGPageExpert.h"
#include "tests/promotion/wall/WallTestSupport.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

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
        bulletin().setClock([this] { return m_now.load(); });
        // The bulletin is made (and evaluates once) before the case sets anything up.
        bulletin().waitForConfiguration();
    }
    void TearDown() override {
        bulletin().setClock(nullptr);
        bulletin().setTestBadges(false);
        WallFixture::TearDown();
    }

    static KGBadgeBulletin& bulletin() { return KGBadgeBulletin::instance(); }

    void setBadges(const json& rules) {
        const auto cache = KGCacheManager::instance().primeCacheForKey("More");
        ASSERT_TRUE(cache->addArchive(KGPageExpert::instance().internalURLForPage("More", "badges"),
                                      kKGBadgesInfoArchive, rules));
    }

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
    m_now = kgBadgeTestDays(1);
    setRenewed(false);
    EXPECT_FALSE(shownAt(1)) << "the user opened the page";
    EXPECT_EQ(KGConfig::instance().objectForKey("KGLastBadgeShow").asDate(), kgBadgeTestDays(1));
    EXPECT_EQ(KGConfig::instance().objectForKey("KGNextBadgeShow").asDate(), kgBadgeTestDays(4));

    setRenewed(true);
    EXPECT_FALSE(shownAt(2)) << "inside the interval";
    EXPECT_FALSE(shownAt(5)) << "the only badge was activated before the last show";
    setBadges(rules(0, 3, json::array(), "2026-06-03"));
    EXPECT_TRUE(shownAt(5.5));

    bulletin().setTestBadges(true);
    setRenewed(false);
    EXPECT_TRUE(shownAt(6)) << "test badges are always active";
    EXPECT_TRUE(bulletin().badgeHidden());
}

} // namespace
