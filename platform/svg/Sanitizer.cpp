/*
 * Cleans an SVG document for librsvg and estimates what drawing it costs. clean() parses the
 * bytes, requires an <svg> root and runs a Cleaner over the tree. The Cleaner takes out scripts,
 * foreign objects, XInclude, processing instructions, entity and DTD nodes, external references
 * and unreadable embedded pictures, lists what went, and records each picture's pixels. A
 * CostCounter then walks the cleaned tree from the root, following internal references, and sums
 * the work into a RenderCost. The document is refused when that walk fails, when references expand
 * too far or when the cost does not fit the budget; otherwise the tree is serialized.
 */
#include "platform/svg/Sanitizer.h"

#include "platform/svg/CssText.h"
#include "platform/svg/EmbeddedPicture.h"
#include "platform/svg/PathMeasure.h"
#include "platform/svg/XmlDocument.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace svg {

namespace {

// keepElement takes out elements of either namespace whatever their local name, an <svg> root
// included.
constexpr std::array<std::string_view, 2> kXIncludeNamespaces = {"http://www.w3.org/2001/XInclude",
                                                                 "http://www.w3.org/2003/XInclude"};

std::string_view view(const xmlChar* text) {
    // libxml gives null for a missing value, which becomes an empty view here.
    return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text))
                           : std::string_view();
}

