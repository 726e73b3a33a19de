/*
 * Tests KGConfig, which keeps a writable copy of the bundle's settings, and KGBundle's choice of
 * language. A newer bundle copy must bring changed and new settings while keeping the values the
 * wall stored itself. The download flag is kept only while the SDK key and its partner are both
 * set, in a keychain file that does not contain the SDK key's text. Language and country codes
 * come from LANGUAGE and LC_ALL and always have a real value. The tests also cover index clamping,
 * screen strings, values a property list cannot hold, and falling back from a regional language.
 */
#include "platform/kit/DeviceProfile.h"
#include "promotion/wall/KGBundle.h"
#include "promotion/wall/KGPageExpert.h"
#include "tests/promotion/wall/WallTestSupport.h"

#include <gtest/gtest.h>

namespace {

class WallConfigTest : public walltest::WallFixture {};

TEST_F(WallConfigTest, ANewerBundleCopyReachesTheWritableCopyAndStoredValuesAreKept) {
    auto& config = KGConfig::instance();
    EXPECT_TRUE(base::Files::isRegularFile(config.configPath()))
        << "the bundle copy is copied on first use";
    EXPECT_EQ(config.kitegridPages(), (std::vector<std::string>{"More", "Help"}));
    // These stored values are written out before the bundle changes, so the reload below has both
    // sides to merge.
    config.setObject("kgPrimeCacheID_More", base::Value(3));
    config.setObject("KGPageRenewed_More", base::Value(true));
    config.setObject(KGConfig::kServerCountryKey, base::Value("DE"));
    config.synchronize();

    // The newer bundle drops "Help", adds KGDefaultBannerIndex and sets kgPrimeCacheID_More to 1.
    // After reloading, the first two take effect but the stored 3 wins over the bundle's 1.
    auto newer = defaultBundleConfig();
    newer["KGPages"] = base::Value(base::Value::Array{base::Value("More")});
    newer["KGDefaultBannerIndex"] = base::Value(2);
    newer["kgPrimeCacheID_More"] = base::Value(1);
    writeBundleConfig(newer);
    config.reload();

    EXPECT_EQ(config.kitegridPages(), std::vector<std::string>{"More"})
        << "a changed setting arrives";
    EXPECT_EQ(config.defaultBannerIndex(), 2) << "a new key arrives";
    EXPECT_EQ(config.objectForKey("kgPrimeCacheID_More").asInteger(), 3)
        << "what the wall stored stays";
    EXPECT_EQ(config.objectForKey("KGPageRenewed_More").asBool(), true);
    EXPECT_EQ(config.serverDetectedCountryCode(), "DE");
}

TEST_F(WallConfigTest, TheDownloadFlagStoresWhatItIsGivenUnderTheKeysDigest) {
    auto& config = KGConfig::instance();
    EXPECT_FALSE(config.isDownloadReported());
    config.setIsDownloadReported(true);
    EXPECT_FALSE(config.isDownloadReported()) << "without an SDK key there is no flag to keep";
    // The third and fourth reopen strings act as a key pair here. With both set, the flag can be
    // stored, and later stored as false.
    reopen({"", "", "secret-sdk", "0123456789abcdef", "", ""});
    config.setIsDownloadReported(true);
    EXPECT_TRUE(config.isDownloadReported());
    config.setIsDownloadReported(false);
    EXPECT_FALSE(config.isDownloadReported()) << "NO is stored as NO";

    const auto keychain =
        base::Files::readFile(base::AppFolders::library() / "Kitegrid-Keychain.plist");
    ASSERT_TRUE(keychain);
    // The SDK key's text must not appear in the keychain file; the flag is filed under its digest.
    EXPECT_EQ(std::string(keychain->begin(), keychain->end()).find("secret-sdk"),
              std::string::npos);
    EXPECT_TRUE(config.hasApplicationCodes());
    reopen({"", "", "secret-sdk", "", "", ""});
    EXPECT_FALSE(config.hasApplicationCodes()) << "half a key pair is no key pair";
}

TEST_F(WallConfigTest, LocaleFactsNeverGiveAPlaceholder) {
    auto& config = KGConfig::instance();
    struct Case {
        const char* language;
        const char* locale;
        const char* code;
        const char* country;
    };
    // Both "_" and "-" separators work. Traditional Chinese gets "zt", distinct from "zh". An
    // empty language with the C locale gives "en" and "WW".
    for (const auto& item : std::vector<Case>{{"zh_TW", "zh_TW.UTF-8", "zt", "TW"},
                                              {"zh_CN", "zh_CN.UTF-8", "zh", "CN"},
                                              {"en-GB", "en_GB.UTF-8", "en", "GB"},
                                              {"pt_BR", "pt_BR.UTF-8", "pt", "BR"},
                                              {"", "C", "en", "WW"}}) {
        m_environment.set("LANGUAGE", item.language).set("LC_ALL", item.locale);
        EXPECT_EQ(config.language(), item.code) << item.language;
        EXPECT_EQ(config.countryCode(), item.country) << item.locale;
    }
    // The slashes and dots in the SDK key are percent-encoded, so the key stays a single path
    // segment. The country and language come from the C locale left by the last case.
    reopen({"https://content.example/", "", "sdk/../key", "0123456789abcdef", "", ""});
    const auto more = KGPageExpert::instance().externalURLForPage("More");
    EXPECT_EQ(more, "https://content.example/kitegrids/live/sdk%2F..%2Fkey/WW.data#en");
    EXPECT_EQ(more.find("(null)"), std::string::npos);

    config.setServerDetectedCountryCode("XX");
    // "XX" falls back to the device's own country, which is "WW" under the C locale still in
    // force.
    EXPECT_EQ(config.serverDetectedCountryCode(), "WW") << "XX means: the device's country";
    config.setServerDetectedCountryCode("");
    config.setServerDetectedCountryCode("../etc");
    // Neither the empty value nor the path-like one shows through; reading still gives "WW".
    EXPECT_EQ(config.serverDetectedCountryCode(), "WW");
}

TEST_F(WallConfigTest, DefaultIndexesAreClampedAndScreenStringsAreWholeNumbers) {
    auto& config = KGConfig::instance();
    // With two pages, only indexes 0 and 1 are valid. An index of 5 becomes 0 rather than the last
    // page, and -1 also becomes 0.
    for (const auto& [stored, expected] :
         std::vector<std::pair<int, int>>{{5, 0}, {-1, 0}, {1, 1}}) {
        config.setObject(KGConfig::kDefaultPageIndexKey, base::Value(stored));
        EXPECT_EQ(config.defaultPageIndex(), expected) << stored;
    }
    config.setObject(KGConfig::kDefaultBannerIndexKey, base::Value(-3));
    EXPECT_EQ(config.defaultBannerIndex(), 0);
    // The 667-point phone profile is 375 by 667 points at scale 2, so its native screen is 750 by
    // 1334 pixels.
    kit::DeviceProfile::setActive(*kit::DeviceProfile::named("phone-667"));
    EXPECT_EQ(kg_screenString(), "375x667@2x");
    EXPECT_EQ(kg_nativeScreenString(), "750x1334@2x");
}

TEST_F(WallConfigTest, OneValueAPropertyListCannotHoldNeverBlocksTheRest) {
    auto& config = KGConfig::instance();
    walltest::WallLogCapture log;
    // 20,000 days from now: past what a property list's dates reach.
    config.setObject("KGNextBadgeShow", base::Value(base::Date(1'780'000'000 + 20000.0 * 86400)));
    config.setObject("kgPrimeCacheID_More", base::Value(7));
    // Writing still reports success; only the one key that cannot be stored is dropped, with one
    // log line.
    EXPECT_TRUE(config.synchronize());
    EXPECT_EQ(log.count("\"KGNextBadgeShow\" cannot be stored"), 1u);
    config.reload();
    EXPECT_EQ(config.objectForKey("kgPrimeCacheID_More").asInteger(), 7);
    EXPECT_TRUE(config.objectForKey("KGNextBadgeShow").isNull());
    EXPECT_EQ(config.kitegridPages(), (std::vector<std::string>{"More", "Help"}));
}

TEST_F(WallConfigTest, TheBundleFallsBackFromARegionalLanguageToItsLanguage) {
    const auto folder = home() / "Kitegrid";
    base::Files::createDirectories(folder / "localization");
    // Only these four localizations exist, so every chosen language below must be one of them.
    for (const std::string language : {"en", "pt", "zh", "zh-Hant"}) {
        base::Files::writeAtomically(folder / "localization" / (language + ".json"),
                                     std::string_view(R"({"More": "more"})"));
    }
    struct Case {
        const char* preferred;
        std::vector<std::string> allowed;
        const char* chosen;
    };
    // Region subtags are dropped one at a time: "zh-Hant-HK" becomes "zh-Hant". A non-empty
    // allowed list can push the choice further, to "zh" or to "en". Anything unmatched, or empty,
    // ends at "en".
    for (const auto& item : std::vector<Case>{{"pt-BR", {}, "pt"},
                                              {"pt_PT", {}, "pt"},
                                              {"zh-Hant-HK", {}, "zh-Hant"},
                                              {"zh-Hant-HK", {"en", "zh"}, "zh"},
                                              {"pt-BR", {"en"}, "en"},
                                              {"de-AT", {}, "en"},
                                              {"", {}, "en"}}) {
        const KGBundle bundle(folder, item.preferred, item.allowed);
        EXPECT_EQ(bundle.actualLanguage(), item.chosen) << item.preferred;
    }
}

} // namespace
