#pragma once

// The banner wall's settings, device and locale facts and small persistent state, in one
// process-wide object over the property list "Kitegrid-Config.plist".
//
// The application carries a configured copy among its resources; the wall reads and writes only
// a writable copy in the library folder ($XDG_DATA_HOME/tessivane/Library). At every start the
// bundle copy's keys are laid over the writable copy, except the keys the wall writes itself
// (cache generations, stored language / version / screen, badge dates, renewed flags, the
// server's country), whose stored values are kept: a newer bundle's new or changed settings
// reach the wall, and what the wall stored survives. Only `synchronize` writes the file, whole
// and atomically.
//
// Service addresses and key pairs are never in the property list: they come from the
// "kitegrid" section of services.json. An empty address or a missing key pair means the wall
// sends nothing and stays on its built-in pages.
//
// Thread-safe: every access to the dictionary takes one recursive lock.

#include "analytics/ServicesConfiguration.h"
#include "platform/base/Dates.h"
#include "platform/base/Value.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

/// The wall's service addresses and keys, from services.json.
struct KGServiceKeys {
    std::string contentAddress;
    std::string apiAddress;
    std::string phoneSDKKey;
    std::string phoneAESKey;
    std::string padSDKKey;
    std::string padAESKey;
    /// More hosts the wall may fetch page files and banner pictures from, separated by commas
    /// or spaces (the service's own hosts always may).
    std::string resourceHosts = {};

    /// The "kitegrid" section of the application's services configuration.
    static KGServiceKeys fromServicesConfiguration();
    /// The "kitegrid" section of settings already read (the launch reads services.json once).
    static KGServiceKeys
    fromServicesConfiguration(const analytics::ServicesConfiguration& services);
};

class KGConfig {
public:
    static constexpr std::string_view kFileName = "Kitegrid-Config.plist";
    static constexpr std::string_view kKitegridVersion = "1.0.80";
    static constexpr std::string_view kDefaultCountryCode = "WW";
    static constexpr std::string_view kDefaultLanguage = "en";
    static constexpr std::string_view kDefaultLocale = "en_US";
    static constexpr std::string_view kZeroAdvertisingIdentifier =
        "00000000-0000-0000-0000-000000000000";

    // Keys of the property list.
    static constexpr std::string_view kBakedContentDirectoryKey = "KGBakedContentDirectory";
    static constexpr std::string_view kBakedContentDateKey = "KGBakedContentDate";
    static constexpr std::string_view kDefaultPageIndexKey = "KGDefaultPageIndex";
    static constexpr std::string_view kDefaultBannerIndexKey = "KGDefaultBannerIndex";
    static constexpr std::string_view kPagesKey = "KGPages";
    static constexpr std::string_view kAllowedUILocalizationsKey = "KGAllowedUILocalizations";
    static constexpr std::string_view kServerCountryKey = "KGKitegridServerDetectedCountryCode";
    static constexpr std::string_view kApplicationCodesKey = "KGApplicationCodes";
    static constexpr std::string_view kBaseContentAddressKey = "KGBaseContentAddress";
    static constexpr std::string_view kBaseAPIAddressKey = "KGBaseAPIAddress";

    /// The configuration, opened on first use.
    static KGConfig& instance();

    KGConfig(const KGConfig&) = delete;
    KGConfig& operator=(const KGConfig&) = delete;

    /// The writable copy: <library>/Kitegrid-Config.plist.
    std::filesystem::path configPath() const;
    /// The bundle's copy; nothing when the bundle has none.
    std::optional<std::filesystem::path> bundleConfigPath() const;

    /// The value under `key`; Null when missing.
    base::Value objectForKey(std::string_view key) const;
    /// Stores a value in memory (a Null value is ignored); `synchronize` writes it.
    void setObject(std::string_view key, base::Value value);
    /// Forgets a value in memory; `synchronize` writes the change.
    void removeObjectForKey(std::string_view key);
    /// The configuration's lock, for a read-modify-write that must not interleave with others.
    std::recursive_mutex& lock() const { return m_lock; }
    /// Writes the whole dictionary atomically to configPath(); false (with a log line) when the
    /// file could not be written. A value a property list cannot hold (a date outside about
    /// 1933-2069) is dropped with a log line naming its key, and the rest is written.
    bool synchronize() { return !save(); }
    /// `synchronize` answering the cause of a failed write (a full disk, a folder in the way);
    /// nothing when written.
    std::error_code save();

