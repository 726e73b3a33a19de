#include "platform/svg/Sanitizer.h"

#include "platform/svg/CssText.h"
#include "platform/svg/XmlDocument.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace svg {

namespace {

constexpr std::array<std::string_view, 2> kXIncludeNamespaces = {"http://www.w3.org/2001/XInclude",
                                                                 "http://www.w3.org/2003/XInclude"};

std::string_view view(const xmlChar* text) {
    return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text))
                           : std::string_view();
}

const xmlChar* xml(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

std::string shortened(std::string_view text) {
    constexpr std::size_t kLongest = 80;
    if (text.size() <= kLongest) {
        return std::string(text);
    }
    return std::string(text.substr(0, kLongest - 3)) + "...";
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

/// A data: URI holding a PNG, JPEG or GIF picture (never another SVG document, which would be
/// loaded without these checks).
bool isEmbeddedRaster(std::string_view href) {
    for (const std::string_view type :
         {"data:image/png", "data:image/jpeg", "data:image/jpg", "data:image/gif"}) {
        if (startsWithNoCase(href, type) && href.size() > type.size() &&
            (href[type.size()] == ';' || href[type.size()] == ',')) {
            return true;
        }
    }
    return false;
}

std::string attributeValue(xmlAttrPtr attribute) {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
    std::string result(view(value));
    xmlFree(value);
    return result;
}

void removeNode(xmlNodePtr node) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

class Cleaner {
public:
    explicit Cleaner(std::vector<std::string>& removed) : m_removed(removed) {}

    /// Cleans the nodes of a sibling list (and their subtrees). False when the document has too
    /// many elements.
    bool cleanList(xmlNodePtr first) {
        for (xmlNodePtr node = first; node != nullptr;) {
            xmlNodePtr next = node->next;
            switch (node->type) {
            case XML_ELEMENT_NODE:
                if (++m_elements > Sanitizer::kMaxElements) {
                    return false;
                }
                if (!keepElement(node)) {
                    removeNode(node);
                } else {
                    cleanAttributes(node);
                    if (view(node->name) == "style") {
                        cleanStyleElement(node);
                    } else if (!cleanList(node->children)) {
                        return false;
                    }
                }
                break;
            case XML_PI_NODE:
                m_removed.push_back("processing instruction <?" + shortened(view(node->name)) +
                                    "?>");
                removeNode(node);
                break;
            case XML_ENTITY_REF_NODE:
            case XML_ENTITY_NODE:
            case XML_XINCLUDE_START:
            case XML_XINCLUDE_END:
            case XML_DTD_NODE:
                removeNode(node);
                break;
            default:
                break;
            }
            node = next;
        }
        return true;
    }

private:
    bool keepElement(xmlNodePtr element) {
        const std::string_view name = view(element->name);
        if (element->ns != nullptr) {
            for (const std::string_view xinclude : kXIncludeNamespaces) {
                if (view(element->ns->href) == xinclude) {
                    m_removed.push_back("XInclude element <" + std::string(name) + ">");
                    return false;
                }
            }
        }
        if (name == "script" || name == "foreignObject") {
            m_removed.push_back("element <" + std::string(name) + ">");
            return false;
        }
        if (name == "image") {
            for (xmlAttrPtr attribute = element->properties; attribute != nullptr;
                 attribute = attribute->next) {
                if (view(attribute->name) == "href" &&
                    !isEmbeddedRaster(trimmed(attributeValue(attribute)))) {
                    m_removed.push_back("image " + shortened(attributeValue(attribute)));
                    return false;
                }
            }
        }
        return true;
    }

    void cleanAttributes(xmlNodePtr element) {
        const std::string_view elementName = view(element->name);
        for (xmlAttrPtr attribute = element->properties; attribute != nullptr;) {
            xmlAttrPtr next = attribute->next;
            const std::string_view name = view(attribute->name);
            const std::string value = attributeValue(attribute);
            if (name == "href") {
                const std::string_view target = trimmed(value);
                const bool fragment = !target.empty() && target.front() == '#';
                const bool allowed = elementName == "image" ? isEmbeddedRaster(target)
                                     : elementName == "feImage"
                                         ? fragment || isEmbeddedRaster(target)
                                         : fragment;
                if (!allowed) {
                    m_removed.push_back("reference " + shortened(target));
                    xmlRemoveProp(attribute);
                }
            } else if (name == "base" && attribute->ns != nullptr &&
                       view(attribute->ns->href) == view(XML_XML_NAMESPACE)) {
                m_removed.push_back("xml:base " + shortened(value));
                xmlRemoveProp(attribute);
            } else if (CssText::mentionsUrl(value) || value.find('\\') != std::string::npos ||
                       (name == "style" && attribute->ns == nullptr)) {
                // Style attributes and presentation attributes (fill="url(...)", filter...).
                const auto clean = CssText::withoutExternalReferences(value, m_removed);
                if (!clean) {
                    m_removed.push_back("attribute " + std::string(name) + "=\"" +
                                        shortened(value) + "\"");
                    xmlRemoveProp(attribute);
                } else if (*clean != value) {
                    xmlSetNsProp(element, attribute->ns, attribute->name, xml(*clean));
                }
            }
            attribute = next;
        }
    }

    void cleanStyleElement(xmlNodePtr element) {
        xmlChar* content = xmlNodeGetContent(element);
        const std::string text(view(content));
        xmlFree(content);
        const std::optional<std::string> clean =
            CssText::withoutExternalReferences(text, m_removed);
        const bool plain = element->children == nullptr ||
                           (element->children->next == nullptr &&
                            (element->children->type == XML_TEXT_NODE ||
                             element->children->type == XML_CDATA_SECTION_NODE));
        if (clean && *clean == text && plain) {
            return;
        }
        while (element->children != nullptr) {
            removeNode(element->children);
        }
        if (!clean) {
            m_removed.push_back("style sheet that cannot be checked");
            return;
        }
        if (!clean->empty()) {
            // An empty text node would be written as <style></style> and read back as none.
            xmlAddChild(element, xmlNewDocText(element->doc, xml(*clean)));
        }
    }

    std::vector<std::string>& m_removed;
    std::size_t m_elements = 0;
};

/// What drawing a document costs, found by walking it with every reference followed as
/// librsvg follows it: <use>, <feImage> and pattern hrefs, and the paint servers, filters, masks,
/// clip paths and markers named by url(#id) in attributes, style attributes and style sheets.
/// Every instance is counted (shared content as often as it is drawn), so the totals are exact
/// for the tree and an upper bound where a style sheet might apply. A reference back to an
/// element still being counted is a cycle: refused, as librsvg would stop drawing there anyway.
class CostCounter {
public:
    /// With `chargeStyleSheets`, elements a style sheet may select are charged for what the
    /// sheet refers to (counted once, by a counter without that charge, so that no reference
    /// can lead back into itself).
    CostCounter(xmlNodePtr root, bool chargeStyleSheets) : m_chargeSheets(chargeStyleSheets) {
        collectIds(root);
        collectStyleSheets(root);
    }

    /// The cost, or an error for a cycle or references nested deeper than kMaxReferenceDepth.
    base::Expected<Sanitizer::RenderCost> count(xmlNodePtr root) {
        if (m_chargeSheets && !m_sheetText.empty()) {
            CostCounter inner(root, false);
            for (const auto& id : fragmentTargets(m_sheetText)) {
                xmlNodePtr target = element(id);
                if (target == nullptr || !sheetMayRefer(view(target->name))) {
                    continue;
                }
                const double times = view(target->name) == "marker" ? m_mostVertices : 1;
                m_sheetCharge.add(inner.cost(target, 0), times);
            }
            if (inner.m_failure) {
                return base::Error(base::DataError::TooLarge, *inner.m_failure);
            }
        }
        const Cost total = cost(root, 0);
        if (m_failure) {
            return base::Error(base::DataError::TooLarge, *m_failure);
        }
        return Sanitizer::RenderCost{total.elements, total.passes};
    }

private:
    static constexpr std::uint64_t kSaturated = Sanitizer::kMaxExpandedElements + 1;
    static constexpr double kPassesSaturated = 1e15;

    struct Cost {
        std::uint64_t elements = 0;
        double passes = 0;

        void add(const Cost& other, double times = 1) {
            const double elementsAdded = static_cast<double>(other.elements) * times;
            elements = elementsAdded >= static_cast<double>(kSaturated)
                           ? kSaturated
                           : std::min<std::uint64_t>(
                                 elements + static_cast<std::uint64_t>(elementsAdded), kSaturated);
            passes = std::min(passes + other.passes * times, kPassesSaturated);
        }
        bool saturated() const { return elements >= kSaturated || passes >= kPassesSaturated; }
    };

    enum class State : std::uint8_t { Open, Done };

    void collectIds(xmlNodePtr node) {
        for (; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) {
                continue;
            }
            xmlChar* id = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>("id"));
            if (id != nullptr) {
                m_ids.emplace(std::string(view(id)), node); // the first of duplicates wins
                xmlFree(id);
            }
            collectIds(node->children);
        }
    }

    /// The style sheets' text (lower case), and the most vertices any shape has (markers are
    /// drawn once per vertex).
    void collectStyleSheets(xmlNodePtr node) {
        for (; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) {
                continue;
            }
            if (view(node->name) == "style") {
                xmlChar* content = xmlNodeGetContent(node);
                m_sheetText += lowered(view(content));
                m_sheetText += '\n';
                xmlFree(content);
            }
            m_mostVertices = std::max(m_mostVertices, vertexCount(node));
            collectStyleSheets(node->children);
        }
        m_sheetLayers = m_sheetText.find("opacity") != std::string::npos ||
                        m_sheetText.find("filter") != std::string::npos ||
                        m_sheetText.find("mask") != std::string::npos;
    }

    /// Whether a sheet names a property that can refer to an element of this kind.
    bool sheetMayRefer(std::string_view kind) const {
        const auto names = [this](std::string_view property) {
            return m_sheetText.find(property) != std::string::npos;
        };
        return (kind == "filter" && names("filter")) || (kind == "mask" && names("mask")) ||
               (kind == "clipPath" && names("clip-path")) || (kind == "marker" && names("marker")) ||
               ((kind == "pattern" || kind == "linearGradient" || kind == "radialGradient") &&
                (names("fill") || names("stroke")));
    }

    /// Whether a style sheet may select the element: it names its tag, a class or its id, or
    /// holds a universal selector. (A generous guess: only ever too many.)
    bool sheetMaySelect(xmlNodePtr node) const {
        if (m_sheetText.empty()) {
            return false;
        }
        if (m_sheetText.find('*') != std::string::npos ||
            m_sheetText.find(lowered(view(node->name))) != std::string::npos) {
            return true;
        }
        const std::string id = lowered(attribute(node, "id"));
        if (!id.empty() && m_sheetText.find(id) != std::string::npos) {
            return true;
        }
        const std::string classes = lowered(attribute(node, "class"));
        std::size_t at = 0;
        while (at < classes.size()) {
            const std::size_t end = std::min(classes.find_first_of(" \t\n\r\f", at), classes.size());
            if (end > at && m_sheetText.find(classes.substr(at, end - at)) != std::string::npos) {
                return true;
            }
            at = end + 1;
        }
        return false;
    }

    static std::string lowered(std::string_view text) {
        std::string out(text);
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    }

    /// The ids named by url(#id) in a text.
    static std::vector<std::string> fragmentTargets(std::string_view text) {
        std::vector<std::string> targets;
        const std::string lower = lowered(text);
        for (std::size_t at = lower.find("url("); at != std::string::npos;
             at = lower.find("url(", at + 4)) {
            std::size_t i = at + 4;
            while (i < text.size() && (text[i] == ' ' || text[i] == '"' || text[i] == '\'')) {
                ++i;
            }
            if (i >= text.size() || text[i] != '#') {
                continue;
            }
            const std::size_t begin = i + 1;
            std::size_t stop = begin;
            while (stop < text.size() && text[stop] != ')' && text[stop] != '"' &&
                   text[stop] != '\'' && text[stop] != ' ') {
                ++stop;
            }
            targets.emplace_back(text.substr(begin, stop - begin));
        }
        return targets;
    }

    xmlNodePtr element(const std::string& id) const {
        const auto found = m_ids.find(id);
        return found != m_ids.end() ? found->second : nullptr;
    }

    xmlNodePtr hrefTarget(xmlNodePtr node) const {
        for (xmlAttrPtr attribute = node->properties; attribute != nullptr;
             attribute = attribute->next) {
            if (view(attribute->name) != "href") {
                continue;
            }
            const std::string value = attributeValue(attribute);
            const std::string_view target = trimmed(value);
            if (!target.empty() && target.front() == '#') {
                return element(std::string(target.substr(1)));
            }
        }
        return nullptr;
    }

    static std::string attribute(xmlNodePtr node, const char* name) {
        xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
        std::string result(view(value));
        xmlFree(value);
        return result;
    }

    static double number(const std::string& text, double fallback) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        return end != text.c_str() && std::isfinite(value) ? value : fallback;
    }

    /// Whole-canvas passes of one filter primitive, beyond the one every primitive costs.
    static double primitiveWeight(xmlNodePtr node) {
        const std::string_view name = view(node->name);
        if (name == "feGaussianBlur") {
            return 3; // three box blurs per direction, whatever the radius
        }
        if (name == "feMorphology") {
            // Each pixel looks at every pixel of its (2r + 1) x (2r + 1) neighbourhood.
            std::string radius = attribute(node, "radius");
            const double rx = std::clamp(number(radius, 0), 0.0, 1e6);
            const auto space = radius.find_first_of(" ,");
            const double ry =
                space == std::string::npos ? rx : std::clamp(number(radius.substr(space + 1), rx), 0.0, 1e6);
            return (2 * rx + 1) * (2 * ry + 1);
        }
        if (name == "feConvolveMatrix") {
            const std::string order = attribute(node, "order");
            const double ox = std::clamp(number(order, 3), 1.0, 1e6);
            const auto space = order.find_first_of(" ,");
            const double oy =
                space == std::string::npos ? ox : std::clamp(number(order.substr(space + 1), ox), 1.0, 1e6);
            return ox * oy;
        }
        if (name == "feTurbulence") {
            return 8 * std::clamp(number(attribute(node, "numOctaves"), 1), 1.0, 1e6);
        }
        if (name == "feDiffuseLighting" || name == "feSpecularLighting") {
            return 8;
        }
        return 0;
    }

    /// How many times a marker is drawn on a shape: once per vertex at most.
    static double vertexCount(xmlNodePtr node) {
        double numbers = 0;
        for (const char* name : {"d", "points"}) {
            const std::string text = attribute(node, name);
            bool inNumber = false;
            for (const char c : text) {
                const bool digit = (c >= '0' && c <= '9') || c == '.';
                if (digit && !inNumber) {
                    ++numbers;
                }
                inNumber = digit;
            }
        }
        return numbers / 2 + 2;
    }

    struct References {
        std::vector<std::pair<xmlNodePtr, double>> targets; // with how often each is drawn
        bool layer = false;
        double functionPasses = 0;
    };

    /// What an element refers to through presentation attributes and its style attribute.
    References references(xmlNodePtr node) {
        References result;
        const auto addTarget = [&](std::string_view property, const std::string& id) {
            xmlNodePtr target = element(id);
            if (target == nullptr) {
                return;
            }
            const std::string_view kind = view(target->name);
            const bool paint = property == "fill" || property == "stroke";
            const bool marker = property.starts_with("marker");
            if ((paint && kind != "pattern" && kind != "linearGradient" &&
                 kind != "radialGradient") ||
                (property == "filter" && kind != "filter") || (property == "mask" && kind != "mask") ||
                (property == "clip-path" && kind != "clipPath") || (marker && kind != "marker")) {
                return; // librsvg draws nothing for a reference of the wrong kind
            }
            result.targets.emplace_back(target, marker ? vertexCount(node) : 1);
            if (property == "filter" || property == "mask" || kind == "pattern") {
                result.layer = true;
            }
        };
        const auto consider = [&](std::string_view property, const std::string& value) {
            if (property == "opacity" && number(value, 1) < 1) {
                result.layer = true;
            }
            if (property == "filter" && !value.empty() && trimmed(value) != "none") {
                result.layer = true;
                // Filter functions (blur(), drop-shadow()...) cost like primitives.
                result.functionPasses +=
                    4 * static_cast<double>(std::count(value.begin(), value.end(), '('));
            }
            for (const auto& id : fragmentTargets(value)) {
                addTarget(property, id);
            }
        };
        for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
            const std::string_view name = view(a->name);
            if (name == "style" && a->ns == nullptr) {
                for (const auto& declaration : CssText::declarations(attributeValue(a))) {
                    consider(declaration.property, declaration.value);
                }
            } else if (name != "href" && name != "id") {
                consider(name, attributeValue(a));
            }
        }
        return result;
    }

    Cost cost(xmlNodePtr node, int depth) {
        if (m_failure) {
            return {};
        }
        if (depth > Sanitizer::kMaxReferenceDepth) {
            m_failure = "references nested too deeply";
            return {};
        }
        if (const auto state = m_state.find(node); state != m_state.end()) {
            if (state->second == State::Open) {
                m_failure = "an element refers to itself";
                return {};
            }
            return m_costs[node];
        }
        m_state[node] = State::Open;
        Cost total;
        total.elements = 1;
        const std::string_view name = view(node->name);
        total.passes = primitiveWeight(node);
        if (name == "filter") {
            total.passes += 1; // the filter's own surface
        }
        if (name.starts_with("fe") && name != "feMergeNode") {
            total.passes += 1;
        }
        if (name == "use" || name == "feImage" || name == "pattern" || name == "filter" ||
            name == "linearGradient" || name == "radialGradient") {
            if (xmlNodePtr target = hrefTarget(node); target != nullptr) {
                total.add(cost(target, depth + 1));
            }
        }
        References refs = references(node);
        const bool styled = m_chargeSheets && sheetMaySelect(node);
        if (refs.layer || (styled && m_sheetLayers)) {
            total.passes += 1;
        }
        if (styled) {
            total.add(m_sheetCharge);
        }
        total.passes += refs.functionPasses;
        for (const auto& [target, times] : refs.targets) {
            total.add(cost(target, depth + 1), times);
        }
        for (xmlNodePtr child = node->children; child != nullptr && !total.saturated() && !m_failure;
             child = child->next) {
            if (child->type == XML_ELEMENT_NODE) {
                total.add(cost(child, depth + 1));
            }
        }
        m_state[node] = State::Done;
        m_costs[node] = total;
        return total;
    }

    std::unordered_map<std::string, xmlNodePtr> m_ids;
    std::unordered_map<xmlNodePtr, State> m_state;
    std::unordered_map<xmlNodePtr, Cost> m_costs;
    bool m_chargeSheets = true;
    std::string m_sheetText;
    bool m_sheetLayers = false;
    double m_mostVertices = 2;
    Cost m_sheetCharge;
    std::optional<std::string> m_failure;
};

} // namespace

