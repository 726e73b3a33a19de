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

    /// Most raster pixels a document may embed in all (data: pictures, each also within the cap
    /// of a decoded artwork picture): librsvg keeps each decoded twice (its pixel buffer and a
    /// Cairo surface), 32 MB at this cap.
    static constexpr std::uint64_t kMaxEmbeddedPixels = 2048ULL * 2048;

    // What drawing costs, in units of work of about 50 ns (one pass over one pixel). The weights
    // were measured with librsvg 2.54 and Cairo 1.16 on one core (bench_artwork_worst).

    /// Most work a render may take (a few tenths of a second): checked for the actual number of
    /// device pixels when a document is drawn.
    static constexpr double kMaxRenderWork = 1e7;
    /// Most work an accepted document may take when drawn with its longer side at
    /// kAcceptedRenderSide pixels (about 70 ms: an artwork on the screen, an icon, a thumbnail;
    /// the rest of the 100 ms goal is what any drawing costs).
    static constexpr double kMaxAcceptedWork = 1.4e6;
    static constexpr int kAcceptedRenderSide = 240;
    static constexpr double kAcceptedRenderPixels =
        static_cast<double>(kAcceptedRenderSide) * kAcceptedRenderSide;
    /// What drawing one element costs librsvg besides its pixels (about 40 us). So at most 1,750
    /// elements are drawn at the accepted size, however they are written.
    static constexpr double kElementWork = 800;
    /// One vertex given to Cairo (a path's point, a curve's flattened lines, a dash).
    static constexpr double kVertexWork = 10;
    /// One vertex again for every pixel row of the drawing: an edge that crosses the whole
    /// drawing is stepped through on every row (self-crossing fills, very wide strokes).
    static constexpr double kVertexRowWork = 0.05;
    /// One pair of edges of one shape that may cross: crossing edges are sorted again on every
    /// row they cross on (self-crossing fills, wide strokes turned back on themselves).
    static constexpr double kCrossingWork = 1;
    /// One glyph laid out and drawn (measured at 100 to 200 us with librsvg's layout).
    static constexpr double kGlyphWork = 4000;
    /// One pair of glyphs of one text element: librsvg lays a text element out at a cost that
    /// grows with the square of its glyphs (a run of 200 took about 80 ms).
    static constexpr double kGlyphPairWork = 16;
    /// One pixel of an embedded picture decoded, converted and drawn (about 100 ns).
    static constexpr double kPicturePixelWork = 2.5;

    /// What drawing the document costs: every element as often as it is drawn, the passes over
    /// the whole drawing that filters (weighed by primitive: blur, morphology radius,
    /// convolution order, turbulence octaves), masks, opacity groups and patterns make, the
    /// vertices of its shapes (with the segments of their dash patterns), its glyphs and the
    /// pixels of its embedded pictures.
    struct RenderCost {
        std::uint64_t elements = 0;
        double passes = 0;
        double vertices = 0;
        /// Pairs of edges within one shape that may cross, summed over the shapes.
        double crossings = 0;
        /// Curves to flatten (see PathMeasure::curveRoots), in units of userSide, and the same
        /// weighed by the edges they may cross.
        double curveRoots = 0;
        double curveCrossings = 0;
        /// What the drawing's side is in the root's user units.
        double userSide = 100;
        double glyphs = 0;
        double glyphPairs = 0;
        double picturePixels = 0;

        /// The work of a drawing covering `pixels` device pixels.
        double workAt(double pixels) const;
        bool fitsBudget(double pixels, double budget = kMaxRenderWork) const {
            return workAt(pixels) <= budget;
        }
        /// The counts, for a log line.
        std::string describe() const;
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
    /// themselves (a cycle of references), expand to too many through references, embed
    /// pictures over their caps, or cost more than kMaxAcceptedWork to draw at
    /// kAcceptedRenderSide pixels. Embedded pictures whose header cannot be read are removed.
    /// The caller caps the size of `data`.
    static base::Expected<Result> clean(std::span<const std::uint8_t> data);
};

} // namespace svg
