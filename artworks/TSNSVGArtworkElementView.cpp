/*
 * Makes canvas elements for vector artworks and draws them into the final picture. viewWithArtwork
 * checks the source and loads and sizes the SVG image; create() then runs didInit, which hangs the
 * image's layer in a host view before updateContent pushes colour, opacity and shadow to the
 * image. For the final render, renderSnapshot makes one copy of the parsed document per element
 * and shares it with every snapshot. Each snapshot, under that copy's lock, gives it its own look
 * (applyLook) and draws it straight into the target canvas. The factory reads a source from a
 * model and hands it to viewWithArtwork.
 */
#include "artworks/TSNSVGArtworkElementView.h"

#include "platform/base/Log.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Transaction.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* kTSNSVGArtworkElementViewLog = "artworks";

} // namespace

// --- Snapshot -------------------------------------------------------------------------------

void TSNSVGArtworkElementSnapshot::applyLook(svg::Document& document) const {
    const TSNDrawableElementState& look = state();
    document.setSize(m_artworkSize);
    document.setColor(look.color);
    document.setOpacity(look.opacity);
    // As on the screen (TSNSVGImage): the shapes' shadow is half the radius as a layer shadow,
    // a blur of the full radius. The canvas's scale makes all of it, offset included, grow with
    // the picture.
    if (look.shadowRadius != 0 && std::isfinite(look.shadowRadius)) {
        // A negative radius casts the same shadow as its absolute value; zero or a non-finite
        // radius removes the shadow.
        document.setShadow(gfx::Shadow{gfx::Size(0, 1), std::abs(look.shadowRadius),
                                       gfx::Color::black()});
    } else {
        document.setShadow(std::nullopt);
    }
}

gfx::Image TSNSVGArtworkElementSnapshot::processedImageScaledBy(double k) const {
    const gfx::Size box = state().size;
    // The negated tests also reject NaN, so a NaN factor or box gives an empty image, as do a
    // missing document and a zero or infinite factor.
    if (!m_document || !(k > 0) || !std::isfinite(k) || !(box.width > 0) || !(box.height > 0)) {
        return {};
    }
    // The picture is the element's box times k: a 100 x 50 box at k = 3 gives 300 x 150.
    const gfx::Size size(box.width * k, box.height * k);
    gfx::ImageContext context(size, gfx::Opacity::Translucent, 0);
    if (!context.isValid()) {
        base::Log::warning(kTSNSVGArtworkElementViewLog, "Artwork picture too large to draw");
        return {};
    }
    drawScaledBy(k, context.canvas(), gfx::Rect(gfx::Point(0, 0), size));
    return context.takeImage();
}

void TSNSVGArtworkElementSnapshot::drawScaledBy(double k, gfx::Canvas& canvas,
                                               const gfx::Rect& rect) const {
    const gfx::Size box = state().size;
    // An empty target rect draws nothing and leaves the document's look untouched.
    if (!m_document || !(box.width > 0) || !(box.height > 0) || rect.size.isEmpty()) {
        return;
    }
    // The lock covers both the look and the render, so two snapshots of one element never mix each
    // other's settings on the shared document.
    const std::lock_guard lock(m_document->mutex);
    // Drawn at the canvas's own resolution: the user space is scaled, the vectors are not.
    applyLook(m_document->document);
    // A negative radius gives no margin, though applyLook still casts a shadow for it.
    const double margin = std::max(0.0, state().shadowRadius);
    canvas.save();
    // Clipping to the box and the shadow's reach keeps the shadow's scratch area to the element
    // instead of the whole picture, and leaves the shadow's tail whole.
    const double outset = shadowOutset(k);
    // The clip is the target rect grown by the outset on every side.
    canvas.clipToRect(rect.insetBy(-outset, -outset));
    canvas.translate(rect.origin.x, rect.origin.y);
    // Maps the element's box onto the rect: a 120 x 80 box into a 360 x 240 rect scales by 3, so
    // the margin below is in box units.
    canvas.scale(rect.size.width / box.width, rect.size.height / box.height);
    canvas.translate(margin, margin);
    // A failed render is only logged; restore still runs, so the canvas state stays balanced.
    if (!m_document->document.render(canvas)) {
        base::Log::warning(kTSNSVGArtworkElementViewLog, "Artwork not drawn into the picture");
    }
    canvas.restore();
}

// --- Element --------------------------------------------------------------------------------

std::shared_ptr<TSNSVGArtworkElementView> TSNSVGArtworkElementView::viewWithArtwork(
    const TSNSVGArtworkSource& artwork) {
    // Zero, negative, NaN and infinite display sizes are refused before the file is read.
    if (!(artwork.displaySize > 0) || !std::isfinite(artwork.displaySize)) {
        base::Log::warning(kTSNSVGArtworkElementViewLog, "Artwork " + artwork.fileURL.filename().string() +
                                             " has no display size; not added");
        return nullptr;
    }
    auto image = TSNSVGImage::imageWithFile(artwork.fileURL);
    if (!image) {
        return nullptr;
    }
    // The longer side becomes the display size: a 200 x 100 root with display size 50 gives 50 x
    // 25.
    image->setArtworkSizeProportionaly(artwork.displaySize);
    const gfx::Size drawn = image->size();
    // Catches sizes that came out zero or NaN despite a valid display size.
    if (!(drawn.width > 0) || !(drawn.height > 0)) {
        base::Log::warning(kTSNSVGArtworkElementViewLog, "Artwork " + artwork.fileURL.filename().string() +
                                             " has no drawable size; not added");
        return nullptr;
    }
    return create<TSNSVGArtworkElementView>(artwork, std::move(image));
}

