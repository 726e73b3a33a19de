/*
 * Builds the album list's top bar: a title label that fills the whole bar, with a square Close
 * button pinned to the left edge and a square Camera button pinned to the right, both centred
 * vertically on the title. make creates the bar and build then adds the views and wires the
 * buttons. Each button's touch-up reaches the delegate through a weak reference, so taps do
 * nothing once the delegate is gone. The pad gets larger sizes: 66 for the buttons and 24 for the
 * font, against 50 and 18 elsewhere.
 */
#include "photos/TSNSelectAlbumsNavigationBarView.h"

#include "photos/TSNAlbumsNavigationBarView.h"
#include "photos/TSNPhotoScreens.h"
#include "platform/base/Localization.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/VisualFormat.h"

std::shared_ptr<TSNSelectAlbumsNavigationBarView> TSNSelectAlbumsNavigationBarView::make(
    const std::shared_ptr<TSNSelectAlbumsNavigationBarViewDelegate>& delegate) {
    auto bar = std::make_shared<TSNSelectAlbumsNavigationBarView>();
    bar->build(delegate);
    return bar;
}

void TSNSelectAlbumsNavigationBarView::build(
    const std::shared_ptr<TSNSelectAlbumsNavigationBarViewDelegate>& delegate) {
    const bool pad = tsnphotos::isPad();
    setTranslatesAutoresizingMaskIntoConstraints(false);
    // Width and height of both buttons, fed to the visual formats below as the "side" metric.
    const double side = pad ? 66 : 50;
    m_titleLabel = kit::Label::make();
    m_titleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_titleLabel->setText(base::localized("Albums"));
    m_titleLabel->setTextColor(gfx::Color::white());
    m_titleLabel->setFont(tsnphotos::robotoRegular(pad ? 24 : 18));
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    m_titleLabel->setBaselineAdjustment(kit::BaselineAdjustment::AlignCenters);
    m_titleLabel->setBackgroundColor(gfx::Color::clear());
    addSubview(m_titleLabel);
    // The title spans the bar edge to edge both ways, and its centre alignment keeps the text in
    // the middle. The buttons, added after it, sit on top of it.
    const kit::VisualFormat::Views labelViews{{"titleLabel", m_titleLabel}};
    addConstraints(kit::VisualFormat::constraints("H:|[titleLabel]|", {}, labelViews));
    addConstraints(kit::VisualFormat::constraints("V:|[titleLabel]|", {}, labelViews));

    // Captured weakly so the buttons' actions never keep the delegate alive.
    std::weak_ptr<TSNSelectAlbumsNavigationBarViewDelegate> weakDelegate = delegate;
    m_closeBtn = tsn_photoBarButton("Close_btn.png");
    m_closeBtn->addAction(kit::ControlEvents::TouchUpInside,
                          [weakDelegate](kit::Control& sender, kit::ControlEvents) {
                              if (const auto target = weakDelegate.lock()) {
                                  // The cast holds because this action is only registered on
                                  // m_closeBtn, which is a Button.
                                  target->closeAlbumsNavigationBarViewDelegate(
                                      static_cast<kit::Button&>(sender));
                              }
                          });
    m_cameraBtn = tsn_photoBarButton("Camera_btn.png");
    m_cameraBtn->addAction(kit::ControlEvents::TouchUpInside,
                           [weakDelegate](kit::Control& sender, kit::ControlEvents) {
                               if (const auto target = weakDelegate.lock()) {
                                   target->cameraAlbumsNavigationBarViewDelegate(
                                       static_cast<kit::Button&>(sender));
                               }
                           });
    addSubview(m_closeBtn);
    addSubview(m_cameraBtn);
    const kit::VisualFormat::Views views{{"closeBtn", m_closeBtn}, {"cameraBtn", m_cameraBtn}};
    // An edge of -1.5 puts each button 1.5 past the bar's side. For example, a phone's Close
    // button spans x from -1.5 to 48.5.
    const kit::VisualFormat::Metrics metrics{{"side", side}, {"edge", -1.5}};
    for (const char* format : {"H:|-(edge)-[closeBtn(==side)]", "V:[closeBtn(==side)]",
                               "H:[cameraBtn(==side)]-(edge)-|", "V:[cameraBtn(==side)]"}) {
        addConstraints(kit::VisualFormat::constraints(format, metrics, views));
    }
    // The V formats only fix the heights. These constraints give the vertical position, putting
    // each button's middle on the title's middle, which is the bar's middle because the title
    // fills the bar.
    m_closeBtn->centerYAnchor().constraintEqualTo(m_titleLabel->centerYAnchor())->setActive(true);
    m_cameraBtn->centerYAnchor().constraintEqualTo(m_titleLabel->centerYAnchor())->setActive(true);
}
