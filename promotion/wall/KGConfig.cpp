/*
 * Keeps the wall's settings from two sources. The service keys come from the kitegrid section of
 * the services configuration. A property-list dictionary in the library folder is merged by open()
 * with the copy shipped in the bundle. Both are read lazily on first use through readKeysIfNeeded
 * and openIfNeeded, and reload() reads them again; getters prefer a non-empty service key and fall
 * back to the dictionary, while setters change the dictionary in memory and save() writes it
 * atomically. A separate property list holds the download flag under a digest of the SDK key.
 * Several methods hold m_lock while calling others that take it too, so the same thread enters it
 * again.
 */
#include "promotion/wall/KGConfig.h"

#include "analytics/ServicesConfiguration.h"
#include "platform/base/AppFolders.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Locale.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Strings.h"
#include "platform/crypto/Digest.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr std::string_view kKGConfigLog = "promotion.wall.config";
constexpr std::string_view kKGConfigKeychainFile = "Kitegrid-Keychain.plist";
constexpr std::string_view kKGDownloadReportedKey = "isDownloadReported";
/// The configuration file is small; anything larger is not ours.
constexpr std::size_t kKGConfigMaxBytes = 1024 * 1024;

/// Keys the wall writes itself: their stored values survive a newer bundle copy.
bool isWallWrittenKey(std::string_view key) {
    // Five names must match exactly and a sixth is compared on its own; the two prefixes match any
    // key that begins with them.
    static constexpr std::array<std::string_view, 5> exact = {
        "KGKitegridServerDetectedCountryCode", "KGStoredLanguage",
        "KGStoredApplicationBundleVersion", "KGStoredScreenInfo", "KGLastBadgeShow"};
    if (std::find(exact.begin(), exact.end(), key) != exact.end() || key == "KGNextBadgeShow") {
        return true;
    }
    return key.starts_with("kgPrimeCacheID_") || key.starts_with("KGPageRenewed_");
}

bool isTwoLetters(std::string_view text) {
    // The unsigned char cast keeps bytes above 0x7F from reaching std::isalpha as negative values.
    // "US" passes, while "U1", "USA" and an empty text fail.
    return text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           std::isalpha(static_cast<unsigned char>(text[1]));
}

std::string screenText(double width, double height, double scale) {
    char text[96];
    // The long casts truncate toward zero: 375 by 667 at scale 2.0 gives "375x667@2x", and a scale
    // of 2.5 would print as 2.
    std::snprintf(text, sizeof(text), "%ldx%ld@%ldx", static_cast<long>(width),
                  static_cast<long>(height), static_cast<long>(scale));
    return text;
}

} // namespace

KGServiceKeys KGServiceKeys::fromServicesConfiguration() {
    return fromServicesConfiguration(analytics::ServicesConfiguration::load());
}

// Reads the seven values from the kitegrid section, one field each.
KGServiceKeys
KGServiceKeys::fromServicesConfiguration(const analytics::ServicesConfiguration& services) {
    KGServiceKeys keys;
    keys.contentAddress = services.value("kitegrid", "content_endpoint");
    keys.apiAddress = services.value("kitegrid", "api_endpoint");
    keys.phoneSDKKey = services.value("kitegrid", "sdk_key_phone");
    keys.phoneAESKey = services.value("kitegrid", "aes_key_phone");
    keys.padSDKKey = services.value("kitegrid", "sdk_key_tablet");
    keys.padAESKey = services.value("kitegrid", "aes_key_tablet");
    keys.resourceHosts = services.value("kitegrid", "resource_hosts");
    return keys;
}

KGConfig& KGConfig::instance() {
    // Allocated once and never deleted, so the instance outlives static destruction; C++ makes the
    // first call's initialisation thread-safe.
    static KGConfig* config = new KGConfig();
    return *config;
}

// Nothing is read here: the wall is made at launch, and its files wait for their first use.
KGConfig::KGConfig() = default;

// Discards keys given through setServiceKeys or offerServiceKeys and reads the services
// configuration again. m_opened is set before open(), so openIfNeeded finds it set.
void KGConfig::reload() {
    std::lock_guard lock(m_lock);
    m_keys = KGServiceKeys::fromServicesConfiguration();
    m_keysRead = true;
    m_opened = true;
    open();
}

