/*
 * Builds the banner view and its "open" overlay. A banner's picture goes through DisplayPicture
 * into an image view. The view's background shows the placeholder card whenever the image view
 * holds nothing, and is checked again on each set and when the fitted copy is ready. The overlay
 * picks a bundle picture by language and screen scale, remembered across overlays, and falls back
 * to a dark plate with a label.
 */
#include "promotion/wall/KGBannerView.h"

#include "platform/base/Locale.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Label.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewAnimation.h"
#include "promotion/wall/KGBannerImageProvider.h"
#include "promotion/wall/KGBundle.h"

namespace {

struct KGOpenPicture {
    std::string name;
    gfx::Image image;
};

/// The last "open" picture loaded, reused while its name stays the same.
KGOpenPicture& kgRememberedOpenPicture() {
    // One shared value for all overlays, read and written from build on the main thread.
    static KGOpenPicture remembered;
    return remembered;
}

gfx::Image kgOpenPictureNamed(const std::string& name) {
    const auto path = KGBundle::kgBundle().pathForResource(name, "png");
    return path ? kgCompleteBannerImageWithPath(*path) : gfx::Image();
}

} // namespace

std::string KGBannerOpenView::imageName() {
    const auto languages = base::Locale::preferredLanguages();
    // The first preferred language names the picture, or "en" when there is none.
    std::string name = "open-" + (languages.empty() ? std::string("en") : languages.front());
    return kit::Screen::main().scale() > 1 ? name + "@2x" : name;
}

std::string KGBannerOpenView::defaultImageName() {
    return kit::Screen::main().scale() > 1 ? "open-en@2x" : "open-en";
}

std::shared_ptr<KGBannerOpenView> KGBannerOpenView::make() {
    auto view = std::make_shared<KGBannerOpenView>();
    view->build();
    return view;
}

void KGBannerOpenView::build() {
    auto& remembered = kgRememberedOpenPicture();
    const auto name = imageName();
    // The file is read again only when the wanted name differs from the remembered one, or the
    // last load gave nothing.
    if (remembered.name != name || remembered.image.isNull()) {
        auto image = kgOpenPictureNamed(name);
        auto used = name;
        // When the language's picture is missing, the default one is tried, and its name is what
        // is remembered.
        if (image.isNull()) {
            used = defaultImageName();
            image = kgOpenPictureNamed(used);
        }
        remembered = {used, image};
    }
    setImage(remembered.image);
    if (remembered.image.isNull()) {
        // Without the bundle's picture: a dimming plate with the word.
        setBackgroundColor(gfx::Color(0, 0, 0, 0.45));
        auto label = std::make_shared<kit::Label>();
        label->setText(KGLocalizedString("Open"));
        label->setTextColor(gfx::Color::white());
        label->setTextAlignment(typeset::TextAlignment::Center);
        label->setFont(typeset::Font::named("Roboto-Regular", 22));
        label->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                   kit::Autoresizing::FlexibleHeight);
        label->setFrame(bounds());
        addSubview(label);
    }
}

std::shared_ptr<KGBannerView> KGBannerView::make(const gfx::Rect& frame) {
    auto view = std::make_shared<KGBannerView>(frame);
    view->build();
    return view;
}

KGBannerView::KGBannerView(const gfx::Rect& frame) : kit::View(frame) {}

void KGBannerView::build() {
    m_imageView = kit::ImageView::make();
    m_imageView->setFrame(bounds());
    m_imageView->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                     kit::Autoresizing::FlexibleHeight);
    m_imageView->setContentMode(kit::ContentMode::ScaleToFill);
    addSubview(m_imageView);
    // DisplayPicture keeps the full picture and puts a copy at the view's size into m_imageView
    // when it is ready.
    m_picture = std::make_unique<DisplayPicture>(m_imageView);
    // Called only while the picture (a member) and so this view exist.
    m_picture->setReadyHandler([this] { showCardUnlessDrawn(); });
    setOpaque(false);
    layer()->setCornerRadius(kgBannerCornerRadius());
    // A new banner starts as the card.
    setImage({});
}

void KGBannerView::setImage(const gfx::Image& image) {
    m_picture->setPicture(image);
    // The copy is fitted to the current size and screen scale on every set, and again at each
    // layout.
    m_picture->fitTo(bounds().size, kit::Screen::main().scale());
    showCardUnlessDrawn();
}

void KGBannerView::layoutSubviews() {
    kit::View::layoutSubviews();
    m_picture->fitTo(bounds().size, kit::Screen::main().scale());
}

void KGBannerView::showCardUnlessDrawn() {
    // The picture or a copy of it is in the image view: it covers the card.
    const bool drawn = !m_imageView->image().isNull();
    setBackgroundColor(drawn ? gfx::Color::clear() : kPlaceholderColor);
}

void KGBannerView::setShowOpenView(bool show) {
    if (show == m_showOpenView) {
        return;
    }
    m_showOpenView = show;
    if (show) {
        auto overlay = KGBannerOpenView::make();
        overlay->setFrame(bounds());
        overlay->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                     kit::Autoresizing::FlexibleHeight);
        // The overlay starts nearly transparent and fades in to full.
        overlay->setAlpha(0.01);
        addSubview(overlay);
        m_openView = overlay;
        kit::ViewAnimation::animate(kOverlayFadeDuration, [&] { overlay->setAlpha(1); });
        return;
    }
    if (const auto overlay = m_openView.lock()) {
        // The pointer is cleared first, so openView() is null at once and a later show makes a new
        // overlay while this one fades out.
        m_openView.reset();
        kit::ViewAnimation::animate(
            kOverlayFadeDuration, [&] { overlay->setAlpha(0); },
            [overlay](bool) { overlay->removeFromSuperview(); });
    }
}
