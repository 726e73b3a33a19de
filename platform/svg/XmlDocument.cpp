/*
 * Parses outside bytes into a libxml2 tree, with the SAX hooks for entity declarations, the
 * external subset and entity loading replaced by checks that accept only short, plain-text
 * internal entities. The checks reach their EntityPolicy through the parser context's _private
 * field and keep the first reason for refusing. After the parse, the tree is taken from the
 * context. A refusal is reported before any well-formedness error, and both DTD subsets are freed
 * so only the element tree is left. serialize writes that tree back as UTF-8.
 */
#include "platform/svg/XmlDocument.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace svg {

namespace {

void initialiseLibxml() {
    // libxml2 wants one initialisation before it is used from several threads.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

/// What the entity declaration handler knows and decides while the DTD is being read.
struct EntityPolicy {
    std::size_t ampersands = 0; // an upper bound on the entity references in the document
    std::size_t declared = 0;
    std::size_t longest = 0;
    std::string refusal;
};

// Only the first reason is kept, so the message names what stopped the parse; later calls only
// stop it again.
void refuse(xmlParserCtxtPtr parser, EntityPolicy& policy, std::string reason) {
    if (policy.refusal.empty()) {
        policy.refusal = std::move(reason);
    }
    xmlStopParser(parser);
}

// Declarations come before any reference, so refusing here stops the parse before anything
// could be loaded or expanded.
void onEntityDeclaration(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                         const xmlChar* systemId, xmlChar* content) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* policy = static_cast<EntityPolicy*>(parser->_private);
    const std::string entity = name != nullptr ? reinterpret_cast<const char*>(name) : "";
    // A context that parse did not set up has no policy; the parse is stopped without a reason.
    if (policy == nullptr) {
        xmlStopParser(parser);
        return;
    }
    // Parameter and external parsed entities arrive here with other types and are refused.
    if (type != XML_INTERNAL_GENERAL_ENTITY) {
        refuse(parser, *policy, "external or parameter entity '" + entity + "'");
        return;
    }
    const std::string_view text = content != nullptr
                                      ? std::string_view(reinterpret_cast<const char*>(content))
                                      : std::string_view();
    if (text.size() > XmlDocument::kMaxEntityBytes) {
        refuse(parser, *policy, "entity '" + entity + "' is too long");
        return;
    }
    // '&' or '%' would let one entity refer to another and nest expansions; '<' would bring
    // elements into the tree through an entity.
    if (text.find_first_of("&<%") != std::string_view::npos) {
        refuse(parser, *policy, "entity '" + entity + "' holds markup or references");
        return;
    }
    policy->longest = std::max(policy->longest, text.size());
    // The worst case is every '&' in the input naming the longest entity. For example, 2,000
    // ampersands and a 600-byte entity give 1,200,000 bytes, which is over the 1,048,576-byte
    // bound, so the parse is refused.
    if (++policy->declared > XmlDocument::kMaxEntities ||
        policy->ampersands * policy->longest > XmlDocument::kMaxEntityExpansionBytes) {
        refuse(parser, *policy, "entities could expand too much");
        return;
    }
    // Only accepted declarations reach libxml2's own handler, so a refused entity never enters the
    // DTD.
    xmlSAX2EntityDecl(context, name, type, publicId, systemId, content);
}

void onUnparsedEntityDeclaration(void* context, const xmlChar* name, const xmlChar*, const xmlChar*,
                                 const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* policy = static_cast<EntityPolicy*>(parser->_private);
    const std::string entity = name != nullptr ? reinterpret_cast<const char*>(name) : "";
    if (policy == nullptr) {
        xmlStopParser(parser);
        return;
    }
    refuse(parser, *policy, "external entity '" + entity + "'");
}

// Any external subset is ignored rather than loaded.
void ignoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

// With no input returned for any external entity, nothing outside the given bytes is opened.
xmlParserInputPtr refuseExternalEntity(void*, const xmlChar*, const xmlChar*) {
    return nullptr;
}

std::string lastErrorText(xmlParserCtxtPtr parser) {
    const xmlError* error = xmlCtxtGetLastError(parser);
    if (error == nullptr || error->message == nullptr) {
        return "not well-formed XML";
    }
    std::string text = error->message;
    // Trailing newline and spaces are dropped so the line number reads as part of one sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text + " (line " + std::to_string(error->line) + ")";
}

} // namespace

void XmlDocument::Deleter::operator()(xmlDoc* doc) const {
    xmlFreeDoc(doc);
}

XmlDocument::~XmlDocument() = default;

base::Expected<XmlDocument> XmlDocument::parse(std::span<const std::uint8_t> data) {
    initialiseLibxml();
    if (data.empty()) {
        return base::Error(base::DataError::Malformed, "empty document");
    }
    // xmlCreateMemoryParserCtxt takes an int length, so a larger span cannot be passed to it.
    if (data.size() > static_cast<std::size_t>(INT_MAX)) {
        return base::Error(base::DataError::TooLarge, "document too large");
    }

    EntityPolicy policy;
    policy.ampersands = static_cast<std::size_t>(std::count(data.begin(), data.end(), '&'));

    xmlParserCtxtPtr parser = xmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(data.data()),
                                                        static_cast<int>(data.size()));
    if (parser == nullptr) {
        return base::Error(base::DataError::Malformed, "cannot create an XML parser");
    }
    // No network, internal entities replaced by their text, messages kept out of standard
    // error (they are read back below). No DTD loading, no XInclude, default size limits.
    xmlCtxtUseOptions(parser,
                      XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The policy lives on this stack frame, and the context is freed before parse returns.
    parser->_private = &policy;
    parser->sax->entityDecl = onEntityDeclaration;
    parser->sax->unparsedEntityDecl = onUnparsedEntityDeclaration;
    parser->sax->externalSubset = ignoreExternalSubset;
    parser->sax->resolveEntity = refuseExternalEntity;

    xmlParseDocument(parser);
    // The tree is detached so that freeing the context below does not free it. The error text is
    // read while the context still exists.
    xmlDoc* doc = parser->myDoc;
    parser->myDoc = nullptr;
    const bool wellFormed = parser->wellFormed != 0;
    const std::string errorText = wellFormed ? std::string() : lastErrorText(parser);
    xmlFreeParserCtxt(parser);
    // The tree is wrapped at once, so every return below frees it.
    XmlDocument result(doc);

    // A refusal is reported first, so the message names the refused entity rather than a generic
    // parse error.
    if (!policy.refusal.empty()) {
        return base::Error(base::DataError::Malformed, "refused: " + policy.refusal);
    }
    if (!wellFormed || doc == nullptr) {
        return base::Error(base::DataError::Malformed, errorText);
    }
    // The DTD is unlinked before it is freed, so the document's children no longer point at it.
    if (xmlDtdPtr dtd = xmlGetIntSubset(doc); dtd != nullptr) {
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
        xmlFreeDtd(dtd);
        doc->intSubset = nullptr;
    }
    if (doc->extSubset != nullptr) {
        xmlFreeDtd(doc->extSubset);
        doc->extSubset = nullptr;
    }
    return result;
}

std::string XmlDocument::serialize() const {
    // A moved-from document has no tree and serializes as empty text.
    if (!m_doc) {
        return {};
    }
    xmlChar* text = nullptr;
    int length = 0;
    // The encoding is named explicitly, so the output is UTF-8 whatever the input declared.
    xmlDocDumpMemoryEnc(m_doc.get(), &text, &length, "UTF-8");
    std::string result;
    if (text != nullptr) {
        result.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
        xmlFree(text);
    }
    return result;
}

} // namespace svg
