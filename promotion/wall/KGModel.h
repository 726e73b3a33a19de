#pragma once

// The banner wall's model, built from the page's JSON document (the wall information) with the
// typed data objects of KGDataObject.h:
//
// - `KGKitegridInfo`: the slots, badge rules and affiliate rules of a banners page, and
//   `prepareBanners`, which picks for each relevant slot the banner list in the user's language
//   (else English) and shuffles it.
// - `KGSlot`: one promotion place with its filters and its banners per language.
// - `KGBanner`: one advertised application: its picture for this screen, whether it is
//   installed, `launch`, and its impression report (once per wall session).
// - `KGBadge`, `KGBadgesInfo`: the new-content badge rules.
// - `KGAffiliate`: store-link rewriting per country.
// - `KGPageSources`: the help page's HTML and files.
// - `KGBannersSource`: the banners a banners page shows.
//
// Banners are shared (`KGBannerRef`): the carousel, the update and the impression report may
// hold the same banner. Everything is built on one thread and then read; a banner's picture
// choice is made once under its own lock.
//
// Opening URLs goes through `KGURLRoad`: `launch` opens only https links and the store's links
// (rewritten to https), never a scheme taken from the document; the road opens them through the
// application's URL road (kit::Application::openExternalURL), so store links take the
// cross-promotion and affiliate hooks.

#include "promotion/wall/KGDataObject.h"
#include "promotion/wall/KGSlotFilter.h"

#include "platform/base/Dates.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

class KGBanner;
class KGAffiliate;
using KGBannerRef = std::shared_ptr<KGBanner>;
using KGBannerList = std::vector<KGBannerRef>;
using KGAffiliateTable = std::map<std::string, KGAffiliate, std::less<>>;

/// How the wall asks whether a URL can be opened and opens it. The default asks the desktop
/// whether it can (sys::DesktopServices: https links only; other applications' schemes are never
/// opened, so no advertised application counts as installed) and opens through the
/// application's URL road (main thread). Tests install their own.
struct KGURLRoad {
    std::function<bool(const std::string& url)> canOpenURL;
    std::function<bool(const std::string& url)> openURL;

    static KGURLRoad desktop();
    /// The road in use; replace it with `setShared` (nothing: the desktop's again).
    static KGURLRoad shared();
    static void setShared(std::optional<KGURLRoad> road);
};

class KGAffiliate : public KGDataObject {
public:
    explicit KGAffiliate(const nlohmann::json& source);

    /// The store's web host.
    static constexpr std::string_view kStoreHost = "itunes.apple.com";

    /// A store link: the store's web address over http or https, "itms-apps://" or
    /// "itms-appss://", and "/app/" somewhere (any case).
    static bool isValidITunesURL(std::string_view url);
    /// The first path component beginning with "id"; nothing when none.
    static std::optional<std::string> extractAppIdFromURL(std::string_view url);
    /// The store link with the partner parameters and country path of the table's entry for
    /// the server's country (else "WW"); other links unchanged.
    static std::string processITunesURL(std::string_view url, const KGAffiliateTable& table);
};

class KGBanner : public KGDataObject {
public:
    explicit KGBanner(const nlohmann::json& source);
    static KGBannerRef make(const nlohmann::json& source) {
        return std::make_shared<KGBanner>(source);
    }

    std::string bannerId() const { return textOrEmpty("banner_id"); }
    std::string type() const { return textOrEmpty("type"); }
    std::string description() const { return textOrEmpty("description"); }

    /// Whether the application's scheme (or its second scheme) can be opened.
    bool installed() const;
    /// Opens the application when installed, else its store link (affiliate parameters added)
    /// when that is an https or store link. Nothing else is ever opened.
    void launch() const;
    /// The picture address for the screen: the first "images_set" entry whose width (the
    /// number before "x") reaches the banner's width in pixels, by ascending width; else the
    /// widest. Chosen once. Empty when the banner has no pictures.
    std::string actualImageURLString() const;
    /// The same choice for a target width in pixels (not remembered).
    std::string imageURLStringForWidth(double targetPixels) const;
    /// Queues an "impression" for a banner not installed and not reported in this session.
    void sendImpressionIfPossible() const;

    void setAffiliates(std::shared_ptr<const KGAffiliateTable> affiliates) {
        m_affiliates = std::move(affiliates);
    }
    std::shared_ptr<const KGAffiliateTable> affiliates() const { return m_affiliates.lock(); }

private:
    mutable std::mutex m_imageLock;
    mutable std::optional<std::string> m_actualImage;
    std::weak_ptr<const KGAffiliateTable> m_affiliates;
};

