/*
 * Turns an ad adapter's class name into a network key by looking it up in one of two tables. The
 * attribution table is built from a key-to-classes list, turned around so that each class name
 * points to its key. The optimizer table is built directly from class-to-key pairs. Each table is
 * a function-local static, built on its first lookup. Both lookups use the shared lookUp, which
 * returns kUnknownNetwork for any name a table lacks.
 */
#include "analytics/VXRMopubNetworkNameMapper.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using MapperTable = std::map<std::string, std::string, std::less<>>;

/// Adapter class names by network key, one class per network and format.
const std::vector<std::pair<const char*, std::vector<const char*>>> kMapperAdjustKeys{
    {"lifestreet", {"MPLifeStreetBannerCustomEvent", "MPLifeStreetInterstitialCustomEvent"}},
    {"pubnative", {"MPPubNativeNativeAdAdapter", "MPPubNativeNativeCustomEvent"}},
    {"rubicon", {"MPRubiconBannerCustomEvent", "MPRubiconInterstitialCustomEvent"}},
    {"facebook_live_rail",
     {"MPFacebookLiveRailBannerCustomEvent", "MPFacebookLiveRailInterstitialCustomEvent"}},
    {"facebook",
     {"MPFacebookBannerCustomEvent", "MPFacebookInterstitialCustomEvent",
      "MPFacebookNativeAdAdapter", "MPFacebookNativeCustomEvent"}},
    {"admob",
     {"MPGoogleAdMobBannerCustomEvent", "MPGoogleAdMobInterstitialCustomEvent",
      "MPGoogleAdMobNativeAdAdapter", "MPGoogleAdMobNativeCustomEvent"}},
    {"iad", {"MPIAdBannerCustomEvent", "MPIAdInterstitialCustomEvent"}},
    {"inmobi",
     {"MPInMobiBannerCustomEvent", "MPInMobiInterstitialCustomEvent", "MPInMobiNativeAdAdapter",
      "MPInMobiRewardedVideoCustomEvent", "MPInMobiNativeCustomEvent"}},
    {"amazon", {"MPAmazonBannerCustomEvent", "MPAmazonInterstitialCustomEvent"}},
    {"millennial",
     {"MPMillennialBannerCustomEvent", "MPMillennialInterstitialCustomEvent",
      "MPMillennialNativeAdAdapter", "MPMillennialRewardedVideoCustomEvent",
      "MPMillennialNativeCustomEvent"}},
    {"mopub_html", {"MPHTMLBannerCustomEvent", "MPHTMLInterstitialCustomEvent"}},
    {"mopub_mraid", {"MPMRAIDBannerCustomEvent", "MPMRAIDInterstitialCustomEvent"}},
    {"mopub",
     {"MPMoPubNativeAdAdapter", "MPMoPubRewardedVideoCustomEvent", "MPMoPubNativeCustomEvent",
      "MPMoPubRewardedPlayableCustomEvent"}},
    {"chartboost", {"MPChartboostInterstitialCustomEvent", "MPChartboostRewardedVideoCustomEvent"}},
    {"adcolony", {"MPAdColonyInterstitialCustomEvent", "MPAdColonyRewardedVideoCustomEvent"}},
    {"vungle", {"MPVungleVideoCustomEvent", "MPVungleRewardedVideoCustomEvent"}},
    {"revmob", {"MPRevMobBannerCustomEvent", "MPRevMobInterstitialCustomEvent"}},
    {"inneractive", {"MPInneractiveBannerCustomEvent", "MPInneractiveInterstitialCustomEvent"}},
    {"flurry",
     {"MPFlurryBannerCustomEvent", "MPFlurryInterstitialCustomEvent", "MPYahooNativeAdAdapter",
      "MPYahooRewardedVideoCustomEvent", "MPYahooNativeCustomEvent"}},
    {"appsponsor", {"MPAppSponsorInterstitialCustomEvent"}},
    {"applovin", {"MPAppLovinBannerCustomEvent", "MPAppLovinInterstitialCustomEvent"}},
    {"appsfire", {"MPAppsfireInterstitialCustomEvent"}},
    {"mdotm", {"MPMdotMBannerCustomEvent", "MPMdotMInterstitialCustomEvent"}},
    {"tapsense", {"MPTapSenseInterstitialCustomEvent"}},
    {"tapjoy", {"MPTapjoyRewardedVideoCustomEvent"}},
    {"applifier", {"MPApplifierInterstitialCustomEvent", "MPUnityAdsRewardedVideoCustomEvent"}},
    {"mytarget",
     {"MPMyTargetBannerCustomEvent", "MPMyTargetInterstitialCustomEvent",
      "MPMyTargetNativeAdAdapter", "MPMyTargetRewardedVideoCustomEvent",
      "MPMyTargetNativeCustomEvent"}},
    {"smaato",
     {"MPSmaatoBannerCustomEvent", "MPSmaatoInterstitialCustomEvent", "MPSmaatoNativeCustomEvent",
      "MPSmaatoRewardedVideoCustomEvent", "MPSmaatoNativeAdAdapter"}},
};