    // Services.
    std::string baseContentAddress() const;
    std::string baseAPIAddress() const;
    bool isPad() const;
    /// "iPad" or "iPhone".
    std::string deviceFamily() const;
    std::string applicationSDKKey() const;
    std::string applicationAESKey() const;
    /// Whether the device family's SDK and AES keys are both set: without them nothing is sent.
    bool hasApplicationCodes() const;
    /// The hosts (lower case) page files and banner pictures may come from: those of the
    /// content and API addresses and the configured `resourceHosts`.
    std::vector<std::string> resourceHosts() const;
    void setIPadSDKKey(std::string_view padSDKKey, std::string_view padAESKey,
                       std::string_view phoneSDKKey, std::string_view phoneAESKey);

    // Settings of the bundle copy.
    std::string bakedContentDirectory() const;
    std::optional<base::Date> bakedContentDate() const;
    std::vector<std::string> kitegridPages() const;
    std::vector<std::string> allowedUILocalizations() const;
    /// 0 when missing, negative or not below the number of pages.
    std::int64_t defaultPageIndex() const;
    /// 0 when missing or negative.
    std::int64_t defaultBannerIndex() const;

    // Device and locale facts.
    std::string kitegridVersion() const { return std::string(kKitegridVersion); }
    std::string applicationBundleVersion() const;
    /// The locale identifier ("de_DE"); "en_US" when empty.
    std::string locale() const;
    /// Two upper-case letters; "WW" when the locale names no country (never empty).
    std::string countryCode() const;
    std::string defaultCountryCode() const { return std::string(kDefaultCountryCode); }
    /// Two lower-case letters of the first preferred language; "zt" for Traditional Chinese
    /// (zh-Hant, or the regions TW, HK and MO).
    std::string language() const;
    std::string defaultLanguage() const { return std::string(kDefaultLanguage); }
    std::string proxyLanguageForLanguage(std::string_view) const { return defaultLanguage(); }
    /// There is no advertising identifier on the desktop: the all-zero identifier.
    std::string advertisingIdentifier() const { return std::string(kZeroAdvertisingIdentifier); }
    /// The stored server country unless missing, empty or "XX"; else countryCode().
    std::string serverDetectedCountryCode() const;
    /// Stores a two-letter country and synchronizes; anything else is ignored.
    void setServerDetectedCountryCode(std::string_view code);

    /// Whether the service accepted "download" once (kept beside the configuration under the
    /// SDK key's digest, mode 0600).
    bool isDownloadReported() const;
    void setIsDownloadReported(bool reported);

    /// Opens the files again from the current folders and services (tests change the XDG
    /// folders between cases).
    void reload();
    /// Replaces the service keys (tests). Until given or reloaded, the keys are read from
    /// services.json on first use.
    void setServiceKeys(KGServiceKeys keys);
    /// The keys of settings the caller has read already (the launch): taken unless keys were
    /// given or read before, so that services.json is not read a second time.
    void offerServiceKeys(KGServiceKeys keys);

private:
    KGConfig();
    void open();
    /// The keys from services.json, and the property list, each read the first time it is
    /// needed. Under m_lock.
    void readKeysIfNeeded() const;
    void openIfNeeded() const;
    std::string applicationCode(std::string_view name) const;
    std::filesystem::path keychainPath() const;

    mutable std::recursive_mutex m_lock;
    std::optional<base::Value::Dictionary> m_dictionary;
    KGServiceKeys m_keys;
    bool m_opened = false;
    bool m_keysRead = false;
};

/// The screen texts sent to the service and keying the cache: "375x667@2x" from the portrait
/// size in points and the scale, and the same from the panel's pixels and native scale.
std::string kg_screenString();
std::string kg_nativeScreenString();
