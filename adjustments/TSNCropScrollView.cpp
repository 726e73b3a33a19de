/*
 * Keeps the scroll container in step with the crop frame: setCropFrame stores and applies a frame,
 * prepareForCrop snapshots frame and offset, and adaptContentOffsetForFrameUpdate turns each later
 * frame into a compensating offset measured from that snapshot.
 */
#include "adjustments/TSNCropScrollView.h"

#include "adjustments/TSNCropGeometry.h"
#include "ui/UIView+TSNAligning.h"

#include <limits>

namespace {

constexpr double kScrollTiny = 1.0 / (1 << 23);

} // namespace

std::shared_ptr<TSNCropScrollView> TSNCropScrollView::make() {
    return std::make_shared<TSNCropScrollView>();
}

TSNCropScrollView::TSNCropScrollView() {
    setClipsToBounds(false);
    setBounces(true);
    setAlwaysBounceHorizontal(true);
    setAlwaysBounceVertical(true);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    // Zoom is bounded only by the largest float.
    setMaximumZoomScale(static_cast<double>(std::numeric_limits<float>::max()));
}

void TSNCropScrollView::setCropFrame(const gfx::Rect& frame) {
    m_outOfRotationFrame = frame;
    setFrame(frame);
}

void TSNCropScrollView::prepareForCrop() {
    m_beforeCropFrame = m_outOfRotationFrame;
    m_beforeCropOffset = contentOffset();
}

void TSNCropScrollView::checkForPrepareForCrop() {
    const gfx::Point offset = contentOffset();
    const gfx::Size size = bounds().size;
    const gfx::Size content = contentSize();
    // True when the offset is within kScrollTiny of the left or top edge, or past the right or
    // bottom edge by more than it; the snapshot is then taken again.
    if (offset.x < kScrollTiny || offset.y < kScrollTiny || offset.x + size.width - content.width > kScrollTiny ||
        offset.y + size.height - content.height > kScrollTiny) {
        prepareForCrop();
    }
}

void TSNCropScrollView::adaptContentOffsetForFrameUpdate(const gfx::Rect& frame) {
    // An empty snapshot means prepareForCrop has not run; without one no offset is changed.
    if (m_beforeCropFrame == gfx::Rect()) {
        return;
    }
    checkForPrepareForCrop();
    if (const auto offset =
            TSNCropGeometry::compensatedOffset(m_beforeCropFrame, m_beforeCropOffset, frame)) {
        setContentOffset(*offset);
    }
}

void TSNCropScrollView::presentInView(const std::shared_ptr<kit::View>& view) {
    tsn_addFillingView(*view, *this);
}

bool TSNCropScrollView::pointInside(gfx::Point point, const kit::Event* event) const {
    static_cast<void>(point);
    static_cast<void>(event);
    return true;
}
