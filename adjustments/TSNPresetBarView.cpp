/*
 * Builds the preset bar's title label and two image buttons, and forwards their taps to a weakly
 * held delegate. Sizes and fonts depend on whether the device is a pad. The buttons' actions hold
 * the bar only weakly, so the bar, its buttons and the delegate form no ownership cycle.
 */
#include "adjustments/TSNPresetBarView.h"

#include "ui/UIButton+TSNHighlight.h"

#include "platform/base/Localization.h"
#include "platform/kit/Device.h"
#include "platform/kit/NamedImage.h"
#include "platform/typeset/Font.h"

#include <string>

namespace {

bool presetBarIsPad() {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad;
}

/// Buttons sit 1.5 points beyond the bar's edges, as tall as the bar.
constexpr double kPresetBarButtonOverhang = 1.5;

} // namespace

// The bar is built only once it is owned by a shared pointer, because build() takes a weak pointer
// from sharedView(). The delegate is stored first.
std::shared_ptr<TSNPresetBarView>
TSNPresetBarView::make(const std::shared_ptr<TSNPresetBarViewDelegate>& delegate) {
    auto bar = std::make_shared<TSNPresetBarView>();
    bar->m_delegate = delegate;
    bar->build();
    return bar;
}

double TSNPresetBarView::barHeight() { return presetBarIsPad() ? 66 : 50; }

double TSNPresetBarView::titleInset() { return presetBarIsPad() ? 117.5 : 84.5; }

std::shared_ptr<kit::Button> TSNPresetBarView::barButton(std::string_view imageName) {
    return tsn_highlightingImageButton(kit::imageNamed(std::string(imageName)));
}

std::shared_ptr<kit::Label> TSNPresetBarView::barTitle(std::string_view localizationKey) {
    auto label = kit::Label::make();
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextColor(gfx::Color::white());
    label->setText(base::localized(localizationKey));
    label->setFont(typeset::Font::named("Roboto-Regular", presetBarIsPad() ? 24 : 18));
    label->setTextAlignment(typeset::TextAlignment::Center);
    label->setBaselineAdjustment(kit::BaselineAdjustment::AlignCenters);
    return label;
}

void TSNPresetBarView::build() {
    // The button closures keep only this weak pointer. A strong capture would let each button keep
    // its own parent bar alive.
    const std::weak_ptr<kit::View> weak = sharedView();
    m_titleLabel = barTitle("com.presets.presets");
    addSubview(m_titleLabel);

    m_closeBtn = barButton("Close_btn.png");
    m_closeBtn->addAction(kit::ControlEvents::TouchUpInside, [weak](kit::Control&, kit::ControlEvents) {
        // The cast is valid because the pointer was taken from this bar itself. A tap arriving
        // after the bar is gone does nothing.
        if (const auto bar = std::static_pointer_cast<TSNPresetBarView>(weak.lock())) {
            bar->closeAction();
        }
    });
    addSubview(m_closeBtn);

    m_addButon = barButton("add_icon.png");
    m_addButon->addAction(kit::ControlEvents::TouchUpInside, [weak](kit::Control&, kit::ControlEvents) {
        if (const auto bar = std::static_pointer_cast<TSNPresetBarView>(weak.lock())) {
            bar->addAction();
        }
    });
    addSubview(m_addButon);
    // Applies the stored flag to the newly created button. A call before build() only records the
    // flag, since m_addButon is still null then.
    setAddButtonVisible(m_addButtonVisible);
}

void TSNPresetBarView::setAddButtonVisible(bool visible) {
    m_addButtonVisible = visible;
    if (m_addButon) {
        m_addButon->setHidden(!visible);
        // The button is disabled as well as hidden, so it cannot act while the colours are not
        // listed.
        m_addButon->setEnabled(visible);
    }
}

void TSNPresetBarView::closeAction() {
    // The delegate may already be released. In that case the tap is dropped silently.
    if (const auto target = delegate()) {
        target->closePressed();
    }
}

void TSNPresetBarView::addAction() {
    if (const auto target = delegate()) {
        target->addPresetPressed();
    }
}

void TSNPresetBarView::layoutSubviews() {
    TSNNavigationBarView::layoutSubviews();
    const gfx::Size size = bounds().size;
    // Each button is as wide as the bar is tall on that idiom.
    const double side = presetBarIsPad() ? 66 : 50;
    const double inset = titleInset();
    // For example, on a 375-point phone bar the title starts at 84.5 and is 375 − 169 = 206 points
    // wide. Widths below 169 clamp to zero rather than going negative.
    m_titleLabel->setFrame(gfx::Rect(inset, 0, std::max(0.0, size.width - 2 * inset), size.height));
    // Close sits at x = −1.5. On a 375-point bar, add sits at 375 − 50 + 1.5 = 326.5, so each
    // button extends 1.5 points past its edge.
    m_closeBtn->setFrame(gfx::Rect(-kPresetBarButtonOverhang, 0, side, size.height));
    m_addButon->setFrame(
        gfx::Rect(size.width - side + kPresetBarButtonOverhang, 0, side, size.height));
}
