#pragma once

// The artwork element of the canvas: one vector artwork shown as a recolourable SVG image. Its
// colour recolours every shape, its opacity and shadow go to the image, and its scale resizes
// the artwork so that its longer side is the artwork's display size times the scale. The final
// picture draws the same parsed document again at the picture's factor, straight from the
// vectors, so the artwork is as sharp there as the photo allows.

#include "artworks/TSNSVGImage.h"
#include "editor/TSNDrawableElementView.h"

#include "platform/kit/View.h"
#include "platform/svg/Document.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class TSNSVGArtwork;

/// What the element needs of an artwork model.
struct TSNSVGArtworkSource {
    /// The SVG file (downloaded or built in).
    std::filesystem::path fileURL;
    /// The artwork's longer side on the canvas at scale 1, in points.
    double displaySize = 0;
};

/// The document the final renders draw, private to them (the screen's document is never used
/// off the main thread). Renders of one element take turns.
struct TSNSVGArtworkRenderDocument {
    explicit TSNSVGArtworkRenderDocument(svg::Document parsed) : document(std::move(parsed)) {}
    std::mutex mutex;
    svg::Document document;
};

/// An immutable copy of an artwork element for the final render.
class TSNSVGArtworkElementSnapshot : public TSNDrawableElementSnapshot {
public:
    TSNSVGArtworkElementSnapshot(TSNDrawableElementState state, gfx::Size artworkSize,
                                 std::shared_ptr<TSNSVGArtworkRenderDocument> document)
        : TSNDrawableElementSnapshot(std::move(state)), m_artworkSize(artworkSize),
          m_document(std::move(document)) {}

    /// The artwork's drawing size on the canvas (without the shadow margin).
    gfx::Size artworkSize() const { return m_artworkSize; }
    /// The artwork at factor k: size() x k points at the screen's scale, drawn from the vectors
    /// at that size (drawScaledBy), with a shadow of radius shadowRadius x k.
    gfx::Image processedImageScaledBy(double k) const override;
    /// The artwork drawn from the vectors straight into `rect` of the canvas.
    void drawScaledBy(double k, gfx::Canvas& canvas, const gfx::Rect& rect) const override;

private:
    /// Gives the render document this snapshot's look at factor 1. Called with its lock held.
    void applyLook(svg::Document& document) const;

    gfx::Size m_artworkSize;
    std::shared_ptr<TSNSVGArtworkRenderDocument> m_document;
};

class TSNSVGArtworkElementView : public TSNDrawableElementView {
public:
    /// A new element for the artwork, or null (and one log line) when its file is missing,
    /// unreadable, not an SVG document or refused as hostile: such an artwork adds nothing.
    static std::shared_ptr<TSNSVGArtworkElementView> viewWithArtwork(
        const TSNSVGArtworkSource& artwork);

    /// Use viewWithArtwork().
    TSNSVGArtworkElementView(TSNSVGArtworkSource artwork, std::shared_ptr<TSNSVGImage> svgImage);

    const TSNSVGArtworkSource& artwork() const { return m_artwork; }
    const std::shared_ptr<TSNSVGImage>& svgImage() const { return m_svgImage; }
    const std::shared_ptr<kit::View>& svgImageView() const { return m_svgImageView; }

    int type() const override { return 2; }
    bool editable() const override { return false; }
    /// The SVG image's totalSize(): the artwork plus its shadow margin on every side.
    gfx::Size size() const override;

    /// Nothing when unchanged; otherwise the artwork is resized to displaySize x scale, then
    /// the base's re-rendering rule applies.
    void setScale(double scale) override;
    void setShadowRadius(double radius) override;
    /// Bounds, cross and redraw (base), then the artwork's colour, opacity and shadow.
    void updateContent() override;

    void layoutSubviews() override;
    std::shared_ptr<const TSNDrawableElementSnapshot> renderSnapshot() const override;

    /// Run by create(): the base's setup, then the image view and the first content update.
    void didInit() override;

private:
    void setupImageView();
    gfx::Rect imageViewFrame() const { return bounds(); }
    void renderArtwork();
    void renderImageLayer();
    void updateSVGLayerPosition();

    TSNSVGArtworkSource m_artwork;
    std::shared_ptr<TSNSVGImage> m_svgImage;
    std::shared_ptr<kit::View> m_svgImageView;
    /// Made on the first final render, from the already parsed document.
    mutable std::shared_ptr<TSNSVGArtworkRenderDocument> m_renderDocument;
};

/// Reads what the element needs from an artwork model; nothing when the artwork has no file.
using TSNSVGArtworkSourceReader =
    std::function<std::optional<TSNSVGArtworkSource>(const TSNSVGArtwork& artwork)>;

/// The editor's artwork element factory (TSNEditorScreenFactories::artworkElement): an element
/// for the artwork, or null for no artwork, no file or an unreadable SVG.
std::function<std::shared_ptr<TSNDrawableElementView>(const std::shared_ptr<TSNSVGArtwork>&)>
TSNMakeArtworkElementFactory(TSNSVGArtworkSourceReader reader);
