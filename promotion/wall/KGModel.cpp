/*
 * Turns the wall's JSON document into typed data objects and implements the behaviour the page
 * needs from them. KGKitegridInfo builds its slots, which build their filters and per-language
 * banner lists, and it also builds a country-keyed affiliate table. prepareBanners then picks and
 * shuffles one banner list per slot. KGBannersSource hands the affiliate table to its banners as a
 * weak link and filters them for display. A banner's launch and installed checks go through the
 * process-wide KGURLRoad, which a mutex guards. Impressions are deduplicated per session through
 * KGKitegrid.
 */
#include "promotion/wall/KGModel.h"

#include "analytics/ALAffiliateLink.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/Application.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/net/Url.h"
#include "platform/sys/DesktopServices.h"
#include "promotion/wall/KGAPIOperation.h"
#include "promotion/wall/KGBannerMetrics.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGKitegrid.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace {

// Log category for the warnings this file writes, such as a banner whose store link fails the
// https check in launch.
constexpr std::string_view kKGModelLog = "promotion.wall.model";

// Each key table names the keys and value types of one object kind and is handed to KGDataObject
// together with the class name.
constexpr std::array kKGBannerKeys = {KGKey{"app_additional_schema", KGValueType::Text},
                                      KGKey{"app_price", KGValueType::Text},
                                      KGKey{"app_schema", KGValueType::Text},
                                      KGKey{"app_url", KGValueType::Text},
                                      KGKey{"banner_id", KGValueType::Text},
                                      KGKey{"description", KGValueType::Text},
                                      KGKey{"images_set", KGValueType::Dictionary},
                                      KGKey{"language_code", KGValueType::Text},
                                      KGKey{"name", KGValueType::Text},
                                      KGKey{"type", KGValueType::Text}};

constexpr std::array kKGSlotKeys = {KGKey{"app_additional_schema", KGValueType::Text},
                                    KGKey{"app_schema", KGValueType::Text},
                                    KGKey{"banners", KGValueType::Dictionary},
                                    KGKey{"filters", KGValueType::List},
                                    KGKey{"publisher", KGValueType::Text},
                                    KGKey{"receiver_app_id", KGValueType::Text},
                                    KGKey{"type", KGValueType::Text}};

constexpr std::array kKGBadgeKeys = {KGKey{"activation_date", KGValueType::Text},
                                     KGKey{"countries", KGValueType::List},
                                     KGKey{"type", KGValueType::Text}};

constexpr std::array kKGBadgesInfoKeys = {KGKey{"allBadges", KGValueType::Dictionary},
                                          KGKey{"badgesDelay", KGValueType::Number},
                                          KGKey{"badgesDeniedCountries", KGValueType::List},
                                          KGKey{"badgesInterval", KGValueType::Number}};

constexpr std::array kKGAffiliateKeys = {KGKey{"country_marker", KGValueType::Text},
                                         KGKey{"partner_marker", KGValueType::Text}};

constexpr std::array kKGPageSourcesKeys = {KGKey{"html", KGValueType::Text},
                                           KGKey{"files", KGValueType::List}};

constexpr std::array kKGKitegridInfoKeys = {KGKey{"activatedBadge", KGValueType::Text},
                                            KGKey{"affiliates", KGValueType::Dictionary},
                                            KGKey{"allBadges", KGValueType::Dictionary},
                                            KGKey{"badgesDelay", KGValueType::Number},
                                            KGKey{"badgesDeniedCountries", KGValueType::List},
                                            KGKey{"badgesInterval", KGValueType::Number},
                                            KGKey{"kitegridTemplate", KGValueType::Text},
                                            KGKey{"currentAppId", KGValueType::Text},
                                            KGKey{"currentCountryCode", KGValueType::Text},
                                            KGKey{"defaultLanguage", KGValueType::Text},
                                            KGKey{"hideInstalledApplications", KGValueType::Number},
                                            KGKey{"holdUntilRelease", KGValueType::Number},
                                            KGKey{"latestAppVersion", KGValueType::Number},
                                            KGKey{"pageNumber", KGValueType::Text},
                                            KGKey{"platform", KGValueType::Text},
                                            KGKey{"publisher", KGValueType::Text},
                                            KGKey{"slots", KGValueType::Dictionary}};

