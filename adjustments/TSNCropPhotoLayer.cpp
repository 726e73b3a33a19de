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
        const gfx::Rect area = toDevice.apply(local)
                                   .intersection(gfx::Rect(x1, y1, x2 - x1, y2 - y1))
                                   .integral();
        if (area.isNull() || area.isEmpty() || !area.isFinite() ||
            area.width() > kPhotoLayerMaxSide || area.height() > kPhotoLayerMaxSide) {
            cairo_restore(cr);
            return;
        }
        const int width = static_cast<int>(area.width());
        const int height = static_cast<int>(area.height());
        m_scratch.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        const gfx::Transform3D t = gfx::Transform3D::makeTranslation(area.origin.x, area.origin.y)
                                       .concatenating(deviceToPicture);
        source.sampleInto(m_scratch.data(), width, height, static_cast<std::size_t>(width),
                          TSNCropGeometry::homography(t),
                          m_moving ? imaging::HomographySampler::Prefilter::NearestLevel
                                   : imaging::HomographySampler::Prefilter::Automatic);
        cairo_surface_t* out = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(m_scratch.data()), CAIRO_FORMAT_ARGB32, width, height,
            width * 4);
        if (cairo_surface_status(out) == CAIRO_STATUS_SUCCESS) {
            cairo_set_source_surface(cr, out, area.origin.x, area.origin.y);
            cairo_paint(cr);
        }
        // The pixels are reused next frame: whoever still holds the picture gets its own copy.
        cairo_surface_finish(out);
        cairo_surface_destroy(out);
        cairo_restore(cr);
    });
}
