/*
 * Builds the coloured notice strip and drives its slide. build styles a one-line label that fills
 * the strip's height between 16-point side insets. addToView pins the strip 50 points above its
 * host's top, and showToast animates that top constraint to 0 and back. The calls must come in
 * that order: showToast does nothing until addToView has given the strip a superview and a top
 * constraint.
 */
#include "app/TSNToastView.h"

#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/typeset/Font.h"
#include "ui/UIColor+HexString.h"

std::shared_ptr<TSNToastView> TSNToastView::make(const gfx::Rect& frame) {
    auto toast = std::make_shared<TSNToastView>(frame);
    toast->build();
    return toast;
}

TSNToastView::TSNToastView(const gfx::Rect& frame) : kit::View(frame) {}

void TSNToastView::build() {
    // A colour string that fails to parse falls back to black here, and to white for the text
    // below.
    setBackgroundColor(colorWithHexString("CA456F").value_or(gfx::Color::black()));
    m_label = kit::Label::make();
    m_label->setFont(typeset::Font::named("Roboto-Regular", 20));
    m_label->setBackgroundColor(gfx::Color::clear());
    m_label->setTextColor(colorWithHexString("E6FFFFFF").value_or(gfx::Color::white()));
    m_label->setTextAlignment(typeset::TextAlignment::Center);
    m_label->setNumberOfLines(1);
    m_label->setAdjustsFontSizeToFitWidth(true);
    m_label->setMinimumScaleFactor(0.7);
    m_label->setText("");
    m_label->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(m_label);
    // The right constraint runs from strip to label, so the positive 16 puts the label's right
    // edge 16 points inside the strip, matching the left inset.
    for (const auto& constraint :
         {m_label->topAnchor().constraintEqualTo(topAnchor()),
          m_label->bottomAnchor().constraintEqualTo(bottomAnchor()),
          m_label->leftAnchor().constraintEqualTo(leftAnchor(), kTextInset),
          rightAnchor().constraintEqualTo(m_label->rightAnchor(), kTextInset)}) {
        constraint->setActive(true);
    }
}

void TSNToastView::addToView(const std::shared_ptr<kit::View>& view) {
    if (!view) {
        return;
    }
    // Leaving any earlier host first lets this be called again for another view.
    removeFromSuperview();
    setTranslatesAutoresizingMaskIntoConstraints(false);
    view->addSubview(sharedView());
    m_topConstraint = topAnchor().constraintEqualTo(view->topAnchor(), -kHeight);
    m_topConstraint->setActive(true);
    widthAnchor().constraintEqualTo(view->widthAnchor())->setActive(true);
    centerXAnchor().constraintEqualTo(view->centerXAnchor())->setActive(true);
    heightAnchor().constraintEqualToConstant(kHeight)->setActive(true);
}

void TSNToastView::showToast() {
    const auto super = superview();
    if (!super || !m_topConstraint) {
        return;
    }
    // Settling pending layout before changing the constant makes the slide start from the hidden
    // position at -50.
    super->layoutIfNeeded();
    m_topConstraint->setConstant(0);
    kit::AnimationOptions slideIn;
    slideIn.curve = kit::AnimationCurve::EaseIn;
    slideIn.layoutSubviews = true;
    std::weak_ptr<TSNToastView> weakSelf = std::static_pointer_cast<TSNToastView>(sharedView());
    kit::ViewAnimation::animate(
        kSlideDuration, 0, slideIn, [super] { super->layoutIfNeeded(); },
        [weakSelf](bool) {
            // The toast is held weakly, so one that is released, or taken out of its view, during
            // the slide-in is not slid back out.
            const auto self = weakSelf.lock();
            const auto view = self ? self->superview() : nullptr;
            if (!view) {
                return;
            }
            self->m_topConstraint->setConstant(-kHeight);
            kit::AnimationOptions slideOut;
            slideOut.curve = kit::AnimationCurve::EaseOut;
            slideOut.layoutSubviews = true;
            // The slide-up waits 2.0 s, so the whole show lasts 0.2 + 2.0 + 0.2 = 2.4 s.
            kit::ViewAnimation::animate(kSlideDuration, kShowDuration, slideOut,
                                        [view] { view->layoutIfNeeded(); });
        });
}
