/*
 * Builds and lays out the Send and preview buttons and moves the tool between idle (m_state 0) and
 * sharing (1). sendPressed creates a TSNShareView inside the tool, makes the tool its data source
 * and delegate, and slides Send down into the panel's row before the panel reveals its content;
 * closeShareView reverses those steps. Requests from the panel are forwarded to the tool's own
 * data source, with an empty answer once that has gone. layoutSubviews places Send from
 * m_sendCenterFromBottom, so changing that value and laying out inside an animation moves the
 * button.
 */
#include "share/TSNShareToolView.h"

#include "platform/kit/Button.h"
#include "platform/kit/Device.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/ViewAnimation.h"
#include "ui/UIColor+TSNColors.h"
#include "ui/UIDevice+TSNScreenValue.h"
#include "ui/UIImage+TSNColoredImage.h"

// tsn_valueForPhone4 picks one of five values; four of them are 65, so only the fifth case
// differs.
double TSNShareToolView::sendSide() {
    return tsn_valueForPhone4(65, 65, 65, 65, 77);
}
double TSNShareToolView::previewSide() {
    return tsn_valueForPhone4(35, 35, 35, 35, 41);
}
double TSNShareToolView::bottomOffset() {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad ? 77 : 57;
}
double TSNShareToolView::gap() {
    return kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad ? 30 : 20;
}

// Idle on a phone-idiom device with a 65-point Send: 57 + 32.5 = 89.5.
double TSNShareToolView::coveredBottomHeight() const {
    if (m_state == 1) {
        return TSNShareView::kButtonsHeight + TSNShareView::kHashtagHeight;
    }
    return bottomOffset() + sendSide() / 2;
}

std::shared_ptr<TSNShareToolView> TSNShareToolView::make() {
    auto tool = std::make_shared<TSNShareToolView>();
    // build() calls shared_from_this for its weak captures, which works only after make_shared
    // owns the object, so building is separate from construction.
    tool->build();
    return tool;
}

TSNShareToolView::TSNShareToolView() = default;

void TSNShareToolView::build() {
    // Send starts at its idle height.
    m_sendCenterFromBottom = bottomOffset();
    std::weak_ptr<TSNShareToolView> weakSelf =
        std::static_pointer_cast<TSNShareToolView>(shared_from_this());
    const auto catalog = kit::NamedImageCatalog::current();

    m_sendButton = kit::Button::make();
    const auto shareIcon = catalog->image("share_icon.png");
    m_sendButton->setImage(shareIcon, kit::ControlState::Normal);
    m_sendButton->setImage(shareIcon, kit::ControlState::Highlighted);
    m_sendButton->setBackgroundImage(tsn_imageWithColor(tsn_transparentBlackColor()),
                                     kit::ControlState::Normal);
    m_sendButton->setBackgroundImage(tsn_imageWithColor(tsn_transparentBlackColor().withAlpha(0.7)),
                                     kit::ControlState::Highlighted);
    m_sendButton->setExclusiveTouch(true);
    m_sendButton->setClipsToBounds(true);
    m_sendButton->layer()->setCornerRadius(sendSide() / 2);
    // The actions capture the tool weakly so that buttons the tool owns do not keep it alive.
    m_sendButton->addAction(kit::ControlEvents::TouchUpInside,
                            [weakSelf](kit::Control&, kit::ControlEvents) {
                                if (const auto self = weakSelf.lock()) {
                                    self->sendPressed();
                                }
                            });
    addSubview(m_sendButton);

    m_previewButton = kit::Button::make();
    const auto eye = catalog->image("eye_icon.png");
    m_previewButton->setImage(eye, kit::ControlState::Normal);
    m_previewButton->setImage(eye, kit::ControlState::Highlighted);
    m_previewButton->setBackgroundImage(tsn_imageWithColor(tsn_transparentBlackColor()),
                                        kit::ControlState::Normal);
    const auto tint = tsn_imageWithColor(tsn_defaultTintColorWithAlpha(0.9));
    m_previewButton->setBackgroundImage(tint, kit::ControlState::Selected);
    m_previewButton->setBackgroundImage(tint, kit::ControlState::Highlighted);
    m_previewButton->setClipsToBounds(true);
    m_previewButton->layer()->setCornerRadius(previewSide() / 2);
    m_previewButton->addAction(kit::ControlEvents::TouchUpInside,
                               [weakSelf](kit::Control&, kit::ControlEvents) {
                                   if (const auto self = weakSelf.lock()) {
                                       self->previewPressed();
                                   }
                               });
    addSubview(m_previewButton);
}

