/*
 * Maps a page name to everything the wall derives from it, using only constants and what the
 * configuration returns at the time of each call. The content base ends in "/" and is shared by
 * the external document addresses (for Help and More only) and by the internal cache URLs. The
 * internal URLs can be turned back into a page name, but only a page the catalogue or the
 * configured page list knows is returned. The baked names, kind, title and background are chosen
 * by comparing the name with the two page constants.
 */
#include "promotion/wall/KGPageExpert.h"

#include "platform/base/Strings.h"
#include "promotion/wall/KGConfig.h"

#include <algorithm>
#include <cctype>

std::string kgPercentEncode(std::string_view text) {
    // Everything outside the unreserved set is escaped; for example, a space becomes "%20" and "/"
    // becomes "%2F".
    return base::percentEncode(text, base::CharacterSet::unreserved());
}

KGPageExpert& KGPageExpert::instance() {
    static KGPageExpert expert;
    return expert;
}

std::string KGPageExpert::contentBase() const {
    auto base = KGConfig::instance().baseContentAddress();
    // With no configured address, the internal URLs still need a base, so the local scheme stands
    // in and built-in pages keep a cache key.
    if (base.empty()) {
        return std::string(kLocalContentBase);
    }
    if (!base.ends_with('/')) {
        base += '/';
    }
    return base;
}

std::string KGPageExpert::externalURLForPage(std::string_view page) const {
    auto& config = KGConfig::instance();
    // Without a content address there is nothing to download, so both pages return an empty
    // address here; contentBase is not used for that case.
    if (config.baseContentAddress().empty()) {
        return {};
    }
    const auto base = contentBase();
    const auto sdk = kgPercentEncode(config.applicationSDKKey());
    const auto language = config.language();
    const auto country = config.countryCode();
    // Help's address also carries the bundle version, so each app version reads its own document.
    if (page == kHelpPageName) {
        return base + "about/" + sdk + "/" + language + "/" +
               kgPercentEncode(config.applicationBundleVersion()) + "/" + country + ".json";
    }
    if (page == kBannersPageName) {
        return base + "kitegrids/live/" + sdk + "/" + country + ".data#" + language;
    }
    return {};
}

std::string KGPageExpert::internalURLForPage(std::string_view page) const {
    return contentBase() + kgPercentEncode(page);
}

std::string KGPageExpert::internalURLForPage(std::string_view page,
                                             std::string_view qualifier) const {
    return internalURLForPage(page) + "." + std::string(qualifier);
}

bool KGPageExpert::isSafePageName(std::string_view page) {
    // The 128-character limit and the checks for "." and ".." keep the name usable as a single
    // folder name. An empty name is refused as well.
    if (page.empty() || page == "." || page == ".." || page.size() > 128) {
        return false;
    }
    return std::none_of(page.begin(), page.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

std::optional<std::string> KGPageExpert::pageForInternalURL(std::string_view url) const {
    // Query and fragment are cut first, then the last path component is taken. For example,
    // "<content>/Help.html?v=1" gives the path "<content>/Help.html" and the component
    // "Help.html".
    auto path = url.substr(0, url.find_first_of("?#"));
    const auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Only the last extension is removed, so "Help.html" becomes "Help". A name that starts with
    // its only dot, such as ".x", is kept whole.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    std::string page(name);
    if (!isSafePageName(page)) {
        return std::nullopt;
    }
    // Only a page the wall knows may come out of a request.
    const auto pages = KGConfig::instance().kitegridPages();
    // Pages from the configuration are accepted here even though pageKind calls them Unknown,
    // which makes the factory create no controller for them.
    const bool known = page == kHelpPageName || page == kBannersPageName ||
                       std::find(pages.begin(), pages.end(), page) != pages.end();
    return known ? std::optional(page) : std::nullopt;
}

std::string KGPageExpert::bakedJSONForPage(std::string_view page) const {
    auto& config = KGConfig::instance();
    if (page == kBannersPageName) {
        return config.defaultCountryCode() + ".json";
    }
    // Every page except the banners page uses a baked file named after the current language in
    // upper case, such as "EN.json". The banners page uses the default country code.
    return base::toUpperAscii(config.language()) + ".json";
}

std::string KGPageExpert::defaultBakedJSONForPage(std::string_view page) const {
    auto& config = KGConfig::instance();
    if (page == kBannersPageName) {
        return config.defaultCountryCode() + ".json";
    }
    return base::toUpperAscii(config.defaultLanguage()) + ".json";
}

KGPageKind KGPageExpert::pageKind(std::string_view page) const {
    if (page == kHelpPageName) {
        return KGPageKind::Web;
    }
    if (page == kBannersPageName) {
        return KGPageKind::Banners;
    }
    // Any other name, including pages from the configured list, is Unknown, and the factory then
    // returns no controller.
    return KGPageKind::Unknown;
}

std::string KGPageExpert::defaultHeaderTitleForPage(std::string_view page) const {
    if (page == kHelpPageName) {
        return "Help";
    }
    if (page == kBannersPageName) {
        return "More apps by Vexora";
    }
    return {};
}

gfx::Color KGPageExpert::defaultBackgroundColorForPage(std::string_view page) const {
    static_cast<void>(page);
    return gfx::Color::darkGray();
}
