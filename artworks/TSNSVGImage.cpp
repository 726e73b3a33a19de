#include "artworks/TSNSVGImage.h"

#include "artworks/CALayer+ShapeColor.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/gfx/SoftShadow.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Transaction.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr const char* kTSNSVGImageLog = "artworks";

// The SVG library logs why a document was refused (one line); nothing is added here.
std::shared_ptr<TSNSVGImage> imageFrom(base::Expected<svg::Document> document) {
    if (!document) {
        return nullptr;
    }
    return std::make_shared<TSNSVGImage>(std::move(*document));
}

/// The artwork's shadow: black, 1 point down (in the artwork's own space), a Gaussian of half
/// the shadow radius.
const gfx::Size kSvgImageShadowOffset(0, 1);

/// What a canvas holds where the artwork goes.
enum class CanvasStart {
    /// Other drawing may lie under the artwork: drawing and shadow are made in a transparency
    /// layer of their own first.
    Holding,
    /// Nothing yet (a new picture, a backing drawn anew) within the canvas's clip, and nothing
    /// else is drawn there: the artwork is made in place.
    Clear,
};

/// Casts the artwork's shadow under the drawing in `cr`'s target, from the drawing's own
/// coverage there. The target holds nothing but the drawing, whose (0, 0, size) lies at the
/// user origin of `toDevice`.
void castShadowUnderDrawing(cairo_t* cr, const gfx::AffineTransform& toDevice, gfx::Size size,
                            double shadowRadius) {
    const gfx::Size offset = toDevice.apply(kSvgImageShadowOffset);
    const double sigma = std::abs(shadowRadius) / 2 * std::sqrt(std::abs(toDevice.determinant()));
    const gfx::Rect bounds = toDevice.apply(gfx::Rect(gfx::Point(0, 0), size));
    cairo_surface_t* drawing = cairo_get_group_target(cr);
    cairo_save(cr);
    // Under what is there: the shadow, then the drawing over it.
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
    gfx::castShadow(
        cr, sigma, offset, gfx::Color::black(),
        [drawing](cairo_t* mask) {
            // The mask's user space is the target's device space, so the drawing's pixels fall
            // in place. A mask at half the resolution takes each cell's four pixels
            // (bilinear at the cell's centre is their mean); a smaller one every pixel of its
            // cell.
            double scaleX = 1;
            double scaleY = 1;
            cairo_surface_get_device_scale(cairo_get_target(mask), &scaleX, &scaleY);
            cairo_set_source_surface(mask, drawing, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(mask), std::min(scaleX, scaleY) >= 0.5
                                                                 ? CAIRO_FILTER_BILINEAR
                                                                 : CAIRO_FILTER_GOOD);
            cairo_set_operator(mask, CAIRO_OPERATOR_SOURCE);
            cairo_paint(mask);
        },
        bounds);
    cairo_restore(cr);
}

/// Draws the document (already recoloured, at opacity 1, without a shadow of its own) at
/// `origin` of the canvas, with the artwork's shadow and opacity. The document is drawn once:
/// its shadow is cast from the drawing's coverage, under it. The shadow follows the artwork's
/// space: it turns and scales with the drawing, and its blur is computed as finely as the
/// canvas's pixels need (gfx::castShadow).
bool drawWithLook(svg::Document& document, gfx::Canvas& canvas, gfx::Point origin, double opacity,
                  double shadowRadius, CanvasStart start) {
    const bool shadowed = shadowRadius != 0 && std::isfinite(shadowRadius);
    const double alpha = std::clamp(opacity, 0.0, 1.0);
    if (!shadowed && alpha >= 1) {
        canvas.save();
        canvas.translate(origin.x, origin.y);
        const bool drawn = document.render(canvas);
        canvas.restore();
        return drawn;
    }
    // Drawing and shadow are made alone, in a layer or in the clear canvas, and faded as one.
    const bool layered = start == CanvasStart::Holding;
    canvas.save();
    if (layered) {
        canvas.setAlpha(alpha);
        canvas.beginTransparencyLayer();
    }
    canvas.translate(origin.x, origin.y);
    const gfx::AffineTransform toDevice = canvas.currentTransform();
    bool rendered = true;
    canvas.drawCustom([&](cairo_t* cr) {
        rendered = document.renderAlone(cr);
        if (rendered && shadowed) {
            castShadowUnderDrawing(cr, toDevice, document.size(), shadowRadius);
        }
        if (!layered && alpha < 1) {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_rgba(cr, 0, 0, 0, alpha);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    });
    if (layered) {
        canvas.endTransparencyLayer();
    }
    canvas.restore();
    return rendered;
}

} // namespace