const xmlChar* xml(const std::string& text) {
    // The pointer is valid only while `text` lives unchanged.
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

std::string shortened(std::string_view text) {
    // Texts over 80 characters are cut to 77 and given "...", 80 in all, for the messages of
    // removals.
    constexpr std::size_t kLongest = 80;
    if (text.size() <= kLongest) {
        return std::string(text);
    }
    return std::string(text.substr(0, kLongest - 3)) + "...";
}

std::string_view trimmed(std::string_view text) {
    // Only space, tab, newline and carriage return are trimmed, around href values and lengths.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isEmbeddedRaster(std::string_view href) {
    return EmbeddedPicture::isRasterDataUri(href);
}

std::string attributeValue(xmlAttrPtr attribute) {
    // Reads the attribute's value from its text children, copies it and frees libxml's buffer.
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
    std::string result(view(value));
    xmlFree(value);
    return result;
}

void removeNode(xmlNodePtr node) {
    // Unlinking first keeps the sibling list whole. The node is then freed with its whole subtree,
    // so no pointer into it may be used afterwards.
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

// Removes what librsvg must not load or run, walking the tree in document order. It adds a message
// to the caller's list for removed elements, attributes, references and processing instructions;
// entity, DTD and XInclude marker nodes go silently. It also measures embedded pictures by element
// for the CostCounter.
class Cleaner {
public:
    // The list is held by reference and must outlive the Cleaner.
    explicit Cleaner(std::vector<std::string>& removed) : m_removed(removed) {}

    /// Cleans the nodes of a sibling list (and their subtrees). False when the document has too
    /// many elements.
    bool cleanList(xmlNodePtr first) {
        for (xmlNodePtr node = first; node != nullptr;) {
            // The next sibling is taken now, because the node itself may be freed below.
            xmlNodePtr next = node->next;
            switch (node->type) {
            case XML_ELEMENT_NODE:
                // Elements about to be removed count too. The subtrees of removed elements are
                // never visited and so never counted.
                if (++m_elements > Sanitizer::kMaxElements) {
                    m_error = base::Error(base::DataError::TooLarge, "too many elements");
                    return false;
                }
                if (!keepElement(node)) {
                    removeNode(node);
                } else {
                    // Attributes are cleaned before the picture is measured, so an feImage href
                    // dropped there is not measured.
                    cleanAttributes(node);
                    const auto picture = measurePicture(node);
                    if (!picture) {
                        // A picture that cannot be read costs only its own element. Any other
                        // error, such as TooLarge, stops the whole cleaning.
                        if (picture.error().code != base::DataError::Malformed) {
                            m_error = picture.error();
                            return false;
                        }
                        m_removed.push_back(picture.error().message);
                        removeNode(node);
                    } else if (view(node->name) == "style") {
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
            // These node kinds are removed without a message. The walk starts at the document's
            // children, so a DTD is met here.
            case XML_ENTITY_REF_NODE:
            case XML_ENTITY_NODE:
            case XML_XINCLUDE_START:
            case XML_XINCLUDE_END:
            case XML_DTD_NODE:
                removeNode(node);
                break;
            // Text, CDATA and comment nodes stay as they are.
            default:
                break;
            }
            node = next;
        }
        return true;
    }

    /// Why the cleaning stopped (cleanList answered false).
    const base::Error& error() const { return m_error; }
    /// The pixels of every embedded raster picture, by element.
    const std::unordered_map<xmlNodePtr, double>& picturePixels() const { return m_picturePixels; }

private:
    /// The pixels of an <image> or <feImage> holding raster data, counted once per element
    /// (librsvg decodes each once); 0 for other elements. Malformed: a picture that cannot be
    /// read (taken out); TooLarge: over a picture's cap or, with the others, kMaxEmbeddedPixels.
    base::Expected<double> measurePicture(xmlNodePtr element) {
        // On success the result is 0 and the pixels go into the maps. Every href holding raster
        // data is counted, in any namespace, so an element with both href and xlink:href pays for
        // both.
        const std::string_view name = view(element->name);
        if (name != "image" && name != "feImage") {
            return 0.0;
        }
        for (xmlAttrPtr attribute = element->properties; attribute != nullptr;
             attribute = attribute->next) {
            if (view(attribute->name) != "href") {
                continue;
            }
            const std::string value = attributeValue(attribute);
            const std::string_view target = trimmed(value);
            if (!isEmbeddedRaster(target)) {
                continue;
            }
            auto pixels = EmbeddedPicture::pixels(target);
            if (!pixels) {
                return pixels.error();
            }
            // The running total covers the whole document. The element whose picture crosses
            // kMaxEmbeddedPixels gets the error, however small its own picture is.
            m_embeddedPixels += static_cast<double>(*pixels);
            if (m_embeddedPixels > static_cast<double>(Sanitizer::kMaxEmbeddedPixels)) {
                return base::Error(base::DataError::TooLarge,
                                   "embedded pictures of more than " +
                                       std::to_string(Sanitizer::kMaxEmbeddedPixels) +
                                       " pixels in all");
            }
            m_picturePixels[element] += static_cast<double>(*pixels);
        }
        return 0.0;
    }

    bool keepElement(xmlNodePtr element) {
        // Names are local names, so a <script> or <foreignObject> of any namespace goes too.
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
        // An <image> with any href that is not raster data (a file elsewhere, another SVG
        // document) is removed whole; one without an href stays.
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
            // href is matched in any namespace. An <image> keeps only raster data URIs, an
            // <feImage> those or a fragment, and every other element only a fragment "#id".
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
                // xml:base is matched by its name and the XML namespace, and is removed whatever
                // its value.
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
        // All of the element's text is read as one. It stays as it is only when cleaning changes
        // nothing and the text sits in at most one text or CDATA child.
        xmlChar* content = xmlNodeGetContent(element);
        const std::string text(view(content));
        xmlFree(content);
        const std::optional<std::string> clean =
            CssText::withoutExternalReferences(text, m_removed);
        const bool plain =
            element->children == nullptr || (element->children->next == nullptr &&
                                             (element->children->type == XML_TEXT_NODE ||
                                              element->children->type == XML_CDATA_SECTION_NODE));
        if (clean && *clean == text && plain) {
            return;
        }
        // Otherwise every child goes (comments, nested elements, several text nodes) and one text
        // node of the cleaned sheet replaces them. The sheet librsvg reads is then exactly the
        // text that was checked.
        while (element->children != nullptr) {
            removeNode(element->children);
        }
        // A sheet that cannot be cleaned leaves an empty <style>.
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
    double m_embeddedPixels = 0;
    std::unordered_map<xmlNodePtr, double> m_picturePixels;
    // cleanList overwrites this when it stops; it is read only after cleanList answered false.
    base::Error m_error = base::Error(base::DataError::TooLarge, "too many elements");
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
    CostCounter(xmlNodePtr root, bool chargeStyleSheets,
                const std::unordered_map<xmlNodePtr, double>& picturePixels)
        : m_chargeSheets(chargeStyleSheets), m_picturePixels(picturePixels) {
        // rootSide must be known before collectSheetLengths, because length() turns percentages
        // into user units with it. collectStyleSheets must run before it too, since it gathers the
        // sheet text and the element values that are read there.
        m_rootSide = rootSide(root);
        collectIds(root);
        collectStyleSheets(root);
        collectSheetLengths();
    }

    /// The cost, or an error for a cycle or references nested deeper than kMaxReferenceDepth.
    base::Expected<Sanitizer::RenderCost> count(xmlNodePtr root) {
        // Builds the sheet charge: each url(#id) in the sheets whose target kind matches a
        // property the sheets name is costed once and summed. A marker counts once for each of the
        // most vertices any shape has. Every element a sheet may select later adds this whole sum.
        if (m_chargeSheets && !m_sheetText.empty()) {
            CostCounter inner(root, false, m_picturePixels);
            for (const auto& id : fragmentTargets(m_sheetText)) {
                xmlNodePtr target = element(id);
                if (target == nullptr || !sheetMayRefer(view(target->name))) {
                    continue;
                }
                const double times = view(target->name) == "marker" ? m_mostVertices : 1;
                m_sheetCharge.add(inner.cost(target, 0), times);
            }
            // A cycle or a too-deep chain found by the inner counter refuses the document, as the
            // outer counter's would.
            if (inner.m_failure) {
                return base::Error(base::DataError::TooLarge, *inner.m_failure);
            }
        }
        // Referenced content is added at each place it is referred to, so the walk from the root
        // covers what is drawn.
        const Cost total = cost(root, 0);
        if (m_failure) {
            return base::Error(base::DataError::TooLarge, *m_failure);
        }
        Sanitizer::RenderCost result;
        result.elements = total.elements;
        result.passes = total.passes;
        result.vertices = total.vertices;
        result.crossings = total.crossings;
        result.curveRoots = total.curveRoots;
        result.curveCrossings = total.curveCrossings;
        // userSide is the root's shorter side; workAt needs it to scale curves to pixels.
        result.userSide = m_rootSide;
        result.glyphs = total.glyphs;
        result.glyphPairs = total.glyphPairs;
        result.picturePixels = total.picturePixels;
        return result;
    }

private:
    // Element counts saturate one above kMaxExpandedElements, so a saturated count still fails the
    // check in clean(). The double totals stop at 1e15, which also turns an infinity into that
    // finite cap.
    static constexpr std::uint64_t kSaturated = Sanitizer::kMaxExpandedElements + 1;
    static constexpr double kPassesSaturated = 1e15;

    // One element's totals, including everything it draws through references and children.
    struct Cost {
        std::uint64_t elements = 0;
        double passes = 0;
        double vertices = 0;
        double crossings = 0;
        double curveRoots = 0;
        double curveCrossings = 0;
        double glyphs = 0;
        double glyphPairs = 0;
        double picturePixels = 0;

        void add(const Cost& other, double times = 1) {
            // Adds `times` copies of another cost. The element product is formed in double so that
            // a large multiplier cannot wrap the integer; at or above the cap it is pinned,
            // otherwise it is added and pinned.
            const double elementsAdded = static_cast<double>(other.elements) * times;
            elements = elementsAdded >= static_cast<double>(kSaturated)
                           ? kSaturated
                           : std::min<std::uint64_t>(
                                 elements + static_cast<std::uint64_t>(elementsAdded), kSaturated);
            passes = std::min(passes + other.passes * times, kPassesSaturated);
            vertices = std::min(vertices + other.vertices * times, kPassesSaturated);
            crossings = std::min(crossings + other.crossings * times, kPassesSaturated);
            curveRoots = std::min(curveRoots + other.curveRoots * times, kPassesSaturated);
            curveCrossings =
                std::min(curveCrossings + other.curveCrossings * times, kPassesSaturated);
            glyphs = std::min(glyphs + other.glyphs * times, kPassesSaturated);
            glyphPairs = std::min(glyphPairs + other.glyphPairs * times, kPassesSaturated);
            picturePixels = std::min(picturePixels + other.picturePixels * times, kPassesSaturated);
        }
        // Only these five totals stop the walk over children in cost(); crossings and curve totals
        // do not.
        bool saturated() const {
            return elements >= kSaturated || passes >= kPassesSaturated ||
                   vertices >= kPassesSaturated || glyphs >= kPassesSaturated ||
                   picturePixels >= kPassesSaturated;
        }
    };

    // An element is Open while its cost is being computed and Done once the cost is stored in
    // m_costs. Meeting an Open element again is a cycle.
    enum class State : std::uint8_t { Open, Done };

    // Maps the no-namespace ids of the whole tree to their elements.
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
                // Each sheet is lower-cased and ended with a newline, so the texts of separate
                // sheets do not run together.
                m_sheetText += lowered(view(content));
                m_sheetText += '\n';
                xmlFree(content);
            }
            // The vertex estimate and the written lengths of every element are gathered in this
            // same walk.
            m_mostVertices = std::max(m_mostVertices, vertexCount(node));
            collectLengths(node);
            collectStyleSheets(node->children);
        }
        // This runs again at the end of every level; the outermost call sets it last, over all
        // sheets. "fill-opacity" also matches "opacity", which keeps the guess on the high side.
        m_sheetLayers = m_sheetText.find("opacity") != std::string::npos ||
                        m_sheetText.find("filter") != std::string::npos ||
                        m_sheetText.find("mask") != std::string::npos;
    }

    /// Whether a sheet names a property that can refer to an element of this kind.
    bool sheetMayRefer(std::string_view kind) const {
        // These are substring tests on the sheet text. Example: a gradient may be referred to as
        // soon as "fill" or "stroke" appears anywhere.
        const auto names = [this](std::string_view property) {
            return m_sheetText.find(property) != std::string::npos;
        };
        return (kind == "filter" && names("filter")) || (kind == "mask" && names("mask")) ||
               (kind == "clipPath" && names("clip-path")) ||
               (kind == "marker" && names("marker")) ||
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
        // Classes are split on white space and each is searched as a substring. Example:
        // class="big a" matches a sheet holding "tab" through "a".
        while (at < classes.size()) {
            const std::size_t end =
                std::min(classes.find_first_of(" \t\n\r\f", at), classes.size());
            if (end > at && m_sheetText.find(classes.substr(at, end - at)) != std::string::npos) {
                return true;
            }
            at = end + 1;
        }
        return false;
    }

    static std::string lowered(std::string_view text) {
        // Lowering works byte by byte, so the result keeps the input's length and positions carry
        // over; fragmentTargets relies on this.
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
        // "url(" is found in the lowered copy, but the id is read from the original text at the
        // same position, keeping its case. Example: fill="URL( '#Grad' )" gives "Grad". Only
        // fragment urls count.
        for (std::size_t at = lower.find("url("); at != std::string::npos;
             at = lower.find("url(", at + 4)) {
            std::size_t i = at + 4;
            // Spaces and quotes before the '#' are skipped. The id ends at ')', a quote or a
            // space.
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
        // The first href in any namespace that holds a fragment names the target, and hrefs that
        // are not fragments are passed over. An unknown id gives null, and nothing is added.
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
        // Only attributes without a namespace are read, and the result is empty when the attribute
        // is absent.
        xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
        std::string result(view(value));
        xmlFree(value);
        return result;
    }

    static double number(const std::string& text, double fallback) {
        // Takes the leading number of the text, so "5px" gives 5. Text without a number, or an
        // infinite value, gives the fallback.
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        return end != text.c_str() && std::isfinite(value) ? value : fallback;
    }

    /// The root viewport's shorter side in user units (what percentages refer to, roughly).
    static double rootSide(xmlNodePtr root) {
        const std::string box = attribute(root, "viewBox");
        double x = 0;
        double y = 0;
        double w = 0;
        double h = 0;
        // The four viewBox numbers must be separated by spaces or commas; "0 0 24 32" gives 24. A
        // missing, non-positive or non-finite box falls back to width and height, read without
        // their units, and then to 100.
        if (std::sscanf(box.c_str(), "%lf%*[ ,]%lf%*[ ,]%lf%*[ ,]%lf", &x, &y, &w, &h) == 4 &&
            w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)) {
            return std::min(w, h);
        }
        const double width = number(attribute(root, "width"), 0);
        const double height = number(attribute(root, "height"), 0);
        return width > 0 && height > 0 ? std::min(width, height) : 100;
    }

    /// A length in user units: px and plain numbers as they are, absolute units at 96 dpi, em
    /// and ex at the smallest font size of the document, percentages of the root's shorter side.
    double length(std::string_view text) const {
        // Example: with a smallest font size of 12, "2em" is 24; with a root side of 24, "50%" is
        // 12. An unknown unit counts as px, and text without a number gives 0.
        const std::string value(trimmed(text));
        char* end = nullptr;
        const double amount = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || !std::isfinite(amount)) {
            return 0;
        }
        const std::string unit = lowered(trimmed(end));
        double factor = 1;
        if (unit == "in") {
            factor = 96;
        } else if (unit == "cm") {
            factor = 96 / 2.54;
        } else if (unit == "mm") {
            factor = 96 / 25.4;
        } else if (unit == "pt") {
            factor = 96.0 / 72;
        } else if (unit == "pc") {
            factor = 16;
        } else if (unit == "em") {
            // While collectSheetLengths runs the smallest font size is still being found, so an em
            // value uses the smallest size seen so far.
            factor = m_smallestFontSize;
        } else if (unit == "ex") {
            factor = m_smallestFontSize / 2;
        } else if (unit == "%") {
            factor = m_rootSide / 100;
        }
        return amount * factor;
    }

    /// Font sizes and dash patterns written on an element (attributes and style attribute).
    void collectLengths(xmlNodePtr node) {
        // Values are only collected here. They are turned into numbers after all sheets are read,
        // because em and ex depend on the font sizes found.
        const auto consider = [this](std::string_view property, const std::string& value) {
            if (property == "stroke-dasharray") {
                m_dashValues.push_back(value);
            } else if (property == "font-size") {
                m_fontSizeValues.push_back(value);
            } else if (property == "stroke-width") {
                m_strokeWidthValues.push_back(value);
            }
            // Any property starting with "stroke" marks the document as stroked.
            m_strokes = m_strokes || property.starts_with("stroke");
        };
        for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
            const std::string_view name = view(a->name);
            if (name == "style" && a->ns == nullptr) {
                for (const auto& declaration : CssText::declarations(attributeValue(a))) {
                    consider(declaration.property, declaration.value);
                }
            } else if (name == "stroke-dasharray" || name == "font-size" ||
                       name.starts_with("stroke")) {
                consider(name, attributeValue(a));
            }
        }
    }

    /// Adds the style sheets' font sizes and dash patterns, then works out the densest dash
    /// pattern and the font size range of the document.
    void collectSheetLengths() {
        // Each property is found followed by optional blanks and a colon, and its value runs to
        // the next ';' or '}'. Example: "stroke-width : 3;}" gives " 3".
        m_strokes = m_strokes || m_sheetText.find("stroke") != std::string::npos;
        for (const std::string_view property : {"stroke-dasharray", "font-size", "stroke-width"}) {
            for (std::size_t at = m_sheetText.find(property); at != std::string::npos;
                 at = m_sheetText.find(property, at + property.size())) {
                std::size_t begin = at + property.size();
                while (begin < m_sheetText.size() &&
                       (m_sheetText[begin] == ' ' || m_sheetText[begin] == '\t')) {
                    ++begin;
                }
                if (begin >= m_sheetText.size() || m_sheetText[begin] != ':') {
                    continue;
                }
                const std::size_t end =
                    std::min(m_sheetText.find_first_of(";}", begin), m_sheetText.size());
                auto& values = property == "font-size"      ? m_fontSizeValues
                               : property == "stroke-width" ? m_strokeWidthValues
                                                            : m_dashValues;
                values.emplace_back(m_sheetText.substr(begin + 1, end - begin - 1));
            }
        }
        // Both bounds start at 12, so the smallest is at most 12 and the largest at least 12.
        // Sizes of 0 or less are ignored.
        for (const auto& value : m_fontSizeValues) {
            const double size = length(value);
            if (size > 0) {
                m_smallestFontSize = std::min(m_smallestFontSize, size);
                m_largestFontSize = std::max(m_largestFontSize, size);
            }
        }
        for (const auto& value : m_dashValues) {
            m_dashDensity = std::max(m_dashDensity, dashDensity(value));
        }
        // A stroke width that overflows counts as the cap, which pins every stroked shape at its
        // most crossings.
        for (const auto& value : m_strokeWidthValues) {
            const double width = std::abs(length(value));
            m_widestStroke =
                std::max(m_widestStroke, std::isfinite(width) ? width : kPassesSaturated);
        }
    }

    /// Dash segments per user unit of outline for a stroke-dasharray value (0: no dashes, as
    /// for a negative entry or a zero sum, which librsvg draws solid).
    double dashDensity(std::string_view value) const {
        // Entries are split on blanks and commas, and "none" and "!important" are skipped.
        // Example: "4 2" has two entries over a period of 6, so 1/3 of a segment per unit, and an
        // outline of 40 gains about 13 dash segments.
        double period = 0;
        double entries = 0;
        std::size_t at = 0;
        const std::string text(value);
        while (at < text.size()) {
            const std::size_t begin = text.find_first_not_of(" \t\n\r,", at);
            if (begin == std::string::npos) {
                break;
            }
            const std::size_t end = std::min(text.find_first_of(" \t\n\r,", begin), text.size());
            const std::string entry = text.substr(begin, end - begin);
            at = end;
            if (entry == "!important" || lowered(entry) == "none") {
                continue;
            }
            const double dash = length(entry);
            if (dash < 0 || !std::isfinite(dash)) {
                return 0;
            }
            period += dash;
            entries += 1;
        }
        // An empty or all-zero pattern has no period and counts as undashed.
        if (!(period > 0)) {
            return 0;
        }
        return entries / period;
    }

    /// What Cairo gets for a shape: its vertices with its dash segments, how many pairs of its
    /// edges may cross (a scan line meets edgesPerLine() of them on average; a stroke turns
    /// each vertex into about four edges, reaching as far as the widest stroke), and its curves
    /// to flatten.
    void addShape(xmlNodePtr node, Cost& cost) const {
        // Sets the shape fields of `cost` instead of adding to them. cost() calls this on a fresh
        // Cost and adds the glyph dashes only afterwards.
        const std::string_view name = view(node->name);
        PathMeasure measure;
        if (name == "path") {
            measure = PathMeasure::ofPathData(attribute(node, "d"));
        } else if (name == "polyline" || name == "polygon") {
            measure = PathMeasure::ofPoints(attribute(node, "points"), name == "polygon");
        } else if (name == "line") {
            const double dx = length(attribute(node, "x2")) - length(attribute(node, "x1"));
            const double dy = length(attribute(node, "y2")) - length(attribute(node, "y1"));
            measure.vertices = 2;
            measure.length = std::hypot(dx, dy);
        } else if (name == "rect" || name == "circle" || name == "ellipse") {
            // Rounded corners and round shapes are four curves; their size is what flattens.
            const double side = std::max({std::abs(length(attribute(node, "width"))),
                                          std::abs(length(attribute(node, "height"))),
                                          2 * std::abs(length(attribute(node, "r"))),
                                          2 * std::abs(length(attribute(node, "rx"))),
                                          2 * std::abs(length(attribute(node, "ry")))});
            // A circle or an ellipse is round; a rect is round only when it has rx or ry. Example:
            // a 10 by 6 rect has side 10, 4 vertices, an outline of 40, travel of 20 each way and
            // a 10 by 10 box, so edgesPerLine() gives 2.
            const bool round =
                name != "rect" || !attribute(node, "rx").empty() || !attribute(node, "ry").empty();
            measure.vertices = 4 * (round ? PathMeasure::kCurveVertices : 1);
            measure.length = 4 * side;
            measure.curveRoots = round ? 4 * std::sqrt(side) : 0;
            measure.travelX = measure.travelY = 2 * side;
            measure.right = measure.bottom = side;
        } else {
            // Any other element, such as text, a group or a <use>, has no shape cost of its own.
            return;
        }
        // Each edge may cross the others a scan line meets with it; a stroke has four edges
        // for every one of the outline, each reaching as far as the stroke is wide.
        double across = measure.edgesPerLine();
        double edgesPerVertex = 1;
        // Once anything may be stroked, every shape is costed as stroked at the widest stroke.
        // Example: the 10 by 6 rect with width 1 has reach 0.1 and across = min(16, 8 + 1.6) =
        // 9.6, so crossings are 4 × 4 × 9.6 ≈ 154, against 4 × 2 = 8 unstroked.
        if (m_strokes) {
            const double extent =
                std::max(measure.bottom - measure.top, measure.right - measure.left);
            const double reach = extent > 0 ? m_widestStroke / extent : 1;
            edgesPerVertex = 4;
            across = std::min(4 * measure.vertices, 4 * across + 4 * measure.vertices * reach);
        }
        const bool finite = std::isfinite(measure.length) && std::isfinite(across) &&
                            std::isfinite(measure.curveRoots);
        // A shape with overflowed numbers is charged the cap for its vertices, crossings and
        // curves.
        if (!finite) {
            cost.vertices = cost.crossings = cost.curveRoots = kPassesSaturated;
            return;
        }
        // Each dash segment, from the densest pattern over the outline bound, adds one vertex.
        const double dashes = measure.length * m_dashDensity;
        cost.vertices = std::min(measure.vertices + dashes, kPassesSaturated);
        cost.crossings = std::min(edgesPerVertex * measure.vertices * across, kPassesSaturated);
        cost.curveRoots = std::min(measure.curveRoots, kPassesSaturated);
        cost.curveCrossings =
            std::min(edgesPerVertex * measure.curveRoots * across, kPassesSaturated);
    }

    /// The glyphs of an element's own text (runs of white space count once), with their dash
    /// segments when the outline is dashed: each glyph's outline is taken as four em long.
    double glyphs(xmlNodePtr node, double& dashSegments) const {
        // Only the element's direct text children are read; nested spans count as elements of
        // their own. Example: "  ab  c " counts a, b, the first space after b, c and the trailing
        // space, 5 in all. Each text node starts as if after white space, so its leading blanks
        // are free.
        const std::string_view name = view(node->name);
        if (name != "text" && name != "tspan" && name != "textPath" && name != "a") {
            return 0;
        }
        double count = 0;
        for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
            if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) {
                continue;
            }
            bool inSpace = true;
            for (const char c : view(child->content)) {
                const auto byte = static_cast<unsigned char>(c);
                const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
                if ((byte & 0xC0) == 0x80) {
                    continue; // a continuation byte of a UTF-8 sequence
                }
                if (!space || !inSpace) {
                    count += 1;
                }
                inSpace = space;
            }
        }
        // The largest font size is used, so the glyph outlines are bounded from above.
        dashSegments = count * 4 * m_largestFontSize * m_dashDensity;
        return count;
    }

    /// The glyphs of a text element and everything in it.
    double textGlyphs(xmlNodePtr node) const {
        // Every child element is visited, so the text of tspans and nested elements counts too.
        // This is used once per <text> for the glyph pairs.
        double unused = 0;
        double count = glyphs(node, unused);
        for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
            if (child->type == XML_ELEMENT_NODE) {
                count += textGlyphs(child);
            }
        }
        return count;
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
            // The radii are clamped to [0, 1e6], and a single value serves both axes. Example: "2
            // 3" gives 5 × 7 = 35 and "2" gives 25.
            const double rx = std::clamp(number(radius, 0), 0.0, 1e6);
            const auto space = radius.find_first_of(" ,");
            const double ry = space == std::string::npos
                                  ? rx
                                  : std::clamp(number(radius.substr(space + 1), rx), 0.0, 1e6);
            return (2 * rx + 1) * (2 * ry + 1);
        }
        if (name == "feConvolveMatrix") {
            const std::string order = attribute(node, "order");
            // The order defaults to 3, giving 9, and is clamped to [1, 1e6].
            const double ox = std::clamp(number(order, 3), 1.0, 1e6);
            const auto space = order.find_first_of(" ,");
            const double oy = space == std::string::npos
                                  ? ox
                                  : std::clamp(number(order.substr(space + 1), ox), 1.0, 1e6);
            return ox * oy;
        }
        if (name == "feTurbulence") {
            // Octaves default to 1 and are clamped to [1, 1e6]; each one costs 8 passes.
            return 8 * std::clamp(number(attribute(node, "numOctaves"), 1), 1.0, 1e6);
        }
        if (name == "feDiffuseLighting" || name == "feSpecularLighting") {
            return 8;
        }
        return 0;
    }

    /// How many times a marker is drawn on a shape: once per vertex at most.
    static double vertexCount(xmlNodePtr node) {
        // Counts runs of digits and dots in d and points, halves them into coordinate pairs and
        // adds two. Example: "M0 0L10 10" has 4 numbers, so 4. "1.5.5" is one run, and an element
        // with neither attribute gives 2.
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

    // targets are the elements drawn for this one; layer is whether the element is drawn through
    // an extra layer, one more pass; functionPasses counts the filter functions.
    struct References {
        std::vector<std::pair<xmlNodePtr, double>> targets; // with how often each is drawn
        bool layer = false;
        double functionPasses = 0;
    };

    /// What an element refers to through presentation attributes and its style attribute.
    References references(xmlNodePtr node) {
        References result;
        const auto addTarget = [&](std::string_view property, const std::string& id) {
            // An unknown id adds nothing. A url(#id) under a property other than those tested
            // below is counted, whatever its target's kind.
            xmlNodePtr target = element(id);
            if (target == nullptr) {
                return;
            }
            const std::string_view kind = view(target->name);
            const bool paint = property == "fill" || property == "stroke";
            const bool marker = property.starts_with("marker");
            if ((paint && kind != "pattern" && kind != "linearGradient" &&
                 kind != "radialGradient") ||
                (property == "filter" && kind != "filter") ||
                (property == "mask" && kind != "mask") ||
                (property == "clip-path" && kind != "clipPath") || (marker && kind != "marker")) {
                return; // librsvg draws nothing for a reference of the wrong kind
            }
            // A marker is drawn once for each vertex of this shape, as vertexCount estimates it.
            result.targets.emplace_back(target, marker ? vertexCount(node) : 1);
            // Filters, masks and patterns add a layer here; clip paths and gradients do not.
            if (property == "filter" || property == "mask" || kind == "pattern") {
                result.layer = true;
            }
        };
        const auto consider = [&](std::string_view property, const std::string& value) {
            // The fallback of 1 means an opacity that cannot be read adds no layer.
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
        // Costs are stored per element. A second reference to a finished element adds its stored
        // totals again, so shared content counts each time it is drawn without being walked twice.
        if (m_failure) {
            return {};
        }
        // Depth grows for children as well as for references, so a deeply nested tree fails like a
        // long chain of references.
        if (depth > Sanitizer::kMaxReferenceDepth) {
            m_failure = "references nested too deeply";
            return {};
        }
        if (const auto state = m_state.find(node); state != m_state.end()) {
            // An Open element is still being counted, so reaching it means a reference leads back
            // into its own subtree or an ancestor, as with a <use> pointing at its own <g>.
            if (state->second == State::Open) {
                m_failure = "an element refers to itself";
                return {};
            }
            return m_costs[node];
        }
        m_state[node] = State::Open;
        Cost total;
        total.elements = 1;
        double glyphDashes = 0;
        // Glyphs and the shape are set on the fresh total before anything is added to it.
        total.glyphs = glyphs(node, glyphDashes);
        addShape(node, total);
        total.vertices = std::min(total.vertices + glyphDashes, kPassesSaturated);
        if (const auto picture = m_picturePixels.find(node); picture != m_picturePixels.end()) {
            total.picturePixels = picture->second;
        }
        const std::string_view name = view(node->name);
        total.passes = primitiveWeight(node);
        if (name == "filter") {
            total.passes += 1; // the filter's own surface
        }
        // Every primitive costs one pass beyond its weight; an feMergeNode only names an input of
        // feMerge and adds none.
        if (name.starts_with("fe") && name != "feMergeNode") {
            total.passes += 1;
        }
        // For these elements the cost of the href target is added once, as its content is drawn or
        // inherited through it.
        if (name == "use" || name == "feImage" || name == "pattern" || name == "filter" ||
            name == "linearGradient" || name == "radialGradient") {
            if (xmlNodePtr target = hrefTarget(node); target != nullptr) {
                total.add(cost(target, depth + 1));
            }
        }
        References refs = references(node);
        // When sheets are charged, an element a sheet may select pays the whole sheet charge, and
        // one more layer pass if the sheets mention opacity, filter or mask.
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
        // Children are summed until the total saturates or a failure is recorded; later children
        // are then skipped.
        for (xmlNodePtr child = node->children;
             child != nullptr && !total.saturated() && !m_failure; child = child->next) {
            if (child->type == XML_ELEMENT_NODE) {
                total.add(cost(child, depth + 1));
            }
        }
        if (name == "text") {
            // A run of text is laid out in one piece: its glyphs cost more the more there are.
            const double text = textGlyphs(node);
            // Example: a <text> holding 100 glyphs across its tspans adds 10,000 glyph pairs.
            total.glyphPairs = std::min(total.glyphPairs + text * text, kPassesSaturated);
        }
        // The element is stored and marked Done only after its references and children, so any
        // reference back to it meets Open.
        m_state[node] = State::Done;
        m_costs[node] = total;
        return total;
    }

    // An id maps to the first element that carries it.
    std::unordered_map<std::string, xmlNodePtr> m_ids;
    std::unordered_map<xmlNodePtr, State> m_state;
    std::unordered_map<xmlNodePtr, Cost> m_costs;
    bool m_chargeSheets = true;
    std::string m_sheetText;
    bool m_sheetLayers = false;
    // Starts at 2, what vertexCount gives an element without d or points.
    double m_mostVertices = 2;
    // Borrowed from the Cleaner, which must outlive this counter.
    const std::unordered_map<xmlNodePtr, double>& m_picturePixels;
    double m_rootSide = 100;
    std::vector<std::string> m_dashValues;
    std::vector<std::string> m_fontSizeValues;
    std::vector<std::string> m_strokeWidthValues;
    /// Whether anything may be stroked, and the widest stroke (1 by default).
    bool m_strokes = false;
    double m_widestStroke = 1;
    /// librsvg's default font size bounds both ends.
    double m_smallestFontSize = 12;
    double m_largestFontSize = 12;
    // The densest dash pattern written anywhere in the document, applied to every outline.
    double m_dashDensity = 0;
    Cost m_sheetCharge;
    std::optional<std::string> m_failure;
};

} // namespace

