/*
 * Recognises app-store links, reads their queries and rewrites them into affiliate links through a
 * URL template taken from ALConfig. Process-wide settings (the store host, the cobrand token and a
 * test country) live in one heap-allocated state guarded by a mutex, and each static accessor
 * holds the lock only for its own read or write. affiliateLink drives the rest. isValidAppLink
 * filters the input, extractAppIdFromLink and affiliatedLocale supply the placeholder values, and
 * a "datatag" key read by al_queryParameters picks one of the two templates. The token pair is
 * appended as a query before the placeholders are replaced.
 */
#include "analytics/ALAffiliateLink.h"

#include "analytics/ALConfig.h"
#include "platform/base/Locale.h"
#include "platform/base/Strings.h"
#include "platform/crypto/Digest.h"

#include <cctype>
#include <mutex>
#include <vector>

namespace {

// Settings shared by all the static methods; every field is read or written only while mutex is
// held.
struct AffiliateLinkState {
    std::mutex mutex;
    std::string storeHost = "apps.apple.com";
    std::optional<std::string> cobrandToken;
    std::optional<std::string> countryForTesting;
};

AffiliateLinkState& affiliateLinkState() {
    // Allocated once and never deleted, so the state stays reachable from code that runs during
    // static destruction.
    static auto* state = new AffiliateLinkState();
    return *state;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // compare clamps the length to the text, so a text shorter than prefix compares unequal
    // instead of throwing; position 0 never exceeds the size.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Keeps empty parts and drops the separators: "a//b" gives "a", "", "b", and an empty text gives
// one empty part.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The next search starts past the inserted text, so a replacement that itself contains from is
    // not replaced again and the loop ends.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

std::optional<std::string> al_percentDecoded(const std::string& text) {
    return base::percentDecode(text);
}

std::optional<ALQueryParameters> al_queryParameters(const std::string& url) {
    // No URL or a file URL gives no map at all, which is a different result from a URL without a
    // query (an empty map).
    if (url.empty() || startsWith(url, "file:")) {
        return std::nullopt;
    }
    ALQueryParameters parameters;
    const auto question = url.find('?');
    if (question == std::string::npos) {
        return parameters;
    }
    std::string piece;
    // Consumes the accumulated piece. Only the first two '='-separated parts count, so "a=b=c"
    // gives a → "b", and a piece without '=' is dropped.
    const auto take = [&] {
        if (piece.empty()) {
            return;
        }
        const auto parts = splitAt(piece, '=');
        piece.clear();
        if (parts.size() < 2) {
            return;
        }
        const auto key = al_percentDecoded(parts[0]);
        if (!key) {
            return;
        }
        const auto value = al_percentDecoded(parts[1]);
        if (!value) {
            // A value that does not decode also removes an earlier value of the same key, so
            // "k=1&k=%ZZ" leaves k absent rather than "1".
            parameters.erase(*key);
            return;
        }
        // Later pieces overwrite earlier ones: "k=1&k=2" gives k → "2".
        parameters[*key] = *value;
    };
    for (std::size_t i = question + 1; i < url.size(); ++i) {
        // A further '?' separates pieces like '&', so "?a=1?b=2" gives both keys; '#' is not
        // special, so a fragment ends up in the last value.
        if (url[i] == '&' || url[i] == '?') {
            take();
        } else {
            piece += url[i];
        }
    }
    // Flushes the last piece, which has no separator after it.
    take();
    return parameters;
}

std::string al_md5(const std::string& text) {
    return crypto::md5Hex(std::string_view(text));
}

void ALAffiliateLink::setStoreHost(std::string host) {
    auto& state = affiliateLinkState();
    const std::lock_guard lock(state.mutex);
    state.storeHost = std::move(host);
}

std::string ALAffiliateLink::storeHost() {
    auto& state = affiliateLinkState();
    const std::lock_guard lock(state.mutex);
    return state.storeHost;
}

void ALAffiliateLink::setCobrandToken(std::optional<std::string> token) {
    auto& state = affiliateLinkState();
    const std::lock_guard lock(state.mutex);
    state.cobrandToken = std::move(token);
}

bool ALAffiliateLink::isItunesLink(const std::string& text) {
    // Copies the host under the lock, then matches without holding it. An empty host disables the
    // web forms, leaving only the itms-apps and itms-appss schemes.
    const auto host = storeHost();
    return (!host.empty() && (startsWith(text, "http://" + host + "/") ||
                              startsWith(text, "https://" + host + "/"))) ||
           startsWith(text, "itms-apps://") || startsWith(text, "itms-appss://");
}

bool ALAffiliateLink::isValidAppLink(const std::string& text) {
    if (text.empty() || !isItunesLink(text)) {
        return false;
    }
    std::string lower = text;
    for (auto& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("/app/") != std::string::npos;
}

std::optional<std::string> ALAffiliateLink::extractAppIdFromLink(const std::string& text) {
    // Returns the first matching component, "id" prefix included: in ".../app/foo/id123?x=1" the
    // component "id123?x=1" is cut to "id123".
    for (auto component : splitAt(text, '/')) {
        component = component.substr(0, component.find('?'));
        // The component must be "id" and digits alone: "idea" or "id12x" is not an app id.
        if (component.size() > 2 && startsWith(component, "id")) {
            bool digits = true;
            for (std::size_t i = 2; i < component.size(); ++i) {
                // isdigit is given an unsigned char value, because passing a negative char is
                // undefined.
                digits = digits && std::isdigit(static_cast<unsigned char>(component[i]));
            }
            if (digits) {
                return component;
            }
        }
    }
    return std::nullopt;
}

std::string ALAffiliateLink::getCountryCode() {
    auto& state = affiliateLinkState();
    {
        const std::lock_guard lock(state.mutex);
        // A test country overrides the locale; the lock is released before the platform locale is
        // asked.
        if (state.countryForTesting) {
            return *state.countryForTesting;
        }
    }
    return base::Locale::countryCode();
}

const std::map<std::string, std::string>& ALAffiliateLink::localeMap() {
    // The language runs this initialiser once even if first calls race; the map is never freed, so
    // the returned reference stays valid for the whole process.
    static const auto* map = [] {
        auto* built = new std::map<std::string, std::string>();
        // "GB" is the kingdom's code; the list had only "UK", so its users got "us".
        for (const char* code : {"AT", "BE", "CH", "DE", "DK", "ES", "FI", "FR", "IE", "IT",
                                 "LT", "NL", "NO", "PL", "PT", "SE", "UK", "GB", "BG", "CY",
                                 "CZ", "EE", "GR", "HU", "LU", "LV", "MT", "RO", "SI", "SK"}) {
            (*built)[code] = "gb";
        }
        for (const char* code : {"AR", "CL", "CO", "CR", "SV", "HN", "PA", "PY", "PE"}) {
            (*built)[code] = "ar";
        }
        (*built)["BR"] = "br";
        return built;
    }();
    return *map;
}

std::string ALAffiliateLink::affiliatedLocaleForCountry(const std::string& country) {
    const auto& map = localeMap();
    const auto found = map.find(country);
    // Any country not in the map, the empty code included, falls back to "us": "JP" → "us", "CL" →
    // "ar", "GB" → "gb".
    return found == map.end() ? "us" : found->second;
}

std::string ALAffiliateLink::affiliatedLocale() {
    return affiliatedLocaleForCountry(getCountryCode());
}

std::string ALAffiliateLink::affiliatedParamsWithAffiliateToken(const std::string& affiliateToken,
                                                                const std::string& campaignToken) {
    // Tokens are joined as given, with no percent-encoding: "abc" and "wrapper_x" give
    // "at=abc&ct=wrapper_x".
    return "at=" + affiliateToken + "&ct=" + campaignToken;
}

std::optional<std::string> ALAffiliateLink::affiliateLink(const std::string& text,
                                                          const std::string& affiliateToken,
                                                          const std::string& campaignToken,
                                                          const ALConfig& config) {
    // A non-store link comes back unchanged; only nullopt means that no template is known.
    if (!isValidAppLink(text)) {
        return text;
    }
    const auto appId = extractAppIdFromLink(text);
    const auto country = affiliatedLocale();
    if (!appId || affiliateToken.empty() || campaignToken.empty() || country.empty()) {
        return text;
    }
    const auto parameters = affiliatedParamsWithAffiliateToken(affiliateToken, campaignToken);
    const auto query = al_queryParameters(text);
    // A "datatag" key marks a cross-promotion link and selects the vexora template. Any other
    // link, including one with no query, uses the third-party template.
    const bool crossPromotion = query && query->count("datatag") > 0;
    auto link = crossPromotion ? config.vexoraURLTemplate() : config.thirdpartyURLTemplate();
    if (!link || link->empty()) {
        return std::nullopt;
    }
    *link += (link->find('?') != std::string::npos ? "&" : "?") + parameters;
    replaceAll(*link, "[country_code]", country);
    replaceAll(*link, "[app_id]", *appId);
    return link;
}

bool ALAffiliateLink::isSafeStoreLink(const std::string& url) {
    const auto host = storeHost();
    // Only https on exactly the store host, followed at once by '/', passes; an empty host lets
    // nothing pass.
    if (host.empty() || !startsWith(url, "https://" + host + "/")) {
        return false;
    }
    for (const unsigned char c : url) {
        // Rejects any control byte, space, DEL or backslash anywhere in the URL; bytes above 0x7f
        // pass.
        if (c <= 0x20 || c == 0x7f || c == '\\') {
            return false;
        }
    }
    return true;
}

std::string ALAffiliateLink::campaignToken() {
    auto& state = affiliateLinkState();
    const std::lock_guard lock(state.mutex);
    // An empty cobrand token counts as none: "" gives "wrapper_unknown" and "abc" gives
    // "wrapper_abc".
    if (state.cobrandToken && !state.cobrandToken->empty()) {
        return "wrapper_" + *state.cobrandToken;
    }
    return "wrapper_unknown";
}

void ALAffiliateLink::setCountryCodeForTesting(std::optional<std::string> country) {
    auto& state = affiliateLinkState();
    const std::lock_guard lock(state.mutex);
    state.countryForTesting = std::move(country);
}
