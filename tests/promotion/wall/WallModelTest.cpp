/*
 * Tests the wall's model types, built from JSON without throwing. Only declared keys of the right
 * type are kept. Versions compare as numbers, and slot filters judge a fixed set of device facts.
 * KGKitegridInfo prepares banner lists by language, release hold and installed apps. Pictures are
 * picked by numeric width, store links get affiliate markers, and banners open only allowed URLs.
 * RecordingRoad stands in as the shared KGURLRoad, so installed-app checks read a test set and
 * every opened URL is recorded. The tests end with badge dates and carousel metrics.
 */
#include "analytics/ALAffiliateLink.h"
#include "promotion/wall/KGBannerMetrics.h"
#include "promotion/wall/KGModel.h"
#include "promotion/wall/KGSlotFilter.h"
#include "tests/promotion/wall/WallTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using nlohmann::json;

/// A road on which the given schemes are "installed" and every opened URL is recorded.
struct RecordingRoad {
    std::set<std::string> installed;
    std::vector<std::string> opened;

    // The lambdas capture `this`, so the RecordingRoad must outlive the road installed with
    // setShared; each test keeps it for its whole body.
    KGURLRoad road() {
        KGURLRoad made;
        made.canOpenURL = [this](const std::string& url) {
            // The scheme is the text before "://"; a URL without it is looked up whole, because
            // substr then takes everything.
            return installed.count(url.substr(0, url.find("://"))) > 0;
        };
        made.openURL = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        return made;
    }
};

json banner(const std::string& id, const std::string& type, const std::string& scheme = "") {
    return {{"banner_id", id}, {"type", type}, {"app_schema", scheme}};
}

class WallModelTest : public walltest::WallFixture {};

TEST_F(WallModelTest, ValuesOfTheWrongTypeAreLeftOutWithOneLogLine) {
    walltest::WallLogCapture log;
    // The number, the non-dictionary picture set and the undeclared key are all left out, yet only
    // one log line is written for the whole object.
    KGBanner made(json{
        {"banner_id", 42}, {"name", "Kept"}, {"images_set", "not a dictionary"}, {"extra", 1}});
    EXPECT_FALSE(made.text("banner_id"));
    EXPECT_FALSE(made.has("images_set"));
    EXPECT_EQ(made.keys(), std::vector<std::string>{"name"});
    EXPECT_FALSE(made.has("extra")) << "undeclared keys are not visible";
    EXPECT_EQ(log.count("KGBanner"), 1u);

    made.set("banner_id", "b1");
    EXPECT_EQ(made.bannerId(), "b1");
    // Setting a wrong type removes the existing key instead of keeping the old value. Setting an
    // undeclared key is ignored, leaving only "name".
    made.set("banner_id", 7);
    EXPECT_FALSE(made.has("banner_id")) << "a wrong type removes the key";
    made.set("undeclared", "x");
    EXPECT_EQ(made.count(), 1u);

    // Not a dictionary at all: an empty object, nothing thrown.
    EXPECT_EQ(KGBanner(json::array({1, 2})).count(), 0u);
    EXPECT_EQ(KGKitegridInfo::kitegridInfoFromSource(json("text")), nullptr);
}