/// A banner dictionary or a list of them.
KGBannerList kgBannersFrom(const nlohmann::json& value) {
    // An object yields one banner and an array yields one per object item, skipping other items.
    // Anything else yields an empty list: [{..}, 3, {..}] gives two banners.
    KGBannerList banners;
    if (value.is_object()) {
        banners.push_back(KGBanner::make(value));
    } else if (value.is_array()) {
        for (const auto& item : value) {
            if (item.is_object()) {
                banners.push_back(KGBanner::make(item));
            }
        }
    }
    return banners;
}

// Case-insensitive substring test. Each char is cast to unsigned char because std::tolower is
// undefined for negative values other than EOF.
bool kgContainsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

std::string kgStoreWebAddress(std::string_view url) {
    // The store's own app links become its web address: the desktop opens https only.
    std::string web(url);
    for (const std::string_view scheme :
         {std::string_view("itms-appss://"), std::string_view("itms-apps://")}) {
        if (url.starts_with(scheme)) {
            web = "https://" + std::string(url.substr(scheme.size()));
            break;
        }
    }
    // The wall's documents name the store's web host; the application's store hooks know the
    // store by the host its configuration names. A link on the one is opened on the other, so
    // that the affiliate road takes it like any store link of the application.
    const std::string wallStore = "https://" + std::string(KGAffiliate::kStoreHost) + "/";
    const auto storeHost = ALAffiliateLink::storeHost();
    if (!storeHost.empty() && storeHost != KGAffiliate::kStoreHost && web.starts_with(wallStore)) {
        web = "https://" + storeHost + "/" + web.substr(wallStore.size());
    }
    return web;
}

} // namespace

// --- URL road -----------------------------------------------------------------------------

namespace {

// Function-local statics are initialised on first use, and C++ makes that first use thread-safe.
// This mutex guards the optional road below.
std::mutex& kgURLRoadMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty means no road is installed, and shared() then builds the desktop road.
std::optional<KGURLRoad>& kgInstalledURLRoad() {
    static std::optional<KGURLRoad> road;
    return road;
}

} // namespace

// Each call builds fresh closures, so there is no state to share between desktop roads.
KGURLRoad KGURLRoad::desktop() {
    KGURLRoad road;
    road.canOpenURL = [](const std::string& url) {
        return sys::DesktopServices::shared()->canOpenURL(url);
    };
    // The application's URL road: the cross-promotion and affiliate hooks see every store link
    // a banner opens, and a link the desktop fails to open is told to the person at its end.
    road.openURL = [](const std::string& url) {
        // openExternalURL is only called on the main thread. The assertion stops a background
        // caller such as a worker that prepares banners.
        TSN_ASSERT_MAIN_THREAD();
        return kit::Application::shared().openExternalURL(url);
    };
    return road;
}

// Returns a copy, so callers invoke the closures without holding the lock, and a concurrent
// setShared does not affect a road already taken.
KGURLRoad KGURLRoad::shared() {
    std::lock_guard lock(kgURLRoadMutex());
    return kgInstalledURLRoad() ? *kgInstalledURLRoad() : desktop();
}

// Passing std::nullopt puts the desktop road back.
void KGURLRoad::setShared(std::optional<KGURLRoad> road) {
    std::lock_guard lock(kgURLRoadMutex());
    kgInstalledURLRoad() = std::move(road);
}

// --- Affiliates ---------------------------------------------------------------------------

KGAffiliate::KGAffiliate(const nlohmann::json& source)
    : KGDataObject("KGAffiliate", kKGAffiliateKeys, source) {}

bool KGAffiliate::isValidITunesURL(std::string_view url) {
    const std::string http = "http://" + std::string(kStoreHost) + "/";
    const std::string https = "https://" + std::string(kStoreHost) + "/";
    const bool prefixed = url.starts_with(http) || url.starts_with(https) ||
                          url.starts_with("itms-apps://") || url.starts_with("itms-appss://");
    return prefixed && kgContainsIgnoringCase(url, "/app/");
}

