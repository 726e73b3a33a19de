#pragma once

// The artwork references, written as librsvg and Cairo are used by their experts: a document is
// parsed into an RsvgHandle once and kept; it is drawn with rsvg_handle_render_document into
// the viewport of the wanted size (the document's own aspect ratio rule fits it there), and
// recoloured flat in one pass over the drawn pixels (the colour painted with CAIRO_OPERATOR_IN,
// so each pixel takes the colour and keeps its coverage).

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace artworkbench {

class RsvgArtwork {
public:
    /// Parses an SVG document; nullptr when librsvg refuses it.
    static std::unique_ptr<RsvgArtwork> fromData(std::span<const std::uint8_t> bytes) {
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
        if (handle == nullptr) {
            g_clear_error(&error);
            return nullptr;
        }
        rsvg_handle_set_dpi(handle, 96);
        return std::unique_ptr<RsvgArtwork>(new RsvgArtwork(handle));
    }

    ~RsvgArtwork() { g_object_unref(m_handle); }
    RsvgArtwork(const RsvgArtwork&) = delete;
    RsvgArtwork& operator=(const RsvgArtwork&) = delete;

    /// Every shape filled and stroked with white, whatever its own paint (shapes without a fill
    /// or a stroke get both): the flat paint of a recoloured artwork, as librsvg's experts ask
    /// for it, by a stylesheet of the user origin whose !important rules win over the
    /// document's paint (not over !important rules of the document's own, which the shipped
    /// artworks do not use; the list benchmark checks that the pictures are the same). False
    /// when librsvg refuses it.
    bool setFlatPaint() {
        static constexpr char kFlatPaint[] =
            "* { fill: #ffffff !important; fill-opacity: 1 !important; "
            "stroke: #ffffff !important; stroke-opacity: 1 !important; }";
        GError* error = nullptr;
        const bool set =
            rsvg_handle_set_stylesheet(m_handle, reinterpret_cast<const guint8*>(kFlatPaint),
                                       sizeof(kFlatPaint) - 1, &error) != FALSE;
        g_clear_error(&error);
        return set;
    }

    /// The document's own size in points (96 per inch); a side it does not give is the other's.
    double width() const { return m_width; }
    double height() const { return m_height; }

    /// The size whose longer side is `length`, keeping the document's aspect ratio.
    void sizeForLongerSide(double length, double* width, double* height) const {
        const double w = m_width > 0 ? m_width : length;
        const double h = m_height > 0 ? m_height : length;
        const double scale = length / std::max(w, h);
        *width = w * scale;
        *height = h * scale;
    }

    /// Draws the document into (x, y, width, height) of `cr`'s user space. With `tinted`, the
    /// target's pixels take the colour (r, g, b) afterwards: the target must hold nothing but
    /// this drawing.
    void draw(cairo_t* cr, double x, double y, double width, double height, bool tinted = false,
              double r = 0, double g = 0, double b = 0) const {
        const RsvgRectangle viewport{x, y, width, height};
        if (rsvg_handle_render_document(m_handle, cr, &viewport, nullptr) == FALSE) {
            std::abort();
        }
        if (tinted) {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_reset_clip(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_IN);
            cairo_set_source_rgb(cr, r, g, b);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }

private:
    explicit RsvgArtwork(RsvgHandle* handle) : m_handle(handle) {
        if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &m_width, &m_height) == FALSE) {
            // No absolute width and height: the viewBox's size.
            gboolean hasViewBox = FALSE;
            RsvgRectangle viewBox{};
            rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr,
                                                 &hasViewBox, &viewBox);
            m_width = hasViewBox ? viewBox.width : 0;
            m_height = hasViewBox ? viewBox.height : 0;
        }
    }

    RsvgHandle* m_handle;
    double m_width = 0;
    double m_height = 0;
};

} // namespace artworkbench
