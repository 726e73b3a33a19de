/*
 * Turns outside SVG bytes into a drawable document and draws it with librsvg onto cairo. fromData
 * checks the size, cleans the bytes with Sanitizer, loads one librsvg handle for the first form,
 * and records the intrinsic size and viewBox, from which the starting draw size follows. The other
 * handles, one for each pairing of flat paint and antialiasing, are loaded lazily by handleFor
 * from the shared cleaned source, either by attaching a user stylesheet or by loading a rewritten
 * document. render picks the handle and checks the render budget in drawArtwork. It then layers
 * recolouring, opacity and shadow through groups and a gfx::Canvas. renderAlone and renderImage
 * instead tint in place when the target holds nothing else.
 */
#include "platform/svg/Document.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageContext.h"
#include "platform/svg/Restyler.h"
#include "platform/svg/Sanitizer.h"

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace svg {

namespace {

constexpr const char* kDocumentLog = "svg";
/// librsvg's default font size, which em and ex lengths of the root refer to.
constexpr double kRootFontSize = 12;
// CSS pixels per inch. It is set on every handle and turns absolute units into points, e.g. 1cm =
// 96 / 2.54 ≈ 37.8.
constexpr double kDotsPerInch = 96;

// Logs the error under the document log and hands it back, so each early return in fromData or
// fromFile both logs and fails.
base::Error failure(base::Error error) {
    base::Log::warning(kDocumentLog, "cannot read SVG document: " + error.message);
    return error;
}

/// A root length in points; 0 for percentages, unknown units, negative or odd values.
double lengthInPoints(const RsvgLength& length) {
    // A factor of 0 stays for percentages and unknown units, so they yield 0 and naturalSize falls
    // back to the viewBox. Examples: 2in gives 2 × 96 = 192; 3em gives 3 × 12 = 36.
    double factor = 0;
    switch (length.unit) {
    case RSVG_UNIT_PX:
        factor = 1;
        break;
    case RSVG_UNIT_IN:
        factor = kDotsPerInch;
        break;
    case RSVG_UNIT_CM:
        factor = kDotsPerInch / 2.54;
        break;
    case RSVG_UNIT_MM:
        factor = kDotsPerInch / 25.4;
        break;
    case RSVG_UNIT_PT:
        factor = kDotsPerInch / 72;
        break;
    case RSVG_UNIT_PC:
        factor = kDotsPerInch / 6;
        break;
    case RSVG_UNIT_EM:
        factor = kRootFontSize;
        break;
    case RSVG_UNIT_EX:
        factor = kRootFontSize / 2;
        break;
    default: // percentages
        break;
    }
    // NaN, infinite, zero and negative products all become 0, which callers read as a side not
    // given.
    const double points = length.length * factor;
    return std::isfinite(points) && points > 0 ? points : 0;
}

// The memory stream reads xml's bytes in place and has no destroy function. The load is
// synchronous and the stream is released straight after it.
base::Expected<RsvgHandle*> loadHandle(const std::string& xml) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(xml.data(), static_cast<gssize>(xml.size()), nullptr);
    GError* error = nullptr;
    // No base file: librsvg then refuses to resolve any reference to another file.
    RsvgHandle* handle =
        rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (handle == nullptr) {
        // A failing call may leave the GError null, hence the fallback text; g_clear_error frees
        // the error and resets the pointer.
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return base::Error(base::DataError::Malformed, "librsvg: " + message);
    }
    // Every handle, the first one and the lazy ones alike, gets the same DPI, so absolute units
    // resolve as in lengthInPoints.
    rsvg_handle_set_dpi(handle, kDotsPerInch);
    return handle;
}

/// The handle that draws the cleaned document with `overrides`: through a user stylesheet when
/// that draws the same (`sheetSuffices`, see Restyler), else from the rewritten document.
base::Expected<RsvgHandle*> loadStyled(const std::string& cleanXml, Restyler::Overrides overrides,
                                       bool sheetSuffices) {
    // With no overrides (own paint, antialiased) the cleaned text is loaded as it is.
    if (!overrides.any()) {
        return loadHandle(cleanXml);
    }
    if (!sheetSuffices) {
        // Rewrite path: Restyler::apply returns a new document text, and its error passes through
        // unchanged.
        auto xml = Restyler::apply(cleanXml, overrides);
        if (!xml) {
            return xml.error();
        }
        return loadHandle(*xml);
    }
    // Stylesheet path: the cleaned text is loaded once, then the stylesheet from the overrides is
    // attached to it.
    auto handle = loadHandle(cleanXml);
    if (!handle) {
        return handle;
    }
    const std::string sheet = Restyler::userStylesheet(overrides);
    GError* error = nullptr;
    if (rsvg_handle_set_stylesheet(*handle, reinterpret_cast<const guint8*>(sheet.data()),
                                   sheet.size(), &error) == FALSE) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        // Releases the handle before returning the error, because the caller never receives it.
        g_object_unref(*handle);
        return base::Error(base::DataError::Malformed, "librsvg: " + message);
    }
    return handle;
}