void TSNShareToolView::setPreviewButtonSelected(bool selected) {
    m_previewSelected = selected;
    m_previewButton->setSelected(selected);
}

void TSNShareToolView::presentInView(const std::shared_ptr<kit::View>& view) {
    view->addSubview(std::static_pointer_cast<kit::View>(shared_from_this()));
    setFrame(view->bounds());
    setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
    setNeedsLayout();
    // Layout is forced at once so the buttons are in place before the first display.
    layoutIfNeeded();
}

void TSNShareToolView::layoutSubviews() {
    kit::View::layoutSubviews();
    const auto b = bounds();
    const double side = sendSide();
    const double centerY = b.size.height - m_sendCenterFromBottom;
    // Preview sits to the right of Send with gap() between them. In a 320-wide view with side 65
    // and gap 20, its left edge is 160 + 32.5 + 20 = 212.5.
    m_sendButton->setFrame(gfx::Rect(b.size.width / 2 - side / 2, centerY - side / 2, side, side));
    const double small = previewSide();
    m_previewButton->setFrame(
        gfx::Rect(b.size.width / 2 + side / 2 + gap(), centerY - small / 2, small, small));
}

void TSNShareToolView::setButtonsHidden(bool hidden) {
    auto self = std::static_pointer_cast<TSNShareToolView>(shared_from_this());
    kit::AnimationOptions options;
    options.allowUserInteraction = true;
    // allowUserInteraction keeps the buttons tappable during the fade. The closure holds a strong
    // reference, so the tool lives until the fade ends.
    kit::ViewAnimation::animate(0.25, 0, options, [self, hidden] {
        self->m_sendButton->setAlpha(hidden ? 0 : 1);
        self->m_previewButton->setAlpha(hidden ? 0 : 1);
    });
}

void TSNShareToolView::restoreActivityView() {
    // Only a panel that still exists, whether open or left over from the last close, can reopen
    // its last destination.
    if (m_shareView) {
        m_shareView->presentActivityView();
    }
}

void TSNShareToolView::sendPressed() {
    if (m_state == 1) {
        return; // a panel is open or sliding in: no second panel
    }
    // Set before anything else, so a Send during the slide is refused by the check above.
    m_state = 1;
    auto self = std::static_pointer_cast<TSNShareToolView>(shared_from_this());
    if (const auto delegate = m_delegate.lock()) {
        delegate->shareToolDidBeginSharing(*this);
    }
    if (m_shareView) {
        // A panel kept from the last close is taken off the screen before the new one replaces it.
        m_shareView->removeFromSuperview();
    }
    m_shareView = TSNShareView::make();
    m_shareView->setDataSource(std::static_pointer_cast<TSNShareViewDataSource>(self));
    m_shareView->setDelegate(std::static_pointer_cast<TSNShareViewDelegate>(self));
    m_shareView->presentInView(self);
    // Send stays above the new panel so it is seen sliding into the row.
    bringSubviewToFront(m_sendButton);

    // With kRowHeight 80 and side 65, the centre goes to 80 − 32.5 = 47.5 above the bottom, so
    // Send's top meets the row's top.
    m_sendCenterFromBottom = kRowHeight - sendSide() / 2;
    setNeedsLayout();
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseIn;
    options.layoutSubviews = true;
    const auto panel = m_shareView;
    kit::ViewAnimation::animate(
        0.1, 0, options,
        [self] {
            self->m_previewButton->setAlpha(0);
            self->layoutIfNeeded();
        },
        [self, panel](bool) {
            // If the panel was closed or replaced during the 0.1 s slide, this completion leaves
            // everything as it is.
            if (self->m_shareView != panel || self->m_state != 1) {
                return;
            }
            self->m_sendButton->setAlpha(0);
            // Send vanishes in one step and the panel's circle takes its place as the content
            // appears.
            panel->setContentHidden(false, true);
        });
}

