#pragma once

// An owned libxml2 document tree, parsed with the rules for outside input: no network, no
// external DTD, no external or parameter entities, and internal entities only as short plain
// text (so that expanding them cannot blow up). Used by the SVG cleaning steps only.

#include "platform/base/Expected.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

typedef struct _xmlDoc xmlDoc;

namespace svg {

class XmlDocument {
public:
    /// Most internal entities a document may declare.
    static constexpr std::size_t kMaxEntities = 64;
    /// Longest replacement text of one internal entity.
    static constexpr std::size_t kMaxEntityBytes = 1024;
    /// Bound on the bytes all entity references of a document may expand to.
    static constexpr std::size_t kMaxEntityExpansionBytes = 1024 * 1024;

    /// Parses outside bytes. Refused (DataError::Malformed with the reason): documents that are
    /// not well-formed, external or parameter entities, internal entities whose text is long,
    /// holds markup or refers to other entities, and documents whose entity references could
    /// expand beyond kMaxEntityExpansionBytes. Internal entities are replaced by their text and the
    /// DTD is dropped from the tree. The caller caps the size of `data`.
    static base::Expected<XmlDocument> parse(std::span<const std::uint8_t> data);

    XmlDocument(XmlDocument&&) noexcept = default;
    XmlDocument& operator=(XmlDocument&&) noexcept = default;
    ~XmlDocument();

    xmlDoc* get() const { return m_doc.get(); }

    /// The document as UTF-8 text.
    std::string serialize() const;

private:
    struct Deleter {
        void operator()(xmlDoc* doc) const;
    };
    explicit XmlDocument(xmlDoc* doc) : m_doc(doc) {}

    std::unique_ptr<xmlDoc, Deleter> m_doc;
};

} // namespace svg
