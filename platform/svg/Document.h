#pragma once

// An SVG document drawn by librsvg: vector artworks and icons.
//
// Outside documents are cleaned before librsvg sees them (see Sanitizer): nothing is ever loaded
// from outside the document, and librsvg is given no base file to resolve references against.
// A document can be drawn as it is or recoloured (every shape filled and stroked with one
// colour), at an opacity applied to the drawing as a whole, with a soft shadow under it.
//
// Threads: a Document is used by one thread at a time. Copies share only immutable data, so a
// copy can be handed to another thread and both used at once.

#include "platform/base/Expected.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/svg/Sanitizer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _RsvgHandle RsvgHandle;

namespace svg {

class Document {
public:
    /// Largest document accepted, in bytes.
    static constexpr std::size_t kMaxDataBytes = 5 * 1024 * 1024;
    /// Largest image renderImage makes, in pixels (64 MB), as large as a decoded artwork picture
    /// may be.
    static constexpr std::int64_t kMaxImagePixels = 4096LL * 4096;

    /// Which form of the document librsvg reads first: its own paint, or the flat paint a
    /// recoloured drawing uses (setColor). The other forms are read when first drawn, so a
    /// document that is only ever drawn recoloured (a list of white artworks) is read once.
    enum class FirstForm { OwnPaint, FlatPaint };

    /// Parses an outside document. Errors (logged under "svg"): empty or too large input, bytes
    /// that are not a well-formed SVG document, refused entity declarations, or a document
    /// librsvg cannot read. External references are removed (and logged), not refused.
    static base::Expected<Document> fromData(std::span<const std::uint8_t> data,
                                             FirstForm first = FirstForm::OwnPaint);
    static base::Expected<Document> fromString(std::string_view text);
    /// Reads a regular file of at most kMaxDataBytes, then as fromData.
    static base::Expected<Document> fromFile(const std::filesystem::path& path,
                                             FirstForm first = FirstForm::OwnPaint);

    Document(const Document& other);
    Document& operator=(const Document& other);
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    /// The root's width and height in points (CSS pixels: 1in = 96, 1pt = 4/3, 1em = 12); 0 for
    /// a side the root does not give or gives as a percentage.
    gfx::Size intrinsicSize() const { return m_intrinsicSize; }
    /// The root's viewBox, if it has a valid one.
    std::optional<gfx::Rect> viewBox() const { return m_viewBox; }

    /// The size the document is drawn at, in points. It starts as the intrinsic size; a side
    /// missing there is derived from the viewBox's aspect ratio; without width and height the
    /// viewBox's size; else zero.
    gfx::Size size() const { return m_size; }
    /// The viewBox (or the intrinsic size) is mapped onto the new size as the root's
    /// preserveAspectRatio says (centred and fitted by default). Negative or non-finite sides
    /// become 0 (nothing is drawn).
    void setSize(gfx::Size size);
    /// Sets the size so that its longer side is `length`, keeping the aspect ratio of the
    /// starting size (see size()); does nothing when that size is empty.
    void setLongerSide(double length);

    /// The colour of every shape's fill and stroke, or nothing to draw the document's own
    /// paint. Shapes without a fill or a stroke get both; gradients and patterns become flat.
    /// Embedded pictures are recoloured too (their shape keeps its alpha). The colour's alpha
    /// multiplies the opacity.
    std::optional<gfx::Color> color() const { return m_color; }
    void setColor(std::optional<gfx::Color> color);

    /// Opacity of the whole drawing, in [0, 1]: overlapping shapes do not show through each
    /// other.
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

    /// A soft shadow under the drawing, cast by the drawing as it is painted (recoloured, with
    /// its colour's alpha); drawing and shadow are faded together by the opacity. Offset and
    /// blur are in the document's points (the user space current when it is drawn), so the
    /// shadow scales and turns with the drawing; the edge is a Gaussian of standard deviation
    /// blur / 2, as with gfx::Canvas shadows. A colour without alpha means no shadow.
    const std::optional<gfx::Shadow>& shadow() const { return m_shadow; }
    void setShadow(std::optional<gfx::Shadow> shadow);
    /// What drawing the document costs (see Sanitizer::RenderCost), from its cleaning.
    const Sanitizer::RenderCost& renderCost() const { return m_cost; }
    /// The work of drawing the document over `devicePixels` pixels, in Sanitizer's units (about
    /// 50 ns each; the shadow and the recolouring come on top): callers decide from it where to
    /// draw.
    double drawingWork(double devicePixels) const;

    /// How far the shadow can reach beyond the drawing's rectangle, in points (0 without a
    /// shadow): a margin for renderImage that never cuts it.
    double shadowMargin() const;

    /// Draws the document into (0, 0, size) of the context's current user space, clipped to
    /// that rectangle (the shadow may fall outside it). False (and a log line) when librsvg
    /// fails, the context is in an error state, or drawing at this many device pixels would
    /// cost more than the render budget (Sanitizer::kMaxRenderWork; heavy filters on a large
    /// drawing); the context's state is left as it was.
    bool render(cairo_t* context, gfx::Antialias antialias = gfx::Antialias::On);
    /// The same on a canvas, at its current transform; the canvas's own alpha, blend mode and
    /// shadow apply to the result as to any drawing.
    bool render(gfx::Canvas& canvas, gfx::Antialias antialias = gfx::Antialias::On);
    /// render() into a target that holds nothing but this drawing: every pixel the context's
    /// clip lets through is transparent before (a new image, a transparency layer just begun)
    /// and is this drawing's after. A recoloured drawing is then tinted in place, without the
    /// group render() needs to keep what lies under it.
    bool renderAlone(cairo_t* context, gfx::Antialias antialias = gfx::Antialias::On);

    /// Draws the document into a new transparent image of (size + 2 x margin) points at `scale`
    /// pixels per point (sides rounded up to whole pixels), with the drawing's origin at
    /// (margin, margin). Errors: a non-positive scale or negative margin, an empty image, more
    /// than kMaxImagePixels, or a failed render.
    base::Expected<gfx::Image> renderImage(double scale, double margin = 0,
                                           gfx::Antialias antialias = gfx::Antialias::On);

private:
    struct HandleDeleter {
        void operator()(RsvgHandle* handle) const;
    };
    using HandlePtr = std::unique_ptr<RsvgHandle, HandleDeleter>;

    Document() = default;

    RsvgHandle* handleFor(bool flatPaint, gfx::Antialias antialias);
    bool drawArtwork(cairo_t* context, RsvgHandle* handle, gfx::Antialias antialias) const;
    gfx::Size naturalSize() const;

    /// The cleaned document, shared by copies.
    std::shared_ptr<const std::string> m_source;
    /// What drawing it costs, from the cleaning.
    Sanitizer::RenderCost m_cost;
    gfx::Size m_intrinsicSize;
    std::optional<gfx::Rect> m_viewBox;
    /// Whether the source can be drawn restyled through a user stylesheet (Restyler).
    bool m_stylesheetSuffices = false;
    gfx::Size m_size;
    std::optional<gfx::Color> m_color;
    double m_opacity = 1;
    std::optional<gfx::Shadow> m_shadow;
    /// librsvg handles, made on first use, by [flat paint][aliased]. Never shared.
    std::array<HandlePtr, 4> m_handles;
};

} // namespace svg
