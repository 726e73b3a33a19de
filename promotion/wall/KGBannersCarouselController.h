#pragma once

// The carousel of a banners page: one KGBannerView per banner to show, pictures from the page's
// cache, a page indicator, an impression when a banner comes to the centre while the wall is on
// screen, and on a tap of the centred banner a click report (for an application not installed)
// and the banner's launch; a tap on a side banner only centres it.
//
// Its preload completes once the first pictures asked for have been answered (at once when
// there is nothing to show). On a return to the foreground `refreshExposedBannersWithCompletion`
// updates the overlays and takes out or puts in the banners whose installed state changed.
// Main thread; the banners are filtered on the carousel's own serial queue.

#include "promotion/wall/KGBannerImageProvider.h"
#include "promotion/wall/KGBannerMetrics.h"
#include "promotion/wall/KGBaseViewController.h"
#include "promotion/wall/KGCarouselView.h"
#include "promotion/wall/KGModel.h"

#include "platform/base/DispatchQueue.h"
#include "platform/kit/PageControl.h"

#include <functional>
#include <memory>
#include <optional>

class KGBannerView;
class KGKitegridViewController;

class KGBannersCarouselController : public KGBaseViewController,
                                    public KGCarouselDataSource,
                                    public KGCarouselDelegate {
public:
    static constexpr double kPageControlHeight = 12;

    KGBannersCarouselController(std::shared_ptr<KGBannersSource> bannersSource,
                                std::shared_ptr<KGBannerImageProvider> imageProvider);

    const KGBannerList& exposedBanners() const { return m_exposedBannersList; }
    std::shared_ptr<KGCarouselView> carousel() const;
    std::shared_ptr<kit::PageControl> pageControl() const { return m_pageControl.lock(); }
    std::shared_ptr<KGKitegridViewController> kitegridController() const {
        return m_kitegridController.lock();
    }
    void setKitegridController(std::weak_ptr<KGKitegridViewController> controller) {
        m_kitegridController = std::move(controller);
    }
    const std::optional<KGBannerMetrics>& bannerMetrics() const { return m_bannerMetrics; }

    void refreshExposedBannersWithCompletion(std::function<void()> completion);
    void performWithDisabledImpressions(const std::function<void()>& block);
    void sendImpressionForBanner(const KGBannerRef& banner);
    void insertBanner(const KGBannerRef& banner, int index, bool animated);
    void removeBanner(int index, bool animated);
    void setImageWithURLString(const std::string& url, KGBannerView& view, int index);
    void createPageControl();
    void updateCarouselContentOffset();

    gfx::Size exposedBannerSize() const;
    double exposedBottomSpaceOffset() const;
    double exposedPageControlBottomSpace() const;
    double exposedBannersSpacing() const { return KGBannerMetrics::bannersSpacing(); }

    // Carousel answers.
    int numberOfItemsInCarousel(KGCarouselView& carousel) override;
    std::shared_ptr<kit::View>
    carouselViewForItemAtIndex(KGCarouselView& carousel, int index,
                               std::shared_ptr<kit::View> reusing) override;
    double carouselItemWidth(KGCarouselView& carousel) override;
    double carouselValueForOption(KGCarouselView& carousel, KGCarouselOption option,
                                  double value) override;
    void carouselDidScroll(KGCarouselView& carousel) override;
    void carouselCurrentItemIndexDidChange(KGCarouselView& carousel) override;
    void carouselDidSelectItemAtIndex(KGCarouselView& carousel, int index) override;

    // Controller hooks.
    void loadView() override;
    void initiatePreloading() override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void sweepControllerOnMemoryWarning() override {}

private:
    std::shared_ptr<KGBannersCarouselController> self();
    void adaptMetrics();
    void impressionForCurrentBanner();

    std::shared_ptr<KGBannersSource> m_bannersSource;
    std::shared_ptr<KGBannerImageProvider> m_imageProvider;
    KGBannerList m_exposedBannersList;
    std::optional<KGBannerMetrics> m_bannerMetrics;
    std::weak_ptr<kit::PageControl> m_pageControl;
    std::weak_ptr<KGKitegridViewController> m_kitegridController;
    base::DispatchQueue m_bannersOps;
    bool m_impressionsEnabled = true;
    bool m_wasImpressionOnViewDidAppear = false;
    std::int32_t m_imagesInProgress = 0;
};
