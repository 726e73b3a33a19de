#pragma once

// The wall's banners page ("More"): reads the page's banners and settings from the wall's cache
// (KGContentReadAgent, on the page's own serial queue, never on the main thread) and shows them
// in a KGBannersCarouselController. A renewed page builds a new carousel that fades in over 0.3 s
// while the old one fades out. A page without banners completes its preload at once and keeps
// what it shows. On a return to the foreground the carousel refreshes its banners. Main thread.

#include "promotion/wall/KGPageViewController.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Disposable.h"

#include <memory>
#include <string>

class KGBannersCarouselController;

class KGBannersPageController : public KGPageViewController {
public:
    static constexpr double kCarouselFadeDuration = 0.3;

    explicit KGBannersPageController(std::string page);

    std::shared_ptr<KGBannersCarouselController> carouselController() const {
        return m_carouselController;
    }
    void reloadBanners();
    gfx::Rect carouselFrame() const;
    void onAppWillEnterForeground();

    void viewDidLoad() override;
    void initiatePreloading() override;
    void pageDidUpdated() override;
    void sweepControllerOnMemoryWarning() override;

private:
    void showCarousel(const std::shared_ptr<KGBannersCarouselController>& carousel);
    /// Where a carousel lies in the window, in device pixels of the main screen.
    gfx::Rect carouselDeviceArea() const;

    base::DispatchQueue m_bannersLoading;
    std::shared_ptr<KGBannersCarouselController> m_carouselController;
    std::shared_ptr<KGBannersCarouselController> m_pendingCarousel;
    base::ScopedDisposable m_foregroundObservation;
};