// Slot layout is [flat paint][aliased]: own/on 0, own/off 1, flat/on 2, flat/off 3. For example,
// recoloured and aliased gives 2 + 1 = 3.
std::size_t handleIndex(bool flatPaint, gfx::Antialias antialias) {
    return (flatPaint ? 2U : 0U) + (antialias == gfx::Antialias::Off ? 1U : 0U);
}

/// Paints `colour` where the context's target already has content, keeping its alpha: the
/// drawing becomes a flat silhouette.
void tint(cairo_t* context, const gfx::Color& colour) {
    // save/restore keeps the caller's operator, source and matrix. The identity matrix makes the
    // paint cover the whole clip whatever the current transform.
    cairo_save(context);
    cairo_identity_matrix(context);
    // IN keeps the product of the target's alpha and the source alpha, and takes the colour from
    // the source. A pixel of alpha 0.5 under a colour of alpha 0.8 ends at 0.4 in the new colour.
    cairo_set_operator(context, CAIRO_OPERATOR_IN);
    const gfx::Color c = colour.clamped();
    cairo_set_source_rgba(context, c.red, c.green, c.blue, c.alpha);
    cairo_paint(context);
    cairo_restore(context);
}

} // namespace

// Drops the handle's reference when a HandlePtr slot is reset or destroyed.
void Document::HandleDeleter::operator()(RsvgHandle* handle) const {
    g_object_unref(handle);
}