void KGConfig::setServiceKeys(KGServiceKeys keys) {
    std::lock_guard lock(m_lock);
    m_keys = std::move(keys);
    m_keysRead = true;
}

// Only fills in keys when none are held yet, so a later lazy read cannot replace them.
// setServiceKeys replaces them regardless.
void KGConfig::offerServiceKeys(KGServiceKeys keys) {
    std::lock_guard lock(m_lock);
    if (!m_keysRead) {
        m_keys = std::move(keys);
        m_keysRead = true;
    }
}

// The lazily read state is the object's own: reading it changes nothing a caller sees.
void KGConfig::readKeysIfNeeded() const {
    // Callers hold m_lock, so the const_cast write happens under the lock.
    if (!m_keysRead) {
        auto& self = const_cast<KGConfig&>(*this);
        self.m_keys = KGServiceKeys::fromServicesConfiguration();
        self.m_keysRead = true;
    }
}

void KGConfig::openIfNeeded() const {
    auto& self = const_cast<KGConfig&>(*this);
    // The flag is set even when open() finds no readable file, so the files are not looked for
    // again until reload().
    if (!m_opened) {
        self.m_opened = true;
        self.open();
    }
}

std::filesystem::path KGConfig::configPath() const {
    return base::AppFolders::library() / std::string(kFileName);
}

std::optional<std::filesystem::path> KGConfig::bundleConfigPath() const {
    return base::Bundle(base::Bundle::mainResourceFolder())
        .pathForResource("Kitegrid-Config", "plist");
}

void KGConfig::open() {
    // Cleared first: if neither file can be read, the dictionary stays absent. Getters then return
    // null values, setObject drops changes and save() reports no_such_file_or_directory.
    m_dictionary.reset();
    std::optional<base::Value::Dictionary> bundled;
    if (const auto path = bundleConfigPath()) {
        auto value = base::PropertyList::parseFile(*path, kKGConfigMaxBytes);
        if (value && value->asDictionary() != nullptr) {
            bundled = *value->asDictionary();
        } else {
            base::Log::warning(kKGConfigLog, "the bundled wall configuration cannot be read");
        }
    }
    const auto path = configPath();
    std::optional<base::Value::Dictionary> stored;
    if (base::Files::exists(path)) {
        auto value = base::PropertyList::parseFile(path, kKGConfigMaxBytes);
        if (value && value->asDictionary() != nullptr) {
            stored = *value->asDictionary();
        } else {
            base::Log::warning(kKGConfigLog, "the wall configuration " + path.string() +
                                                 " cannot be read; starting from the bundle's");
        }
    }
    // A stored file that exists but cannot be parsed counts as absent, so the bundle's copy
    // replaces it.
    if (!bundled && !stored) {
        return;
    }
    // A newer bundle copy's settings win; what the wall stored itself is kept.
    base::Value::Dictionary merged = stored.value_or(base::Value::Dictionary{});
    // With no stored file the merged copy is always written, so the first launch stores the
    // bundle's settings.
    bool changed = !stored.has_value();
    if (bundled) {
        for (const auto& [key, value] : *bundled) {
            // A wall-written key keeps its stored value. If the stored file lacks the key, the
            // bundled value is copied like any other.
            if (isWallWrittenKey(key) && merged.contains(key)) {
                continue;
            }
            const auto found = merged.find(key);
            // Only differing or missing values mark a change. If the bundle matches the stored
            // file, nothing is synchronized.
            if (found == merged.end() || !(found->second == value)) {
                merged[key] = value;
                changed = true;
            }
        }
    }
    m_dictionary = std::move(merged);
    if (changed) {
        synchronize();
    }
}

base::Value KGConfig::objectForKey(std::string_view key) const {
    std::lock_guard lock(m_lock);
    openIfNeeded();
    if (!m_dictionary) {
        return {};
    }
    const auto found = m_dictionary->find(key);
    // A missing key gives a null Value, which the typed getters below turn into their defaults.
    return found == m_dictionary->end() ? base::Value() : found->second;
}

void KGConfig::setObject(std::string_view key, base::Value value) {
    // A null value is ignored rather than stored; removeObjectForKey is the way to drop a key.
    if (value.isNull()) {
        return;
    }
    std::lock_guard lock(m_lock);
    openIfNeeded();
    if (!m_dictionary) {
        return;
    }
    (*m_dictionary)[std::string(key)] = std::move(value);
}