std::optional<std::string> KGAffiliate::extractAppIdFromURL(std::string_view url) {
    auto rest = url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        const auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::size_t start = 0;
    // The loop ends on the component after the last '/', which is empty for a trailing slash,
    // because that component has no further slash.
    while (start <= rest.size()) {
        const auto slash = rest.find('/', start);
        const auto component = rest.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component.starts_with("id")) {
            return std::string(component);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return std::nullopt;
}

std::string KGAffiliate::processITunesURL(std::string_view url, const KGAffiliateTable& table) {
    if (!isValidITunesURL(url) || table.empty()) {
        return std::string(url);
    }
    // The server-detected country comes first, and the "WW" entry serves as the fallback. When
    // neither is present the link is returned unchanged.
    auto entry = table.find(KGConfig::instance().serverDetectedCountryCode());
    if (entry == table.end()) {
        entry = table.find("WW");
    }
    if (entry == table.end()) {
        return std::string(url);
    }
    const auto& affiliate = entry->second;
    std::string query;
    if (const auto mark = url.find('?'); mark != std::string_view::npos) {
        query = std::string(url.substr(mark + 1));
        query = query.substr(0, query.find('#'));
    }
    const auto partner = affiliate.textOrEmpty("partner_marker");
    // partner_marker is appended verbatim as query text. A query that already mentions partnerId
    // keeps its own value.
    if (query.find("partnerId") == std::string::npos && !partner.empty()) {
        query = query.empty() ? partner : query + "&" + partner;
    }
    std::string base(url);
    const auto country = affiliate.textOrEmpty("country_marker");
    // With a country marker, the whole path is rebuilt from the app id. A link without an id
    // component ends in "/app/".
    if (!country.empty()) {
        base = "https://" + std::string(kStoreHost) + "/" + country + "/app/" +
               extractAppIdFromURL(url).value_or("");
    }
    return base.substr(0, base.find('?')) + "?" + query;
}

// --- Banner -------------------------------------------------------------------------------

KGBanner::KGBanner(const nlohmann::json& source)
    : KGDataObject("KGBanner", kKGBannerKeys, source) {}

namespace {

bool kgSchemeOpens(const KGURLRoad& road, const std::string& scheme) {
    return !scheme.empty() && road.canOpenURL && road.canOpenURL(scheme + "://");
}

} // namespace

// True when either the main scheme or the additional scheme of the advertised application can be
// opened.
bool KGBanner::installed() const {
    const auto road = KGURLRoad::shared();
    return kgSchemeOpens(road, textOrEmpty("app_schema")) ||
           kgSchemeOpens(road, textOrEmpty("app_additional_schema"));
}

// The order is the application's schemes first, then the store link. Without openURL nothing is
// attempted.
void KGBanner::launch() const {
    const auto road = KGURLRoad::shared();
    if (!road.openURL) {
        return;
    }
    // The application's own scheme only when the road says it can be opened (on the desktop
    // it never can: other applications' schemes are not handed out).
    for (const auto* key : {"app_schema", "app_additional_schema"}) {
        const auto scheme = textOrEmpty(key);
        // If openURL reports failure for a scheme, the next scheme is tried, and then the store
        // link.
        if (kgSchemeOpens(road, scheme) && road.openURL(scheme + "://")) {
            return;
        }
    }
    const auto storeURL = textOrEmpty("app_url");
    if (storeURL.empty()) {
        return;
    }
    // The table is held weakly. Once the owning KGBannersSource is gone, the link is opened
    // without affiliate parameters.
    const auto affiliates = m_affiliates.lock();
    // Schemes are case-insensitive: "HTTPS://" is opened as the https link it is.
    const auto rewritten = kgStoreWebAddress(kgURLWithLowercaseScheme(
        affiliates ? KGAffiliate::processITunesURL(storeURL, *affiliates) : storeURL));
    // The address comes from the downloaded document: only an https link is opened.
    const auto parts = net::Url::parse(rewritten);
    // Three things are required: a successful parse, the scheme https and a non-empty host.
    // Anything else is only logged.
    if (!parts || parts->scheme != "https" || parts->host.empty()) {
        base::Log::warning(kKGModelLog,
                           "banner " + bannerId() + ": its store link is not an https link");
        return;
    }
    road.openURL(rewritten);
}

// Keys such as "640x1136" are ranked by their leading integer. Values that are not strings are
// ignored.
std::string KGBanner::imageURLStringForWidth(double targetPixels) const {
    const auto* images = dictionary("images_set");
    if (images == nullptr) {
        return {};
    }
    struct Candidate {
        std::int64_t width;
        std::string key;
        std::string address;
    };
    std::vector<Candidate> candidates;
    for (const auto& [key, value] : images->items()) {
        if (value.is_string()) {
            candidates.push_back({kgLeadingInteger(key), key, value.get<std::string>()});
        }
    }
    if (candidates.empty()) {
        return {};
    }
    // Widths compare as numbers (as text, 1242x2208 would come before 640x1136).
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Equal widths are ordered by key text, so the choice does not depend on the document's
        // key order.
        return a.width != b.width ? a.width < b.width : a.key < b.key;
    });
    // Example: for widths 640, 750 and 1242, a target of 700 picks 750, while a target of 2000
    // falls through to 1242.
    for (const auto& candidate : candidates) {
        if (static_cast<double>(candidate.width) >= targetPixels) {
            return candidate.address;
        }
    }
    return candidates.back().address;
}

