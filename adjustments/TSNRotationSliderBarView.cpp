/*
 * Builds the crop bar: a Reset button, the angle label and the rotation dial, with the bar acting
 * as the dial's delegate. Degrees from the dial are stored as radians in m_angle and passed on to
 * the bar's own delegate, and the label and Reset state follow them. setAngle moves the dial from
 * outside, and the dial's scroll reports the angle back through the same path. Sizes and margins
 * depend on whether the device is a phone and on narrow screens.
 */
#include "adjustments/TSNRotationSliderBarView.h"

#include "platform/base/Localization.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/Screen.h"
#include "platform/typeset/Font.h"
#include "ui/UIColor+TSNColors.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

double toDegrees(double radians) {
    return radians * 180 / std::numbers::pi;
}

} // namespace

std::shared_ptr<TSNRotationSliderBarView> TSNRotationSliderBarView::make() {
    auto bar = std::make_shared<TSNRotationSliderBarView>();
    bar->build();
    return bar;
}

TSNRotationSliderBarView::TSNRotationSliderBarView()
    : m_phoneModel(TSNRotationSlider::isPhoneModel()) {}

void TSNRotationSliderBarView::build() {
    // Starts level, matching the "0.0" label and the disabled Reset button.
    m_angle = 0;
    setBackgroundColor(tsn_sliderBarColorWithAlpha(1.0));
    // Phones use 17-point text, other devices 20.
    const auto font = typeset::Font::named("Roboto-Regular", m_phoneModel ? 17 : 20);

    m_resetButton = kit::Button::make();
    m_resetButton->setTitle(base::localized("Reset"));
    m_resetButton->setTitleFont(font);
    m_resetButton->setTitleColor(tsn_arroundRedColorWithAlpha(1.0));
    // Highlighted at 70% alpha; the disabled colour comes from the palette.
    m_resetButton->setTitleColor(tsn_arroundRedColorWithAlpha(static_cast<double>(0.7f)),
                                 kit::ControlState::Highlighted);
    m_resetButton->setTitleColor(tsn_ResetButtonDisabledColor(), kit::ControlState::Disabled);
    const std::weak_ptr<kit::View> weak = sharedView();
    m_resetButton->addAction(kit::ControlEvents::TouchUpInside,
                             [weak](kit::Control&, kit::ControlEvents) {
                                 if (const auto bar = std::static_pointer_cast<
                                         TSNRotationSliderBarView>(weak.lock())) {
                                     bar->resetPressed();
                                 }
                             });
    // Disabled at first because the angle starts at 0.
    m_resetButton->setEnabled(false);
    // On screens 320 points wide or less, the Reset title may shrink to half size to fit the fixed
    // width set in layoutSubviews.
    if (kit::Screen::main().bounds().size.width <= 320) {
        m_resetButton->titleLabel()->setAdjustsFontSizeToFitWidth(true);
        m_resetButton->titleLabel()->setMinimumScaleFactor(0.5);
    }
    addSubview(m_resetButton);

    m_angleLabel = kit::Label::make();
    m_angleLabel->setTextColor(tsn_degreeLabelColor());
    m_angleLabel->setFont(font);
    m_angleLabel->setText(angleText(0));
    addSubview(m_angleLabel);

    m_rotationSlider = TSNRotationSlider::make();
    m_rotationSlider->setDelegate(
        std::static_pointer_cast<TSNRotationSliderDelegate>(
            std::static_pointer_cast<TSNRotationSliderBarView>(sharedView())));
    addSubview(m_rotationSlider);
}