TEST_F(WallModelTest, VersionsCompareByNumbersAndFiltersFollowTheirConditions) {
    // Missing parts count as zero, and parts compare as numbers: 10 ranks above 9, and "9.5" below
    // "10". "2b.x" ranks equal to "2".
    EXPECT_EQ(KGVersion("1.0").compare(KGVersion("1.0.0")), 0);
    EXPECT_EQ(KGVersion("1.10").compare(KGVersion("1.9")), 1);
    EXPECT_EQ(KGVersion("9.5").compare(KGVersion("10")), -1);
    EXPECT_EQ(KGVersion("2b.x").compare(KGVersion("2")), 0);

    // The facts are OS 9.0, model iPhone8,1 and no force touch. With ">=", values 8.0 and 9.0
    // permit, but 9.0 and 9.1 do not. Device models compare without regard to case.
    const KGFilterFacts facts{"9.0", "iPhone8,1", false};
    struct Case {
        json filter;
        bool permits;
    };
    const std::vector<Case> cases = {
        {{{"type", "osTargetVersions"}, {"condition", ">="}, {"values", {"8.0", "9.0"}}}, true},
        {{{"type", "osTargetVersions"}, {"condition", ">="}, {"values", {"9.0", "9.1"}}}, false},
        {{{"type", "osTargetVersions"}, {"condition", "<"}, {"values", {"10"}}}, true},
        {{{"type", "osTargetVersions"}, {"condition", "="}, {"values", {"9.0"}}}, false},
        {{{"type", "sdkVersion"}, {"condition", "in"}, {"values", {"1.0.79", "1.0.80"}}}, true},
        {{{"type", "sdkVersion"}, {"condition", "not-in"}, {"values", {"1.0.79", "1.0.80"}}},
         false},
        {{{"type", "deviceModel"}, {"condition", "not-in"}, {"values", {"IPHONE8,1"}}}, false},
        {{{"type", "deviceModel"}, {"condition", "in"}, {"values", {"iphone8,1"}}}, true},
        {{{"type", "isForceTouch"}, {"enabled", true}}, false},
        {{{"type", "isForceTouch"}}, true},
    };
    for (const auto& item : cases) {
        const auto filter = KGSlotFilter::make(item.filter);
        ASSERT_NE(filter, nullptr) << item.filter.dump();
        EXPECT_EQ(filter->isPermitting(facts), item.permits) << item.filter.dump();
    }
    EXPECT_EQ(KGSlotFilter::make(json{{"type", "moonPhase"}}), nullptr);
    // An unknown filter type and a non-object entry are both dropped, so the slot has no filters
    // and stays relevant.
    const KGSlot slot(json{{"filters", {{{"type", "moonPhase"}}, 5}}});
    EXPECT_TRUE(slot.filters().empty());
    EXPECT_TRUE(slot.isRelevant(facts)) << "an unknown filter restricts nothing";
}

TEST_F(WallModelTest, PreparedBannersFollowLanguageReleaseHoldAndInstallation) {
    RecordingRoad road;
    road.installed = {"premiumapp"};
    KGURLRoad::setShared(road.road());
    // The release hold is on, with the latest released version weighted 20500. There are three
    // slots: another publisher's, the publisher's premium slot tied to the "premiumapp" scheme,
    // and the publisher's French-only slot.
    const json document = {
        {"pageNumber", "1"},
        {"publisher", "Vexora"},
        {"holdUntilRelease", true},
        {"latestAppVersion", 20500},
        {"slots",
         {{"premium_with_filters",
           {{{"publisher", "Other"},
             {"banners", {{"en", {{"premium", {banner("o1", "premium")}}}}}}},
            {{"publisher", "Vexora"},
             {"type", "premium"},
             {"app_schema", "premiumapp"},
             {"banners",
              {{"en",
                {{"premium",
                  {banner("u1", "upgrade"), banner("p1", "premium"), banner("p2", "premium")}}}}}}},
            {{"publisher", "Vexora"},
             {"banners", {{"fr", {{"upgrade", banner("f1", "premium")}}}}}}}}}}};
    const auto info = KGKitegridInfo::kitegridInfoFromSource(document);
    ASSERT_NE(info, nullptr);
    std::mt19937 random(7);
    const KGFilterFacts facts{"10.3", "iPhone8,1", false};

    // Version 2.5.1 (20501) is newer than the released one: only the publisher's slots.
    auto lists = info->prepareBanners(&random, "2.5.1", facts);
    ASSERT_EQ(lists.size(), 1u) << "the French-only slot shows nothing to an English user";
    ASSERT_EQ(lists[0].size(), 1u) << "an installed premium slot offers its upgrade banners";
    EXPECT_EQ(lists[0][0]->bannerId(), "u1");

    road.installed.clear();
    KGURLRoad::setShared(road.road());
    lists = info->prepareBanners(&random, "2.5.0", facts);
    // With nothing installed and version 20500 not above the release, both English slots show. The
    // premium slot offers p1 and p2 in an order set by the seeded generator, so they are compared
    // as a set.
    ASSERT_EQ(lists.size(), 2u) << "a released version sees every slot";
    EXPECT_EQ(lists[0][0]->bannerId(), "o1");
    std::set<std::string> premium;
    for (const auto& item : lists[1]) {
        premium.insert(item->bannerId());
    }
    EXPECT_EQ(premium, (std::set<std::string>{"p1", "p2"}));

    m_environment.set("LANGUAGE", "fr").set("LC_ALL", "fr_FR.UTF-8");
    lists = info->prepareBanners(&random, "2.5.0", facts);
    // The two slots with no French banners fall back to their English lists, and the French-only
    // slot now gives f1.
    ASSERT_EQ(lists.size(), 3u) << "French: the English lists serve where French has none";
    EXPECT_EQ(lists[2][0]->bannerId(), "f1");
    EXPECT_EQ(KGKitegridInfo::getVersionWeight("2.5.1"), 20501);
    EXPECT_EQ(KGKitegridInfo::getVersionWeight("3"), 30000);
    EXPECT_EQ(KGKitegridInfo::getVersionWeight(""), 0);
}

