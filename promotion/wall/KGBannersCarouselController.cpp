/*
 * Drives the wall's banner carousel. It fills the carousel from the banner source, pictures from
 * the image provider and sizes from KGBannerMetrics. The source is filtered on the serial
 * m_bannersOps queue, and results are applied on the main queue through weak pointers. Picture
 * requests are counted in m_imagesInProgress, and completePreloading runs each time that count
 * returns to zero. Impressions go out for the centred banner only while the view is in a window
 * and performWithDisabledImpressions is not running. Refreshes compare the old and new lists and
 * apply removals before insertions.
 */
#include "promotion/wall/KGBannersCarouselController.h"

#include "platform/kit/Screen.h"
#include "promotion/wall/KGAPIOperation.h"
#include "promotion/wall/KGBannerView.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGKitegrid.h"
#include "promotion/wall/KGKitegridViewController.h"

#include <algorithm>
#include <cmath>

namespace {

// Two banners are the same when they are one object, or both are non-null with equal JSON.
bool kgSameBanner(const KGBannerRef& a, const KGBannerRef& b) {
    return a == b || (a && b && a->toJson() == b->toJson());
}

bool kgListHolds(const KGBannerList& list, const KGBannerRef& banner) {
    return std::any_of(list.begin(), list.end(),
                       [&](const KGBannerRef& other) { return kgSameBanner(other, banner); });
}

} // namespace

KGBannersCarouselController::KGBannersCarouselController(
    std::shared_ptr<KGBannersSource> bannersSource,
    std::shared_ptr<KGBannerImageProvider> imageProvider)
    : m_bannersSource(std::move(bannersSource)), m_imageProvider(std::move(imageProvider)),
      m_bannersOps(base::DispatchQueue::makeSerial("KGBannersCarouselController.bannersOps")) {}

// The shared controller cast to this type, used to make the weak pointers held by queued jobs.
std::shared_ptr<KGBannersCarouselController> KGBannersCarouselController::self() {
    return std::static_pointer_cast<KGBannersCarouselController>(sharedController());
}

std::shared_ptr<KGCarouselView> KGBannersCarouselController::carousel() const {
    return std::static_pointer_cast<KGCarouselView>(viewIfLoaded());
}

// The carousel pages one banner at a time and stops on item boundaries, with no deceleration.
void KGBannersCarouselController::loadView() {
    auto carousel = KGCarouselView::make(gfx::Rect(0, 0, 1, 1));
    carousel->pagingEnabled = true;
    carousel->stopAtItemBoundary = true;
    carousel->centerItemWhenSelected = true;
    carousel->setClipsToBounds(true);
    carousel->scrollSpeed = 0.8;
    carousel->bounceDistance = 0.5;
    carousel->decelerationRate = 0;
    setView(carousel);
}

void KGBannersCarouselController::adaptMetrics() {
    // Sizes follow the wall's view when it is loaded; otherwise they follow the main screen.
    const auto wall = m_kitegridController.lock();
    const auto wallView = wall ? wall->viewIfLoaded() : nullptr;
    const auto size = wallView ? wallView->bounds().size : kit::Screen::main().bounds().size;
    m_bannerMetrics = KGBannerMetrics::currentMetricsAdaptedForContainerSize(size);
}

void KGBannersCarouselController::initiatePreloading() {
    // The list is cleared at once, so the carousel has no items until the filtered banners arrive.
    m_exposedBannersList.clear();
    const std::weak_ptr<KGBannersCarouselController> weak = self();
    m_bannersOps.async([weak, source = m_bannersSource] {
        auto banners = source ? source->filterActualBanners() : KGBannerList();
        base::DispatchQueue::main().async([weak, banners = std::move(banners)] {
            const auto controller = weak.lock();
            if (!controller) {
                return;
            }
            // With no banners, no data source is set, and preloading completes at once.
            if (banners.empty()) {
                controller->completePreloading();
                return;
            }
            controller->m_exposedBannersList = banners;
            const auto carousel = controller->carousel();
            carousel->setDataSource(controller);
            carousel->setDelegate(controller);
            // Metrics come before the reload, so the item views are made at the banner size.
            controller->adaptMetrics();
            carousel->reloadData();
            carousel->layoutIfNeeded();
            // The initial scroll sends no impression. A negative default index is clamped to 0.
            controller->performWithDisabledImpressions([&] {
                carousel->scrollToItemAtIndex(static_cast<int>(std::max<std::int64_t>(
                                                  0, KGConfig::instance().defaultBannerIndex())),
                                              false);
            });
            // Picture answers come later on the main queue, so the count here is zero only when no
            // item view asked for a picture.
            if (controller->m_imagesInProgress == 0) {
                controller->completePreloading();
            }
        });
    });
}

