#include "artworks/TSNSVGImage.h"

#include "artworks/CALayer+ShapeColor.h"

#include "platform/base/Log.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Transaction.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

constexpr const char* kLogCategory = "artworks";

// The SVG library logs why a document was refused (one line); nothing is added here.
std::shared_ptr<TSNSVGImage> imageFrom(base::Expected<svg::Document> document) {
    if (!document) {
        return nullptr;
    }
    return std::make_shared<TSNSVGImage>(std::move(*document));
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
    // A layer shadow of radius r is a Gaussian of standard deviation r, which is the
    // document's shadow of blur 2r.
    std::optional<gfx::Shadow> shadow;
    if (radius != 0 && std::isfinite(radius)) {
        shadow = gfx::Shadow{gfx::Size(0, 1), 2 * std::abs(radius), gfx::Color::black()};
    }
    const auto& current = m_document->shadow();
    const bool same = current.has_value() == shadow.has_value() &&
                      (!shadow || (current->blur == shadow->blur &&
                                   current->offset == shadow->offset));
    if (!same) {
        m_document->setShadow(shadow);
        setNeedsDisplay();
    }
}

void TSNSVGImageLayer::setDrawingOffset(double offset) {
    if (m_drawingOffset != offset) {
        m_drawingOffset = offset;
        setNeedsDisplay();
    }
}

void TSNSVGImageLayer::drawInContext(gfx::Canvas& canvas) {
    // The layer's own opacity fades drawing and shadow together.
    m_document->setOpacity(1);
    canvas.save();
    canvas.translate(bounds().origin.x + m_drawingOffset, bounds().origin.y + m_drawingOffset);
    m_document->render(canvas);
    canvas.restore();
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
    if (!(scale > 0)) {
        scale = kit::Screen::main().scale();
    }
    m_document->setOpacity(m_opacity);
    auto picture = m_document->renderImage(scale, std::max(0.0, m_shadowRadius));
    m_document->setOpacity(1);
    if (!picture) {
        base::Log::warning(kLogCategory, "SVG artwork not drawn: " + picture.error().describe());
        return {};
    }
    return std::move(*picture);
}

bool TSNSVGImage::drawInCanvas(gfx::Canvas& canvas, gfx::Point origin) const {
    m_document->setOpacity(m_opacity);
    canvas.save();
    canvas.translate(origin.x + m_shadowRadius, origin.y + m_shadowRadius);
    const bool drawn = m_document->render(canvas);
    canvas.restore();
    m_document->setOpacity(1);
    return drawn;
}