TSNSVGArtworkElementView::TSNSVGArtworkElementView(TSNSVGArtworkSource artwork,
                                                   std::shared_ptr<TSNSVGImage> svgImage)
    : m_artwork(std::move(artwork)), m_svgImage(std::move(svgImage)) {}

void TSNSVGArtworkElementView::didInit() {
    TSNDrawableElementView::didInit();
    // The host view must exist before updateContent, or renderImageLayer would return without
    // attaching the artwork layer.
    setupImageView();
    updateContent();
}

gfx::Size TSNSVGArtworkElementView::size() const {
    return m_svgImage ? m_svgImage->totalSize() : gfx::Size();
}

void TSNSVGArtworkElementView::setupImageView() {
    m_svgImageView = kit::View::make(imageViewFrame());
    // The host takes no touches and does not clip, so an artwork layer larger than the host shows
    // whole.
    m_svgImageView->setUserInteractionEnabled(false);
    m_svgImageView->layer()->setMasksToBounds(false);
    // Kept below the cross button so the cross stays on top of the artwork.
    insertSubviewBelow(m_svgImageView, crossButton());
    renderImageLayer();
    setNeedsLayout();
}

void TSNSVGArtworkElementView::layoutSubviews() {
    TSNDrawableElementView::layoutSubviews();
    if (!m_svgImageView) {
        return;
    }
    // Without this the frame and layer moves would animate implicitly.
    const kit::Transaction::DisableActionsScope noAnimations;
    m_svgImageView->setFrame(imageViewFrame());
    updateSVGLayerPosition();
}

void TSNSVGArtworkElementView::updateContent() {
    TSNDrawableElementView::updateContent();
    renderArtwork();
}

void TSNSVGArtworkElementView::renderArtwork() {
    if (!m_svgImage) {
        return;
    }
    // Each of these re-applies the element's current look to the image; the shadow setter also
    // resizes the image layer to the new margin.
    m_svgImage->setPathColor(color());
    m_svgImage->setOpacity(opacity());
    m_svgImage->setShadowRadius(shadowRadius());
    renderImageLayer();
}

void TSNSVGArtworkElementView::renderImageLayer() {
    if (!m_svgImageView || !m_svgImage) {
        return;
    }
    const kit::Transaction::DisableActionsScope noAnimations;
    const auto& host = m_svgImageView->layer();
    const auto& artworkLayer = m_svgImage->layer();
    // The layer is re-parented only when it is not already in the host; just the host's first
    // sublayer is removed first.
    if (artworkLayer->superlayer() != host) {
        if (!host->sublayers().empty()) {
            host->sublayers().front()->removeFromSuperlayer();
        }
        host->addSublayer(artworkLayer);
    }
    updateSVGLayerPosition();
}

void TSNSVGArtworkElementView::updateSVGLayerPosition() {
    if (!m_svgImageView || !m_svgImage) {
        return;
    }
    const gfx::Rect hostBounds = m_svgImageView->layer()->bounds();
    // The layer's anchor is its centre, so this centres it in the host: 100 x 60 host bounds give
    // (50, 30).
    m_svgImage->layer()->setPosition(gfx::Point(hostBounds.origin.x + hostBounds.size.width / 2,
                                                hostBounds.origin.y + hostBounds.size.height / 2));
}

void TSNSVGArtworkElementView::setShadowRadius(double radius) {
    if (m_svgImage) {
        // The image gets the radius before the base does, so its margin and layer bounds already
        // match when the base reacts to the new radius.
        m_svgImage->setShadowRadius(radius);
    }
    TSNDrawableElementView::setShadowRadius(radius);
}

void TSNSVGArtworkElementView::setScale(double newScale) {
    // Exact comparison: the same scale changes nothing and asks for no layout.
    if (newScale == scale()) {
        return;
    }
    if (m_svgImage) {
        // Sized from the source's display size, not the current size, so scalings do not compound:
        // display size 50 at scale 2 gives a longer side of 100.
        m_svgImage->setArtworkSizeProportionaly(m_artwork.displaySize * newScale);
    }
    TSNDrawableElementView::setScale(newScale);
    setNeedsLayout();
}

std::shared_ptr<const TSNDrawableElementSnapshot> TSNSVGArtworkElementView::renderSnapshot() const {
    if (!m_svgImage) {
        return TSNDrawableElementView::renderSnapshot();
    }
    // Made once and kept (the field is mutable because this method is const); later snapshots
    // share it, and its mutex makes their renders take turns.
    if (!m_renderDocument) {
        // A copy shares the cleaned document text; it is never parsed or cleaned again.
        m_renderDocument = std::make_shared<TSNSVGArtworkRenderDocument>(m_svgImage->document());
    }
    // The snapshot carries the drawing size without the shadow margin, while its state's size is
    // the element's box.
    return std::make_shared<TSNSVGArtworkElementSnapshot>(currentState(), m_svgImage->size(),
                                                          m_renderDocument);
}

std::function<std::shared_ptr<TSNDrawableElementView>(const std::shared_ptr<TSNSVGArtwork>&)>
TSNMakeArtworkElementFactory(TSNSVGArtworkSourceReader reader) {
    return [reader = std::move(reader)](
               const std::shared_ptr<TSNSVGArtwork>& artwork) -> std::shared_ptr<TSNDrawableElementView> {
        // A null artwork or an empty reader gives null without a log line.
        if (!artwork || !reader) {
            return nullptr;
        }
        const std::optional<TSNSVGArtworkSource> source = reader(*artwork);
        if (!source) {
            base::Log::warning(kTSNSVGArtworkElementViewLog, "Artwork without a file; not added");
            return nullptr;
        }
        // The remaining failures (display size, file, size) are logged by viewWithArtwork itself.
        return TSNSVGArtworkElementView::viewWithArtwork(*source);
    };
}
