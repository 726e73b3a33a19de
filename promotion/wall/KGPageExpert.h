#pragma once

// The page catalogue: for a page name, where its document lives on the content service, what the
// built-in copy of its document is called, what kind of page it is (which controller shows it),
// its default header title and background, and the internal URLs under which the page cache
// keeps the pieces derived from it. Computed from the configuration at each call; no state.
//
// Two pages: "Help" (plain JSON with HTML and files) at
//   <content>/about/<SDK key>/<language>/<version>/<COUNTRY>.json
// and "More" (the banners page, a zip archive) at
//   <content>/kitegrids/live/<SDK key>/<COUNTRY>.data#<language>
// The fragment is never sent; it makes the cache file differ per language. Every value put into
// an address is percent-encoded; a missing country or language gives the defaults ("WW", "en").
//
// Internal URLs: <content>/<page> and <content>/<page>.<qualifier> for the qualifiers "html",
// "files", "banners", "badges" and "kitegridInfo". Without a content address the base is
// "kgcontent://local/", so that built-in pages still have their cache.

#include "platform/gfx/Color.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class KGPageKind { Unknown, Web, Banners };

class KGPageExpert {
public:
    static constexpr std::string_view kHelpPageName = "Help";
    static constexpr std::string_view kBannersPageName = "More";
    static constexpr std::string_view kLocalContentBase = "kgcontent://local/";

    static KGPageExpert& instance();

    /// The page's document address; empty for a page outside the catalogue or without a
    /// content address.
    std::string externalURLForPage(std::string_view page) const;
    std::string internalURLForPage(std::string_view page) const;
    std::string internalURLForPage(std::string_view page, std::string_view qualifier) const;
    /// The page an internal URL belongs to: its last path component without extension, when
    /// that is a page of the catalogue or of the configured page list; nothing otherwise (a name
    /// taken from a request never becomes anything else).
    std::optional<std::string> pageForInternalURL(std::string_view url) const;
    std::string bakedJSONForPage(std::string_view page) const;
    std::string defaultBakedJSONForPage(std::string_view page) const;
    KGPageKind pageKind(std::string_view page) const;
    std::string bannersPageName() const { return std::string(kBannersPageName); }
    std::string defaultHeaderTitleForPage(std::string_view page) const;
    /// The platform's dark grey, for every page.
    gfx::Color defaultBackgroundColorForPage(std::string_view page) const;
    /// Whether `page` can name a cache folder: not empty, no separator, not "." or "..", no
    /// control characters.
    static bool isSafePageName(std::string_view page);
    /// The content address with a final "/"; the local base without one.
    std::string contentBase() const;

private:
    KGPageExpert() = default;
};

/// Percent-encodes everything but unreserved characters (RFC 3986).
std::string kgPercentEncode(std::string_view text);
