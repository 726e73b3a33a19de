/*
 * Builds the top bar of the custom preset creator. barWithDelegate keeps the delegate by weak
 * pointer, then build makes the back button and title label from TSNPresetBarView's shared
 * factories. A tap on the back button goes through backPressed to the delegate, if one is still
 * alive. layoutSubviews puts a square back button at the left edge and the title between equal
 * side insets.
 */
#include "adjustments/TSNPresetCreatorBarView.h"

#include "adjustments/TSNPresetBarView.h"

#include <algorithm>

std::shared_ptr<TSNPresetCreatorBarView> TSNPresetCreatorBarView::barWithDelegate(
    const std::shared_ptr<TSNPresetCreatorBarViewDelegate>& delegate) {
    auto bar = std::make_shared<TSNPresetCreatorBarView>();
    // Held weakly, so the bar never keeps its delegate alive; delegate() returns null once the
    // owner is gone.
    bar->m_delegate = delegate;
    bar->build();
    return bar;
}

void TSNPresetCreatorBarView::build() {
    const std::weak_ptr<kit::View> weak = sharedView();
    m_backButton = TSNPresetBarView::barButton("Back_btn.png");
    m_backButton->addAction(kit::ControlEvents::TouchUpInside,
                            [weak](kit::Control&, kit::ControlEvents) {
                                // The action holds the bar only weakly, so the button it owns does
                                // not keep the bar alive; once the bar is gone a tap does nothing.
                                if (const auto bar = std::static_pointer_cast<TSNPresetCreatorBarView>(
                                        weak.lock())) {
                                    bar->backPressed();
                                }
                            });
    addSubview(m_backButton);
    m_titleLabel = TSNPresetBarView::barTitle("com.presets.custom");
    addSubview(m_titleLabel);
}

void TSNPresetCreatorBarView::backPressed() {
    if (const auto target = delegate()) {
        target->backPressed();
    }
}

void TSNPresetCreatorBarView::layoutSubviews() {
    TSNNavigationBarView::layoutSubviews();
    const gfx::Size size = bounds().size;
    const double inset = TSNPresetBarView::titleInset();
    // Square button as tall as the bar, at its left edge.
    m_backButton->setFrame(gfx::Rect(0, 0, size.height, size.height));
    // The title spans the width minus an inset on each side; if the inset were 60 on a 375-wide
    // bar, it would sit at x 60 and be 255 wide. On a bar narrower than two insets its width is
    // clamped to 0.
    m_titleLabel->setFrame(gfx::Rect(inset, 0, std::max(0.0, size.width - 2 * inset), size.height));
}