gfx::Size KGBannersCarouselController::exposedBannerSize() const {
    // Before any metrics, banners are 1 by 1.
    return m_bannerMetrics ? m_bannerMetrics->bannerSize() : gfx::Size(1, 1);
}

double KGBannersCarouselController::exposedBottomSpaceOffset() const {
    const auto carousel = this->carousel();
    const double height = carousel ? carousel->bounds().size.height : 0;
    const double bottom = m_bannerMetrics ? m_bannerMetrics->carouselBottomSpace() : 0;
    // This moves the banner centre up so that the bottom space stays under it. For example, a
    // 600-high carousel, a 400-high banner and a bottom space of 110 give 300 - 200 - 110 = -10.
    return std::round(height / 2 - exposedBannerSize().height / 2 - bottom);
}

double KGBannersCarouselController::exposedPageControlBottomSpace() const {
    const double bottom = m_bannerMetrics ? m_bannerMetrics->carouselBottomSpace() : 0;
    // The page control sits centred in the bottom space: a space of 110 and a control height h
    // give (110 - h) / 2 from the bottom.
    return std::round((bottom - kPageControlHeight) / 2);
}

// Metrics first, since the page control and the content offset both read them.
void KGBannersCarouselController::viewWillLayoutSubviews() {
    adaptMetrics();
    createPageControl();
    updateCarouselContentOffset();
}

void KGBannersCarouselController::createPageControl() {
    const auto carousel = this->carousel();
    if (!carousel) {
        return;
    }
    const auto bounds = carousel->bounds();
    const auto frame =
        gfx::Rect(0, bounds.size.height - kPageControlHeight - exposedPageControlBottomSpace(),
                  bounds.size.width, kPageControlHeight)
            .integral();
    // One indicator, fitted again at each layout (a new one each time would ask for another
    // layout pass of the carousel every time).
    auto control = m_pageControl.lock();
    if (!control) {
        control = kit::PageControl::make(frame);
        control->setUserInteractionEnabled(false);
        carousel->addSubview(control);
        m_pageControl = control;
    }
    if (control->frame() != frame) {
        control->setFrame(frame);
    }
    if (control->numberOfPages() != carousel->numberOfItems()) {
        control->setNumberOfPages(carousel->numberOfItems());
    }
    // currentItemIndex is clamped to 0, so a carousel with no current item shows the first page.
    if (control->currentPage() != std::max(0, carousel->currentItemIndex())) {
        control->setCurrentPage(std::max(0, carousel->currentItemIndex()));
    }
}

void KGBannersCarouselController::updateCarouselContentOffset() {
    const auto carousel = this->carousel();
    const gfx::Point offset(0, exposedBottomSpaceOffset());
    // The offset is set only when it differs.
    if (carousel && carousel->contentOffset() != offset) {
        carousel->setContentOffset(offset);
    }
}

void KGBannersCarouselController::viewDidLayoutSubviews() {
    const auto carousel = this->carousel();
    if (!carousel) {
        return;
    }
    const auto size = exposedBannerSize();
    const gfx::Rect itemBounds(0, 0, size.width, size.height);
    // Visible items made at an older banner size are resized, and their containers are refreshed.
    for (const auto index : carousel->indexesForVisibleItems()) {
        const auto item = carousel->itemViewAtIndex(index);
        if (item->bounds() != itemBounds) {
            item->setBounds(itemBounds);
            carousel->refreshContainerViewForItemAtIndex(index);
        }
    }
}

int KGBannersCarouselController::numberOfItemsInCarousel(KGCarouselView&) {
    return static_cast<int>(m_exposedBannersList.size());
}

std::shared_ptr<kit::View>
KGBannersCarouselController::carouselViewForItemAtIndex(KGCarouselView&, int index,
                                                        std::shared_ptr<kit::View> reusing) {
    // Only a reused KGBannerView is taken; any other view is replaced.
    auto view = std::dynamic_pointer_cast<KGBannerView>(reusing);
    const auto size = exposedBannerSize();
    if (!view) {
        view = KGBannerView::make(gfx::Rect(0, 0, size.width, size.height));
    }
    // A reused view may have an older size, so its frame is always reset.
    view->setFrame(gfx::Rect(0, 0, size.width, size.height));
    if (index >= 0 && index < static_cast<int>(m_exposedBannersList.size())) {
        setImageWithURLString(
            m_exposedBannersList[static_cast<std::size_t>(index)]->actualImageURLString(), *view,
            index);
    }
    return view;
}

