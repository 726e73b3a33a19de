#include "artworks/TSNSVGImage.h"

#include "artworks/CALayer+ShapeColor.h"

#include "platform/base/Log.h"
#include "platform/gfx/AlphaBlur.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Transaction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kTSNSVGImageLog = "artworks";

// The SVG library logs why a document was refused (one line); nothing is added here.
std::shared_ptr<TSNSVGImage> imageFrom(base::Expected<svg::Document> document) {
    if (!document) {
        return nullptr;
    }
    return std::make_shared<TSNSVGImage>(std::move(*document));
}

/// The artwork's shadow: black, 1 point down, a Gaussian of `sigma` points.
const gfx::Size kSvgImageShadowOffset(0, 1);
/// How far a shadow reaches beyond the drawing, in sigmas.
constexpr double kSvgImageShadowReach = 3;

/// A wide shadow is smooth, so it is made from the document drawn at a fraction of the
/// resolution (at most a quarter, with sigma still 4 pixels or more there) and drawn scaled up:
/// blurring a fraction of the pixels keeps a re-render during a pinch quick. The picture covers
/// the drawing plus three sigmas on every side. Null when the shadow is narrow enough to be
/// blurred at full resolution by the canvas.
gfx::Image svgImageSoftShadow(svg::Document& document, const gfx::Rect& drawn, double sigma,
                              double scale) {
    const int factor = std::clamp(static_cast<int>(sigma * scale / 4), 1, 4);
    if (factor < 2 || !(sigma > 0)) {
        return {};
    }
    const double margin = kSvgImageShadowReach * sigma;
    const gfx::Size area(drawn.size.width + 2 * margin, drawn.size.height + 2 * margin);
    gfx::ImageContext small(area, gfx::Opacity::Translucent, scale / factor);
    if (!small.isValid()) {
        return {};
    }
    small.canvas().translate(margin + kSvgImageShadowOffset.width,
                             margin + kSvgImageShadowOffset.height);
    if (!document.render(small.canvas())) {
        return {};
    }
    const gfx::Image shape = small.takeImage();
    if (shape.isNull()) {
        return {};
    }
    const int width = shape.pixelWidth();
    const int height = shape.pixelHeight();
    std::vector<std::uint8_t> rgba = shape.toRGBA8(gfx::AlphaMode::Premultiplied);
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        alpha[i] = rgba[i * 4 + 3];
    }
    gfx::detail::blurAlphaPlane(alpha.data(), width, height, width, sigma * scale / factor);
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
        rgba[i * 4 + 3] = alpha[i];
    }
    return gfx::Image::fromRGBA8(rgba, width, height, static_cast<std::size_t>(width) * 4,
                                 gfx::AlphaMode::Premultiplied, scale / factor);
}

/// Draws the document (already recoloured, at opacity 1, without a shadow of its own) at
/// `origin` of the canvas, with the artwork's shadow and opacity. The drawing is made once into
/// a picture at `scale` pixels per point, and the shadow is cast by that picture: the vectors
/// are drawn once instead of once for the shadow and once for the drawing.
bool drawWithLook(svg::Document& document, gfx::Canvas& canvas, gfx::Point origin, double scale,
                  double opacity, double shadowRadius) {
    const bool shadowed = shadowRadius != 0 && std::isfinite(shadowRadius);
    if (!shadowed && opacity >= 1) {
        canvas.save();
        canvas.translate(origin.x, origin.y);
        const bool drawn = document.render(canvas);
        canvas.restore();
        return drawn;
    }
    const gfx::Rect drawn(origin, document.size());
    const double sigma = std::abs(shadowRadius) / 2;
    const gfx::Image softShadow =
        shadowed ? svgImageSoftShadow(document, drawn, sigma, scale) : gfx::Image();
    if (shadowed && softShadow.isNull()) {
        // A narrow shadow: the canvas casts it from the drawing at full resolution.
        auto drawing = document.renderImage(scale);
        if (!drawing) {
            return false;
        }
        canvas.save();
        canvas.setAlpha(std::clamp(opacity, 0.0, 1.0));
        canvas.beginTransparencyLayer();
        canvas.setShadow(kSvgImageShadowOffset, std::abs(shadowRadius), gfx::Color::black());
        canvas.drawImage(*drawing, drawn);
        canvas.endTransparencyLayer();
        canvas.restore();
        return true;
    }
    canvas.save();
    canvas.setAlpha(std::clamp(opacity, 0.0, 1.0));
    canvas.beginTransparencyLayer();
    if (!softShadow.isNull()) {
        const double margin = kSvgImageShadowReach * sigma;
        canvas.drawImage(softShadow, gfx::Rect(drawn.origin.x - margin, drawn.origin.y - margin,
                                               drawn.size.width + 2 * margin,
                                               drawn.size.height + 2 * margin));
    }
    canvas.translate(origin.x, origin.y);
    const bool rendered = document.render(canvas);
    canvas.endTransparencyLayer();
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

void TSNSVGImageLayer::drawInContext(gfx::Canvas& canvas) {
    // The layer's own opacity fades drawing and shadow together.
    drawWithLook(*m_document, canvas,
                 gfx::Point(bounds().origin.x + m_drawingOffset, bounds().origin.y + m_drawingOffset),
                 kit::Screen::main().scale(), 1, m_shadowBlur);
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
    if (!drawInCanvas(context.canvas(), gfx::Point(0, 0), scale)) {
        return {};
    }
    return context.takeImage();
}

bool TSNSVGImage::drawInCanvas(gfx::Canvas& canvas, gfx::Point origin, double scale) const {
    return drawWithLook(*m_document, canvas,
                        gfx::Point(origin.x + m_shadowRadius, origin.y + m_shadowRadius),
                        scale > 0 ? scale : kit::Screen::main().scale(), m_opacity,
                        m_layer->shadowBlur());
}
