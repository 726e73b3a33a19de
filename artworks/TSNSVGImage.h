#pragma once

// An artwork's SVG document, recoloured as a whole to one colour, with an opacity and a soft
// black shadow, sized by its longer side and drawn live on a layer or into a picture at any
// scale. The document is parsed (and cleaned of everything that could reach outside it) once,
// when the image is made; resizing and re-rendering never parse it again.
//
// Shadow: shadowRadius() is the artwork's shadow setting in points. The shapes cast a shadow of
// blur radius shadowRadius() / 2 (a Gaussian of that standard deviation), and pictures keep a
// margin of shadowRadius() on every side for it (totalSize()).
//
// Threads: an image and its layer are used by the thread that made them. A layer whose drawing
// costs more than TSNSVGImageLayer::kMainThreadWork (a large drawing of a busy document) is
// drawn on a worker and shown when ready: the main thread never waits for it.

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/kit/Layer.h"
#include "platform/svg/Document.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

/// The layer that shows an SVG image: its bounds are the image's totalSize(), the drawing sits
/// at (shadowRadius, shadowRadius) inside them.
///
/// A cheap drawing is the layer's backing, drawn when the layer is displayed. A costly one is
/// drawn on a global queue from a copy of the document (one drawing at a time; a change while it
/// runs starts the next when it ends) and becomes the layer's contents when it is ready; until
/// then the last picture stays, stretched to the new bounds.
class TSNSVGImageLayer : public kit::Layer {
public:
    /// Most work drawn on the main thread, in svg::Sanitizer's units (about 10 ms).
    static constexpr double kMainThreadWork = 2e5;

    explicit TSNSVGImageLayer(std::shared_ptr<svg::Document> document);

    /// Every path's fill and stroke (tsn_setShapeColor).
    void setShapeColor(const gfx::Color& color);
    /// The shapes' shadow blur radius (tsn_setShapeShadowRadius).
    void setShapeShadowRadius(double radius);
    /// The shapes' shadow as a canvas shadow blur (0: none).
    double shadowBlur() const { return m_shadowBlur; }
    /// The margin between the bounds and the drawing.
    void setDrawingOffset(double offset);

    void display() override;
    void drawInContext(gfx::Canvas& canvas) override;
    bool hasCustomDrawing() const override { return !m_drawsOnWorker; }
    /// Whether the current picture is drawn on a worker (it shows as the contents).
    bool drawsOnWorker() const { return m_drawsOnWorker; }
    /// Whether a worker is drawing the picture now.
    bool isDrawingOnWorker() const { return m_workerBusy; }

private:
    void startWorkerDrawing();
    void workerDrawingEnded(std::uint64_t generation, gfx::Image picture);

    std::shared_ptr<svg::Document> m_document;
    double m_drawingOffset = 0;
    double m_shadowBlur = 0;
    bool m_drawsOnWorker = false;
    bool m_workerBusy = false;
    /// Counts displays: a worker's picture of an older one is not shown.
    std::uint64_t m_generation = 0;
    /// The workers' copy of the document, used by one drawing at a time.
    std::shared_ptr<svg::Document> m_workerDocument;
};

class TSNSVGImage {
public:
    /// The image of an SVG document, or null (and one log line) when the data is not a readable
    /// document or is refused (too large, entity declarations, too many elements).
    static std::shared_ptr<TSNSVGImage> imageWithData(std::span<const std::uint8_t> data);
    /// The same for a regular file of at most svg::Document::kMaxDataBytes.
    static std::shared_ptr<TSNSVGImage> imageWithFile(const std::filesystem::path& path);
    /// An image over an already parsed document (copies share the parsed text).
    static std::shared_ptr<TSNSVGImage> imageWithDocument(const svg::Document& document);

    explicit TSNSVGImage(svg::Document document);

    /// The document root's width and height in points (0 for a side it does not give).
    gfx::Size rootSize() const;

    gfx::Size size() const { return m_document->size(); }
    /// Resizes the drawing, then applies shadow radius, colour and opacity again.
    void setSize(gfx::Size size);
    /// Sizes the drawing so that its longer side is `length`, keeping the root's aspect ratio
    /// (a side the root does not give counts as `length`).
    void setArtworkSizeProportionaly(double length);

    const gfx::Color& pathColor() const { return m_pathColor; }
    void setPathColor(const gfx::Color& color);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);
    /// size() plus twice shadowRadius() on each axis.
    gfx::Size totalSize() const;

    /// The live layer tree (bounds = totalSize()).
    const std::shared_ptr<TSNSVGImageLayer>& layer() const { return m_layer; }

    /// The drawing with its shadow margin, totalSize() points at `scale` pixels per point (0:
    /// the screen's scale); the null image when nothing can be drawn.
    gfx::Image image(double scale = 0) const;

    /// Draws the artwork as image() would, into (origin, totalSize()) of the canvas's user
    /// space. The canvas's transform decides how finely it is drawn; `scale` is no longer
    /// needed and is ignored.
    bool drawInCanvas(gfx::Canvas& canvas, gfx::Point origin, double scale = 0) const;

    /// The parsed document (for copies made on another thread).
    const svg::Document& document() const { return *m_document; }

private:
    void applyLook();

    std::shared_ptr<svg::Document> m_document;
    std::shared_ptr<TSNSVGImageLayer> m_layer;
    gfx::Color m_pathColor = gfx::Color::black();
    double m_opacity = 1;
    double m_shadowRadius = 0;
};