std::string KGBanner::actualImageURLString() const {
    // The lock makes concurrent first calls compute once. An empty result is cached as well.
    std::lock_guard lock(m_imageLock);
    if (!m_actualImage) {
        // Of the profile active now, not one kept from the first banner: tests switch profiles.
        const auto profile = kit::DeviceProfile::active();
        // The container is passed as (short side, long side), so the choice is the same in either
        // orientation.
        const auto metrics = KGBannerMetrics::currentMetricsAdaptedForContainerSize(
            {std::min(profile.screenSize.width, profile.screenSize.height),
             std::max(profile.screenSize.width, profile.screenSize.height)});
        // Example: a banner 320 points wide at scale 2 gives a target of 640 pixels.
        const double target = std::floor(metrics.bannerSize().width * profile.scale);
        m_actualImage = imageURLStringForWidth(target);
    }
    return *m_actualImage;
}

// Installed applications and banners without an id are never reported. Each id is reported at most
// once per wall session.
void KGBanner::sendImpressionIfPossible() const {
    if (installed()) {
        return;
    }
    const auto id = text("banner_id");
    auto& wall = KGKitegrid::instance();
    if (!id || wall.wasImpressionInCurrentSessionForBannerId(*id)) {
        return;
    }
    // The operation carries a one-element id array. The banner is marked as considered after
    // queueing, so a repeat call in the same session queues nothing.
    wall.queueAPIOperation(
        std::make_shared<KGImpressionAPIOperation>(nlohmann::json::array({*id})));
    wall.considerImpressionForBannerId(*id);
}

// --- Slot ---------------------------------------------------------------------------------

KGSlot::KGSlot(const nlohmann::json& source) : KGDataObject("KGSlot", kKGSlotKeys, source) {
    // Filter entries that KGSlotFilter::make rejects are dropped. They do not make the slot
    // irrelevant.
    if (const auto* filters = list("filters")) {
        for (const auto& item : *filters) {
            if (auto filter = KGSlotFilter::make(item)) {
                m_filters.push_back(std::move(filter));
            }
        }
    }
    if (const auto* banners = dictionary("banners")) {
        for (const auto& [language, value] : banners->items()) {
            // When an object has both lists, "upgrade" is preferred. For example
            // {"en":{"upgrade":[..],"premium":[..]}} maps "en" to the upgrade list. Values of
            // other shapes are skipped.
            if (value.is_object() && (value.contains("upgrade") || value.contains("premium"))) {
                m_banners[language] =
                    kgBannersFrom(value.contains("upgrade") ? value["upgrade"] : value["premium"]);
            } else if (value.is_array()) {
                // A prepared list, as the page cache keeps it.
                m_banners[language] = kgBannersFrom(value);
            }
        }
    }
}

bool KGSlot::installed() const {
    const auto road = KGURLRoad::shared();
    return kgSchemeOpens(road, textOrEmpty("app_schema")) ||
           kgSchemeOpens(road, textOrEmpty("app_additional_schema"));
}

// std::all_of is true for an empty range, so a slot with no filters is always relevant.
bool KGSlot::isRelevant(const KGFilterFacts& facts) const {
    return std::all_of(m_filters.begin(), m_filters.end(),
                       [&facts](const auto& filter) { return filter->isPermitting(facts); });
}

// Banners are written back as one array per language. The constructor reads that shape through its
// array branch, which lets the page cache round-trip a slot.
nlohmann::json KGSlot::toJson() const {
    auto json = m_values;
    auto banners = nlohmann::json::object();
    for (const auto& [language, list] : m_banners) {
        banners[language] = kgBannerListToJson(list);
    }
    json["banners"] = std::move(banners);
    return json;
}

// --- Badges -------------------------------------------------------------------------------