void KGConfig::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(m_lock);
    openIfNeeded();
    if (m_dictionary) {
        if (const auto found = m_dictionary->find(key); found != m_dictionary->end()) {
            m_dictionary->erase(found);
        }
    }
}

std::error_code KGConfig::save() {
    std::lock_guard lock(m_lock);
    openIfNeeded();
    if (!m_dictionary) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    auto bytes = base::PropertyList::serialize(base::Value(*m_dictionary));
    if (!bytes) {
        // One value a property list cannot hold would otherwise keep every later change (the
        // cache switches included) from ever reaching the file.
        for (auto it = m_dictionary->begin(); it != m_dictionary->end();) {
            // Each value is tried on its own. erase returns the next iterator, so the loop goes on
            // after a removal, and dropped values are lost from memory as well as from the file.
            if (base::PropertyList::serialize(it->second)) {
                ++it;
                continue;
            }
            base::Log::warning(kKGConfigLog, "the wall configuration's value of \"" + it->first +
                                                 "\" cannot be stored; dropped");
            it = m_dictionary->erase(it);
        }
        bytes = base::PropertyList::serialize(base::Value(*m_dictionary));
    }
    // If even the reduced dictionary cannot be serialized, invalid_argument is returned and the
    // file is left as it was.
    const auto error = bytes ? base::Files::writeAtomically(configPath(), *bytes)
                             : std::make_error_code(std::errc::invalid_argument);
    if (error) {
        base::Log::warning(kKGConfigLog, "cannot write the wall configuration: " + error.message());
    }
    return error;
}

std::string KGConfig::baseContentAddress() const {
    std::lock_guard lock(m_lock);
    readKeysIfNeeded();
    // A non-empty service address wins. Otherwise the dictionary's string is used, and a missing
    // or non-string value gives an empty text.
    if (!m_keys.contentAddress.empty()) {
        return m_keys.contentAddress;
    }
    const auto value = objectForKey(kBaseContentAddressKey);
    return value.asString() != nullptr ? *value.asString() : std::string();
}

std::string KGConfig::baseAPIAddress() const {
    std::lock_guard lock(m_lock);
    readKeysIfNeeded();
    if (!m_keys.apiAddress.empty()) {
        return m_keys.apiAddress;
    }
    const auto value = objectForKey(kBaseAPIAddressKey);
    return value.asString() != nullptr ? *value.asString() : std::string();
}

bool KGConfig::isPad() const {
    return kit::DeviceProfile::active().idiom == kit::UserInterfaceIdiom::Pad;
}

std::string KGConfig::deviceFamily() const {
    return isPad() ? "iPad" : "iPhone";
}

std::string KGConfig::applicationCode(std::string_view name) const {
    std::lock_guard lock(m_lock);
    readKeysIfNeeded();
    const bool pad = isPad();
    // Any name other than the SDK key name selects the AES key from the services configuration.
    // The fallback uses the name itself as the key inside the family's dictionary.
    const bool sdk = name == "KGApplicationSDKKey";
    const std::string& fromServices = pad ? (sdk ? m_keys.padSDKKey : m_keys.padAESKey)
                                          : (sdk ? m_keys.phoneSDKKey : m_keys.phoneAESKey);
    if (!fromServices.empty()) {
        return fromServices;
    }
    const auto codes = objectForKey(kApplicationCodesKey);
    // On a pad with an empty padSDKKey, the lookup is codes["iPad"]["KGApplicationSDKKey"]. A
    // missing family or name gives an empty text.
    const auto* family = codes.find(deviceFamily());
    const auto* value = family != nullptr ? family->find(name) : nullptr;
    return value != nullptr && value->asString() != nullptr ? *value->asString() : std::string();
}

std::string KGConfig::applicationSDKKey() const {
    return applicationCode("KGApplicationSDKKey");
}

std::string KGConfig::applicationAESKey() const {
    return applicationCode("KGApplicationAESKey");
}

// Each call takes the lock on its own, so the two keys are read separately.
bool KGConfig::hasApplicationCodes() const {
    return !applicationSDKKey().empty() && !applicationAESKey().empty();
}