base::Expected<Sanitizer::Result> Sanitizer::clean(std::span<const std::uint8_t> data) {
    auto parsed = XmlDocument::parse(data);
    if (!parsed) {
        return parsed.error();
    }
    xmlDoc* doc = parsed->get();
    const xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr || view(root->name) != "svg") {
        return base::Error(base::DataError::Malformed,
                           "not an SVG document (root element <" +
                               std::string(root != nullptr ? view(root->name) : "") + ">)");
    }
    Result result;
    Cleaner cleaner(result.removed);
    if (!cleaner.cleanList(doc->children)) {
        return base::Error(base::DataError::TooLarge, "too many elements");
    }
    // The cleaning may have taken out the root itself (an <svg> of the XInclude namespace).
    if (xmlDocGetRootElement(doc) != root) {
        return base::Error(base::DataError::Malformed, "not an SVG document (root removed)");
    }
    auto cost = CostCounter(root, true).count(root);
    if (!cost) {
        return cost.error();
    }
    if (cost->elements > kMaxExpandedElements) {
        return base::Error(base::DataError::TooLarge, "references expand to too many elements");
    }
    if (!cost->fitsBudget(kSmallestRenderPixels)) {
        return base::Error(base::DataError::TooLarge,
                           "too costly to draw (filters, masks or layers drawn too often)");
    }
    result.cost = *cost;
    result.xml = parsed->serialize();
    if (result.xml.empty()) {
        return base::Error(base::DataError::Malformed, "cannot write the cleaned document");
    }
    return result;
}

} // namespace svg