KGBadge::KGBadge(const nlohmann::json& source) : KGDataObject("KGBadge", kKGBadgeKeys, source) {}

std::optional<base::Date> KGBadge::dateOfActivation() const {
    // Parsed as a UTC day, never with the user's calendar or time zone.
    const auto day = text("activation_date");
    // An absent or unparsable date gives std::nullopt.
    return day ? base::parseDay(*day) : std::nullopt;
}

std::vector<std::string> KGBadge::countries() const {
    return kgTextList(list("countries"));
}

KGBadgesInfo::KGBadgesInfo(const nlohmann::json& source)
    : KGDataObject("KGBadgesInfo", kKGBadgesInfoKeys, source) {
    // Badge entries that are not objects are skipped. The map is keyed by the badge's name in
    // "allBadges".
    if (const auto* badges = dictionary("allBadges")) {
        for (const auto& [name, value] : badges->items()) {
            if (value.is_object()) {
                m_badges.emplace(name, KGBadge(value));
            }
        }
    }
}

// Any source that is not an object yields nullptr instead of an empty object.
std::shared_ptr<KGBadgesInfo> KGBadgesInfo::badgesInfoFromSource(const nlohmann::json& source) {
    return source.is_object() ? std::make_shared<KGBadgesInfo>(source) : nullptr;
}

std::vector<std::string> KGBadgesInfo::badgesDeniedCountries() const {
    return kgTextList(list("badgesDeniedCountries"));
}

// --- Page sources -------------------------------------------------------------------------

KGPageSources::KGPageSources(const nlohmann::json& source)
    : KGDataObject("KGPageSources", kKGPageSourcesKeys, source) {}

std::vector<std::string> KGPageSources::files() const {
    return kgTextList(list("files"));
}

// --- Wall information ---------------------------------------------------------------------

KGKitegridInfo::KGKitegridInfo(const nlohmann::json& source)
    : KGDataObject("KGKitegridInfo", kKGKitegridInfoKeys, source),
      m_affiliates(std::make_shared<KGAffiliateTable>()) {
    // Slots are read only from the "premium_with_filters" array inside "slots", and items that are
    // not objects are skipped.
    if (const auto* slots = dictionary("slots")) {
        const auto list = slots->find("premium_with_filters");
        if (list != slots->end() && list->is_array()) {
            for (const auto& item : *list) {
                if (item.is_object()) {
                    m_slots.push_back(std::make_shared<KGSlot>(item));
                }
            }
        }
    }
    // The table is keyed by country code, and "WW" is the entry processITunesURL falls back to. It
    // is held by shared_ptr so banners can keep weak links to it.
    if (const auto* affiliates = dictionary("affiliates")) {
        for (const auto& [country, value] : affiliates->items()) {
            if (value.is_object()) {
                m_affiliates->emplace(country, KGAffiliate(value));
            }
        }
    }
}

std::shared_ptr<KGKitegridInfo>
KGKitegridInfo::kitegridInfoFromSource(const nlohmann::json& source) {
    return source.is_object() ? std::make_shared<KGKitegridInfo>(source) : nullptr;
}

std::int64_t KGKitegridInfo::getVersionWeight(std::string_view version) {
    if (version.empty()) {
        return 0;
    }
    static constexpr std::array<std::int64_t, 3> weights = {10000, 100, 1};
    const KGVersion parts(version);
    std::int64_t weight = 0;
    for (std::size_t i = 0; i < weights.size() && i < parts.numberOfValues(); ++i) {
        weight += parts.valueAtIndex(i) * weights[i];
    }
    return weight;
}

