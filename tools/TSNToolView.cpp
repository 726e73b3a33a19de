/*
 * Gives every tool a clear, clipped background, stores the element it edits, and picks the
 * preferred width by device through tsn_phoneOr.
 */
#include "tools/TSNToolView.h"

#include "tools/TSNDeviceValue.h"

#include "editor/TSNDrawableElementView.h"

TSNToolView::TSNToolView() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setClipsToBounds(true);
}

void TSNToolView::editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) {
    m_elementToEdit = std::move(element);
}

double TSNToolView::preferredWidth() const { return tsn_phoneOr(kPhoneWidth, kOtherWidth); }
