/*
 * Builds the switch button: an icon view over a title label, a tap recognizer that runs the action
 * block when a tap ends, and a long-press recognizer that sets the highlighted flag while a finger
 * is down. make() constructs the button and then calls setup(), so the recognizers' handlers can
 * hold a weak pointer taken from sharedView(). Both recognizers share one delegate that lets them
 * recognize together, so tracking the highlight never stops the tap. layoutSubviews splits the
 * height between icon and label, and updateIcon swaps both with a cross-dissolve.
 */
#include "tools/TSNSwitchButton.h"

#include "tools/TSNDeviceValue.h"

#include "ui/UIColor+TSNColors.h"

#include "platform/kit/ViewAnimation.h"
#include "platform/typeset/Font.h"

std::shared_ptr<TSNSwitchButton> TSNSwitchButton::make() {
    auto button = std::make_shared<TSNSwitchButton>();
    button->setup();
    return button;
}

TSNSwitchButton::TSNSwitchButton() { setBackgroundColor(tsn_defaultBlackColorWithAlpha(0.7)); }

void TSNSwitchButton::setup() {
    m_iconView = kit::ImageView::make();
    m_iconView->setContentMode(kit::ContentMode::Center);
    m_titleLabel = kit::Label::make();
    m_titleLabel->setBackgroundColor(gfx::Color::clear());
    m_titleLabel->setTextColor(gfx::Color::white());
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    // The font size depends on the device; the label may shrink its text down to half that size to
    // fit the width.
    m_titleLabel->setFont(typeset::Font::named("Roboto-Regular", tsn_padOr(17, 15)));
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    m_titleLabel->setMinimumScaleFactor(0.5);
    m_titleLabel->setBaselineAdjustment(kit::BaselineAdjustment::AlignCenters);
    addSubview(m_iconView);
    addSubview(m_titleLabel);

    // The handlers hold a weak pointer so that the recognizers, which the button owns, never keep
    // the button alive.
    std::weak_ptr<TSNSwitchButton> weak = std::static_pointer_cast<TSNSwitchButton>(sharedView());
    m_tap = std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer& tap) {
        const auto self = weak.lock();
        // Only an ended tap runs the action. The block is copied before the call, so the running
        // copy stays intact even if the action sets a new action block.
        if (self && tap.state() == kit::GestureState::Ended && self->m_actionBlock) {
            const auto block = self->m_actionBlock;
            block();
        }
    });
    m_press = std::make_shared<kit::LongPressGestureRecognizer>(
        [weak](kit::GestureRecognizer& press) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            // Highlighted from the moment the press begins until it ends or is cancelled; other
            // states leave the flag as it is.
            if (press.state() == kit::GestureState::Began) {
                self->m_highlighted = true;
            } else if (press.state() == kit::GestureState::Ended ||
                       press.state() == kit::GestureState::Cancelled) {
                self->m_highlighted = false;
            }
        });
    // A tiny minimum duration makes the press begin almost as soon as the finger lands, so the
    // highlight shows at once.
    m_press->setMinimumPressDuration(0x1p-23);
    // Touches still reach the view and the tap recognizer while the press is being tracked.
    m_press->setCancelsTouchesInView(false);
    m_gestureDelegate = std::make_shared<kit::GestureRecognizerDelegateFunctions>();
    // Without simultaneous recognition, one recognizer could block the other and the tap might
    // never end.
    m_gestureDelegate->shouldRecognizeSimultaneously = [](kit::GestureRecognizer&,
                                                          kit::GestureRecognizer&) { return true; };
    m_press->setDelegate(m_gestureDelegate);
    m_tap->setDelegate(m_gestureDelegate);
    addGestureRecognizer(m_tap);
    addGestureRecognizer(m_press);
}

void TSNSwitchButton::layoutSubviews() {
    kit::View::layoutSubviews();
    const gfx::Size size = bounds().size;
    // The icon takes the top 70% of the height, and the label 30% raised by a gap. For a height of
    // 100 and a gap of 10, the icon spans 0–70 and the label 60–90, so they overlap.
    m_iconView->setFrame(gfx::Rect(0, 0, size.width, size.height * 0.7));
    const double labelHeight = size.height * 0.3;
    const double bottomGap = tsn_phoneOr(10, 5);
    m_titleLabel->setFrame(gfx::Rect(0, size.height - bottomGap - labelHeight, size.width,
                                     labelHeight));
}

void TSNSwitchButton::updateIcon(const gfx::Image& icon, const std::string& title, bool animated) {
    // Each view gets its own transition with the same duration, so icon and title change together;
    // when not animated the duration is 0.
    const double duration = animated ? 0.25 : 0;
    const auto iconView = m_iconView;
    const auto label = m_titleLabel;
    kit::ViewAnimation::transitionWithView(iconView, duration, kit::ViewTransition::CrossDissolve,
                                           [iconView, icon] { iconView->setImage(icon); });
    kit::ViewAnimation::transitionWithView(label, duration, kit::ViewTransition::CrossDissolve,
                                           [label, title] { label->setText(title); });
}