base::Expected<Document> Document::fromData(std::span<const std::uint8_t> data, FirstForm first) {
    if (data.empty()) {
        return failure(base::Error(base::DataError::Malformed, "no data"));
    }
    if (data.size() > kMaxDataBytes) {
        return failure(base::Error(base::DataError::TooLarge, std::to_string(data.size()) +
                                                                  " bytes, more than the cap of " +
                                                                  std::to_string(kMaxDataBytes)));
    }
    // Sanitizer refuses malformed input and strips external references; its error is logged
    // through failure.
    auto cleaned = Sanitizer::clean(data);
    if (!cleaned) {
        return failure(cleaned.error());
    }
    if (!cleaned->removed.empty()) {
        // The list is joined with "; " and cut once it passes 400 characters, so the log line
        // stays bounded while the count still reports every removed item.
        std::string list;
        for (const auto& item : cleaned->removed) {
            list += (list.empty() ? "" : "; ") + item;
            if (list.size() > 400) {
                list += "; ...";
                break;
            }
        }
        base::Log::warning(kDocumentLog, "SVG document: removed " +
                                             std::to_string(cleaned->removed.size()) +
                                             " external reference(s) or active part(s): " + list);
    }

    // Only the first form's handle is loaded here, antialiased. The three other slots are filled
    // by handleFor when first drawn.
    const bool flatPaint = first == FirstForm::FlatPaint;
    Restyler::Overrides overrides;
    overrides.flatPaint = flatPaint;
    // Decided once from the cleaned source and stored, so every later handle takes the same path
    // (stylesheet or rewrite).
    const bool sheetSuffices = Restyler::userStylesheetSuffices(cleaned->xml);
    auto handle = loadStyled(cleaned->xml, overrides, sheetSuffices);
    if (!handle) {
        return failure(handle.error());
    }
    Document document;
    document.m_stylesheetSuffices = sheetSuffices;
    document.m_handles[handleIndex(flatPaint, gfx::Antialias::On)].reset(*handle);
    // The cleaned text moves into a shared immutable string; copies share it and load their own
    // handles from it.
    document.m_source = std::make_shared<const std::string>(std::move(cleaned->xml));
    document.m_cost = cleaned->cost;

    gboolean hasWidth = FALSE;
    gboolean hasHeight = FALSE;
    gboolean hasViewBox = FALSE;
    RsvgLength width{};
    RsvgLength height{};
    RsvgRectangle viewBox{};
    // A side the root lacks stays 0. The viewBox is kept only when it is finite with positive
    // sides, so naturalSize never divides by zero.
    rsvg_handle_get_intrinsic_dimensions(*handle, &hasWidth, &width, &hasHeight, &height,
                                         &hasViewBox, &viewBox);
    document.m_intrinsicSize = {hasWidth ? lengthInPoints(width) : 0,
                                hasHeight ? lengthInPoints(height) : 0};
    const gfx::Rect box(viewBox.x, viewBox.y, viewBox.width, viewBox.height);
    if (hasViewBox && box.isFinite() && box.size.width > 0 && box.size.height > 0) {
        document.m_viewBox = box;
    }
    document.m_size = document.naturalSize();
    return document;
}