double Sanitizer::RenderCost::workAt(double pixels) const {
    // Example: at 65536 pixels (256 rows) with userSide 24, a unit spans about 10.7 pixels and
    // flattening is sqrt(107) ≈ 10.3, so a curveRoots of 4.47 becomes about 46 lines.
    const double area = std::max(pixels, 1.0);
    const double rows = std::sqrt(area);
    // Curves flatten into more lines the larger they are drawn (tolerance: a tenth of a pixel).
    const double unitsToPixels = userSide > 0 ? rows / userSide : 1;
    const double flattening = std::sqrt(unitsToPixels / 0.1);
    // Vertices cost more the more rows they span. Crossings grow with the side only once it
    // exceeds kAcceptedRenderSide.
    return static_cast<double>(elements) * kElementWork + passes * area +
           (vertices + curveRoots * flattening) * (kVertexWork + rows * kVertexRowWork) +
           (crossings + curveCrossings * flattening) * kCrossingWork *
               std::max(1.0, rows / kAcceptedRenderSide) +
           glyphs * kGlyphWork + glyphPairs * kGlyphPairWork + picturePixels * kPicturePixelWork;
}

std::string Sanitizer::RenderCost::describe() const {
    const auto whole = [](double value) {
        // Values are capped at 1e18 so they fit a long long, and their fractions are cut off.
        return std::to_string(static_cast<long long>(std::min(value, 1e18)));
    };
    return whole(static_cast<double>(elements)) + " elements drawn, " + whole(passes) +
           " passes over the drawing (filters, masks, layers), " + whole(vertices) +
           " vertices and dash segments, " + whole(crossings) + " edge pairs that may cross, " +
           whole(curveRoots) + " curve size, " + whole(glyphs) + " glyphs, " + whole(glyphPairs) +
           " glyph pairs, " + whole(picturePixels) + " embedded picture pixels";
}