void TSNRotationSliderBarView::layoutSubviews() {
    kit::View::layoutSubviews();
    const gfx::Size size = bounds().size;
    // Phone and larger values for the side margin, the centre of the button row, and the top of
    // the dial.
    const double side = m_phoneModel ? 15 : 20;
    const double centerY = m_phoneModel ? 22 : 25;
    const double top = m_phoneModel ? 44 : 50;
    gfx::Size reset = m_resetButton->sizeThatFits(size);
    if (kit::Screen::main().bounds().size.width <= 320) {
        // On narrow screens Reset gets 24% of the bar's width: 76.8 points on a 320-wide bar.
        reset.width = size.width * static_cast<double>(0.24f);
    }
    m_resetButton->setFrame(gfx::Rect(side, centerY - reset.height / 2, reset.width, reset.height));
    const gfx::Size label = m_angleLabel->sizeThatFits(size);
    m_angleLabel->setFrame(gfx::Rect(size.width - side - label.width, centerY - label.height / 2,
                                     label.width, label.height));
    // The dial fills the bar below the row; its height is clamped to 0 when the bar is shorter
    // than the row.
    m_rotationSlider->setFrame(gfx::Rect(0, top, size.width, std::max(0.0, size.height - top)));
}

std::string TSNRotationSliderBarView::angleText(double degrees) {
    // Rounding twice the angle in single precision gives the nearest half degree: 12.26 gives
    // 24.52, rounded to 25, shown as "12.5˚".
    const double x2 = std::round(static_cast<double>(static_cast<float>(degrees * 2)));
    double y = x2 * 0.5;
    // y is always a multiple of 0.5, so this only catches zero: -0.2 gives -0.4, rounded to -0,
    // and this turns the -0 into 0 so the label shows "0.0˚".
    if (std::abs(y) < 0.5) {
        y = 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f\u02DA", y);
    return text;
}

void TSNRotationSliderBarView::setAngle(double degrees) {
    // Stored in radians like every angle the bar reports.
    m_angle = degrees * std::numbers::pi / 180;
    updateResetButtonState();
    // The dial's scroll then calls rotationSliderDidRotateToAgnle, which updates the label and
    // tells the bar's delegate.
    m_rotationSlider->updateAngle(degrees);
}

void TSNRotationSliderBarView::updateResetButtonState() {
    // An exact comparison: any angle other than exactly 0, even -0.001, enables Reset.
    m_resetButton->setEnabled(toDegrees(m_angle) != 0);
}

void TSNRotationSliderBarView::updateAngleLabel() {
    m_angleLabel->setText(angleText(toDegrees(m_angle)));
    // The label's width changes with its text, and layoutSubviews right-aligns it by that width.
    setNeedsLayout();
}

void TSNRotationSliderBarView::resetPressed() {
    if (const auto target = m_delegate.lock()) {
        target->rotationSliderBarResetPressed(*this);
    }
}

void TSNRotationSliderBarView::rotationSliderBeginRotation(TSNRotationSlider& slider) {
    static_cast<void>(slider);
    if (const auto target = m_delegate.lock()) {
        target->rotationSliderBarDidBeginRotation(*this);
    }
}

void TSNRotationSliderBarView::rotationSliderEndRotation(TSNRotationSlider& slider) {
    static_cast<void>(slider);
    const auto self = sharedView();
    if (const auto target = m_delegate.lock()) {
        target->rotationSliderBarDidEndRotation(*this);
    }
    // The only place a turn that ends on 0 disables Reset, because the rotate callback skips the
    // update at 0; while the turn lasts, Reset stays enabled.
    updateResetButtonState();
}

void TSNRotationSliderBarView::rotationSliderDidRotateToAgnle(TSNRotationSlider& slider,
                                                              double degrees) {
    static_cast<void>(slider);
    const auto self = sharedView();
    // The radians are stored before the delegate hears of them, so angle() already returns the new
    // value inside its callback.
    m_angle = degrees * std::numbers::pi / 180;
    if (const auto target = m_delegate.lock()) {
        target->rotationSliderBarDidRotateToAgnle(*this, m_angle);
    }
    updateAngleLabel();
    // Only a non-zero angle updates Reset here; reaching 0 mid-turn is handled when the turn ends.
    if (degrees != 0) {
        updateResetButtonState();
    }
}