std::vector<KGBannerList>
KGKitegridInfo::prepareBanners(std::mt19937* random, std::optional<std::string> applicationVersion,
                               std::optional<KGFilterFacts> facts) const {
    auto& config = KGConfig::instance();
    const auto weight =
        getVersionWeight(applicationVersion.value_or(config.applicationBundleVersion()));
    const auto filterFacts = facts.value_or(KGFilterFacts::current());
    // "latestAppVersion" defaults to 0. Example: with holdUntilRelease set, application 2.6.0
    // (20600) against 20501 shows only slots whose publisher equals this page's publisher.
    const bool holding =
        flag("holdUntilRelease") && weight > integer("latestAppVersion").value_or(0);
    const auto publisher = text("publisher");

    // The self-seeded generator is used only when the caller passes none. Passing one makes the
    // shuffle repeatable.
    std::random_device seed;
    std::mt19937 ownRandom(seed());
    auto& draw = random != nullptr ? *random : ownRandom;

    std::vector<KGBannerList> result;
    const auto language = config.language();
    for (const auto& slot : m_slots) {
        // While this version is newer than the released one, only the publisher's own slots.
        if (holding && slot->text("publisher") != publisher) {
            continue;
        }
        if (!slot->isRelevant(filterFacts) || slot->banners().empty()) {
            continue;
        }
        // Walks the proxy-language chain until a non-empty list is found or the default language
        // is reached. If the default also has nothing, the slot is skipped.
        std::string code = language;
        auto found = slot->banners().find(code);
        while ((found == slot->banners().end() || found->second.empty()) &&
               code != config.defaultLanguage()) {
            code = config.proxyLanguageForLanguage(code);
            found = slot->banners().find(code);
        }
        if (found == slot->banners().end() || found->second.empty()) {
            continue;
        }
        KGBannerList banners = found->second;
        // In a "premium" slot the list is narrowed only when both kinds are present. It becomes
        // the upgrade banners when the slot's application is installed, otherwise the premium
        // ones. A one-kind list stays as it is.
        if (slot->textOrEmpty("type") == "premium") {
            KGBannerList upgrade;
            KGBannerList premium;
            for (const auto& banner : banners) {
                if (banner->type() == "upgrade") {
                    upgrade.push_back(banner);
                } else if (banner->type() == "premium") {
                    premium.push_back(banner);
                }
            }
            if (!upgrade.empty() && !premium.empty()) {
                banners = slot->installed() ? upgrade : premium;
            }
        }
        // Fisher–Yates shuffle: position i swaps with an index drawn from [i, size-1]. For three
        // banners, i=0 draws from 0..2 and i=1 from 1..2.
        for (std::size_t i = 0; i + 1 < banners.size(); ++i) {
            std::uniform_int_distribution<std::size_t> pick(0, banners.size() - i - 1);
            std::swap(banners[i], banners[i + pick(draw)]);
        }
        result.push_back(std::move(banners));
    }
    return result;
}

nlohmann::json KGKitegridInfo::toJson() const {
    auto json = m_values;
    // Only when the source had a "slots" object is "premium_with_filters" replaced by the
    // serialized slots. Other keys under "slots" are kept.
    if (json.contains("slots") && json["slots"].is_object()) {
        auto slots = nlohmann::json::array();
        for (const auto& slot : m_slots) {
            slots.push_back(slot->toJson());
        }
        json["slots"]["premium_with_filters"] = std::move(slots);
    }
    return json;
}

// --- Banners source -----------------------------------------------------------------------

KGBannersSource::KGBannersSource(KGBannerList banners, bool hideInstalledApplications)
    : m_banners(std::move(banners)), m_hideInstalled(hideInstalledApplications) {}

// The source keeps the strong reference, so the banners' weak links stay valid as long as the
// source lives. Call this before any launch that should carry affiliate parameters.
void KGBannersSource::setAffiliates(std::shared_ptr<const KGAffiliateTable> affiliates) {
    m_affiliates = std::move(affiliates);
    for (const auto& banner : m_banners) {
        banner->setAffiliates(m_affiliates);
    }
}

// Example: with hide-installed and three premium banners that are all installed, shown is empty,
// so all three are returned.
KGBannerList KGBannersSource::filterActualBanners() const {
    KGBannerList shown;
    KGBannerList all;
    for (const auto& banner : m_banners) {
        const auto type = banner->type();
        if (type != "premium" && type != "upgrade") {
            continue;
        }
        all.push_back(banner);
        if (!m_hideInstalled || !banner->installed()) {
            shown.push_back(banner);
        }
    }
    // Without hide-installed, shown and all hold the same banners.
    return !m_hideInstalled || !shown.empty() ? shown : all;
}

// Each banner writes its own dictionary, in list order.
nlohmann::json kgBannerListToJson(const KGBannerList& banners) {
    auto json = nlohmann::json::array();
    for (const auto& banner : banners) {
        json.push_back(banner->toJson());
    }
    return json;
}

KGBannerList kgBannerListFromJson(const nlohmann::json& json) {
    // Input that is not an array gives an empty list. Inside an array, items that are not objects
    // are dropped by kgBannersFrom.
    return json.is_array() ? kgBannersFrom(json) : KGBannerList{};
}