// Banner adapters only, mapped straight to their key. A class can get a different key here than in
// the attribution table (MPHTMLBannerCustomEvent gives "marketplace"). Classes listed only here,
// such as MPAdMarvelBannerCustomEvent, give "unknown" from the attribution lookup.
const std::vector<std::pair<const char*, const char*>> kMapperOptimizerKeys{
    {"MPIAdBannerCustomEvent", "iad"},
    {"MPFacebookBannerCustomEvent", "facebook"},
    {"MPAmazonBannerCustomEvent", "amazon"},
    {"MPHTMLBannerCustomEvent", "marketplace"},
    {"MPMRAIDBannerCustomEvent", "marketplace"},
    {"MPGoogleAdMobBannerCustomEvent", "admob"},
    {"MPLifeStreetBannerCustomEvent", "lifestreet"},
    {"MPInMobiBannerCustomEvent", "inmobi"},
    {"MPMillennialBannerCustomEvent", "mmedia"},
    {"MPRubiconBannerCustomEvent", "rubicon"},
    {"MPRevMobBannerCustomEvent", "revmob"},
    {"MPInneractiveBannerCustomEvent", "inneractive"},
    {"MPFlurryBannerCustomEvent", "flurry"},
    {"MPAppLovinBannerCustomEvent", "applovin"},
    {"MPMdotMBannerCustomEvent", "mdotm"},
    {"MPAdMarvelBannerCustomEvent", "admarvel"},
    {"MPGreystripeBannerCustomEvent", "greystripe"},
    {"MPIVengoBannerCustomEvent", "ivengo"},
    {"MPSmaatoBannerCustomEvent", "smaato"},
    {"MPTapjoyBannerCustomEvent", "tapjoy"},
    {"MPMyTargetBannerCustomEvent", "mytarget"},
};

/// Class name to key; a static local, so concurrent first lookups build it once.
const MapperTable& adjustTable() {
    // The immediately invoked lambda fills the map once. A function-local static is initialised
    // only once, even when threads arrive together.
    static const MapperTable table = [] {
        MapperTable built;
        for (const auto& [key, classes] : kMapperAdjustKeys) {
            for (const char* name : classes) {
                // Each class name becomes a key of the map with its network key as the value.
                // emplace does not overwrite, so a class listed under two keys would keep the
                // first.
                built.emplace(name, key);
            }
        }
        return built;
    }();
    return table;
}

const MapperTable& optimizerTable() {
    // Builds the map from the const char* pairs, converting each to strings. If a class name
    // appeared twice, the map's range insert would keep its first entry.
    static const MapperTable table(kMapperOptimizerKeys.begin(), kMapperOptimizerKeys.end());
    return table;
}

std::string lookUp(const MapperTable& table, std::string_view className) {
    // The std::less<> comparator makes find accept the string_view directly, with no std::string
    // built for the lookup.
    const auto found = table.find(className);
    // A name the table lacks gives kUnknownNetwork rather than an empty string. Either way the
    // caller always gets a copy of the key.
    return found == table.end() ? VXRMopubNetworkNameMapper::kUnknownNetwork : found->second;
}

} // namespace

std::string
VXRMopubNetworkNameMapper::networkKeyForAdjustWithClassName(std::string_view className) {
    // The first call builds the attribution table.
    return lookUp(adjustTable(), className);
}

std::string
VXRMopubNetworkNameMapper::networkKeyForOptimizerWithClassName(std::string_view className) {
    // The first call builds the optimizer table.
    return lookUp(optimizerTable(), className);
}

std::size_t VXRMopubNetworkNameMapper::adjustKeyCount() {
    // Counts the entries of the key list, whether or not the table has been built.
    return kMapperAdjustKeys.size();
}

std::size_t VXRMopubNetworkNameMapper::adjustClassCount() {
    // Counts distinct class names in the built table. A name listed twice would make this smaller
    // than the number of names in the list.
    return adjustTable().size();
}

std::size_t VXRMopubNetworkNameMapper::optimizerClassCount() {
    // Counts distinct class names, so the first call builds the table.
    return optimizerTable().size();
}