class KGSlot : public KGDataObject {
public:
    explicit KGSlot(const nlohmann::json& source);

    bool installed() const;
    bool isRelevant(const KGFilterFacts& facts) const;
    bool isRelevant() const { return isRelevant(KGFilterFacts::current()); }
    const std::vector<std::unique_ptr<KGSlotFilter>>& filters() const { return m_filters; }

    /// Language code -> the "upgrade" banners when there are any, else the "premium" ones.
    const std::map<std::string, KGBannerList>& banners() const { return m_banners; }

    nlohmann::json toJson() const override;

private:
    std::vector<std::unique_ptr<KGSlotFilter>> m_filters;
    std::map<std::string, KGBannerList> m_banners;
};

class KGBadge : public KGDataObject {
public:
    explicit KGBadge(const nlohmann::json& source);
    /// "activation_date" ("yyyy-MM-dd") as midnight UTC, whatever the user's locale.
    std::optional<base::Date> dateOfActivation() const;
    /// 0 for "include", 1 otherwise.
    int includeExcludeType() const { return textOrEmpty("type") == "include" ? 0 : 1; }
    std::vector<std::string> countries() const;
};

class KGBadgesInfo : public KGDataObject {
public:
    explicit KGBadgesInfo(const nlohmann::json& source);
    static std::shared_ptr<KGBadgesInfo> badgesInfoFromSource(const nlohmann::json& source);

    double badgesDelay() const { return number("badgesDelay").value_or(0); }
    double badgesInterval() const { return number("badgesInterval").value_or(0); }
    std::vector<std::string> badgesDeniedCountries() const;
    const std::map<std::string, KGBadge>& allBadges() const { return m_badges; }

private:
    std::map<std::string, KGBadge> m_badges;
};

class KGPageSources : public KGDataObject {
public:
    explicit KGPageSources(const nlohmann::json& source);
    std::string html() const { return textOrEmpty("html"); }
    std::vector<std::string> files() const;
};

class KGKitegridInfo : public KGDataObject {
public:
    explicit KGKitegridInfo(const nlohmann::json& source);
    /// The wall information of a document; nullptr for anything but a dictionary.
    static std::shared_ptr<KGKitegridInfo> kitegridInfoFromSource(const nlohmann::json& source);

    /// 2.5.1 -> 20501: three components weighted 10000, 100 and 1 (later ones are ignored).
    static std::int64_t getVersionWeight(std::string_view version);

    bool hasPageNumber() const { return text("pageNumber").has_value(); }
    bool hideInstalledApplications() const { return flag("hideInstalledApplications"); }
    const std::vector<std::shared_ptr<KGSlot>>& slots() const { return m_slots; }
    std::shared_ptr<const KGAffiliateTable> affiliates() const { return m_affiliates; }

    /// One shuffled banner list per relevant slot with banners (see the header comment).
    /// `random` draws the shuffle; `applicationVersion` defaults to the application's.
    std::vector<KGBannerList> prepareBanners(std::mt19937* random = nullptr,
                                             std::optional<std::string> applicationVersion = {},
                                             std::optional<KGFilterFacts> facts = {}) const;

    nlohmann::json toJson() const override;

private:
    std::vector<std::shared_ptr<KGSlot>> m_slots;
    std::shared_ptr<KGAffiliateTable> m_affiliates;
};

class KGBannersSource {
public:
    KGBannersSource(KGBannerList banners, bool hideInstalledApplications);

    /// Links every banner to the table (the source keeps it alive).
    void setAffiliates(std::shared_ptr<const KGAffiliateTable> affiliates);
    const KGBannerList& banners() const { return m_banners; }
    bool hideInstalledApplications() const { return m_hideInstalled; }

    /// The "premium" and "upgrade" banners; with hide-installed, those not installed, unless
    /// every one is installed (the page never shows an empty carousel for that reason alone).
    KGBannerList filterActualBanners() const;

private:
    KGBannerList m_banners;
    bool m_hideInstalled = false;
    std::shared_ptr<const KGAffiliateTable> m_affiliates;
};

/// A banner list as the page cache keeps it, and back (banners that are no dictionaries are
/// dropped).
nlohmann::json kgBannerListToJson(const KGBannerList& banners);
KGBannerList kgBannerListFromJson(const nlohmann::json& json);