void KGBannersCarouselController::setImageWithURLString(const std::string& url, KGBannerView& view,
                                                        int index) {
    // The old picture and overlay go first, and the tag marks which item the view now shows. The
    // answer checks the tag before setting anything.
    view.setImage({});
    view.setTag(index);
    view.setShowOpenView(false);
    ++m_imagesInProgress;
    // Whether the banner is installed is read at request time, and the overlay shows that value
    // when the picture arrives.
    const bool installed = m_exposedBannersList[static_cast<std::size_t>(index)]->installed();
    const std::weak_ptr<KGBannersCarouselController> weak = self();
    const std::weak_ptr<KGBannerView> weakView =
        std::static_pointer_cast<KGBannerView>(view.sharedView());
    m_imageProvider->provideImageWithURL(
        url, [weak, weakView, index, installed](const gfx::Image& image) {
            const auto controller = weak.lock();
            if (!controller) {
                return;
            }
            const auto banner = weakView.lock();
            // A view reused for another item meanwhile keeps its new item's picture.
            if (banner && banner->tag() == index) {
                banner->setImage(image);
                banner->setShowOpenView(installed);
            }
            // The count falls by one for each answer, even when the view is gone or was reused, so
            // every request is balanced.
            if (--controller->m_imagesInProgress == 0) {
                controller->completePreloading();
            }
        });
}

double KGBannersCarouselController::carouselItemWidth(KGCarouselView&) {
    return exposedBannerSize().width;
}

double KGBannersCarouselController::carouselValueForOption(KGCarouselView&, KGCarouselOption option,
                                                           double value) {
    // The carousel wraps, and shows one more item than it would by itself. The fade is 0.3 alpha
    // at its faintest. Other options keep the carousel's value.
    switch (option) {
    case KGCarouselOption::Wrap:
        return 1;
    case KGCarouselOption::OffsetMultiplier:
        return 0.25;
    case KGCarouselOption::VisibleItems:
        return value + 1;
    case KGCarouselOption::Spacing:
        return exposedBannersSpacing();
    case KGCarouselOption::FadeMin:
        return -0.2;
    case KGCarouselOption::FadeMax:
        return 0.2;
    case KGCarouselOption::FadeRange:
        return 1;
    case KGCarouselOption::FadeMinAlpha:
        return 0.3;
    }
    return value;
}

void KGBannersCarouselController::carouselDidScroll(KGCarouselView& carousel) {
    if (const auto control = m_pageControl.lock()) {
        control->setCurrentPage(std::max(0, carousel.currentItemIndex()));
    }
}

void KGBannersCarouselController::impressionForCurrentBanner() {
    const auto carousel = this->carousel();
    // Without a carousel the index is -1, and nothing is sent.
    const int index = carousel ? carousel->currentItemIndex() : -1;
    if (index >= 0 && index < static_cast<int>(m_exposedBannersList.size())) {
        sendImpressionForBanner(m_exposedBannersList[static_cast<std::size_t>(index)]);
    }
}

void KGBannersCarouselController::carouselCurrentItemIndexDidChange(KGCarouselView&) {
    impressionForCurrentBanner();
}

void KGBannersCarouselController::sendImpressionForBanner(const KGBannerRef& banner) {
    const auto view = viewIfLoaded();
    // Nothing is sent when the view is off screen, not loaded, or inside
    // performWithDisabledImpressions.
    if (banner && view && view->window() && m_impressionsEnabled) {
        banner->sendImpressionIfPossible();
    }
}

void KGBannersCarouselController::performWithDisabledImpressions(
    const std::function<void()>& block) {
    // The block runs synchronously; impressions are turned back on when it returns.
    m_impressionsEnabled = false;
    block();
    m_impressionsEnabled = true;
}

void KGBannersCarouselController::carouselDidSelectItemAtIndex(KGCarouselView& carousel,
                                                               int index) {
    // Tapping a side banner only scrolls it to the centre; only the centred banner acts on a tap.
    if (index != carousel.currentItemIndex()) {
        carousel.scrollToItemAtIndex(index, true);
        return;
    }
    if (index < 0 || index >= static_cast<int>(m_exposedBannersList.size())) {
        return;
    }
    const auto& banner = m_exposedBannersList[static_cast<std::size_t>(index)];
    // A click is reported only for banners not yet installed; every centred banner is launched.
    if (!banner->installed()) {
        KGKitegrid::instance().queueAPIOperation(
            std::make_shared<KGClickAPIOperation>(nlohmann::json(banner->bannerId())));
    }
    banner->launch();
}

