#pragma once

// What becomes of a load, and how a document's resources are read; the caps every document is
// built within are in HtmlLimits.h (HtmlView.h says what each one does when it is reached). Both
// sides use them: the view in the application and its page helper (tessivane-html), which builds
// the document; neither reaches the other's code through this header.

#include "platform/base/Bytes.h"
#include "platform/kit/htmlwire/HtmlLimits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kit {

enum class HtmlLoadResult {
    Loaded,
    Empty,
    /// Over a cap on its size: bytes, elements, words.
    TooLarge,
    /// Over a cap on its nesting: elements, tables, floats.
    TooDeep,
    /// Over the work the view allows: parsing, matching style rules, layout.
    TooComplex,
    /// A later load or clear() replaced it before it was shown.
    Cancelled,
};

/// Reads one resource: `url` is absolute, `documentURL` the URL the document was loaded with,
/// `maxBytes` the most it may have (what is left of the page's resources, at most
/// kMaxResourceBytes). Nothing when the owner does not have it, or when it has more than
/// `maxBytes` bytes: the resolver learns its size first and does not read it then.
using HtmlResourceResolver = std::function<std::optional<base::Bytes>(
    const std::string& url, const std::string& documentURL, std::size_t maxBytes)>;

} // namespace kit
