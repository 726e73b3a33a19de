#include "adjustments/TSNCropPhotoLayer.h"

#include "adjustments/TSNCropGeometry.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/Transaction.h"

#include <cairo.h>
#include <cmath>
#include <cstdint>

namespace {

/// The largest device area (pixels on a side) one frame samples; far beyond any screen.
constexpr double kPhotoLayerMaxSide = 8192;
/// Device pixels per sampled pixel (along each axis) while the picture moves.
constexpr int kPhotoLayerMovingStep = 2;

} // namespace

std::shared_ptr<TSNCropPhotoLayer> TSNCropPhotoLayer::make() {
    auto layer = std::make_shared<TSNCropPhotoLayer>();
    layer->setHidden(true);
    return layer;
}

void TSNCropPhotoLayer::setPicture(const gfx::Image& picture, gfx::Size chainSize) {
    m_picture = picture.orientation() == gfx::Orientation::Up ? picture : picture.normalizedUp();
    m_source.emplace(m_picture);
    m_chainSize = chainSize;
    setChain(m_chain);
}

void TSNCropPhotoLayer::setChain(const std::optional<gfx::Transform3D>& chain) {
    m_chain = chain;
    std::optional<gfx::Rect> box;
    if (chain && !m_picture.isNull()) {
        const gfx::Size size = m_picture.size();
        const gfx::Rect pictureRect((m_chainSize.width - size.width) / 2,
                                    (m_chainSize.height - size.height) / 2, size.width,
                                    size.height);
        box = TSNCropGeometry::projectedBox(*chain, pictureRect);
    }
    m_drawable = box.has_value() && box->isFinite() && !box->isEmpty();
    kit::Transaction::DisableActionsScope noActions;
    setHidden(!m_drawable);
    if (m_drawable) {
        // One point around it, for the bilinear fringe.
        setFrame(box->insetBy(-1, -1).integral());
    }
    markChanged(); // the picture moves even where its box stays
}

void TSNCropPhotoLayer::setMoving(bool moving) {
    if (m_moving == moving) {
        return;
    }
    m_moving = moving;
    if (m_drawable) {
        markChanged();
    }
}

bool TSNCropPhotoLayer::hasVectorContent(const kit::LayerProperties& presentation) const {
    static_cast<void>(presentation);
    return m_drawable && m_source.has_value();
}

void TSNCropPhotoLayer::drawVectorContent(gfx::Canvas& canvas,
                                          const kit::LayerProperties& presentation) const {
    if (!hasVectorContent(presentation)) {
        return;
    }
    const gfx::AffineTransform toDevice = canvas.currentTransform();
    const auto deviceToLocal = toDevice.inverted();
    if (!deviceToLocal) {
        return;
    }
    const gfx::Rect local = presentation.bounds.standardized();
    const gfx::Point origin = frame().origin;
    // Device pixel -> this layer -> the placeholder -> image view points -> picture pixels.
    const auto toPicture = TSNCropGeometry::resultToSource(
        *m_chain, gfx::Rect(origin.x - local.origin.x, origin.y - local.origin.y, 0, 0), 1,
        m_picture.size(), m_picture.scale(), m_chainSize);
    if (!toPicture) {
        return;
    }
    const gfx::Transform3D deviceToPicture =
        gfx::Transform3D::fromAffine(*deviceToLocal).concatenating(*toPicture);
    const imaging::HomographySource& source = *m_source;
    canvas.drawCustom([&](cairo_t* cr) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        const gfx::Rect area =
            toDevice.apply(local).intersection(gfx::Rect(x1, y1, x2 - x1, y2 - y1)).integral();
        if (area.isNull() || area.isEmpty() || !area.isFinite() ||
            area.width() > kPhotoLayerMaxSide || area.height() > kPhotoLayerMaxSide) {
            cairo_restore(cr);
            return;
        }
        // While the picture moves it is sampled at half the device resolution per axis and
        // scaled up (bilinear) as it is drawn: a quarter of the work, and a slightly softer
        // picture until it stops and is drawn again in full. The coarse grid lies on even device
        // coordinates with one coarse pixel to spare on each side, so that a partial redraw
        // gives the same pixels as the whole frame, up to the edges of the area it redraws.
        const int step = m_moving ? kPhotoLayerMovingStep : 1;
        const double gridX = std::floor(area.origin.x / step) * step - (step - 1);
        const double gridY = std::floor(area.origin.y / step) * step - (step - 1);
        const int width = static_cast<int>(std::ceil((area.maxX() - gridX) / step)) + (step - 1);
        const int height = static_cast<int>(std::ceil((area.maxY() - gridY) / step)) + (step - 1);
        m_scratch.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        const gfx::Transform3D t =
            gfx::Transform3D::makeScale(step, step)
                .concatenating(gfx::Transform3D::makeTranslation(gridX, gridY))
                .concatenating(deviceToPicture);
        source.sampleInto(m_scratch.data(), width, height, static_cast<std::size_t>(width),
                          TSNCropGeometry::homography(t),
                          m_moving ? imaging::HomographySampler::Prefilter::NearestLevel
                                   : imaging::HomographySampler::Prefilter::Automatic);
        cairo_surface_t* out =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(m_scratch.data()),
                                                CAIRO_FORMAT_ARGB32, width, height, width * 4);
        if (cairo_surface_status(out) == CAIRO_STATUS_SUCCESS) {
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(out);
            cairo_matrix_t m;
            cairo_matrix_init_scale(&m, 1.0 / step, 1.0 / step);
            cairo_matrix_translate(&m, -gridX, -gridY);
            cairo_pattern_set_matrix(pattern, &m);
            cairo_pattern_set_filter(pattern,
                                     step == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
            cairo_set_source(cr, pattern);
            cairo_rectangle(cr, area.origin.x, area.origin.y, area.width(), area.height());
            cairo_fill(cr);
            cairo_pattern_destroy(pattern);
        }
        // The pixels are reused next frame: whoever still holds the picture gets its own copy.
        cairo_surface_finish(out);
        cairo_surface_destroy(out);
        cairo_restore(cr);
    });
}