void TSNShareToolView::closeShareView(TSNShareView& shareView) {
    // Only the current panel, while sharing, can close; a close from a stale panel does nothing.
    if (m_state != 1 || m_shareView.get() != &shareView) {
        return;
    }
    m_state = 0;
    auto self = std::static_pointer_cast<TSNShareToolView>(shared_from_this());
    if (const auto delegate = m_delegate.lock()) {
        delegate->shareToolDidEndSharing(*this);
    }
    m_sendCenterFromBottom = bottomOffset();
    setNeedsLayout();
    shareView.setContentHidden(true, true);

    kit::AnimationOptions linear;
    linear.curve = kit::AnimationCurve::Linear;
    // A zero-length animation delayed 0.3 s makes Send reappear in one step. From that same moment
    // the preview button fades back in over 0.1 s while Send returns to its idle height.
    kit::ViewAnimation::animate(0, 0.3, linear, [self] { self->m_sendButton->setAlpha(1); });
    kit::AnimationOptions easeOut;
    easeOut.curve = kit::AnimationCurve::EaseOut;
    easeOut.layoutSubviews = true;
    // The completion keeps the panel alive until it can take it off the screen.
    const auto panel = std::static_pointer_cast<TSNShareView>(shareView.shared_from_this());
    kit::ViewAnimation::animate(
        0.1, 0.3, easeOut,
        [self] {
            self->m_previewButton->setAlpha(1);
            self->layoutIfNeeded();
        },
        [self, panel](bool) {
            // Removed from the screen; kept until the next Send replaces it.
            if (self->m_state == 0) {
                panel->removeFromSuperview();
            }
        });
}

void TSNShareToolView::previewPressed() {
    // The new value comes from the button's own selected state, and m_previewSelected follows it.
    setPreviewButtonSelected(!m_previewButton->isSelected());
    if (const auto delegate = m_delegate.lock()) {
        delegate->shareToolDidTogglePreviewButton(*this);
    }
}

gfx::Image TSNShareToolView::shareViewImageToShare(TSNShareView&) {
    const auto dataSource = m_dataSource.lock();
    return dataSource ? dataSource->shareToolImageToShare(*this) : gfx::Image{};
}

std::shared_ptr<kit::ViewController>
TSNShareToolView::viewControllerToShareForShareView(TSNShareView&) {
    const auto dataSource = m_dataSource.lock();
    return dataSource ? dataSource->viewControllerToShareFrom() : nullptr;
}

void TSNShareToolView::shareViewRequestImageToShare(TSNShareView&,
                                                    std::function<void(gfx::Image)> completion) {
    const auto dataSource = m_dataSource.lock();
    if (!dataSource) {
        // The completion is always called, with an empty image when no data source remains, so the
        // panel stops waiting.
        completion({});
        return;
    }
    dataSource->shareToolRequestImageToShare(*this, std::move(completion));
}

void TSNShareToolView::shareViewDidClose(TSNShareView& view) {
    closeShareView(view);
}

bool TSNShareToolView::takesTouches(const kit::View& view) {
    // Hidden views, nearly transparent views (alpha under 0.01) and non-interactive views take no
    // touches.
    return !view.isHidden() && view.alpha() >= 0.01 && view.isUserInteractionEnabled();
}

bool TSNShareToolView::pointInside(gfx::Point point, const kit::Event*) const {
    if (m_state == 1) {
        // While sharing, every point in the bounds is the tool's, whatever the panel refuses.
        return bounds().contains(point);
    }
    // Hidden buttons take no touches: the canvas below gets them.
    return (takesTouches(*m_sendButton) && m_sendButton->frame().contains(point)) ||
           (takesTouches(*m_previewButton) && m_previewButton->frame().contains(point));
}