TEST_F(WallModelTest, PicturesAreChosenByWidthAsANumber) {
    const KGBanner made(json{{"images_set",
                              {{"1242x2208", "https://p/large.png"},
                               {"640x1136", "https://p/medium.png"},
                               {"320x568", "https://p/small.png"},
                               {"bad", 5}}}});
    // As text, "1242x2208" sorts first and would be taken for a 600-pixel banner.
    EXPECT_EQ(made.imageURLStringForWidth(600), "https://p/medium.png");
    EXPECT_EQ(made.imageURLStringForWidth(300), "https://p/small.png");
    EXPECT_EQ(made.imageURLStringForWidth(5000), "https://p/large.png")
        << "none wide enough: the widest";
    EXPECT_EQ(KGBanner(json::object()).imageURLStringForWidth(100), "");
    // 375-point phone at 2x: the banner is 225 points, 450 pixels.
    EXPECT_EQ(made.actualImageURLString(), "https://p/medium.png");
}

TEST_F(WallModelTest, StoreLinksGetTheirAffiliateParametersAndLaunchOpensOnlyHttps) {
    KGAffiliateTable table;
    table.emplace("WW", KGAffiliate(json{{"partner_marker", "at=1"}}));
    table.emplace("DE", KGAffiliate(json{{"partner_marker", "at=2"}, {"country_marker", "de"}}));
    // With no country set, the "WW" entry's marker is appended. A link that already has a
    // partnerId, or one off the store host, is left as it is.
    const std::string link = "https://itunes.apple.com/app/sample/id123?mt=8";
    EXPECT_EQ(KGAffiliate::processITunesURL(link, table),
              "https://itunes.apple.com/app/sample/id123?mt=8&at=1");
    EXPECT_EQ(KGAffiliate::processITunesURL(link + "&partnerId=9", table), link + "&partnerId=9");
    EXPECT_EQ(KGAffiliate::processITunesURL("https://example.com/app/x", table),
              "https://example.com/app/x");
    KGConfig::instance().setServerDetectedCountryCode("DE");
    // With the server country "DE", that country's marker becomes a path segment, the app slug is
    // dropped and that entry's partner marker is used.
    EXPECT_EQ(KGAffiliate::processITunesURL(link, table),
              "https://itunes.apple.com/de/app/id123?mt=8&at=2");
    EXPECT_EQ(KGAffiliate::extractAppIdFromURL("itms-apps://itunes.apple.com/app/id555"), "id555");

    RecordingRoad road;
    road.installed = {"mine"};
    KGURLRoad::setShared(road.road());
    // An installed scheme is opened in place of the store link, and an itms-apps link is rewritten
    // to https on the current store host.
    KGBanner(json{{"app_schema", "mine"}, {"app_url", link}}).launch();
    KGBanner(json{{"app_url", "itms-apps://itunes.apple.com/app/id7"}}).launch();
    // None of these opens anything: file, javascript, plain http, sms and the empty string, with a
    // scheme that is not installed.
    for (const auto* unsafe : {"file:///etc/passwd", "javascript:alert(1)",
                               "http://itunes.apple.com/app/id1", "sms:123", ""}) {
        KGBanner(json{{"app_url", unsafe}, {"app_schema", "notinstalled"}}).launch();
    }
    // The store's link is opened on the store host the application's store hooks know.
    const auto storeHost = ALAffiliateLink::storeHost();
    ALAffiliateLink::setStoreHost("store.example");
    KGBanner(json{{"app_url", "HTTPS://itunes.apple.com/app/id8"}}).launch();
    ALAffiliateLink::setStoreHost("");
    KGBanner(json{{"app_url", "https://itunes.apple.com/app/id9"}}).launch();
    // The original store host is put back so that later tests see it unchanged.
    ALAffiliateLink::setStoreHost(storeHost);
    EXPECT_EQ(road.opened,
              (std::vector<std::string>{"mine://", "https://" + storeHost + "/app/id7",
                                        "https://store.example/app/id8",
                                        "https://itunes.apple.com/app/id9"}));
}

