/*
 * Builds the photo roll's top bar from a centered title and three square image buttons placed by
 * visual-format constraints, with sizes taken from metrics for the phone or the pad. Each button
 * press goes to the weakly held delegate through a pointer to the matching delegate method.
 */
#include "photos/TSNAlbumsNavigationBarView.h"

#include "photos/TSNPhotoScreens.h"
#include "platform/base/Localization.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/VisualFormat.h"
#include "ui/UIButton+TSNHighlight.h"

#include <cstdio>

namespace {

// Fills a constraint format with one or two numbers; %f writes six decimals, so
// format("V:[closeBtn(==%f)]", 50) yields "V:[closeBtn(==50.000000)]". A pattern with one
// placeholder ignores b.
std::string format(const char* pattern, double a, double b = 0) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

} // namespace

std::shared_ptr<kit::Button> tsn_photoBarButton(const char* imageName) {
    auto button = tsn_highlightingImageButton(tsnphotos::namedImage(imageName));
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    return button;
}

TSNAlbumsNavigationBarView::Metrics TSNAlbumsNavigationBarView::metrics(bool pad) {
    // titleMargin is the width taken by the right-hand pair (edge + Camera + space + Albums): 2·50
    // − 1.5 − 14 = 84.5 on phones and 2·66 − 1.5 − 13 = 117.5 on the pad. Insetting the title by
    // that width on both sides keeps it centered and clear of the buttons. The negative values let
    // the buttons reach 1.5 points past the edges and overlap each other by 14 or 13 points.
    const double side = pad ? 66 : 50;
    const double space = pad ? -13 : -14;
    const double edge = -1.5;
    return Metrics{side, pad ? 24.0 : 18.0, edge, space, 2 * side + edge + space};
}

std::shared_ptr<TSNAlbumsNavigationBarView> TSNAlbumsNavigationBarView::make(
    const std::shared_ptr<TSNAlbumsNavigationBarViewDelegate>& delegate) {
    auto bar = std::make_shared<TSNAlbumsNavigationBarView>();
    bar->build(delegate);
    return bar;
}

void TSNAlbumsNavigationBarView::build(
    const std::shared_ptr<TSNAlbumsNavigationBarViewDelegate>& delegate) {
    const Metrics m = metrics(tsnphotos::isPad());
    // Placed by constraints; set before any constraint names the bar.
    setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto self = shared_from_this();

    m_titleLabel = kit::Label::make();
    m_titleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_titleLabel->setBackgroundColor(gfx::Color::clear());
    m_titleLabel->setTextColor(gfx::Color::white());
    m_titleLabel->setText(base::localized("Gallery"));
    m_titleLabel->setFont(tsnphotos::robotoRegular(m.fontSize));
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    m_titleLabel->setBaselineAdjustment(kit::BaselineAdjustment::AlignCenters);
    m_titleLabel->setLineBreakMode(kit::LineBreakMode::TruncateTail);
    addSubview(m_titleLabel);
    const kit::VisualFormat::Metrics metrics{{"offset", m.titleMargin}};
    addConstraints(kit::VisualFormat::constraints("H:|-(offset)-[titleLabel]-(offset)-|", metrics,
                                                  {{"titleLabel", m_titleLabel}}));
    addConstraints(
        kit::VisualFormat::constraints("V:|[titleLabel]|", {}, {{"titleLabel", m_titleLabel}}));

    std::weak_ptr<TSNAlbumsNavigationBarViewDelegate> weakDelegate = delegate;
    // The lambda captures by reference only while build runs. The action it installs copies the
    // weak delegate and the method pointer, so a press after the delegate is gone does nothing.
    const auto wire = [&](const std::shared_ptr<kit::Button>& button,
                          void (TSNAlbumsNavigationBarViewDelegate::*action)(kit::Button&)) {
        button->addAction(kit::ControlEvents::TouchUpInside,
                          [weakDelegate, action](kit::Control& sender, kit::ControlEvents) {
                              if (const auto target = weakDelegate.lock()) {
                                  ((*target).*action)(static_cast<kit::Button&>(sender));
                              }
                          });
        addSubview(button);
        // The buttons get only a vertical size below, so their vertical place comes from the
        // title's center. The title spans the bar's full height, which puts the buttons mid-bar.
        button->centerYAnchor().constraintEqualTo(m_titleLabel->centerYAnchor())->setActive(true);
    };
    m_closeBtn = tsn_photoBarButton("Close_btn.png");
    wire(m_closeBtn, &TSNAlbumsNavigationBarViewDelegate::closeAlbumsNavigationBarViewDelegate);
    m_cameraBtn = tsn_photoBarButton("Camera_btn.png");
    wire(m_cameraBtn, &TSNAlbumsNavigationBarViewDelegate::cameraAlbumsNavigationBarViewDelegate);
    m_albumsBtn = tsn_photoBarButton("albums_btn.png");
    wire(m_albumsBtn, &TSNAlbumsNavigationBarViewDelegate::albumsAlbumsNavigationBarViewDelegate);

    const kit::VisualFormat::Views views{
        {"closeBtn", m_closeBtn}, {"cameraBtn", m_cameraBtn}, {"albumsBtn", m_albumsBtn}};
    // Close hugs the left edge, Camera hugs the right edge and Albums sits left of Camera; each is
    // side points square.
    addConstraints(kit::VisualFormat::constraints(
        format("H:|-(%f)-[closeBtn(==%f)]", m.edgeSpace, m.side), {}, views));
    addConstraints(kit::VisualFormat::constraints(format("V:[closeBtn(==%f)]", m.side), {}, views));
    addConstraints(kit::VisualFormat::constraints(
        format("H:[cameraBtn(==%f)]-(%f)-|", m.side, m.edgeSpace), {}, views));
    addConstraints(kit::VisualFormat::constraints(format("V:[cameraBtn(==%f)]", m.side), {}, views));
    addConstraints(kit::VisualFormat::constraints(
        format("H:[albumsBtn(==%f)]-(%f)-[cameraBtn]", m.side, m.albumsCameraSpace), {}, views));
    addConstraints(kit::VisualFormat::constraints(format("V:[albumsBtn(==%f)]", m.side), {}, views));
    static_cast<void>(self);
}

void TSNAlbumsNavigationBarView::updateTitleText(const std::string& text) {
    m_titleLabel->setText(text);
}
