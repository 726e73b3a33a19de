#pragma once

// One banner of the wall's carousel: its picture filling the view and, for an application
// already installed, the "open" overlay (KGBannerOpenView), faded in and out over 0.3 s.
// Without a picture (not read yet, missing or broken) the banner shows as a plain rounded card,
// so the carousel never has a hole where a banner is. The picture is drawn from a copy at the
// banner's size, made off the main thread (DisplayPicture), so that a carousel frame never
// resamples a full-size picture; until the copy is in, the card shows. Main thread.

#include "platform/kit/ImageView.h"
#include "promotion/DisplayPicture.h"

#include <memory>
#include <string>

class KGBannerOpenView : public kit::ImageView {
public:
    static std::shared_ptr<KGBannerOpenView> make();
    /// "open-<language>", with "@2x" on a screen of scale above 1.
    static std::string imageName();
    static std::string defaultImageName();

private:
    void build();
};

class KGBannerView : public kit::View {
public:
    static constexpr double kOverlayFadeDuration = 0.3;
    /// The card shown in place of a missing picture.
    static constexpr gfx::Color kPlaceholderColor = gfx::Color(1, 1, 1, 0.12);

    static std::shared_ptr<KGBannerView> make(const gfx::Rect& frame);
    explicit KGBannerView(const gfx::Rect& frame);

    /// The picture as set (full size).
    const gfx::Image& image() const { return m_picture->picture(); }
    void setImage(const gfx::Image& image);
    bool showOpenView() const { return m_showOpenView; }
    void setShowOpenView(bool show);
    std::shared_ptr<KGBannerOpenView> openView() const { return m_openView.lock(); }

    void layoutSubviews() override;

private:
    void build();
    void showCardUnlessDrawn();

    std::shared_ptr<kit::ImageView> m_imageView;
    std::unique_ptr<DisplayPicture> m_picture;
    bool m_showOpenView = false;
    std::weak_ptr<KGBannerOpenView> m_openView;
};