TEST_F(WallModelTest, BannersSourceNeverShowsAnEmptyCarouselOnlyBecauseEverythingIsInstalled) {
    RecordingRoad road;
    road.installed = {"a", "b"};
    KGURLRoad::setShared(road.road());
    // The schemes "a" and "b" are installed, so banners 1 and 2 point at installed apps while 3
    // and 4 do not.
    const KGBannerList banners = {
        KGBanner::make(banner("1", "premium", "a")), KGBanner::make(banner("2", "upgrade", "b")),
        KGBanner::make(banner("3", "other", "c")), KGBanner::make(banner("4", "premium", "d"))};
    EXPECT_EQ(KGBannersSource(banners, true).filterActualBanners().size(), 1u);
    EXPECT_EQ(KGBannersSource(banners, false).filterActualBanners().size(), 3u);
    road.installed = {"a", "b", "d"};
    KGURLRoad::setShared(road.road());
    // Once "d" is installed too, the true-flag source still yields three banners rather than an
    // empty list.
    EXPECT_EQ(KGBannersSource(banners, true).filterActualBanners().size(), 3u);
}

TEST_F(WallModelTest, BadgeDatesAreUTCDaysWhateverTheTimeZone) {
    // A zone far ahead of UTC makes a local-midnight reading differ from the expected UTC-midnight
    // seconds. tzset applies the change, and the end of the test restores the zone.
    m_environment.set("TZ", "Pacific/Kiritimati");
    tzset();
    const KGBadge badge(json{{"activation_date", "2026-01-01"}, {"type", "include"}});
    ASSERT_TRUE(badge.dateOfActivation());
    EXPECT_EQ(badge.dateOfActivation()->secondsSince1970, 1'767'225'600.0);
    EXPECT_EQ(badge.includeExcludeType(), 0);
    EXPECT_FALSE(KGBadge(json{{"activation_date", "01/01/2026"}}).dateOfActivation());
    m_environment.unset("TZ");
    tzset();
}

TEST_F(WallModelTest, BannerMetricsScaleTheDesignToTheContainer) {
    struct Case {
        gfx::Size container;
        gfx::Size banner;
        double bottom;
    };
    const auto phone = KGPrimaryBannerMetrics::iphone6Metrics();
    // Each container scales the phone design's 225 by 400 banner with its shape kept within
    // rounding, for example 169 by 300 in a 500-point-high container.
    for (const auto& item : std::vector<Case>{{{375, 667}, {225, 400}, 110},
                                              {{667, 375}, {146, 260}, 33},
                                              {{375, 500}, {169, 300}, 82},
                                              {{200, 667}, {148, 263}, 166}}) {
        const KGBannerMetrics metrics(phone, item.container);
        EXPECT_EQ(metrics.bannerSize(), item.banner)
            << item.container.width << "x" << item.container.height;
        EXPECT_EQ(metrics.carouselBottomSpace(), item.bottom);
    }
    const KGBannerMetrics pad(KGPrimaryBannerMetrics::ipadMetrics(), {1024, 768});
    EXPECT_EQ(pad.bannerSize(), (gfx::Size{350, 618}));
    EXPECT_EQ(pad.carouselBottomSpace(), 50);
}

} // namespace
