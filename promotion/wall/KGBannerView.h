#pragma once

// One banner of the wall's carousel: its picture filling the view and, for an application
// already installed, the "open" overlay (KGBannerOpenView), faded in and out over 0.3 s.
// Without a picture (not read yet, missing or broken) the banner shows as a plain rounded card,
// so the carousel never has a hole where a banner is. Main thread.

#include "platform/kit/ImageView.h"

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

    const gfx::Image& image() const { return m_imageView->image(); }
    void setImage(const gfx::Image& image);
    bool showOpenView() const { return m_showOpenView; }
    void setShowOpenView(bool show);
    std::shared_ptr<KGBannerOpenView> openView() const { return m_openView.lock(); }

private:
    void build();

    std::shared_ptr<kit::ImageView> m_imageView;
    bool m_showOpenView = false;
    std::weak_ptr<KGBannerOpenView> m_openView;
};