// --- TSNSVGImageLayer -----------------------------------------------------------------------

TSNSVGImageLayer::TSNSVGImageLayer(std::shared_ptr<svg::Document> document)
    : m_document(std::move(document)) {
    setNeedsDisplayOnBoundsChange(true);
}

void TSNSVGImageLayer::setShapeColor(const gfx::Color& color) {
    if (m_document->color() != color) {
        m_document->setColor(color);
        setNeedsDisplay();
    }
}

void TSNSVGImageLayer::setShapeShadowRadius(double radius) {
    // A layer shadow of radius r is a Gaussian of standard deviation r: a canvas shadow blur of
    // 2r.
    const double blur = radius != 0 && std::isfinite(radius) ? 2 * std::abs(radius) : 0;
    if (m_shadowBlur != blur) {
        m_shadowBlur = blur;
        setNeedsDisplay();
    }
}

void TSNSVGImageLayer::setDrawingOffset(double offset) {
    if (m_drawingOffset != offset) {
        m_drawingOffset = offset;
        setNeedsDisplay();
    }
}

void TSNSVGImageLayer::display() {
    const gfx::Rect area = bounds();
    const double scale = gfx::mainScreenScale();
    const double pixels = area.size.width * area.size.height * scale * scale;
    ++m_generation;
    if (!(pixels > 0) || !std::isfinite(pixels) ||
        m_document->drawingWork(pixels) <= kMainThreadWork) {
        m_drawsOnWorker = false;
        if (!contents().isNull()) {
            setContents({});
        }
        kit::Layer::display();
        return;
    }
    if (!m_drawsOnWorker && !backing().isNull()) {
        setContents(backing()); // the last picture shows until the new one is ready
    }
    m_drawsOnWorker = true;
    kit::Layer::display(); // nothing of its own to draw now: drops the backing
    startWorkerDrawing();
}

void TSNSVGImageLayer::startWorkerDrawing() {
    if (m_workerBusy) {
        return; // the drawing that ends next starts another for the latest look
    }
    if (!m_workerDocument) {
        m_workerDocument = std::make_shared<svg::Document>(*m_document);
    }
    m_workerBusy = true;
    const std::weak_ptr<kit::Layer> weakSelf = weak_from_this();
    const gfx::Rect area = bounds();
    const double scale = gfx::mainScreenScale();
    const gfx::Size size = m_document->size();
    const std::optional<gfx::Color> color = m_document->color();
    const gfx::Point origin(area.origin.x + m_drawingOffset, area.origin.y + m_drawingOffset);
    const double shadowBlur = m_shadowBlur;
    base::DispatchQueue::global().async([weakSelf, generation = m_generation,
                                         document = m_workerDocument, area, scale, size, color,
                                         origin, shadowBlur] {
        document->setSize(size);
        document->setColor(color);
        gfx::ImageContext context(area.size, gfx::Opacity::Translucent, scale);
        gfx::Image picture;
        if (context.isValid()) {
            context.canvas().translate(-area.origin.x, -area.origin.y);
            drawWithLook(*document, context.canvas(), origin, 1, shadowBlur, CanvasStart::Clear);
            picture = context.takeImage();
        }
        base::DispatchQueue::main().async([weakSelf, generation, picture = std::move(picture)] {
            if (const auto self = std::static_pointer_cast<TSNSVGImageLayer>(weakSelf.lock())) {
                self->workerDrawingEnded(generation, picture);
            }
        });
    });
}

void TSNSVGImageLayer::workerDrawingEnded(std::uint64_t generation, gfx::Image picture) {
    m_workerBusy = false;
    if (!m_drawsOnWorker) {
        return;
    }
    if (generation != m_generation) {
        startWorkerDrawing(); // the look changed while it was drawn
        return;
    }
    setContents(std::move(picture));
}

void TSNSVGImageLayer::drawInContext(gfx::Canvas& canvas) {
    // The layer's own opacity fades drawing and shadow together.
    drawWithLook(
        *m_document, canvas,
        gfx::Point(bounds().origin.x + m_drawingOffset, bounds().origin.y + m_drawingOffset), 1,
        m_shadowBlur, CanvasStart::Holding);
}

