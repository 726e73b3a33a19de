/*
 * Walks the HTML once, left to right, keeping a stack of the lowercased names of open elements.
 * From that stack it derives the deepest nesting and the element count the parser could reach.
 * Comments, declarations and processing instructions are skipped. A '<' not followed by a letter
 * is read as text. The text of raw-text elements is jumped over to its end tag. detachedFormatting
 * only grows, and it is added to the depth and count of every later element, so the bound stays on
 * the high side.
 */
#include "platform/kit/HtmlViewScan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace kit {

namespace {

// A start tag with one of these names counts as an element but is never pushed, so it deepens the
// bound only for itself.
constexpr std::array<std::string_view, 16> kHtmlScanVoidElements = {
    "area", "base", "br",    "col",    "embed", "hr",  "img",    "input",
    "link", "meta", "param", "source", "track", "wbr", "keygen", "image"};
// One of these closes a same-named element directly on top of the stack: "<li>a<li>b" leaves one
// li open, not two.
constexpr std::array<std::string_view, 8> kHtmlScanSelfClosingSiblings = {
    "p", "li", "dt", "dd", "option", "tr", "td", "th"};
// A stray end tag of one of these closes nothing, and each one that another end tag closes adds
// one to detachedFormatting.
constexpr std::array<std::string_view, 14> kHtmlScanFormattingElements = {
    "a",    "b", "big",   "code",   "em",     "font", "i",
    "nobr", "s", "small", "strike", "strong", "tt",   "u"};
// After a start tag with one of these names the scanner jumps to its end tag, so a "<b>" inside a
// script is never counted.
constexpr std::array<std::string_view, 6> kHtmlScanRawTextElements = {"script", "style", "textarea",
                                                                      "title",  "xmp",   "noembed"};

// A linear search, which is enough for lists of at most sixteen names.
bool htmlScanIsOneOf(std::string_view name, const auto& list) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The first character is checked to be a letter by the caller; after it, digits, '-', ':' and '_'
// also continue a name.
bool htmlScanNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_';
}

/// Finds "</name" (any case) from `from`; npos when absent.
std::size_t htmlScanFindEndTag(std::string_view html, std::size_t from, std::string_view name) {
    // The characters after each "</" are lowercased and compared with `name`, so `name` must
    // already be lowercase, as the caller's always is.
    for (std::size_t at = html.find("</", from); at != std::string_view::npos;
         at = html.find("</", at + 2)) {
        // If the rest of the text is too short to hold the name, no later "</" can match either.
        if (at + 2 + name.size() > html.size()) {
            return std::string_view::npos;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(html[at + 2 + i])) == name[i];
        }
        if (same) {
            return at;
        }
    }
    return std::string_view::npos;
}

/// The end of a tag starting at `at` ('<'): just past its '>' outside quoted values.
std::size_t htmlScanTagEnd(std::string_view html, std::size_t at) {
    // `quote` holds the open quote character: in <a title="x>y"> the first '>' is skipped. An
    // unclosed tag or quote runs to the end of the text, which ends the scan.
    char quote = 0;
    for (std::size_t i = at + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

} // namespace

HtmlStructureBound scanHtmlStructure(std::string_view html) {
    // html, head and body are always there.
    constexpr std::size_t kImplicitLevels = 3;
    std::vector<std::string> open;
    std::size_t detachedFormatting = 0;
    // Empty input, or text without tags, yields {3, 3}.
    HtmlStructureBound bound{kImplicitLevels, kImplicitLevels};

    std::size_t i = 0;
    while (i < html.size()) {
        const std::size_t lt = html.find('<', i);
        // A '<' as the last character cannot start a tag.
        if (lt == std::string_view::npos || lt + 1 >= html.size()) {
            break;
        }
        if (html.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", lt + 4);
            // An unclosed comment swallows the rest of the text.
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const char next = html[lt + 1];
        // Doctype, CDATA-like and "<?" constructs end at their '>' and open nothing.
        if (next == '!' || next == '?') {
            i = htmlScanTagEnd(html, lt);
            continue;
        }
        const bool closing = next == '/';
        std::size_t nameStart = lt + (closing ? 2 : 1);
        std::size_t nameEnd = nameStart;
        while (nameEnd < html.size() && htmlScanNameChar(html[nameEnd])) {
            ++nameEnd;
        }
        // For "a < b" or "<3" only the '<' is consumed, and scanning resumes at the next
        // character.
        if (nameEnd == nameStart || !std::isalpha(static_cast<unsigned char>(html[nameStart]))) {
            // Not a tag: text.
            i = lt + 1;
            continue;
        }
        std::string name(html.substr(nameStart, nameEnd - nameStart));
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // i moves past the whole tag first, so a '<' inside an attribute value is never scanned.
        const std::size_t tagEnd = htmlScanTagEnd(html, lt);
        i = tagEnd;

        if (closing) {
            if (!open.empty() && open.back() == name) {
                open.pop_back();
            } else if (!htmlScanIsOneOf(name, kHtmlScanFormattingElements)) {
                const auto found = std::find(open.rbegin(), open.rend(), name);
                if (found != open.rend()) {
                    // keep is the found element's index. With open = [div, b, span], "</div>"
                    // gives keep 0, the b counts one detached, and resize(0) empties the stack.
                    const auto keep = static_cast<std::size_t>(open.rend() - found) - 1;
                    for (std::size_t k = keep + 1; k < open.size(); ++k) {
                        if (htmlScanIsOneOf(std::string_view(open[k]),
                                            kHtmlScanFormattingElements)) {
                            ++detachedFormatting;
                        }
                    }
                    open.resize(keep);
                }
            }
            continue;
        }

        // Counted like any element; nothing after it is scanned.
        if (name == "plaintext") {
            bound.depth =
                std::max(bound.depth, kImplicitLevels + open.size() + 1 + detachedFormatting);
            bound.elements += 1 + detachedFormatting;
            break;
        }
        // The parser may reopen every formatting element closed before, around each new one.
        bound.elements += 1 + detachedFormatting;
        // An unclosed tag ends at the text's end, whose last character is rarely '>', so it is not
        // treated as self-closed.
        const bool selfClosed = tagEnd >= 2 && html[tagEnd - 1] == '>' && html[tagEnd - 2] == '/';
        if (htmlScanIsOneOf(std::string_view(name), kHtmlScanVoidElements) || selfClosed) {
            bound.depth =
                std::max(bound.depth, kImplicitLevels + open.size() + 1 + detachedFormatting);
            continue;
        }
        // Only the element directly on top is closed: "<p><b><p>" keeps the first p.
        if (htmlScanIsOneOf(std::string_view(name), kHtmlScanSelfClosingSiblings) &&
            !open.empty() && open.back() == name) {
            open.pop_back();
        }
        open.push_back(name);
        bound.depth = std::max(bound.depth, kImplicitLevels + open.size() + detachedFormatting);
        // The end tag found becomes the next position, so the next pass reads it as a closing tag
        // and pops the element. Without one, the rest is text.
        if (htmlScanIsOneOf(std::string_view(name), kHtmlScanRawTextElements)) {
            const std::size_t end = htmlScanFindEndTag(html, i, name);
            if (end == std::string_view::npos) {
                break;
            }
            i = end;
        }
    }
    return bound;
}

} // namespace kit