std::vector<std::string> KGConfig::resourceHosts() const {
    std::vector<std::string> hosts;
    const auto add = [&hosts](std::string host) {
        host = base::toLowerAscii(host);
        if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
            hosts.push_back(std::move(host));
        }
    };
    // Hosts of the two addresses come first, lowercased. An address that does not parse adds
    // nothing.
    for (const auto& address : {baseContentAddress(), baseAPIAddress()}) {
        if (const auto parts = net::Url::parse(address)) {
            add(parts->host);
        }
    }
    // The configured list is copied under the lock; the addresses above were read outside it, each
    // getter locking for itself.
    std::string configured;
    {
        std::lock_guard lock(m_lock);
        readKeysIfNeeded();
        configured = m_keys.resourceHosts;
    }
    std::string current;
    // The appended space flushes the last piece. "Img.Host,,img.host other" yields "img.host" and
    // "other": the empty piece between the commas and the lowercase duplicate are dropped.
    for (const char c : configured + " ") {
        if (c == ' ' || c == ',') {
            add(std::exchange(current, {}));
        } else {
            current += c;
        }
    }
    return hosts;
}

void KGConfig::setIPadSDKKey(std::string_view padSDKKey, std::string_view padAESKey,
                             std::string_view phoneSDKKey, std::string_view phoneAESKey) {
    const auto pair = [](std::string_view sdk, std::string_view aes) {
        return base::Value(base::Value::Dictionary{{"KGApplicationSDKKey", base::Value(sdk)},
                                                   {"KGApplicationAESKey", base::Value(aes)}});
    };
    std::lock_guard lock(m_lock);
    // Replaces the whole codes dictionary with both families. Non-empty service keys still win in
    // applicationCode.
    setObject(kApplicationCodesKey,
              base::Value(base::Value::Dictionary{{"iPad", pair(padSDKKey, padAESKey)},
                                                  {"iPhone", pair(phoneSDKKey, phoneAESKey)}}));
    synchronize();
}

std::string KGConfig::bakedContentDirectory() const {
    const auto value = objectForKey(kBakedContentDirectoryKey);
    return value.asString() != nullptr ? *value.asString() : std::string();
}

std::optional<base::Date> KGConfig::bakedContentDate() const {
    return objectForKey(kBakedContentDateKey).asDate();
}

namespace {

std::vector<std::string> kgConfigStringList(const base::Value& value) {
    std::vector<std::string> result;
    if (const auto* list = value.asArray()) {
        for (const auto& item : *list) {
            if (item.asString() != nullptr) {
                result.push_back(*item.asString());
            }
        }
    }
    return result;
}

} // namespace

std::vector<std::string> KGConfig::kitegridPages() const {
    return kgConfigStringList(objectForKey(kPagesKey));
}

std::vector<std::string> KGConfig::allowedUILocalizations() const {
    return kgConfigStringList(objectForKey(kAllowedUILocalizationsKey));
}

std::int64_t KGConfig::defaultPageIndex() const {
    const auto index = objectForKey(kDefaultPageIndexKey).asInteger().value_or(0);
    const auto pages = static_cast<std::int64_t>(kitegridPages().size());
    // With three pages an index of 3 or -1 becomes 0; with no pages the result is always 0.
    return index < 0 || index >= pages ? 0 : index;
}

std::int64_t KGConfig::defaultBannerIndex() const {
    // Negative values become 0; there is no upper bound here.
    return std::max<std::int64_t>(0, objectForKey(kDefaultBannerIndexKey).asInteger().value_or(0));
}

std::string KGConfig::applicationBundleVersion() const {
    return base::Bundle::main().info().shortVersion();
}

std::string KGConfig::locale() const {
    const auto identifier = base::Locale::identifier();
    return identifier.empty() ? std::string(kDefaultLocale) : identifier;
}

std::string KGConfig::countryCode() const {
    // The locale may name no country: the default country goes into addresses, never a
    // placeholder for a missing value.
    const auto country = base::Locale::countryCode();
    // "us" becomes "US"; an empty or non-alphabetic code falls back to defaultCountryCode().
    return isTwoLetters(country) ? base::toUpperAscii(country) : defaultCountryCode();
}

