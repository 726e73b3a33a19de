/*
 * Builds a panel button: the factories create the view, then set up a container holding the icon
 * and the localised title, under a transparent button covering the whole element. The button's tap
 * and callAction both reach runAction, which records the time, toggles the selection and runs the
 * selection block. Layout stacks icon, gap and title in the middle of the row, shrinking the gap
 * and then the icon when the row is short.
 */
#include "tools/TSNPanelElementView.h"

#include "tools/TSNDeviceValue.h"

#include "platform/base/Clock.h"
#include "platform/base/Localization.h"
#include "platform/kit/NamedImage.h"
#include "platform/typeset/Font.h"

#include <algorithm>

std::shared_ptr<TSNPanelElementView> TSNPanelElementView::elementWithIconName(
    std::string_view iconName, std::string title) {
    return elementWithImage(kit::imageNamed(iconName), std::move(title));
}

std::shared_ptr<TSNPanelElementView> TSNPanelElementView::elementWithImage(const gfx::Image& image,
                                                                           std::string title) {
    auto element = std::make_shared<TSNPanelElementView>(std::move(title));
    // Setup runs after the element is owned by a shared pointer, since it takes the view's shared
    // pointer for the button's handler. The displayed title is localised; title() keeps the raw
    // one.
    element->setupContentsWithTitle(base::localized(element->title()), image);
    return element;
}

TSNPanelElementView::TSNPanelElementView(std::string title) : m_title(std::move(title)) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

void TSNPanelElementView::setupContentsWithTitle(const std::string& title, const gfx::Image& image) {
    m_contentView = kit::View::make();
    m_contentView->setBackgroundColor(gfx::Color::clear());
    m_contentView->setOpaque(false);
    // The container takes no touches, so every tap on the element reaches the button.
    m_contentView->setUserInteractionEnabled(false);
    addSubview(m_contentView);
    m_iconView = kit::ImageView::make(image);
    m_iconView->setContentMode(kit::ContentMode::Center);
    m_contentView->addSubview(m_iconView);
    m_titleLabel = kit::Label::make();
    m_titleLabel->setBackgroundColor(gfx::Color::clear());
    m_titleLabel->setTextColor(gfx::Color::white());
    m_titleLabel->setFont(typeset::Font::named("Roboto-Regular", tsn_padOr(14.5, 11)));
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    m_titleLabel->setMinimumScaleFactor(0.5);
    m_titleLabel->setBaselineAdjustment(kit::BaselineAdjustment::AlignCenters);
    m_titleLabel->setText(title);
    m_contentView->addSubview(m_titleLabel);
    m_button = kit::Button::make();
    addSubview(m_button);
    // The handler holds the view weakly, so the button it belongs to does not keep the view alive;
    // once the view is gone a tap does nothing.
    std::weak_ptr<TSNPanelElementView> weak =
        std::static_pointer_cast<TSNPanelElementView>(sharedView());
    m_button->addAction(kit::ControlEvents::TouchUpInside,
                        [weak](kit::Control& button, kit::ControlEvents) {
                            if (const auto self = weak.lock()) {
                                self->runAction(button.actionTime());
                            }
                        });
}

void TSNPanelElementView::layoutSubviews() {
    kit::View::layoutSubviews();
    const gfx::Size size = bounds().size;
    // The label is 6 points narrower than the element on a phone model and 8 points otherwise.
    const double labelWidth = std::max(0.0, size.width - tsn_phoneOr(6, 8));
    const double labelHeight = m_titleLabel->font().lineHeight();
    // For 60 × 80 with a 13-point line: room 63, gap clamp(63 - 32.4, 2, 15) = 15, icon 32.4,
    // content 60.4 at top 9.8. At height 40: room 23, gap 2, icon 21, content 36 at top 2.
    const double room = std::max(0.0, size.height - 2 * kRowMargin - labelHeight);
    const double gap = std::clamp(room - size.width * kIconShare, kMinTitleGap, kTitleGap);
    const double icon = std::clamp(room - gap, 0.0, size.width * kIconShare);
    const double contentHeight = icon + gap + labelHeight;
    m_contentView->setFrame(gfx::Rect(0, (size.height - contentHeight) / 2, size.width, contentHeight));
    m_iconView->setFrame(gfx::Rect((size.width - icon) / 2, 0, icon, icon));
    m_titleLabel->setFrame(gfx::Rect((size.width - labelWidth) / 2, icon + gap, labelWidth,
                                     labelHeight));
    m_button->setFrame(bounds());
}

void TSNPanelElementView::select(bool select, bool animation) {
    static_cast<void>(animation);
    // On a non-selectable element the flag is left as it is, so the tap's toggle has no effect.
    if (m_selectable) {
        m_isSelect = select;
    }
}

void TSNPanelElementView::callAction() {
    runAction(base::Clock::currentTime());
}

void TSNPanelElementView::runAction(double time) {
    m_actionTime = time;
    // The toggle comes before the block, so the block reads the new state.
    setIsSelect(!m_isSelect);
    if (m_selectionBlock) {
        // A strong reference and a copy of the block keep both alive even if the block clears the
        // selection block or releases the element while running.
        const auto keep = sharedView();
        const auto block = m_selectionBlock;
        block(*this);
    }
}