base::Expected<Sanitizer::Result> Sanitizer::clean(std::span<const std::uint8_t> data) {
    auto parsed = XmlDocument::parse(data);
    if (!parsed) {
        return parsed.error();
    }
    xmlDoc* doc = parsed->get();
    const xmlNodePtr root = xmlDocGetRootElement(doc);
    // Only the root's local name is checked, whatever its namespace.
    if (root == nullptr || view(root->name) != "svg") {
        return base::Error(base::DataError::Malformed,
                           "not an SVG document (root element <" +
                               std::string(root != nullptr ? view(root->name) : "") + ">)");
    }
    Result result;
    Cleaner cleaner(result.removed);
    // The walk starts at the document's children, so the DTD and processing instructions outside
    // the root are handled too.
    if (!cleaner.cleanList(doc->children)) {
        return cleaner.error();
    }
    // The cleaning may have taken out the root itself (an <svg> of the XInclude namespace).
    if (xmlDocGetRootElement(doc) != root) {
        return base::Error(base::DataError::Malformed, "not an SVG document (root removed)");
    }
    // The counter charges style sheets and reads the picture pixels the Cleaner measured; that map
    // lives as long as the cleaner.
    auto cost = CostCounter(root, true, cleaner.picturePixels()).count(root);
    if (!cost) {
        return cost.error();
    }
    // The expanded element count is checked on its own, before the work budget; a saturated count
    // fails here.
    if (cost->elements > kMaxExpandedElements) {
        return base::Error(base::DataError::TooLarge, "references expand to too many elements");
    }
    // The budget is checked at kAcceptedRenderPixels, and the refusal lists every total for the
    // message.
    if (!cost->fitsBudget(kAcceptedRenderPixels, kMaxAcceptedWork)) {
        return base::Error(base::DataError::TooLarge, "too costly to draw at " +
                                                          std::to_string(kAcceptedRenderSide) +
                                                          " pixels: " + cost->describe());
    }
    result.cost = *cost;
    result.xml = parsed->serialize();
    // An empty serialization is treated as a failure rather than returned.
    if (result.xml.empty()) {
        return base::Error(base::DataError::Malformed, "cannot write the cleaned document");
    }
    return result;
}

} // namespace svg