std::string KGConfig::language() const {
    const auto languages = base::Locale::preferredLanguages();
    const std::string first = languages.empty() ? std::string(kDefaultLanguage) : languages.front();
    // Traditional Chinese: the script tag, or (as POSIX locales name it) the region.
    if (first.starts_with("zh-Hant") || first.starts_with("zh_Hant") || first == "zh-TW" ||
        first == "zh-HK" || first == "zh-MO") {
        return "zt";
    }
    // "en-GB" gives "en" and "pt_BR" gives "pt"; "zh-Hans" gives "zh". A one-letter tag fails the
    // check and falls back to defaultLanguage().
    const std::string code = base::toLowerAscii(first.substr(0, 2));
    return isTwoLetters(code) ? code : defaultLanguage();
}

std::string KGConfig::serverDetectedCountryCode() const {
    const auto value = objectForKey(kServerCountryKey);
    const auto* stored = value.asString();
    // An empty value, or the stored "XX", falls back to the locale's country.
    if (stored == nullptr || stored->empty() || *stored == "XX") {
        return countryCode();
    }
    return *stored;
}

void KGConfig::setServerDetectedCountryCode(std::string_view code) {
    // The value comes from a response header: only a country code is stored.
    if (!isTwoLetters(code)) {
        return;
    }
    std::lock_guard lock(m_lock);
    setObject(kServerCountryKey, base::Value(base::toUpperAscii(code)));
    synchronize();
}

std::filesystem::path KGConfig::keychainPath() const {
    return base::AppFolders::library() / std::string(kKGConfigKeychainFile);
}

bool KGConfig::isDownloadReported() const {
    const auto sdk = applicationSDKKey();
    if (sdk.empty()) {
        return false;
    }
    std::lock_guard lock(m_lock);
    // The file is read on every call. A missing or unreadable file, a missing entry, or any value
    // but the string "1" gives false.
    const auto value = base::PropertyList::parseFile(keychainPath(), kKGConfigMaxBytes);
    if (!value) {
        return false;
    }
    // Entries are keyed by the SHA-256 hex of the SDK key, so each key has its own flag.
    const auto* service = value->find(crypto::sha256Hex(sdk));
    const auto* flag = service != nullptr ? service->find(kKGDownloadReportedKey) : nullptr;
    return flag != nullptr && flag->asString() != nullptr && *flag->asString() == "1";
}

void KGConfig::setIsDownloadReported(bool reported) {
    const auto sdk = applicationSDKKey();
    if (sdk.empty()) {
        return;
    }
    std::lock_guard lock(m_lock);
    base::Value::Dictionary services;
    // The existing file is read first so other keys' flags survive. An unreadable file starts an
    // empty dictionary and replaces it.
    if (auto value = base::PropertyList::parseFile(keychainPath(), kKGConfigMaxBytes);
        value && value->asDictionary() != nullptr) {
        services = *value->asDictionary();
    }
    // The flag stores what it is given (the key itself is never written, only its digest).
    services[crypto::sha256Hex(sdk)] = base::Value(base::Value::Dictionary{
        {std::string(kKGDownloadReportedKey), base::Value(reported ? "1" : "0")}});
    const auto bytes = base::PropertyList::serialize(base::Value(services));
    // A non-zero error_code means the write failed. The 0600 mode limits the file to its owner.
    if (!bytes || base::Files::writeAtomically(keychainPath(), *bytes, 0600)) {
        base::Log::warning(kKGConfigLog, "cannot store the download flag");
    }
}

std::string kg_screenString() {
    const auto profile = kit::DeviceProfile::active();
    // The shorter side comes first whatever the orientation: 812 by 375 at scale 3 gives
    // "375x812@3x".
    const double width = std::min(profile.screenSize.width, profile.screenSize.height);
    const double height = std::max(profile.screenSize.width, profile.screenSize.height);
    return screenText(width, height, profile.scale);
}

std::string kg_nativeScreenString() {
    const auto profile = kit::DeviceProfile::active();
    // Without a positive native size, the point size is used. The native size is written in the
    // order given, not reordered.
    if (profile.nativeSize.width <= 0 || profile.nativeSize.height <= 0) {
        return kg_screenString();
    }
    return screenText(profile.nativeSize.width, profile.nativeSize.height, profile.scale);
}