base::Expected<Document> Document::fromString(std::string_view text) {
    // Passes the text's bytes unchanged and always uses the default first form.
    return fromData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

base::Expected<Document> Document::fromFile(const std::filesystem::path& path, FirstForm first) {
    // readFile is given the same cap as fromData, so an oversized file already fails while being
    // read.
    auto bytes = base::Files::readFile(path, kMaxDataBytes);
    if (!bytes) {
        return failure(bytes.error());
    }
    return fromData(*bytes, first);
}

// Copies the source pointer and the settings, but m_handles starts empty: each copy loads its own
// librsvg handles on first draw.
Document::Document(const Document& other)
    : m_source(other.m_source), m_cost(other.m_cost), m_intrinsicSize(other.m_intrinsicSize),
      m_viewBox(other.m_viewBox), m_stylesheetSuffices(other.m_stylesheetSuffices),
      m_size(other.m_size), m_color(other.m_color), m_opacity(other.m_opacity),
      m_shadow(other.m_shadow) {}

// Builds a copy, which has no handles, and moves it in. This object's handles are released and
// reloaded lazily.
Document& Document::operator=(const Document& other) {
    if (this != &other) {
        Document copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// When both sides are given, they win. With one side, the other follows the viewBox ratio, e.g.
// width 100 with a 40 × 20 viewBox gives 100 × 50. With neither, the viewBox size is used; with no
// viewBox, the result is empty.
gfx::Size Document::naturalSize() const {
    const double width = m_intrinsicSize.width;
    const double height = m_intrinsicSize.height;
    if (width > 0 && height > 0) {
        return {width, height};
    }
    if (m_viewBox) {
        const gfx::Size box = m_viewBox->size;
        if (width > 0) {
            return {width, width * box.height / box.width};
        }
        if (height > 0) {
            return {height * box.width / box.height, height};
        }
        return box;
    }
    return {};
}

void Document::setSize(gfx::Size size) {
    // An empty result makes render draw nothing and still succeed.
    const auto side = [](double value) { return std::isfinite(value) && value > 0 ? value : 0.0; };
    m_size = {side(size.width), side(size.height)};
}

void Document::setLongerSide(double length) {
    const gfx::Size natural = naturalSize();
    if (natural.isEmpty()) {
        return;
    }
    // Scales uniformly by length over the longer natural side, whatever the current size. For
    // example, natural 40 × 20 and length 100 give scale 2.5 and 100 × 50. A NaN length ends as 0
    // × 0 through setSize.
    const double scale = length / std::max(natural.width, natural.height);
    setSize(natural * scale);
}

void Document::setColor(std::optional<gfx::Color> color) {
    // The colour is stored clamped, so render and tint receive components in range.
    m_color = color ? std::optional(color->clamped()) : std::nullopt;
}

void Document::setOpacity(double opacity) {
    // NaN becomes 0 (nothing drawn) because std::clamp gives no defined result for it.
    m_opacity = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
}

void Document::setShadow(std::optional<gfx::Shadow> shadow) {
    if (shadow) {
        // A non-positive or non-finite blur becomes 0 and a non-finite offset becomes zero, so
        // shadowMargin and the canvas only get finite numbers.
        shadow->color = shadow->color.clamped();
        if (!(std::isfinite(shadow->blur) && shadow->blur > 0)) {
            shadow->blur = 0;
        }
        if (!shadow->offset.isFinite()) {
            shadow->offset = {};
        }
    }
    m_shadow = shadow;
}

double Document::drawingWork(double devicePixels) const {
    return m_cost.workAt(devicePixels);
}

double Document::shadowMargin() const {
    // Uses the same test render uses to decide whether the shadow shows.
    if (!m_shadow || !(m_shadow->color.alpha > 0)) {
        return 0;
    }
    // Three standard deviations hold all but a fraction of a percent of the blur.
    const double blur = std::ceil(3 * m_shadow->blur / 2);
    // The reach is the larger offset component plus the rounded-up blur spread. For example,
    // offset (4, -6) with blur 5 gives 6 + ceil(7.5) = 14 points.
    return std::max(std::abs(m_shadow->offset.width), std::abs(m_shadow->offset.height)) + blur;
}

RsvgHandle* Document::handleFor(bool flatPaint, gfx::Antialias antialias) {
    HandlePtr& slot = m_handles[handleIndex(flatPaint, antialias)];
    // An existing handle is reused. Without a source, as after the document has been moved from,
    // the slot is returned as it is, possibly null.
    if (slot || !m_source) {
        return slot.get();
    }
    Restyler::Overrides overrides;
    overrides.flatPaint = flatPaint;
    overrides.aliased = antialias == gfx::Antialias::Off;
    // Uses the stored stylesheet decision. A failed load is logged and leaves the slot empty, so
    // the next draw tries again.
    auto handle = loadStyled(*m_source, overrides, m_stylesheetSuffices);
    if (!handle) {
        base::Log::error(kDocumentLog,
                         "cannot load restyled SVG document: " + handle.error().message);
        return nullptr;
    }
    slot.reset(*handle);
    return slot.get();
}

bool Document::drawArtwork(cairo_t* context, RsvgHandle* handle, gfx::Antialias antialias) const {
    cairo_save(context);
    if (antialias == gfx::Antialias::Off) {
        // cairo_restore undoes this setting along with the clip.
        cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
    }
    // librsvg does not clip the root to its viewport; the drawing stays inside its rectangle.
    cairo_rectangle(context, 0, 0, m_size.width, m_size.height);
    cairo_clip(context);
    // What librsvg would do at this many device pixels, against the budget. Its layers and
    // filter surfaces follow the drawing and the target surface, not the clip.
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    // Device pixels are the area in points times the absolute determinant of the current matrix.
    // For example, 100 × 50 points at scale 2 gives 5000 × 4 = 20000.
    double pixels =
        std::abs(m_size.width * m_size.height * (matrix.xx * matrix.yy - matrix.xy * matrix.yx));
    cairo_surface_t* target = cairo_get_group_target(context);
    // For an image target the surface's own pixel count bounds the figure. A huge zoom onto a 256
    // × 256 surface counts at most 65536.
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
        pixels = std::min(pixels, static_cast<double>(cairo_image_surface_get_width(target)) *
                                      cairo_image_surface_get_height(target));
    }
    // A non-finite count, such as one from a degenerate matrix, refuses to draw. The context is
    // restored before returning, and the logged number is capped at 1e18 so the cast to long long
    // stays in range.
    if (!std::isfinite(pixels) || !m_cost.fitsBudget(pixels)) {
        cairo_restore(context);
        base::Log::error(kDocumentLog,
                         "cannot draw SVG document: too costly at " +
                             std::to_string(static_cast<long long>(std::min(pixels, 1e18))) +
                             " pixels: " + m_cost.describe());
        return false;
    }
    // The viewport is the drawing size, so librsvg maps the viewBox onto it as preserveAspectRatio
    // says.
    const RsvgRectangle viewport{0, 0, m_size.width, m_size.height};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle, context, &viewport, &error) != FALSE;
    cairo_restore(context);
    if (!drawn) {
        base::Log::error(kDocumentLog, std::string("cannot draw SVG document: ") +
                                           (error != nullptr ? error->message : "unknown error"));
        g_clear_error(&error);
    }
    return drawn;
}

bool Document::render(cairo_t* context, gfx::Antialias antialias) {
    if (context == nullptr || cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        base::Log::error(kDocumentLog, "cannot draw SVG document: no usable drawing context");
        return false;
    }
    // Invisible cases succeed without loading any handle.
    if (m_size.isEmpty() || m_opacity <= 0 || (m_color && m_color->alpha <= 0)) {
        return true;
    }
    // A recoloured drawing uses a flat-paint handle; otherwise the document's own paint is used.
    RsvgHandle* handle = handleFor(m_color.has_value(), antialias);
    if (handle == nullptr) {
        return false;
    }
    const bool shadowed = m_shadow && m_shadow->color.alpha > 0;
    // Plain drawing: no group, clip or canvas is needed.
    if (!m_color && m_opacity >= 1 && !shadowed) {
        return drawArtwork(context, handle, antialias);
    }

    // Once any drawArtwork call fails, drawn stays false. The call comes first in each &&, so it
    // is never skipped.
    bool drawn = true;
    // The drawing as painted: recolouring works on the drawing alone, in a group of its own.
    const auto paint = [&](cairo_t* target) {
        if (!m_color) {
            drawn = drawArtwork(target, handle, antialias) && drawn;
            return;
        }
        // The group isolates the drawing so that tint's IN only touches it and not what lies under
        // it. Popping the group and painting it puts the silhouette onto the target.
        cairo_push_group(target);
        drawn = drawArtwork(target, handle, antialias) && drawn;
        tint(target, *m_color);
        cairo_pop_group_to_source(target);
        cairo_paint(target);
    };

    cairo_save(context);
    if (shadowed) {
        // Nothing can show beyond the shadow's reach; this keeps the canvas's off-screen work
        // to the drawing's neighbourhood.
        const double reach = shadowMargin() + 1;
        // The clip is the drawing's rectangle grown by the reach on every side; one extra point
        // covers rounding.
        cairo_rectangle(context, -reach, -reach, m_size.width + 2 * reach,
                        m_size.height + 2 * reach);
        cairo_clip(context);
    }
    {
        // A canvas made here takes the current user space as its base space: the shadow is in
        // the document's points.
        gfx::Canvas canvas(context);
        // The canvas alpha fades everything drawn through the canvas, shadow included.
        canvas.setAlpha(m_opacity);
        if (shadowed) {
            // Drawing and shadow are made into one picture first, then faded as a whole.
            const bool layered = m_opacity < 1;
            if (layered) {
                canvas.beginTransparencyLayer();
            }
            canvas.setShadow(m_shadow->offset, m_shadow->blur, m_shadow->color);
            canvas.drawCustom(paint);
            if (layered) {
                canvas.endTransparencyLayer();
            }
        } else {
            canvas.drawCustom(paint);
        }
    }
    // Drops the shadow clip and any state the canvas left.
    cairo_restore(context);
    return drawn;
}

bool Document::renderAlone(cairo_t* context, gfx::Antialias antialias) {
    const bool shadowed = m_shadow && m_shadow->color.alpha > 0;
    // A plain or shadowed drawing gains nothing from the in-place path, so the full render is
    // used.
    if (!m_color || shadowed) {
        return render(context, antialias);
    }
    if (m_size.isEmpty() || m_opacity <= 0 || m_color->alpha <= 0) {
        return true;
    }
    RsvgHandle* handle = handleFor(true, antialias);
    // Draws straight onto the target; because the target holds nothing else, tint can recolour in
    // place.
    if (handle == nullptr || !drawArtwork(context, handle, antialias)) {
        return false;
    }
    // Multiplying every pixel by the opacity is the drawing faded as a whole.
    tint(context, m_color->withAlpha(m_color->alpha * m_opacity));
    return true;
}

bool Document::render(gfx::Canvas& canvas, gfx::Antialias antialias) {
    bool drawn = true;
    // The canvas hands over its context at its own transform; a failure from render is carried
    // out.
    canvas.drawCustom([&](cairo_t* context) { drawn = render(context, antialias) && drawn; });
    return drawn;
}

base::Expected<gfx::Image> Document::renderImage(double scale, double margin,
                                                 gfx::Antialias antialias) {
    const auto fail = [](base::Error error) {
        base::Log::warning(kDocumentLog, "cannot render SVG image: " + error.message);
        return error;
    };
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    // The negated tests also reject NaN.
    if (!(std::isfinite(scale) && scale > 0) || !(std::isfinite(margin) && margin >= 0)) {
        return fail(base::Error(invalid, "invalid scale or margin"));
    }
    // As gfx::ImageContext counts pixels (forgiving floating-point noise).
    const double pixelWidth = std::ceil((m_size.width + 2 * margin) * scale - 1e-6);
    const double pixelHeight = std::ceil((m_size.height + 2 * margin) * scale - 1e-6);
    if (!(pixelWidth >= 1 && pixelHeight >= 1)) {
        return fail(base::Error(invalid, "empty image"));
    }
    // Checked in doubles before any pixels are allocated, so large sides cannot overflow the
    // product.
    if (pixelWidth > gfx::kMaxPixelSide || pixelHeight > gfx::kMaxPixelSide ||
        pixelWidth * pixelHeight > static_cast<double>(kMaxImagePixels)) {
        return fail(base::Error(base::DataError::TooLarge, "image too large"));
    }
    gfx::ImageContext image({m_size.width + 2 * margin, m_size.height + 2 * margin},
                            gfx::Opacity::Translucent, scale);
    if (!image.isValid()) {
        return fail(base::Error(std::make_error_code(std::errc::not_enough_memory),
                                "cannot make the image"));
    }
    gfx::Canvas& canvas = image.canvas();
    // Puts the drawing's origin at (margin, margin). The new image is transparent, which
    // renderAlone requires.
    canvas.translate(margin, margin);
    bool drawn = true;
    canvas.drawCustom([&](cairo_t* context) { drawn = renderAlone(context, antialias); });
    if (!drawn) {
        // Each failure path inside renderAlone has already logged, so this error is returned
        // without another log line.
        return base::Error(base::DataError::Malformed, "the document could not be drawn");
    }
    return image.takeImage();
}

} // namespace svg
