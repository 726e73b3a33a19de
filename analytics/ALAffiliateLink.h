#pragma once

// Store links: reading a link's query, recognising store links, the country of the affiliate
// link, and rewriting a store link through a URL template into an affiliate link.
//
// Reading a query (al_queryParameters; the cross-promotion coordinator reads links the same
// way): no URL or a file URL gives nothing; the text after the first "?" is split at "&" (empty
// pieces vanish) and each piece at "="; a piece with fewer than two parts is ignored; key and
// value are the first two parts, percent-decoded as UTF-8 ("+" stays "+"); later keys win; a
// value that does not decode (a bad escape, bytes that are not UTF-8) leaves its key absent; a
// fragment stays part of the last value.
//
// Mended on purpose: "GB" maps like "UK" (the kingdom's real country code); the app id is the
// path component that is "id" followed by digits only (another component merely starting with
// "id" is not taken); a rewritten link is used only when it is https on the store host
// (isSafeStoreLink), so a template can never make the application open another kind of link.

#include <map>
#include <optional>
#include <string>

class ALConfig;

using ALQueryParameters = std::map<std::string, std::string>;

/// NSURL(AffiliateLink) al_queryParameters.
std::optional<ALQueryParameters> al_queryParameters(const std::string& url);
/// Percent-decodes `text` as UTF-8; nothing for a bad escape or bytes that are not UTF-8.
std::optional<std::string> al_percentDecoded(const std::string& text);
/// NSString(ALAffiliateLink) al_md5: 32 lower-case hexadecimal digits.
std::string al_md5(const std::string& text);

class ALAffiliateLink {
public:
    ALAffiliateLink() = delete;

    /// The store's web host ("apps.apple.com" unless the configuration names another).
    static void setStoreHost(std::string host);
    static std::string storeHost();
    /// The value of Info "VXRAppCobrandToken" (the campaign token's second part).
    static void setCobrandToken(std::optional<std::string> token);

    static bool isItunesLink(const std::string& text);
    static bool isValidAppLink(const std::string& text);
    /// "id" followed by digits: the path component that is exactly that (query cut off).
    static std::optional<std::string> extractAppIdFromLink(const std::string& text);
    static std::string getCountryCode();
    static const std::map<std::string, std::string>& localeMap();
    static std::string affiliatedLocale();
    static std::string affiliatedLocaleForCountry(const std::string& country);
    static std::string affiliatedParamsWithAffiliateToken(const std::string& affiliateToken,
                                                          const std::string& campaignToken);
    /// The rewritten link; the text itself when it is no store link or a part is missing;
    /// nothing when no template is known.
    static std::optional<std::string> affiliateLink(const std::string& text,
                                                    const std::string& affiliateToken,
                                                    const std::string& campaignToken,
                                                    const ALConfig& config);
    /// https, on the store host, nothing that could run or reach a file.
    static bool isSafeStoreLink(const std::string& url);
    /// "wrapper_" and the cobrand token, or "wrapper_unknown".
    static std::string campaignToken();

    /// A country code instead of the locale's (tests; nothing: the locale's again).
    static void setCountryCodeForTesting(std::optional<std::string> country);
};
