/*
 * Resolves HTML URL references by RFC 3986: a reference is split into scheme, authority, path,
 * query and fragment, merged with the split base by the rules of section 5.2, cleaned of dot
 * segments, and joined again. The public functions are thin wrappers over the anonymous helpers;
 * all of them work on their arguments alone and keep no state.
 */
#include "platform/kit/htmlwire/HtmlURL.h"

#include <cctype>
#include <vector>

namespace kit {

namespace {

/// The path without "." and ".." segments (RFC 3986, 5.2.4); ".." never climbs above the root.
std::string htmlViewWithoutDotSegments(std::string_view path) {
    // Each segment between slashes is kept as a view into `path`, so `path` must outlive the
    // vector; the vector is a stack from which ".." drops the last kept segment.
    std::vector<std::string_view> segments;
    const bool absolute = path.starts_with('/');
    std::size_t start = absolute ? 1 : 0;
    bool endsInDirectory = false;
    // `<=` lets the text after a final slash count as an empty segment, so "/a/" yields [a, ""]
    // and keeps its trailing slash, and "" yields one empty segment and stays "".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        // Only the last segment decides: "/a/b/.." becomes [a] and then gets a trailing slash,
        // "/a/", as a final ".." or "." names a directory.
        endsInDirectory = segment == "." || segment == "..";
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        out += i == 0 ? "" : "/";
        out += segments[i];
    }
    if (endsInDirectory && !out.ends_with('/')) {
        out += '/';
    }
    return out;
}

/// A URL reference cut into its parts (RFC 3986, appendix B), the scheme in lower case.
struct HtmlViewURLParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string joined() const {
        std::string out;
        if (scheme) {
            out += *scheme + ":";
        }
        if (authority) {
            out += "//" + *authority;
        }
        out += path;
        if (query) {
            out += "?" + *query;
        }
        if (fragment) {
            out += "#" + *fragment;
        }
        return out;
    }
};

/// The scheme of `url` in lower case, when it starts with one: a letter, then letters, digits,
/// "+", "-" or ".", then ":". A colon after any other character ("a b:c", "topic/x:y") belongs
/// to a relative path, not to a scheme.
std::optional<std::string> htmlViewSchemeOf(std::string_view url) {
    // Only the first colon counts: "C:x" gives "c", "1a:b" gives none, and "topic/x:y" gives none
    // because '/' is not a scheme character.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return std::nullopt;
    }
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
        c = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

HtmlViewURLParts htmlViewSplitURL(std::string_view url) {
    HtmlViewURLParts parts;
    parts.scheme = htmlViewSchemeOf(url);
    if (parts.scheme) {
        url.remove_prefix(parts.scheme->size() + 1);
    }
    // The fragment is cut first, at the first '#', so a '?' after it stays in the fragment; the
    // query is then cut at the first '?'.
    if (const auto hash = url.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(url.substr(hash + 1));
        url = url.substr(0, hash);
    }
    if (const auto question = url.find('?'); question != std::string_view::npos) {
        parts.query = std::string(url.substr(question + 1));
        url = url.substr(0, question);
    }
    if (url.starts_with("//")) {
        // For "//h/p" the slash is at 3 and the authority is "h" (length 3 - 2); without a slash
        // the rest is all authority and the path is empty.
        const auto slash = url.find('/', 2);
        parts.authority = std::string(url.substr(2, slash == std::string_view::npos ? slash : slash - 2));
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    parts.path = std::string(url);
    return parts;
}

/// `reference` resolved against the absolute `base` (RFC 3986, 5.2). HTML's leading and
/// trailing white space around an attribute's URL is dropped first.
std::string htmlViewResolve(std::string_view base, std::string_view reference) {
    while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.front()))) {
        reference.remove_prefix(1);
    }
    while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.back()))) {
        reference.remove_suffix(1);
    }
    HtmlViewURLParts ref = htmlViewSplitURL(reference);
    if (ref.scheme) {
        // Only hierarchical paths have dot segments ("data:" and "mailto:" are left whole).
        if (ref.authority || ref.path.starts_with('/')) {
            ref.path = htmlViewWithoutDotSegments(ref.path);
        }
        return ref.joined();
    }
    const HtmlViewURLParts from = htmlViewSplitURL(base);
    HtmlViewURLParts out;
    out.scheme = from.scheme;
    out.fragment = ref.fragment;
    if (ref.authority) {
        out.authority = ref.authority;
        out.path = htmlViewWithoutDotSegments(ref.path);
        out.query = ref.query;
        return out.joined();
    }
    out.authority = from.authority;
    // An empty path keeps the base's path: "?x" replaces only the query, and "#f" keeps the base
    // query too.
    if (ref.path.empty()) {
        out.path = from.path;
        out.query = ref.query ? ref.query : from.query;
        return out.joined();
    }
    if (ref.path.starts_with('/')) {
        out.path = htmlViewWithoutDotSegments(ref.path);
    } else {
        std::string merged;
        if (from.authority && from.path.empty()) {
            merged = "/" + ref.path;
        } else {
            // Otherwise the text after the base's last slash is replaced: base "/a/b.html" with
            // "../c.png" merges to "/a/../c.png" and cleans to "/c.png".
            const auto slash = from.path.rfind('/');
            merged = (slash == std::string::npos ? std::string() : from.path.substr(0, slash + 1)) +
                     ref.path;
        }
        out.path = htmlViewWithoutDotSegments(merged);
    }
    out.query = ref.query;
    return out.joined();
}

} // namespace

std::optional<std::string> htmlURLScheme(std::string_view url) {
    return htmlViewSchemeOf(url);
}

std::string resolveHtmlReference(std::string_view base, std::string_view reference) {
    // An empty base hands the reference back untrimmed and unresolved.
    return base.empty() ? std::string(reference) : htmlViewResolve(base, reference);
}

} // namespace kit
