/*
 * Creates the value slider after the base contents and sends its accepted values through the
 * overridable sliderValueChanged to the change block; layoutSubviews centres the slider
 * vertically.
 */
#include "tools/TSNSliderToolView.h"

void TSNSliderToolView::setupContents() {
    TSNToolView::setupContents();
    m_sliderView = TSNSliderView::make();
    std::weak_ptr<TSNSliderToolView> weak =
        std::static_pointer_cast<TSNSliderToolView>(sharedView());
    // Weak capture: the slider holds this block, so a strong capture would keep the tool alive.
    m_sliderView->setUpdateBlock([weak](double) {
        if (const auto self = weak.lock()) {
            self->sliderValueChanged();
        }
    });
    addSubview(m_sliderView);
}

void TSNSliderToolView::layoutSubviews() {
    TSNToolView::layoutSubviews();
    const gfx::Size size = bounds().size;
    const double height = size.height * kSliderHeightShare;
    m_sliderView->setFrame(gfx::Rect(0, (size.height - height) / 2, size.width, height));
}

void TSNSliderToolView::sliderValueChanged() {
    if (m_changeBlock) {
        // Calls a copy, so the block can replace itself while running.
        const auto block = m_changeBlock;
        block(m_sliderView->value());
    }
}
