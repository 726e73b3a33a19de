/*
 * Builds the full-window banner from a dimming blackout view and a content box that holds the
 * picture and the close cross. It lays the box out to fit the view, turning it when needed, and
 * animates it in and out. Property setters only store values and ask for layout; layoutSubviews
 * derives the box's size, turn and centre from them. The appear animation is gated on
 * DisplayPicture: playAppearAnimation either starts it at once or sets m_appearWaiting, and the
 * picture's ready handler starts it later. The disappear animation clears that flag, so a picture
 * that becomes ready late never grows a closing box.
 */
#include "promotion/messages/NQ3BannerView.h"

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/AffineTransform.h"
#include "platform/kit/Layer.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/typeset/Font.h"
#include "promotion/messages/CAKeyframeAnimation+NQ3Easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr double kNQ3BannerQuarterTurn = std::numbers::pi / 2;
/// A scale that draws nothing yet keeps the transform invertible.
constexpr double kNQ3BannerHiddenScale = 0.001;

} // namespace

std::shared_ptr<NQ3BannerView> NQ3BannerView::make() {
    auto view = std::make_shared<NQ3BannerView>();
    view->build();
    return view;
}

NQ3BannerView::NQ3BannerView() = default;

void NQ3BannerView::build() {
    m_blackoutView = kit::View::make();
    m_blackoutView->setBackgroundColor(gfx::Color(0, 0, 0, 1));
    m_blackoutView->setAlpha(0.6);
    addSubview(m_blackoutView);

    m_contentView = kit::View::make();
    addSubview(m_contentView);

    m_bannerImageView = kit::ImageView::make();
    m_bannerImageView->layer()->setCornerRadius(3);
    m_bannerImageView->layer()->setMasksToBounds(true);
    m_contentView->addSubview(m_bannerImageView);
    m_picture = std::make_unique<DisplayPicture>(m_bannerImageView);
    // Called only while the picture (a member) and so this view exist.
    m_picture->setReadyHandler([this] {
        // exchange clears the flag, so the animation starts at most once per wait, and not at all
        // once the disappear animation has cleared the flag.
        if (std::exchange(m_appearWaiting, false)) {
            startAppearAnimation();
        }
    });

    m_crossButton = kit::Button::make(gfx::Rect(0, 0, kCrossSide, kCrossSide));
    m_crossButton->setTitle(std::string("\u00d7"));
    m_crossButton->titleLabel()->setFont(typeset::Font::named("Roboto-Regular", 26));
    m_crossButton->setTitleColor(gfx::Color(1, 1, 1, 1));
    m_crossButton->setBackgroundColor(gfx::Color(0, 0, 0, 0.55));
    m_crossButton->layer()->setCornerRadius(kCrossSide / 2);
    m_contentView->addSubview(m_crossButton);
}

gfx::Image NQ3BannerView::image() const {
    return m_picture->picture();
}

void NQ3BannerView::setImage(gfx::Image image) {
    m_picture->setPicture(std::move(image));
    setNeedsLayout();
}

bool NQ3BannerView::hideCloseButton() const {
    return m_crossButton->isHidden();
}

void NQ3BannerView::setHideCloseButton(bool hidden) {
    m_crossButton->setHidden(hidden);
}

void NQ3BannerView::setIsImageLandscape(bool landscape) {
    m_isImageLandscape = landscape;
    setNeedsLayout();
}

void NQ3BannerView::setDisplaySize(gfx::Size size) {
    m_displaySize = size;
    setNeedsLayout();
}

void NQ3BannerView::setMasterOrientation(std::int64_t orientation) {
    m_masterOrientation = orientation;
    setNeedsLayout();
}

void NQ3BannerView::didMoveToWindow() {
    setNeedsLayout();
    layoutIfNeeded();
}

void NQ3BannerView::keyDown(const kit::KeyEvent& event) {
    // Escape closes the banner only when the cross is shown and an action is set. Any other key
    // goes to the base view.
    if (event.key == kit::Key::Escape && !hideCloseButton() && m_escapeAction) {
        m_escapeAction();
        return;
    }
    View::keyDown(event);
}

void NQ3BannerView::layoutSubviews() {
    View::layoutSubviews();
    const gfx::Rect area = bounds();
    m_blackoutView->setFrame(area);
    // The transform is cleared first so the frames set below size the untransformed box. The turn
    // is put back at the end.
    m_contentView->setTransform(gfx::AffineTransform::identity());

    const bool sized = m_displaySize.width > 0 && m_displaySize.height > 0;
    const gfx::Size own = m_picture->picture().size();
    double w = sized ? m_displaySize.width : own.width;
    double h = sized ? m_displaySize.height : own.height;
    // Without a usable size, the box collapses to 0 by 0 and the fitting steps below are skipped.
    if (w <= 0 || h <= 0) {
        w = h = 0;
    }
    if (w > 0 && w >= area.size.width) {
        // For example, a 500 by 300 picture in a 400 by 800 view gets a factor of 360 / 500 =
        // 0.72, giving 360 by 216.
        const double factor = area.size.width * 0.9 / w;
        w *= factor;
        h *= factor;
    }
    const bool windowLandscape = m_masterOrientation == 3 || m_masterOrientation == 4;
    // The box is turned when the picture's orientation differs from the window's, for example a
    // landscape picture in a portrait window.
    m_turned = m_isImageLandscape != windowLandscape;
    // The box as it lies on screen: turned, its width runs down the screen. Both sides stay
    // within 90 % of the view so that the cross in its corner is always on screen.
    const double screenWidth = m_turned ? h : w;
    const double screenHeight = m_turned ? w : h;
    if (screenWidth > 0 && screenHeight > 0 &&
        (screenWidth > area.size.width || screenHeight > area.size.height)) {
        const double fit =
            std::min(area.size.width * 0.9 / screenWidth, area.size.height * 0.9 / screenHeight);
        w *= fit;
        h *= fit;
    }
    const gfx::Rect box = gfx::Rect(0, 0, w, h).integral();
    const double cw = kCrossSide;
    const double ch = kCrossSide;
    m_contentView->setFrame(gfx::Rect(0, 0, box.size.width, box.size.height));
    m_bannerImageView->setFrame(gfx::Rect(0, 0, box.size.width, box.size.height));
    // The cross is placed in the box's own coordinates at its top-right corner, so it turns with
    // the box.
    m_crossButton->setFrame(gfx::Rect(box.size.width - cw, 0, cw, ch));
    m_contentView->setCenter(
        gfx::Point(area.origin.x + area.size.width / 2, area.origin.y + area.size.height / 2));
    // While the appear animation waits for the picture's copy the box stays hidden.
    const auto turn = contentTurn();
    m_contentView->setTransform(
        m_appearWaiting ? turn.scaled(kNQ3BannerHiddenScale, kNQ3BannerHiddenScale) : turn);
    // The picture's copy is asked for at the box's size in pixels, which is its size in points
    // times the screen scale.
    m_picture->fitTo(box.size, kit::Screen::main().scale());
}