void KGBannersCarouselController::viewDidAppear(bool animated) {
    KGBaseViewController::viewDidAppear(animated);
    // One impression per appearance. Both disappear callbacks reset the flag for the next
    // appearance.
    if (!m_wasImpressionOnViewDidAppear) {
        m_wasImpressionOnViewDidAppear = true;
        impressionForCurrentBanner();
    }
}

void KGBannersCarouselController::viewWillDisappear(bool animated) {
    KGBaseViewController::viewWillDisappear(animated);
    m_wasImpressionOnViewDidAppear = false;
}

void KGBannersCarouselController::viewDidDisappear(bool animated) {
    KGBaseViewController::viewDidDisappear(animated);
    m_wasImpressionOnViewDidAppear = false;
}

void KGBannersCarouselController::insertBanner(const KGBannerRef& banner, int index,
                                               bool animated) {
    // The index is clamped into [0, size]: with 4 banners, -3 inserts at 0 and 99 at 4.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, index)),
                                          m_exposedBannersList.size());
    m_exposedBannersList.insert(m_exposedBannersList.begin() + static_cast<std::ptrdiff_t>(at),
                                banner);
    if (const auto carousel = this->carousel()) {
        carousel->insertItemAtIndex(static_cast<int>(at), animated);
        carousel->setNeedsLayout();
    }
}

void KGBannersCarouselController::removeBanner(int index, bool animated) {
    // An index out of range changes nothing.
    if (index < 0 || index >= static_cast<int>(m_exposedBannersList.size())) {
        return;
    }
    m_exposedBannersList.erase(m_exposedBannersList.begin() + index);
    if (const auto carousel = this->carousel()) {
        carousel->removeItemAtIndex(index, animated);
        carousel->setNeedsLayout();
    }
}

void KGBannersCarouselController::refreshExposedBannersWithCompletion(
    std::function<void()> completion) {
    const std::weak_ptr<KGBannersCarouselController> weak = self();
    // The old list is copied now, and the comparison runs on the serial queue.
    m_bannersOps.async([weak, old = m_exposedBannersList, source = m_bannersSource,
                        completion = std::move(completion)] {
        const auto fresh = source ? source->filterActualBanners() : KGBannerList();
        std::vector<int> removed;
        std::vector<int> inserted;
        // Removed holds ascending indexes into the old list, and inserted holds indexes into the
        // fresh one. For old [A, B, C] and fresh [B, C, D], removed is [0] and inserted is [2].
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (!kgListHolds(fresh, old[i])) {
                removed.push_back(static_cast<int>(i));
            }
        }
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            if (!kgListHolds(old, fresh[i])) {
                inserted.push_back(static_cast<int>(i));
            }
        }
        base::DispatchQueue::main().async([weak, fresh, removed, inserted, completion] {
            if (const auto controller = weak.lock()) {
                if (const auto carousel = controller->carousel()) {
                    // Visible banners that are staying get their overlay updated to the banner's
                    // current installed state, before any index moves.
                    for (const auto index : carousel->indexesForVisibleItems()) {
                        if (std::find(removed.begin(), removed.end(), index) != removed.end()) {
                            continue;
                        }
                        const auto view = std::dynamic_pointer_cast<KGBannerView>(
                            carousel->itemViewAtIndex(index));
                        if (view &&
                            index < static_cast<int>(controller->m_exposedBannersList.size())) {
                            view->setShowOpenView(
                                controller->m_exposedBannersList[static_cast<std::size_t>(index)]
                                    ->installed());
                        }
                    }
                }
                controller->performWithDisabledImpressions([&] {
                    // Removing from the highest index down keeps the lower indexes valid.
                    // Inserting fresh indexes in ascending order then rebuilds the fresh order:
                    // [B, C] plus D at 2 gives [B, C, D].
                    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
                        controller->removeBanner(*it, true);
                    }
                    for (const auto index : inserted) {
                        controller->insertBanner(fresh[static_cast<std::size_t>(index)], index,
                                                 true);
                    }
                });
                // After the edits with impressions off, one impression is sent for whatever banner
                // is now centred.
                controller->impressionForCurrentBanner();
            }
            // The completion runs even when the controller is gone.
            if (completion) {
                completion();
            }
        });
    });
}
