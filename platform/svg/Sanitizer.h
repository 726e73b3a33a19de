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

#include <algorithm>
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

    /// Most work a render may take, in passes over one pixel (librsvg takes about 50 ns for
    /// one: a few tenths of a second in all).
    static constexpr double kMaxRenderWork = 1e7;
    /// What drawing one element costs librsvg besides its pixels (about 40 us), in that unit.
    /// So at most 12,500 elements are drawn, however they are written.
    static constexpr double kElementWork = 800;
    /// The smallest drawing a cleaned document must be affordable at (an icon of 64 x 64 pixels).
    static constexpr double kSmallestRenderPixels = 64 * 64;

    /// What drawing the document costs: every element as often as it is drawn, and the passes
    /// over the whole drawing that filters (weighed by primitive: blur, morphology radius,
    /// convolution order, turbulence octaves), masks, opacity groups and patterns make.
    struct RenderCost {
        std::uint64_t elements = 0;
        double passes = 0;

        double workAt(double pixels) const {
            return static_cast<double>(elements) * kElementWork + passes * std::max(pixels, 1.0);
        }
        bool fitsBudget(double pixels) const { return workAt(pixels) <= kMaxRenderWork; }
    };

    struct Result {
        /// The cleaned document, UTF-8.
        std::string xml;
        /// What was taken out, one short description each (for the log).
        std::vector<std::string> removed;
        RenderCost cost;
    };

    /// The cleaned document, or an error when the bytes are not a well-formed XML document
    /// with an <svg> root, declare entities that are refused, have too many elements, refer to
    /// themselves (a cycle of references), expand to too many through references, or cost
    /// more than kMaxRenderWork to draw even at kSmallestRenderPixels. The caller caps the size
    /// of `data`.
    static base::Expected<Result> clean(std::span<const std::uint8_t> data);
};

} // namespace svg
