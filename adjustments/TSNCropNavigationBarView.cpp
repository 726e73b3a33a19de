/*
 * Builds the crop screen's top bar of three image buttons and passes their taps to a weakly held
 * delegate. make() constructs the bar and then calls build(), which takes a weak pointer from
 * sharedView() for the button actions; each action locks it and does nothing once the bar is gone.
 * The square toggle keeps its own selected state: aspectRatioPressed flips and reports it, and
 * reset() clears it silently.
 */
#include "adjustments/TSNCropNavigationBarView.h"

#include "platform/kit/Button.h"
#include "platform/kit/NamedImage.h"
#include "ui/UIButton+TSNHighlight.h"
#include "ui/UIColor+TSNColors.h"

std::shared_ptr<TSNCropNavigationBarView> TSNCropNavigationBarView::make() {
    auto bar = std::make_shared<TSNCropNavigationBarView>();
    bar->build();
    return bar;
}

TSNCropNavigationBarView::TSNCropNavigationBarView() {
    setBackgroundColor(tsn_defaultNavBarColorWithAlpha(1.0));
}

void TSNCropNavigationBarView::build() {
    const std::weak_ptr<kit::View> weak = sharedView();
    // Turns a member function into a control handler that holds only a weak pointer, so the
    // buttons' handlers do not keep the bar alive.
    const auto action = [weak](void (TSNCropNavigationBarView::*method)()) {
        return [weak, method](kit::Control&, kit::ControlEvents) {
            if (const auto bar = std::static_pointer_cast<TSNCropNavigationBarView>(weak.lock())) {
                ((*bar).*method)();
            }
        };
    };
    m_backButton = tsn_highlightingImageButton(kit::imageNamed("Back_btn.png"));
    m_backButton->addAction(kit::ControlEvents::TouchUpInside,
                            action(&TSNCropNavigationBarView::backPressed));
    addSubview(m_backButton);

    m_aspectRatioButton = tsn_highlightingImageButton(kit::imageNamed("Square_off_btn.png"));
    // The Square_on image is the toggle's look while it is selected.
    tsn_setImageTintedWhenHighlighted(*m_aspectRatioButton, kit::imageNamed("Square_on_btn.png"),
                                      kit::ControlState::Selected);
    m_aspectRatioButton->addAction(kit::ControlEvents::TouchUpInside,
                                   action(&TSNCropNavigationBarView::aspectRatioPressed));
    addSubview(m_aspectRatioButton);

    m_doneButton = tsn_highlightingImageButton(kit::imageNamed("Done_btn.png"));
    m_doneButton->addAction(kit::ControlEvents::TouchUpInside,
                            action(&TSNCropNavigationBarView::donePressed));
    addSubview(m_doneButton);
}

void TSNCropNavigationBarView::layoutSubviews() {
    TSNNavigationBarView::layoutSubviews();
    const gfx::Size size = bounds().size;
    // Each button is a square of the bar's height. Example: a 375x44 bar puts Back at x 0, the
    // toggle at 165.5 and Done at 331.
    const double side = size.height;
    m_backButton->setFrame(gfx::Rect(0, 0, side, side));
    m_aspectRatioButton->setFrame(gfx::Rect((size.width - side) / 2, 0, side, side));
    m_doneButton->setFrame(gfx::Rect(size.width - side, 0, side, side));
}

void TSNCropNavigationBarView::backPressed() {
    // With no delegate set, or one already released, a tap does nothing.
    if (const auto target = m_delegate.lock()) {
        target->cropNavigationBarBackPressed(*this);
    }
}

void TSNCropNavigationBarView::donePressed() {
    if (const auto target = m_delegate.lock()) {
        target->cropNavigationBarDonePressed(*this);
    }
}

void TSNCropNavigationBarView::aspectRatioPressed() {
    m_aspectRatioButton->setSelected(!m_aspectRatioButton->isSelected());
    // Reports the state after the flip: 1 when now selected, 0 when now off.
    didSelectAspectRatio(m_aspectRatioButton->isSelected() ? 1 : 0);
}

void TSNCropNavigationBarView::didSelectAspectRatio(int kind) {
    if (const auto target = m_delegate.lock()) {
        target->cropNavigationBarDidLockAspectRatio(*this, kind);
    }
}

void TSNCropNavigationBarView::reset() {
    m_aspectRatioButton->setSelected(false);
}
