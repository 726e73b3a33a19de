#pragma once

// URL references of HTML documents resolved as RFC 3986 says: a scheme is case-insensitive and
// handed on in lower case, "." and ".." segments are removed (".." never climbs above the root),
// and a colon after anything but scheme characters belongs to a relative path
// ("topic/a:b.html"). Shared by the page helper, which resolves a document's references, and the
// view, which resolves against the base URL the helper reported. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace kit {

/// The scheme of `url` in lower case, when it starts with one.
std::optional<std::string> htmlURLScheme(std::string_view url);

/// `reference` resolved against the absolute URL `base` (white space around the reference is
/// dropped first, as HTML does for attributes); `reference` itself when `base` is empty.
std::string resolveHtmlReference(std::string_view base, std::string_view reference);

} // namespace kit
