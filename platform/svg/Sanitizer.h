#pragma once

// Cleans an outside SVG document before librsvg sees it: everything that could make the renderer
// load something from outside the document is taken out, the rest is kept as it was.
//
// Removed: XInclude elements, <script> and <foreignObject>, processing instructions (an
// xml-stylesheet would load a style sheet), <image> elements other than embedded PNG, JPEG or
// GIF data, every href that is not a fragment of the same document ("#id"; <feImage> may also
// embed raster data), xml:base, CSS @import rules, and url(...) values that are not fragments.
// The DTD goes too; its internal entities were replaced by their text (see XmlDocument).

#include "platform/base/Expected.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace svg {

class Sanitizer {
public:
    /// Most elements a document may have.
    static constexpr std::size_t kMaxElements = 200000;
    /// Most elements a document may draw once every <use> is expanded (nested uses multiply:
    /// ten levels of ten uses each would be ten billion).
    static constexpr std::size_t kMaxExpandedElements = 250000;
    /// Longest chain of elements and uses followed while counting them.
    static constexpr int kMaxReferenceDepth = 1000;

    struct Result {
        /// The cleaned document, UTF-8.
        std::string xml;
        /// What was taken out, one short description each (for the log).
        std::vector<std::string> removed;
    };

    /// The cleaned document, or an error when the bytes are not a well-formed XML document
    /// with an <svg> root, declare entities that are refused, have too many elements or expand
    /// to too many through <use>. The caller caps the size of `data`.
    static base::Expected<Result> clean(std::span<const std::uint8_t> data);
};

} // namespace svg