// --- TSNSVGImage ----------------------------------------------------------------------------

std::shared_ptr<TSNSVGImage> TSNSVGImage::imageWithData(std::span<const std::uint8_t> data) {
    return imageFrom(svg::Document::fromData(data));
}

std::shared_ptr<TSNSVGImage> TSNSVGImage::imageWithFile(const std::filesystem::path& path) {
    return imageFrom(svg::Document::fromFile(path));
}

std::shared_ptr<TSNSVGImage> TSNSVGImage::imageWithDocument(const svg::Document& document) {
    return std::make_shared<TSNSVGImage>(document);
}

TSNSVGImage::TSNSVGImage(svg::Document document)
    : m_document(std::make_shared<svg::Document>(std::move(document))),
      m_layer(std::make_shared<TSNSVGImageLayer>(m_document)) {
    const kit::Transaction::DisableActionsScope noAnimations;
    m_layer->setAnchorPoint(gfx::Point(0.5, 0.5));
    m_layer->setBounds(gfx::Rect(gfx::Point(0, 0), totalSize()));
}

gfx::Size TSNSVGImage::rootSize() const {
    return m_document->intrinsicSize();
}

void TSNSVGImage::setSize(gfx::Size size) {
    m_document->setSize(size);
    applyLook();
}

void TSNSVGImage::setArtworkSizeProportionaly(double length) {
    const gfx::Size root = rootSize();
    const double w = root.width > 0 ? root.width : length;
    const double h = root.height > 0 ? root.height : length;
    gfx::Size size;
    if (w > h) {
        size = gfx::Size(length, length / w * h);
    } else {
        size = gfx::Size(w * length / h, length);
    }
    setSize(size);
}

void TSNSVGImage::applyLook() {
    setShadowRadius(m_shadowRadius);
    setPathColor(m_pathColor);
    setOpacity(m_opacity);
}

void TSNSVGImage::setPathColor(const gfx::Color& color) {
    m_pathColor = color;
    tsn_setShapeColor(*m_layer, color);
}

void TSNSVGImage::setOpacity(double opacity) {
    m_opacity = opacity;
    const kit::Transaction::DisableActionsScope noAnimations;
    // Stored in single precision, like a layer's opacity.
    m_layer->setOpacity(static_cast<float>(opacity));
}

void TSNSVGImage::setShadowRadius(double radius) {
    m_shadowRadius = radius;
    tsn_setShapeShadowRadius(*m_layer, radius / 2);
    const kit::Transaction::DisableActionsScope noAnimations;
    m_layer->setDrawingOffset(radius);
    m_layer->setBounds(gfx::Rect(gfx::Point(0, 0), totalSize()));
}

gfx::Size TSNSVGImage::totalSize() const {
    const gfx::Size size = m_document->size();
    return gfx::Size(size.width + 2 * m_shadowRadius, size.height + 2 * m_shadowRadius);
}

gfx::Image TSNSVGImage::image(double scale) const {
    const gfx::Size total = totalSize();
    if (!(total.width > 0) || !(total.height > 0)) {
        return {};
    }
    // Drawn through a canvas of exactly the picture's size: the shadow's scratch area is then
    // bounded by the picture, which keeps a re-render at a new scale cheap.
    if (!(scale > 0)) {
        scale = kit::Screen::main().scale();
    }
    gfx::ImageContext context(total, gfx::Opacity::Translucent, scale);
    if (!context.isValid()) {
        base::Log::warning(kTSNSVGImageLog, "SVG artwork too large to draw");
        return {};
    }
    // The new picture holds nothing else: the artwork is made in it, not in a layer of its own.
    if (!drawWithLook(*m_document, context.canvas(), gfx::Point(m_shadowRadius, m_shadowRadius),
                      m_opacity, m_layer->shadowBlur(), CanvasStart::Clear)) {
        return {};
    }
    return context.takeImage();
}

bool TSNSVGImage::drawInCanvas(gfx::Canvas& canvas, gfx::Point origin, double /*scale*/) const {
    // The canvas's transform says how fine its pixels are; the shadow follows it.
    return drawWithLook(*m_document, canvas,
                        gfx::Point(origin.x + m_shadowRadius, origin.y + m_shadowRadius), m_opacity,
                        m_layer->shadowBlur(), CanvasStart::Holding);
}
