#pragma once

// The in-app message's full-window view: a blackout layer that dims what lies behind and, centred
// on it, a box with the banner picture and a close cross in the box's top-right corner.
//
// Layout: the picture takes its display size (its own size when that is zero); a picture at least
// as wide as the view is scaled to 90 % of the view's width, aspect kept. A picture meant for the
// other orientation than the window's is turned by a quarter turn. A box that, as it lies on
// screen after the turn, still overflows the view on either side is scaled to within 90 % of
// both, so the cross stays on screen for any picture on every device profile (a tall or turned
// picture would otherwise push the cross off the screen).
//
// The picture is drawn from a copy at the box's size in pixels, made off the main thread
// (DisplayPicture); the appear animation waits for it, so that no frame of the growing box
// resamples a full-size picture. Until then the box stays hidden.
//
// Keys: while it is the first responder (its controller makes it one while the banner shows),
// Escape does what the cross does when the cross is shown, and keys and typed text no longer
// reach a text field behind the banner. Main thread.

#include "platform/gfx/AffineTransform.h"
#include "platform/gfx/Image.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/View.h"
#include "promotion/DisplayPicture.h"

#include <functional>
#include <memory>

class NQ3BannerView : public kit::View {
public:
    static constexpr double kAppearDuration = 0.35;
    static constexpr double kDisappearDuration = 0.35;
    /// The blackout takes no taps during the appearing and this long after it.
    static constexpr double kBlackoutQuietTime = 0.5;
    static constexpr double kCrossSide = 32;

    static std::shared_ptr<NQ3BannerView> make();
    NQ3BannerView();

    const std::shared_ptr<kit::View>& blackoutView() const { return m_blackoutView; }
    const std::shared_ptr<kit::View>& contentView() const { return m_contentView; }
    const std::shared_ptr<kit::ImageView>& bannerImageView() const { return m_bannerImageView; }
    const std::shared_ptr<kit::Button>& crossButton() const { return m_crossButton; }

    /// The picture as set (full size); the image view shows its display-sized copy.
    gfx::Image image() const;
    void setImage(gfx::Image image);
    bool hideCloseButton() const;
    void setHideCloseButton(bool hidden);
    bool isImageLandscape() const { return m_isImageLandscape; }
    void setIsImageLandscape(bool landscape);
    /// In points; zero for the picture's own size.
    gfx::Size displaySize() const { return m_displaySize; }
    void setDisplaySize(gfx::Size size);
    /// 1 and 2 portrait, 3 and 4 landscape.
    std::int64_t masterOrientation() const { return m_masterOrientation; }
    void setMasterOrientation(std::int64_t orientation);

    void layoutSubviews() override;
    void didMoveToWindow() override;

    /// What Escape runs while the cross is shown (the controller's close).
    void setEscapeAction(std::function<void()> action) { m_escapeAction = std::move(action); }
    bool canBecomeFirstResponder() const override { return true; }
    void keyDown(const kit::KeyEvent& event) override;

    /// Grows the box in and fades the blackout in; while the picture's copy is being made the
    /// box stays hidden and the animation starts once the copy is in.
    void playAppearAnimation();
    void playDisappearAnimationWithCompletion(std::function<void()> completion);

    /// The box's frame as it lies on screen (after the turn), in the view's coordinates.
    gfx::Rect contentFrameOnScreen() const;
    bool isContentTurned() const { return m_turned; }
    /// True while the appear animation waits for the picture's copy.
    bool isAppearWaiting() const { return m_appearWaiting; }

private:
    void build();
    void startAppearAnimation();
    gfx::AffineTransform contentTurn() const;

    std::shared_ptr<kit::View> m_blackoutView;
    std::shared_ptr<kit::View> m_contentView;
    std::shared_ptr<kit::ImageView> m_bannerImageView;
    std::shared_ptr<kit::Button> m_crossButton;
    bool m_isImageLandscape = false;
    gfx::Size m_displaySize;
    std::int64_t m_masterOrientation = 1;
    bool m_turned = false;
    double m_scale = 1;
    std::function<void()> m_escapeAction;
    std::unique_ptr<DisplayPicture> m_picture;
    bool m_appearWaiting = false;
    double m_blackoutAlpha = 0.6;
};
