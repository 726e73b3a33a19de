#include "platform/svg/Sanitizer.h"

#include "platform/svg/CssText.h"
#include "platform/svg/XmlDocument.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cctype>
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
        if (clean && *clean == text && element->children != nullptr &&
            element->children->next == nullptr &&
            (element->children->type == XML_TEXT_NODE ||
             element->children->type == XML_CDATA_SECTION_NODE)) {
            return;
        }
        while (element->children != nullptr) {
            removeNode(element->children);
        }
        if (!clean) {
            m_removed.push_back("style sheet that cannot be checked");
            return;
        }
        xmlAddChild(element, xmlNewDocText(element->doc, xml(*clean)));
    }

    std::vector<std::string>& m_removed;
    std::size_t m_elements = 0;
};

/// Counts the elements a document draws with every <use> replaced by what it refers to, up to
/// a cap (past which the count saturates).
class ExpansionCounter {
public:
    explicit ExpansionCounter(xmlNodePtr root) { collectIds(root); }

    /// The count, or nothing when references nest deeper than kMaxReferenceDepth.
    std::optional<std::size_t> count(xmlNodePtr root) {
        const std::size_t total = expanded(root, 0);
        if (m_tooDeep) {
            return std::nullopt;
        }
        return total;
    }

private:
    static constexpr std::size_t kSaturated = Sanitizer::kMaxExpandedElements + 1;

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

    xmlNodePtr useTarget(xmlNodePtr use) const {
        for (xmlAttrPtr attribute = use->properties; attribute != nullptr;
             attribute = attribute->next) {
            if (view(attribute->name) != "href") {
                continue;
            }
            const std::string value = attributeValue(attribute);
            const std::string_view target = trimmed(value);
            if (!target.empty() && target.front() == '#') {
                const auto found = m_ids.find(std::string(target.substr(1)));
                if (found != m_ids.end()) {
                    return found->second;
                }
            }
        }
        return nullptr;
    }

    std::size_t expanded(xmlNodePtr node, int depth) {
        if (depth > Sanitizer::kMaxReferenceDepth) {
            m_tooDeep = true;
            return kSaturated;
        }
        if (const auto known = m_counts.find(node); known != m_counts.end()) {
            return known->second; // 0 while being counted: a cycle adds nothing
        }
        m_counts[node] = 0;
        std::size_t total = 1;
        const auto add = [&total](std::size_t count) {
            total = std::min(total + count, kSaturated);
        };
        if (view(node->name) == "use") {
            if (xmlNodePtr target = useTarget(node); target != nullptr) {
                add(expanded(target, depth + 1));
            }
        }
        for (xmlNodePtr child = node->children; child != nullptr && total < kSaturated;
             child = child->next) {
            if (child->type == XML_ELEMENT_NODE) {
                add(expanded(child, depth + 1));
            }
        }
        m_counts[node] = total;
        return total;
    }

    std::unordered_map<std::string, xmlNodePtr> m_ids;
    std::unordered_map<xmlNodePtr, std::size_t> m_counts;
    bool m_tooDeep = false;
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
    const auto expandedCount = ExpansionCounter(root).count(root);
    if (!expandedCount) {
        return base::Error(base::DataError::TooLarge, "references nested too deeply");
    }
    if (*expandedCount > kMaxExpandedElements) {
        return base::Error(base::DataError::TooLarge,
                           "<use> references expand to too many elements");
    }
    result.xml = parsed->serialize();
    if (result.xml.empty()) {
        return base::Error(base::DataError::Malformed, "cannot write the cleaned document");
    }
    return result;
}

} // namespace svg