gfx::AffineTransform NQ3BannerView::contentTurn() const {
    return m_turned ? gfx::AffineTransform::makeRotation(kNQ3BannerQuarterTurn)
                    : gfx::AffineTransform::identity();
}

gfx::Rect NQ3BannerView::contentFrameOnScreen() const {
    const gfx::Rect box = m_contentView->bounds();
    const gfx::Point center = m_contentView->center();
    const double w = m_turned ? box.size.height : box.size.width;
    const double h = m_turned ? box.size.width : box.size.height;
    // For example, a turned 360 by 216 box centred at (200, 400) lies on screen 216 wide and 360
    // tall, with its origin at (92, 220).
    return gfx::Rect(center.x - w / 2, center.y - h / 2, w, h);
}

void NQ3BannerView::playAppearAnimation() {
    // The blackout ignores taps until the quiet time after its fade-in ends.
    m_blackoutView->setUserInteractionEnabled(false);
    if (!m_appearWaiting) {
        // The alpha to fade back to is saved only when not already waiting. Otherwise a repeated
        // call during the wait would save the 0 set below.
        m_blackoutAlpha = m_blackoutView->alpha();
    }
    const auto turn = contentTurn();
    // Both views are set to their hidden look without animation, so the grow and the fade start
    // from nothing.
    kit::ViewAnimation::performWithoutAnimation([&] {
        m_blackoutView->setAlpha(0);
        m_contentView->setTransform(turn.scaled(kNQ3BannerHiddenScale, kNQ3BannerHiddenScale));
    });
    if (m_picture->isReady()) {
        m_appearWaiting = false;
        startAppearAnimation();
    } else {
        m_appearWaiting = true;
    }
}

void NQ3BannerView::startAppearAnimation() {
    const double alpha = m_blackoutAlpha;
    // Held weakly, so a view that is gone by the end of the quiet time is left alone.
    std::weak_ptr<kit::View> blackout = m_blackoutView;
    // The box grows along the appearing curve: its model is the final look at once, the
    // keyframe animation under "scale" draws the way there.
    kit::ViewAnimation::performWithoutAnimation([this] { m_contentView->setTransform(contentTurn()); });
    auto grow = nq3_animationWithKeyPath("transform.scale", nq3_appearEasingFunction(),
                                         kNQ3BannerHiddenScale, 1);
    grow->setDuration(kAppearDuration);
    m_contentView->layer()->addAnimation(grow, "scale");
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseOut;
    options.allowUserInteraction = true;
    // The blackout fades back to the saved alpha over the same duration, while taps stay allowed
    // on the rest of the view.
    kit::ViewAnimation::animate(
        kAppearDuration, 0, options, [this, alpha] { m_blackoutView->setAlpha(alpha); },
        [blackout](bool) {
            base::DispatchQueue::main().after(kBlackoutQuietTime, [blackout] {
                if (const auto view = blackout.lock()) {
                    view->setUserInteractionEnabled(true);
                }
            });
        });
}

void NQ3BannerView::playDisappearAnimationWithCompletion(std::function<void()> completion) {
    // Closed before the picture's copy arrived: the box never grows in.
    m_appearWaiting = false;
    const auto hidden = contentTurn().scaled(kNQ3BannerHiddenScale, kNQ3BannerHiddenScale);
    // The model goes to the hidden look at once. The shrink animation draws the way there, first
    // winding up to about 1.088 times full size.
    kit::ViewAnimation::performWithoutAnimation([this, &hidden] { m_contentView->setTransform(hidden); });
    auto shrink = nq3_animationWithKeyPath("transform.scale", nq3_disappearEasingFunction(), 1,
                                           kNQ3BannerHiddenScale);
    shrink->setDuration(kDisappearDuration);
    m_contentView->layer()->addAnimation(shrink, "scale");
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseIn;
    kit::ViewAnimation::animate(
        kDisappearDuration, 0, options, [this] { m_blackoutView->setAlpha(0); },
        [completion = std::move(completion)](bool) {
            // The completion runs after the fade-out whatever the animation's finished flag says,
            // and it may be empty.
            if (completion) {
                completion();
            }
        });
}
