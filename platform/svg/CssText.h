#pragma once

// Small, careful rewriting of the CSS found in SVG documents (<style> elements, style attributes
// and presentation attribute values). Not a CSS parser: it only knows enough of the token rules
// (strings, comments, parentheses) to find what it rewrites without being fooled by them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svg {

class CssText {
public:
    /// `text` with every @import rule removed and every url(...) whose target is not a fragment
    /// of the same document ("#id") replaced by `none`; the removed targets are appended to
    /// `removed`. Comments and @import rules leave a space, so nothing on either side joins into
    /// a new token: the result is a fixed point (cleaning it again changes nothing). Nothing when the text holds a backslash (escapes could
    /// spell "url" or "@import" in ways this scanner does not decode) or is not closed (an open
    /// string, comment or parenthesis could swallow what follows it).
    static std::optional<std::string> withoutExternalReferences(std::string_view text,
                                                                std::vector<std::string>& removed);

    struct Declaration {
        std::string property; // lower case, trimmed
        std::string value;    // trimmed, as written (may end with "!important")
    };

    /// The declarations of a style attribute, in order. Declarations that are not closed (open
    /// string, comment or parenthesis) or that have no property name are left out.
    static std::vector<Declaration> declarations(std::string_view styleAttribute);

    /// True when `text` contains "url(" in any letter case.
    static bool mentionsUrl(std::string_view text);
};

} // namespace svg
