/*
 * Loads a banners page in two hops. `reloadBanners` reads the page's banners and wall settings on
 * the page's serial queue. On the main thread it then builds a banners source, an image provider
 * over the page's prime cache and a new carousel. The carousel is held as pending while it
 * preloads. Its completion hands it to `showCarousel`, which embeds it behind the page's other
 * views and either shows it at once (the first carousel) or fades it in over the previous one.
 * Each of those paths, and an empty banner list, ends the page's own preload with
 * `completePreloading`.
 */
#include "promotion/wall/KGBannersPageController.h"

#include "platform/kit/ViewAnimation.h"
#include "promotion/wall/KGBannersCarouselController.h"
#include "promotion/wall/KGCache.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGKitegrid.h"
#include "promotion/wall/UIViewController+KGChild.h"

KGBannersPageController::KGBannersPageController(std::string page)
    : KGPageViewController(std::move(page)),
      m_bannersLoading(base::DispatchQueue::makeSerial("KGBannersPageController.bannersLoading")) {}

void KGBannersPageController::viewDidLoad() {
    KGPageViewController::viewDidLoad();
    // Only a weak handle goes into the observer, so the observation does not keep the page alive;
    // the observation itself is held in a member for as long as the page lives.
    const std::weak_ptr<KGBannersPageController> weak =
        std::static_pointer_cast<KGBannersPageController>(sharedController());
    m_foregroundObservation = kgKitegridCenter().observe(
        KGApplicationWillEnterForegroundNotification, nullptr, [weak](const base::Notification&) {
            if (const auto self = weak.lock()) {
                self->onAppWillEnterForeground();
            }
        });
}

// Before any carousel has been shown, or after a memory sweep dropped it, a return to the
// foreground does nothing.
void KGBannersPageController::onAppWillEnterForeground() {
    if (m_carouselController) {
        m_carouselController->refreshExposedBannersWithCompletion([] {});
    }
}

void KGBannersPageController::initiatePreloading() {
    reloadBanners();
}

// A renewed page builds a whole new carousel first; the base's own update handling follows.
void KGBannersPageController::pageDidUpdated() {
    reloadBanners();
    KGPageViewController::pageDidUpdated();
}

// The page view's size placed at the origin, so the carousel covers the whole page; before the
// view is loaded this is a zero rectangle.
gfx::Rect KGBannersPageController::carouselFrame() const {
    const auto view = viewIfLoaded();
    const auto frame = view ? view->frame() : gfx::Rect();
    return gfx::Rect(0, 0, frame.size.width, frame.size.height);
}

void KGBannersPageController::reloadBanners() {
    const std::weak_ptr<KGBannersPageController> weak =
        std::static_pointer_cast<KGBannersPageController>(sharedController());
    // The page name is copied into the task, which reads the content away from the main thread;
    // the weak handle lets a page destroyed meanwhile skip the rest.
    m_bannersLoading.async([weak, page = kgPage()] {
        const auto& reader = KGContentReadAgent::instance();
        const auto info = reader.kitegridInfoForPage(page);
        auto banners = reader.bannersForPage(page);
        // With no banners the page ends its preload and keeps any carousel it already shows.
        if (banners.empty()) {
            if (const auto self = weak.lock()) {
                self->completePreloading();
            }
            return;
        }
        // Without wall settings, installed applications stay shown and no affiliates are set.
        auto source = std::make_shared<KGBannersSource>(
            std::move(banners), info ? info->hideInstalledApplications() : false);
        if (info) {
            source->setAffiliates(info->affiliates());
        }
        auto provider =
            KGBannerImageProvider::make(KGCacheManager::instance().primeCacheForKey(page));
        base::DispatchQueue::main().async([weak, source, provider] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            auto carousel = std::make_shared<KGBannersCarouselController>(source, provider);
            carousel->setKitegridController(self->kitegridController());
            const std::weak_ptr<KGBannersCarouselController> weakCarousel = carousel;
            // The completion holds only weak handles; if either the page or this carousel is gone
            // by the time preloading ends, nothing is shown.
            carousel->preloadWithCompletion([weak, weakCarousel] {
                const auto owner = weak.lock();
                const auto ready = weakCarousel.lock();
                if (owner && ready) {
                    owner->showCarousel(ready);
                }
            });
            // The page keeps the carousel alive until it is shown or replaced.
            self->m_pendingCarousel = carousel;
        });
    });
}

void KGBannersPageController::showCarousel(
    const std::shared_ptr<KGBannersCarouselController>& carousel) {
    // The pending slot is cleared only while it still holds this carousel, so a newer pending one,
    // started by a later reload, is kept.
    if (m_pendingCarousel == carousel) {
        m_pendingCarousel.reset();
    }
    const auto view = carousel->view();
    view->setFrame(carouselFrame());
    view->setBackgroundColor(gfx::Color::clear());
    view->setAutoresizingMask(this->view()->autoresizingMask() | kit::Autoresizing::FlexibleWidth |
                              kit::Autoresizing::FlexibleHeight);
    // The new carousel starts nearly transparent and is placed behind the page's other subviews
    // before it is revealed.
    view->setAlpha(0.01);
    kgEmbedChildController(*this, carousel, carouselFrame());
    this->view()->sendSubviewToBack(view);
    // `previous` is captured by the fade's completion below, which keeps it alive until the fade
    // ends and then removes it as a child.
    const auto previous = m_carouselController;
    if (!previous) {
        // The first carousel: nothing to fade from, and the page is not on screen yet.
        view->setAlpha(1);
        m_carouselController = carousel;
        completePreloading();
        return;
    }
    // The new carousel is the current one from now on: a renewal that comes during this fade
    // replaces it (not the one fading out), and one carousel remains.
    m_carouselController = carousel;
    const std::weak_ptr<KGBannersPageController> weak =
        std::static_pointer_cast<KGBannersPageController>(sharedController());
    // Starting from the current state lets a fade that begins during another one continue from the
    // alphas shown at that moment.
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    kit::ViewAnimation::animate(
        kCarouselFadeDuration, 0, options,
        [&] {
            view->setAlpha(1);
            previous->view()->setAlpha(0);
        },
        [weak, previous](bool) {
            kgRemoveChildController(previous);
            if (const auto self = weak.lock()) {
                self->completePreloading();
            }
        });
}

// Dropping the carousel lets the next preload rebuild it through `reloadBanners`; the base then
// unloads the view and marks the page not preloaded.
void KGBannersPageController::sweepControllerOnMemoryWarning() {
    kgRemoveChildController(m_carouselController);
    m_carouselController.reset();
    KGPageViewController::sweepControllerOnMemoryWarning();
}
