/*
 * Applies render overrides to a cleaned SVG document, either as a user stylesheet or by rewriting
 * each element's style. overridesFor turns the flags into property and value pairs, which both
 * forms share. restyleTree walks the parsed tree and passes each element's style to restyled.
 * restyled keeps the declarations that are not overridden and appends the overrides marked
 * !important.
 */
#include "platform/svg/Restyler.h"

#include "platform/svg/CssText.h"
#include "platform/svg/XmlDocument.h"

#include <libxml/tree.h>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace svg {

namespace {

using Declarations = std::vector<std::pair<std::string, std::string>>;

Declarations overridesFor(Restyler::Overrides overrides) {
    // The four paint declarations come first, then the two rendering ones; the list is empty when
    // no flag is set.
    Declarations result;
    if (overrides.flatPaint) {
        result.emplace_back("fill", "#ffffff");
        result.emplace_back("fill-opacity", "1");
        result.emplace_back("stroke", "#ffffff");
        result.emplace_back("stroke-opacity", "1");
    }
    if (overrides.aliased) {
        result.emplace_back("shape-rendering", "crispEdges");
        result.emplace_back("text-rendering", "optimizeSpeed");
    }
    return result;
}

std::string restyled(std::string_view style, const Declarations& overrides) {
    std::string result;
    // The element's own declarations stay, except those that are overridden; the ones that
    // are not closed properly are dropped so that they cannot swallow what follows.
    for (const auto& declaration : CssText::declarations(style)) {
        // Property names compare exactly. Example: "fill:red;opacity:.5" with flatPaint becomes
        // "opacity:.5;" followed by the four paint overrides, each ending " !important;".
        bool overridden = false;
        for (const auto& [property, value] : overrides) {
            overridden = overridden || declaration.property == property;
        }
        if (!overridden && !declaration.value.empty()) {
            result += declaration.property + ":" + declaration.value + ";";
        }
    }
    for (const auto& [property, value] : overrides) {
        result += property + ":" + value + " !important;";
    }
    return result;
}

void restyleTree(xmlNodePtr node, const Declarations& overrides) {
    static const auto* const kStyle = reinterpret_cast<const xmlChar*>("style");
    // Every element gets a style attribute, also those that had none, so that each one carries the
    // overrides itself.
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        xmlChar* current = xmlGetNoNsProp(node, kStyle);
        const std::string style =
            restyled(current != nullptr ? reinterpret_cast<const char*>(current) : "", overrides);
        xmlFree(current);
        xmlSetProp(node, kStyle, reinterpret_cast<const xmlChar*>(style.c_str()));
        restyleTree(node->children, overrides);
    }
}

} // namespace

bool Restyler::userStylesheetSuffices(std::string_view cleanXml) {
    if (cleanXml.find('\\') != std::string_view::npos) {
        return false;
    }
    constexpr std::string_view kKeyword = "important";
    // The keyword's letters in either case (ASCII: a letter and its capital differ in 0x20).
    const auto sameLetter = [](char a, char b) { return static_cast<char>(a | 0x20) == b; };
    return std::search(cleanXml.begin(), cleanXml.end(), kKeyword.begin(), kKeyword.end(),
                       sameLetter) == cleanXml.end();
}

std::string Restyler::userStylesheet(Overrides overrides) {
    const Declarations declarations = overridesFor(overrides);
    if (declarations.empty()) {
        return {};
    }
    // Example with both flags: "* { fill: #ffffff !important; ... text-rendering: optimizeSpeed
    // !important; }".
    std::string sheet = "* {";
    for (const auto& [property, value] : declarations) {
        sheet += " " + property + ": " + value + " !important;";
    }
    return sheet + " }";
}

base::Expected<std::string> Restyler::apply(std::string_view cleanXml, Overrides overrides) {
    // Without overrides the text is copied as it is and never parsed.
    if (!overrides.any()) {
        return std::string(cleanXml);
    }
    auto parsed = XmlDocument::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(cleanXml.data()), cleanXml.size()));
    // A parse error is passed on unchanged. Otherwise the rewritten tree is serialized.
    if (!parsed) {
        return parsed.error();
    }
    restyleTree(xmlDocGetRootElement(parsed->get()), overridesFor(overrides));
    return parsed->serialize();
}

} // namespace svg
